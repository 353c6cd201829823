// Where an edit starts and ends: the component's site, an uploaded file, a
// ROS map or a file of the writable directory in; a download or a save into
// the directory (with the component set on the file and reloaded) out.
import { el, post, postJson } from './dom.js';
import { loadSentence, repeatedIdText } from './wording.js';

export class FileActions {
  constructor(editor, controls, app) {
    this.editor = editor;
    this.c = controls;
    this.app = app;
    controls.openComponent.addEventListener('click', () => this.openComponent());
    controls.fileInput.addEventListener('change', () => controls.fileInput.files[0] && this.openUpload(controls.fileInput.files[0]));
    controls.openRos.addEventListener('click', () => this.openRos());
    controls.openDir.addEventListener('click', () => this.openDir());
    controls.download.addEventListener('click', () => this.download());
    controls.save.addEventListener('click', () => this.save());
  }

  async _open(what, request, own) {
    try {
      this.editor.opened(await request(), own);
    } catch (e) {
      this.editor.say(`cannot open ${what}: ${e.message}`, true);
    }
  }

  openComponent() {
    return this._open('the component\'s site', () => postJson('/api/editor/open', { source: 'component' }), true);
  }

  async openUpload(file) {
    const text = await file.text();
    return this._open(file.name, () => postJson('/api/editor/upload?name=' + encodeURIComponent(file.name), text, true));
  }

  openRos() {
    const { rosYaml, rosImage } = this.c;
    if (!rosYaml.files[0] || !rosImage.files[0]) return this.editor.say('choose the map\'s YAML and its image first', true);
    const form = new FormData();
    form.append('yaml', rosYaml.files[0]);
    form.append('image', rosImage.files[0]);
    return this._open('the ROS map', () => postJson('/api/editor/ros', form, true));
  }

  openDir() {
    const name = this.c.dirFiles.value;
    if (!name) return this.editor.say('the directory has no file to open yet', true);
    return this._open(name, () => postJson('/api/editor/open', { source: 'dir', name }));
  }

  // The directory's files, with `chosen` selected when it is one of them.
  async listDir(chosen) {
    const select = this.c.dirFiles;
    try {
      const listing = await this.app.api('/api/editor/files');
      this.c.dirLabel.textContent = `Saved files in ${listing.dir}:`;
      select.replaceChildren(...listing.files.map((f) => el('option', { value: f, text: f })));
      if (listing.files.length === 0) select.appendChild(el('option', { value: '', text: '(none yet)' }));
      if (chosen && listing.files.includes(chosen)) select.value = chosen;
      select.dataset.listed = String(listing.files.length);
    } catch (e) {
      select.replaceChildren();
    }
  }

  // Areas as the file will hold them, links as held, or null (and why) when
  // they cannot be.
  _ready() {
    const ed = this.editor;
    if (!ed.site) {
      ed.say('open a site first', true);
      return null;
    }
    const repeats = ed.state.repeatedIds();
    if (repeats.length) {
      ed.say(repeatedIdText(repeats[0]) + '; give each area an id of its own first', true);
      return null;
    }
    return ed.savedAreas();
  }

  async download() {
    const name = this.c.saveName.value || 'areainfo.dat';
    try {
      const areas = await this._ready();
      if (!areas) return;
      const res = await post('/api/editor/file', { grid: this.editor.site.grid, areas, name });
      const a = el('a', { href: URL.createObjectURL(await res.blob()), download: name });
      document.body.appendChild(a);
      a.click();
      a.remove();
      this.editor.say('downloaded ' + name);
    } catch (e) {
      this.editor.say('cannot make the file: ' + e.message, true);
    }
  }

  async save() {
    const ed = this.editor;
    try {
      const areas = await this._ready();
      if (!areas) return;
      ed.say('saving ...');
      const out = await postJson('/api/editor/save', { grid: ed.site.grid, areas, name: this.c.saveName.value,
        reload: this.c.reload.checked });
      ed.saved(out);
      let text = `Saved ${out.saved} (${out.areas} areas).`;
      if (out.reload) text += ' ' + loadSentence(out.reload);
      ed.say(text);
      this.c.status.dataset.saved = out.saved;
      await this.listDir(out.saved.replace(/^.*\//, ''));
    } catch (e) {
      ed.say('cannot save: ' + e.message, true);
    }
  }
}
