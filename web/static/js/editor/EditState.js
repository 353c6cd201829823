// The areas being edited and their history: every change is a commit of a
// whole copy, so undo and redo are steps through the copies. No page, no
// map: the rest of the editor listens through `onChange`.
function copy(areas) {
  return JSON.parse(JSON.stringify(areas));
}

export class EditState {
  constructor(onChange = () => {}) {
    this.onChange = () => {};
    this.reset([]);
    this.onChange = onChange;
  }

  // A newly opened site: its areas are the first step of the history.
  reset(areas) {
    this.areas = areas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links || [] }));
    this.history = [copy(this.areas)];
    this.at = 0;
    this.selected = -1;
    this.draft = [];
    this.onChange();
  }

  commit() {
    this.history = this.history.slice(0, this.at + 1);
    this.history.push(copy(this.areas));
    this.at = this.history.length - 1;
    this.onChange();
  }

  canUndo() {
    return this.at > 0;
  }

  canRedo() {
    return this.at + 1 < this.history.length;
  }

  undo() {
    if (!this.canUndo()) return;
    this.at -= 1;
    this.areas = copy(this.history[this.at]);
    this.selected = Math.min(this.selected, this.areas.length - 1);
    this.onChange();
  }

  redo() {
    if (!this.canRedo()) return;
    this.at += 1;
    this.areas = copy(this.history[this.at]);
    this.onChange();
  }

  // Steps taken since the site was opened (undone ones not counted).
  changes() {
    return this.at;
  }

  nextId() {
    return this.areas.reduce((n, a) => Math.max(n, a.id), 0) + 1;
  }

  select(i) {
    this.selected = i;
  }

  addArea(vertices) {
    this.areas.push({ id: this.nextId(), vertices, links: [] });
    this.selected = this.areas.length - 1;
    this.commit();
  }

  removeArea(i) {
    this.areas.splice(i, 1);
    this.selected = -1;
    this.commit();
  }

  insertCorner(area, after, p) {
    this.areas[area].vertices.splice(after + 1, 0, p);
    this.selected = area;
    this.commit();
  }

  removeCorner(area, corner) {
    this.areas[area].vertices.splice(corner, 1);
    this.selected = area;
    this.commit();
  }

  moveCorner(area, corner, p) {
    this.areas[area].vertices[corner] = p;
    this.selected = area;
    this.commit();
  }

  setId(area, id) {
    this.areas[area].id = id;
    this.commit();
  }

  // Records that share an id with an earlier one, as `atlasmind check`
  // counts them: [{id, records: [index, ...]}].
  repeatedIds() {
    const byId = new Map();
    this.areas.forEach((a, i) => byId.set(a.id, [...(byId.get(a.id) || []), i]));
    return [...byId].filter(([, r]) => r.length > 1).map(([id, records]) => ({ id, records }));
  }
}
