// The area editor: draw, move and delete corners and areas over the grid,
// with undo and redo and snapping to other areas' corners and edges and to
// the grid, so that shared edges are shared exactly. Every verdict comes
// from the server, which judges with the component's own geometry; the page
// never decides convexity or links itself. The links are the opened file's
// until the user recomputes them (on the server) and accepts the result.
import { buildControls } from './Controls.js';
import { EditLayer } from './EditLayer.js';
import { EditState } from './EditState.js';
import { FileActions } from './FileActions.js';
import { drawLinkChanges } from './LinkChanges.js';
import { LinkProposal } from './LinkProposal.js';
import { snapPoint } from './geometry.js';
import { SiteGrid } from './SiteGrid.js';
import { drawVerdictPanel } from './VerdictPanel.js';
import { Verdicts } from './Verdicts.js';
import { acceptedLinksText, deletedText, editStatus, parseTolerance } from './wording.js';
import { AddArea } from './handlers/AddArea.js';
import { AddCorner } from './handlers/AddCorner.js';
import { DeleteArea } from './handlers/DeleteArea.js';
import { DeleteCorner } from './handlers/DeleteCorner.js';
import { Keys } from './handlers/Keys.js';
import { Move } from './handlers/Move.js';

const snapPixels = 10;

export class Editor {
  constructor(app, panel) {
    this.app = app;
    this.map = app.map;
    this.panel = panel;
    const config = (app.config && app.config.editor) || { allowWrite: false, tolerance: 0.001 };
    this.tolerance = config.tolerance;
    this.on = false;
    this.site = null; // {grid, map, source, problems} of the opened site
    this.savedAt = 0;
    this.mode = 'move';
    this.version = 0; // counts changes, so that an answer for older areas is known
    this.links = new LinkProposal(this);
    this.state = new EditState(() => this.changed());
    this.verdicts = new Verdicts((seq, error) => this.judged(seq, error));
    this.layer = new EditLayer(this);
    this.grid = new SiteGrid(app);
    this.c = buildControls(panel, this.tolerance);
    this.files = new FileActions(this, this.c, app);
    this.handlers = { move: new Move(this), 'add-area': new AddArea(this), 'add-corner': new AddCorner(this),
      'delete-corner': new DeleteCorner(this), 'delete-area': new DeleteArea(this) };
    this.keys = new Keys(this);
    this.wireControls();
  }

  wireControls() {
    const c = this.c;
    for (const [m, b] of Object.entries(c.modeButtons)) b.addEventListener('click', () => this.setMode(m));
    c.undo.addEventListener('click', () => this.state.undo());
    c.redo.addEventListener('click', () => this.state.redo());
    c.finish.addEventListener('click', () => this.finishDraft());
    c.tolerance.addEventListener('change', () => this.setTolerance(c.tolerance.value));
    for (const box of [c.snapCorners, c.snapGrid]) box.addEventListener('change', () => this.refresh());
    c.recompute.addEventListener('click', () => this.links.recompute());
    c.acceptLinks.addEventListener('click', () => this.links.accept());
    c.discardLinks.addEventListener('click', () => this.links.discard());
  }

  // Map units in `snapPixels` screen pixels at the current zoom.
  radius() {
    const a = this.map.containerPointToLatLng([0, 0]);
    const b = this.map.containerPointToLatLng([snapPixels, 0]);
    return Math.abs(b.lng - a.lng);
  }

  snap(p, skip) {
    return snapPoint(p, { areas: this.state.areas, draft: this.state.draft, radius: this.radius(), skip,
      snapCorners: this.c.snapCorners.checked, snapGrid: this.c.snapGrid.checked,
      map: (this.site && this.site.map) || (this.app.config && this.app.config.map) });
  }

  say(text, isError) {
    this.c.status.textContent = text;
    this.c.status.className = 'outcome' + (isError ? ' error' : '');
  }

  // The status as the edit stands, with what the last step did beyond what
  // was asked and what reading the site found.
  showStatus(notes = []) {
    if (!this.site) return;
    const changes = Math.abs(this.state.at - this.savedAt);
    const problems = this.site.problems || [];
    const step = this.state.note;
    if (step && step.deleted) notes = [...notes, deletedText(step.deleted)];
    if (step && step.relinked) notes = [...notes, acceptedLinksText(step.relinked)];
    this.say([editStatus(this.site.source, this.state.areas, changes, this.state.draft.length), ...notes, ...problems]
      .join('\n'), problems.length > 0);
  }

  opened(site, own) {
    this.site = site;
    this.savedAt = 0;
    this.grid.open(site, own);
    this.verdicts.clear();
    this.links.drop();
    this.state.reset(site.areas);
  }

  saved() {
    this.savedAt = this.state.at;
  }

  // The areas as the file will hold them: the links as held.
  savedAreas() {
    return this.state.areas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links }));
  }

  setTolerance(text) {
    const t = parseTolerance(text);
    if (t.error) {
      this.c.tolerance.value = String(this.tolerance);
      return this.say(t.error, true);
    }
    this.tolerance = t.value;
    this.changed();
  }

  // After every change of the areas: drawn at once, judged by the server soon.
  changed() {
    ++this.version;
    delete this.panel.dataset.judged; // until the server has judged this change
    const dropped = this.links.drop();
    this.showStatus(dropped ? ['the recomputed links were discarded: the edit changed since'] : []);
    this.refresh();
    this.verdicts.soon(() => this.state.areas, () => this.tolerance, () => this.site && this.site.grid);
  }

  judged(seq, error) {
    if (error) this.say('the server could not judge the areas: ' + error.message, true);
    else this.panel.dataset.judged = String(seq);
    this.refresh();
  }

  // Redraws the map and the panel from the state, without asking the server.
  refresh() {
    this.layer.redraw();
    drawVerdictPanel(this, this.c);
    drawLinkChanges(this, this.c);
    if (this.state.draft.length) this.showStatus();
  }

  setMode(m) {
    if (this.on) this.handlers[this.mode].disable();
    this.mode = m;
    for (const [k, b] of Object.entries(this.c.modeButtons)) b.classList.toggle('on', k === m);
    this.panel.dataset.mode = m;
    if (this.on) this.handlers[m].enable();
    this.refresh();
  }

  finishDraft() {
    if (this.state.draft.length < 3) return this.say('an area needs at least three corners', true);
    const corners = this.state.draft;
    this.state.draft = [];
    this.state.addArea(corners);
  }

  setEditing(on) {
    if (on === this.on) return;
    this.on = on;
    this.panel.style.display = on ? '' : 'none';
    this.app.emit('editing', on);
    document.body.dataset.editing = on ? 'yes' : 'no';
    if (!on) return this.leave();
    this.grid.show();
    this.layer.addTo(this.map);
    this.map.doubleClickZoom.disable();
    this.keys.enable();
    const config = (this.app.config && this.app.config.editor) || {};
    this.c.saveRow.style.display = config.allowWrite ? '' : 'none';
    this.c.dirRow.style.display = config.allowWrite ? '' : 'none';
    if (config.allowWrite) this.files.listDir();
    this.setMode(this.mode);
    if (!this.site) this.files.openComponent();
  }

  leave() {
    this.handlers[this.mode].disable();
    this.keys.disable();
    this.layer.remove();
    this.grid.hide();
    this.map.doubleClickZoom.enable();
  }
}
