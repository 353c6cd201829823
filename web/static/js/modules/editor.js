// The area editor behind the header's "Edit areas" button; its parts live
// in /js/editor/, one concern each.
import { Editor } from '../editor/Editor.js';

export function install(app) {
  const style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = '/editor.css';
  document.head.appendChild(style);

  const panel = app.panel('Editor', 'editor-panel');
  panel.style.display = 'none';
  const editor = new Editor(app, panel);
  const toggle = document.createElement('button');
  toggle.id = 'editor-toggle';
  toggle.textContent = 'Edit areas';
  toggle.addEventListener('click', () => {
    editor.setEditing(!editor.on);
    toggle.classList.toggle('on', editor.on);
    toggle.textContent = editor.on ? 'Leave the editor' : 'Edit areas';
  });
  app.toolbar.appendChild(toggle);
  app.editor = editor;
}
