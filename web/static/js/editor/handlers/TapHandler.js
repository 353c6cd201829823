// A mode whose one gesture is a tap on the map: `tapped(e)` runs with the
// handler as `this`, the editor as `this._editor`, while the mode is on.
export function tapHandler(tapped) {
  return L.Handler.extend({
    initialize(editor) {
      this._editor = editor;
    },

    addHooks() {
      this._editor.map.on('click', this._tapped, this);
    },

    removeHooks() {
      this._editor.map.off('click', this._tapped, this);
    },

    _tapped: tapped,
  });
}
