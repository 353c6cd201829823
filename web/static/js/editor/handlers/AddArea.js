// Add area: each tap puts a corner (snapped) on the area being drawn; a tap
// on its first corner, a double click, Enter or "Finish area" closes it.
import { nearestCorner } from '../geometry.js';

export const AddArea = L.Handler.extend({
  initialize(editor) {
    this._editor = editor;
  },

  addHooks() {
    this._editor.map.on('click', this._tapped, this);
    this._editor.map.on('dblclick', this._finish, this);
  },

  removeHooks() {
    this._editor.map.off('click', this._tapped, this);
    this._editor.map.off('dblclick', this._finish, this);
    this._editor.state.draft = [];
    this._editor.refresh();
  },

  _tapped(e) {
    const ed = this._editor;
    const draft = ed.state.draft;
    const p = [e.latlng.lng, e.latlng.lat];
    const first = nearestCorner(p, [], draft.slice(0, 1), ed.radius());
    if (first && draft.length >= 3) return ed.finishDraft();
    draft.push(ed.snap(p));
    ed.refresh();
  },

  _finish() {
    if (this._editor.state.draft.length >= 3) this._editor.finishDraft();
  },
});
