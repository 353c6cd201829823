// Delete corner: a tap on a corner takes it out of its area.
import { nearestCorner } from '../geometry.js';

export const DeleteCorner = L.Handler.extend({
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
    const corner = nearestCorner([e.latlng.lng, e.latlng.lat], ed.state.areas, [], ed.radius());
    if (corner) ed.state.removeCorner(corner.area, corner.corner);
  },
});
