// The areas being edited and their history: every change is a commit of a
// whole copy, so undo and redo are steps through the copies. No page, no
// map: the rest of the editor listens through `onChange`. The links are the
// file's own until they are replaced as a whole (setLinks); an edit of the
// corners leaves them as they are, and only what names an area that is gone
// goes with it.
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
    this.note = null;
    this.onChange();
  }

  // `note` says what the step did beyond what was asked (links it dropped).
  commit(note = null) {
    this.history = this.history.slice(0, this.at + 1);
    this.history.push(copy(this.areas));
    this.at = this.history.length - 1;
    this.note = note;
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
    this.note = null;
    this.onChange();
  }

  redo() {
    if (!this.canRedo()) return;
    this.at += 1;
    this.areas = copy(this.history[this.at]);
    this.note = null;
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

  // The area goes with its links, and so do the other areas' links to it
  // unless another record still has its id: {id, own, dropped, from} says so.
  removeArea(i) {
    const [gone] = this.areas.splice(i, 1);
    const note = { id: gone.id, own: gone.links.length, dropped: 0, from: [] };
    if (!this.areas.some((a) => a.id === gone.id)) {
      for (const a of this.areas) {
        const kept = a.links.filter((l) => l.id !== gone.id);
        if (kept.length === a.links.length) continue;
        note.dropped += a.links.length - kept.length;
        note.from.push(a.id);
        a.links = kept;
      }
    }
    this.selected = -1;
    this.commit({ deleted: note });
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

  // A rename from an id no other record has to one nobody has is followed
  // by the links naming it; with repeated ids a link could not say which
  // record it meant, so it stays as written.
  setId(area, id) {
    const old = this.areas[area].id;
    const holders = (n) => this.areas.filter((a) => a.id === n).length;
    if (old !== id && holders(old) === 1 && holders(id) === 0)
      for (const a of this.areas) for (const l of a.links) if (l.id === old) l.id = id;
    this.areas[area].id = id;
    this.commit();
  }

  // The links of every area at once, in the areas' order (as recomputed).
  setLinks(links, note = null) {
    this.areas.forEach((a, i) => (a.links = links[i] || []));
    this.commit(note);
  }

  // Records that share an id with an earlier one, as `atlasmind check`
  // counts them: [{id, records: [index, ...]}].
  repeatedIds() {
    const byId = new Map();
    this.areas.forEach((a, i) => byId.set(a.id, [...(byId.get(a.id) || []), i]));
    return [...byId].filter(([, r]) => r.length > 1).map(([id, records]) => ({ id, records }));
  }
}
