// Add corner: a tap puts a corner (snapped) into the nearest edge of the
// area tapped, or of the nearest area when the tap is outside all of them.
import { areaAt, insertionPoint } from '../geometry.js';

export const AddCorner = L.Handler.extend({
  initialize(editor) {
    this._editor = editor;
  },

  addHooks() {
    this._editor.map.on('click', this._tapped, this);
  },

  removeHooks() {
    this._editor.map.off('click', this._tapped, this);
  },

  _tapped(e) {
    const ed = this._editor;
    const raw = [e.latlng.lng, e.latlng.lat];
    const area = areaAt(raw, ed.state.areas);
    const p = ed.snap(raw);
    const at = insertionPoint(p, ed.state.areas, area >= 0 ? area : undefined);
    if (at) ed.state.insertCorner(at.area, at.after, p);
  },
});
