// "Recompute links": the links the server finds for the areas as they stand
// (along the free stretches of the opened grid, so never through a wall),
// held beside the links the editor keeps until the user accepts them (they
// replace the kept ones in one step that undo takes back) or discards them.
// The kept links are sent too: a door the file places within a cell or two
// of a computed one stays as the file wrote it. An edit in between drops
// the proposal, since it was for other areas.
import { postJson } from './dom.js';
import { linkDiff } from './linkDiff.js';
import { linkChangesText } from './wording.js';

export class LinkProposal {
  constructor(editor) {
    this.editor = editor;
    this.pending = null; // {links: per area, diff, walls}
    this.asked = 0; // the latest request, so an older answer is dropped
  }

  async recompute() {
    const ed = this.editor;
    const asked = ++this.asked;
    const version = ed.version;
    const areas = ed.state.areas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links }));
    const grid = ed.site && ed.site.grid;
    this.pending = null;
    ed.say(grid ? 'recomputing the links ...' : 'no grid is open: recomputing the links without walls ...');
    try {
      const out = await postJson('/api/editor/links', { areas, tolerance: ed.tolerance, grid: grid || undefined });
      if (asked !== this.asked) return;
      if (version !== ed.version)
        return ed.say('the areas changed while the links were recomputed; recompute them again', true);
      const links = out.areas.map((a) => a.links);
      this.pending = { links, diff: linkDiff(areas, out.areas), walls: Boolean(grid) };
      ed.say(linkChangesText(this.pending.diff, this.pending.walls) + '; accept or discard them');
    } catch (e) {
      if (asked === this.asked) ed.say('cannot recompute the links: ' + e.message, true);
    } finally {
      if (asked === this.asked) ed.refresh();
    }
  }

  accept() {
    const p = this.pending;
    if (!p) return;
    this.pending = null;
    this.editor.state.setLinks(p.links, { relinked: p.diff });
  }

  discard() {
    this.pending = null;
    this.editor.showStatus();
    this.editor.refresh();
  }

  // An edit, or another site opened: the proposal no longer fits. Says
  // whether there was one.
  drop() {
    const had = this.pending !== null;
    this.pending = null;
    return had;
  }
}
