// The editor's keys while it is open: Ctrl+Z undo, Ctrl+Shift+Z or Ctrl+Y
// redo, Enter finishes the area being drawn, Escape drops it, Delete or
// Backspace removes the selected area in Move.
export const Keys = L.Handler.extend({
  initialize(editor) {
    this._editor = editor;
  },

  addHooks() {
    L.DomEvent.on(document, 'keydown', this._key, this);
  },

  removeHooks() {
    L.DomEvent.off(document, 'keydown', this._key, this);
  },

  _key(e) {
    if (e.target.tagName === 'INPUT') return;
    const ed = this._editor, state = ed.state;
    const key = e.key.toLowerCase(), ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && (key === 'z' || key === 'y')) {
      e.preventDefault();
      key === 'y' || e.shiftKey ? state.redo() : state.undo();
    } else if (key === 'enter' && ed.mode === 'add-area') {
      ed.finishDraft();
    } else if (key === 'escape') {
      state.draft = [];
      ed.refresh();
    } else if ((key === 'delete' || key === 'backspace') && state.selected >= 0 && ed.mode === 'move') {
      state.removeArea(state.selected);
    }
  },
});
