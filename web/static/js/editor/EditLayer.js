// The areas being edited on the map: outlines coloured by the server's
// verdict, a marker per corner (draggable while a handler allows it), the
// border links held (or, while recomputed ones wait for a decision, those
// added, removed and unchanged), the findings that have a place, and the
// area being drawn.
// Drags are reported as events: 'cornerdrag' and 'cornerdragend' with
// {area, corner, point}.
const touch = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
const cornerSize = touch ? 26 : 12;
const marked = new Set(['overlap', 'reflex-corner', 'equal-corners']);
const linkStyles = {
  held: { color: '#14a03c', weight: 5, className: 'editor-link' },
  added: { color: '#14a03c', weight: 7, className: 'editor-link-added' },
  removed: { color: '#c0392b', weight: 4, dashArray: '8 6', className: 'editor-link-removed' },
  unchanged: { color: '#8a949e', weight: 4, className: 'editor-link-unchanged' },
};

function latLngs(points) {
  return points.map(([x, y]) => [y, x]);
}

export const EditLayer = L.LayerGroup.extend({
  includes: L.Evented.prototype,

  initialize(editor) {
    L.LayerGroup.prototype.initialize.call(this);
    this._editor = editor;
    this._draft = L.layerGroup().addTo(this);
    this._shapes = L.layerGroup().addTo(this);
    this._draggable = false;
  },

  setDraggable(on) {
    this._draggable = on;
    this._shapes.eachLayer((l) => l.dragging && (on ? l.dragging.enable() : l.dragging.disable()));
  },

  redraw() {
    const { state, verdicts } = this._editor;
    this._shapes.clearLayers();
    state.areas.forEach((area, i) => this._drawArea(area, i, verdicts.of(i)));
    this._drawLinks();
    for (const v of verdicts.verdicts || [])
      for (const f of v.findings)
        if (f.point && marked.has(f.kind))
          L.circleMarker([f.point[1], f.point[0]], { radius: 7, color: '#c0392b', weight: 2, fill: false,
            interactive: false }).addTo(this._shapes);
    this.redrawDraft();
  },

  _drawLinks() {
    const { state, links } = this._editor;
    const line = (l, kind) =>
      L.polyline(latLngs(l.border), { ...linkStyles[kind], interactive: false }).addTo(this._shapes);
    if (!links.pending) {
      for (const a of state.areas) for (const l of a.links) line(l, 'held');
      return;
    }
    // Removed last: its dashes over an added link that overlaps it leave both in sight.
    for (const a of links.pending.diff.areas)
      for (const kind of ['unchanged', 'added', 'removed']) for (const l of a[kind]) line(l, kind);
  },

  redrawDraft() {
    const draft = this._editor.state.draft;
    this._draft.clearLayers();
    if (draft.length === 0) return;
    const ll = latLngs(draft);
    L.polyline(ll, { color: '#f39c12', weight: 2, dashArray: '4 4', interactive: false }).addTo(this._draft);
    for (const p of ll) L.circleMarker(p, { radius: 4, color: '#f39c12', interactive: false }).addTo(this._draft);
  },

  _drawArea(area, i, verdict) {
    const counts = !verdict || verdict.counts;
    const selected = i === this._editor.state.selected;
    let outline = null;
    if (area.vertices.length >= 2) {
      outline = L.polygon(latLngs(area.vertices), counts
        ? { color: selected ? '#f39c12' : '#1e5adc', weight: 2, fillOpacity: 0.12, interactive: false }
        : { color: '#c0392b', weight: 2, dashArray: '6 5', fillOpacity: 0.05, interactive: false }).addTo(this._shapes);
    }
    const cls = 'editor-corner' + (selected ? ' selected' : '') + (counts ? '' : ' bad');
    area.vertices.forEach(([x, y], j) => {
      const marker = L.marker([y, x], {
        icon: L.divIcon({ className: cls, iconSize: [cornerSize, cornerSize] }),
        draggable: this._draggable,
        keyboard: false,
        title: `area ${area.id}, corner ${j + 1}: (${x}, ${y})`,
      }).addTo(this._shapes);
      const e = marker.getElement();
      e.dataset.area = String(i);
      e.dataset.corner = String(j);
      const at = (ev) => ({ area: i, corner: j, point: [ev.target.getLatLng().lng, ev.target.getLatLng().lat] });
      marker.on('drag', (ev) => {
        const d = at(ev);
        area.vertices[j] = d.point;
        if (outline) outline.setLatLngs(latLngs(area.vertices));
        this.fire('cornerdrag', d);
      });
      marker.on('dragend', (ev) => this.fire('cornerdragend', at(ev)));
    });
  },
});
