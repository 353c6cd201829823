// The server's judgement of the areas being edited: a verdict per area
// (counts persons or not, and why) and what `atlasmind check` would say of
// the saved file, links as held included. Judging never changes the links.
// Only the answer to the latest request is kept, so a slow reply never
// overwrites a newer one.
import { postJson } from './dom.js';

export class Verdicts {
  constructor(onJudged) {
    this.onJudged = onJudged; // (seq, error) after each answer that is kept
    this.verdicts = null;
    this.check = [];
    this.seq = 0;
    this._timer = null;
  }

  of(i) {
    return this.verdicts && this.verdicts[i];
  }

  clear() {
    this.verdicts = null;
    this.check = [];
  }

  // A judgement soon: edits in quick succession make one request.
  soon(areas, tolerance, grid) {
    clearTimeout(this._timer);
    this._timer = setTimeout(() => this.judge(areas(), tolerance(), grid()), 120);
  }

  async judge(editAreas, tolerance, grid) {
    const seq = ++this.seq;
    const areas = editAreas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links }));
    try {
      const verdicts = await postJson('/api/editor/verdicts', { areas, tolerance, grid: grid || undefined });
      if (seq !== this.seq) return;
      this.verdicts = verdicts.areas;
      this.check = verdicts.check;
      this.onJudged(seq, null);
    } catch (e) {
      if (seq === this.seq) this.onJudged(seq, e);
    }
  }
}
