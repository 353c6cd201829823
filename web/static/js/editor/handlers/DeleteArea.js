// Delete area: a tap inside an area removes it.
import { areaAt } from '../geometry.js';

export const DeleteArea = L.Handler.extend({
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
    const i = areaAt([e.latlng.lng, e.latlng.lat], ed.state.areas);
    if (i >= 0) ed.state.removeArea(i);
  },
});
