// The area editor: draw, move and delete corners and areas over the grid,
// with undo and redo and snapping to other areas' corners and edges and to
// the grid, so that shared edges are shared exactly. Every verdict and every
// border link comes from the server, which judges with the component's own
// geometry; the page never decides convexity or links itself.
const snapPixels = 10;

const css = `
.editor-grid { image-rendering: pixelated; }
.editor-corner { background: #fff; border: 2px solid #1e5adc; border-radius: 50%; box-sizing: border-box; }
.editor-corner.selected { background: #ffd24a; }
.editor-corner.bad { border-color: #c0392b; }
#editor-panel .row { display: flex; flex-wrap: wrap; gap: 4px; align-items: center; margin: 4px 0; }
#editor-panel button.on { background: #20324a; color: #fff; }
#editor-panel input[type=number] { width: 6em; }
#editor-panel .areas-list { margin: 4px 0; padding: 0; list-style: none; }
#editor-panel .areas-list li { border-bottom: 1px solid #eceff2; padding: 3px 0; }
#editor-panel .areas-list li.selected { background: #fff3c4; }
#editor-panel .areas-list .counts { color: #1f8f4a; }
#editor-panel .areas-list .nocount { color: #b03030; font-weight: bold; }
#editor-panel .finding { color: #8a3a00; font-size: 12px; margin-left: 1em; }
#editor-panel .check { color: #555; font-size: 12px; }
#editor-panel .outcome { font-size: 12px; white-space: pre-wrap; }
#editor-panel .error { color: #b03030; }
`;

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
  return e;
}

function clone(areas) {
  return JSON.parse(JSON.stringify(areas));
}

// The nearest point of segment a-b to p, and its distance.
function nearestOnSegment(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  const q = [a[0] + t * dx, a[1] + t * dy];
  return { point: q, distance: Math.hypot(q[0] - p[0], q[1] - p[1]) };
}

export function install(app) {
  document.head.appendChild(el('style', { text: css }));
  const editorConfig = () => (app.config && app.config.editor) || { allowWrite: false, tolerance: 0.001 };

  const state = {
    on: false,
    areas: [],        // [{id, vertices: [[x, y]], links}]
    grid: null,       // the server's token for the grid of the opened site
    map: null,        // its map configuration
    source: '',
    history: [],
    at: -1,
    mode: 'move',
    selected: -1,
    draft: [],
    verdicts: null,
    check: [],
    links: [],        // per area, computed by the server
    tolerance: editorConfig().tolerance,
    snapCorners: true,
    snapGrid: true,
    seq: 0,
  };
  const layer = L.layerGroup();
  const draftLayer = L.layerGroup();
  // The opened site's own grid, when it is not the component's.
  let gridOverlay = null;

  // ---- the panel ----
  const panel = app.panel('Editor', 'editor-panel');
  panel.style.display = 'none';
  const status = el('div', { class: 'outcome', id: 'editor-status' });
  const modeButtons = {};
  const modes = [
    ['move', 'Move'],
    ['add-area', 'Add area'],
    ['add-corner', 'Add corner'],
    ['delete-corner', 'Delete corner'],
    ['delete-area', 'Delete area'],
  ];
  const modeRow = el('div', { class: 'row' });
  for (const [m, label] of modes) {
    modeButtons[m] = el('button', { id: 'editor-mode-' + m, text: label, onclick: () => setMode(m) });
    modeRow.appendChild(modeButtons[m]);
  }
  const undoButton = el('button', { id: 'editor-undo', text: 'Undo', onclick: () => undo() });
  const redoButton = el('button', { id: 'editor-redo', text: 'Redo', onclick: () => redo() });
  const finishButton = el('button', { id: 'editor-finish', text: 'Finish area', onclick: () => finishDraft() });
  const tolerance = el('input', { id: 'editor-tolerance', type: 'number', min: '0', step: 'any',
    value: String(state.tolerance), title: 'edges closer than this count as shared' });
  tolerance.addEventListener('change', () => {
    const t = Number(tolerance.value);
    if (Number.isFinite(t) && t >= 0) {
      state.tolerance = t;
      judge();
    } else {
      tolerance.value = String(state.tolerance);
    }
  });
  const snapCorners = el('input', { type: 'checkbox', id: 'editor-snap-corners', checked: '' });
  snapCorners.addEventListener('change', () => (state.snapCorners = snapCorners.checked));
  const snapGrid = el('input', { type: 'checkbox', id: 'editor-snap-grid', checked: '' });
  snapGrid.addEventListener('change', () => (state.snapGrid = snapGrid.checked));

  const fileInput = el('input', { type: 'file', id: 'editor-file' });
  fileInput.addEventListener('change', () => fileInput.files[0] && openUpload(fileInput.files[0]));
  const rosYaml = el('input', { type: 'file', id: 'editor-ros-yaml', accept: '.yaml,.yml' });
  const rosImage = el('input', { type: 'file', id: 'editor-ros-image', accept: '.pgm,.png' });
  const dirFiles = el('select', { id: 'editor-dir-files' });
  const saveName = el('input', { id: 'editor-save-name', type: 'text', value: 'areainfo.dat' });
  const reloadBox = el('input', { type: 'checkbox', id: 'editor-reload', checked: '' });
  const saveButton = el('button', { id: 'editor-save', text: 'Save into the directory', onclick: () => save() });
  const dirRow = el('div', { class: 'row' }, dirFiles,
    el('button', { id: 'editor-open-dir', text: 'Open', onclick: () => openDir() }));
  const saveRow = el('div', { class: 'row' }, saveButton, el('label', {}, reloadBox, ' set filename and reload'));
  const list = el('ul', { class: 'areas-list', id: 'editor-areas' });
  const checkList = el('div', { id: 'editor-check' });
  const linkCount = el('div', { id: 'editor-links' });

  panel.append(
    el('div', { class: 'row' }, 'Start from:',
      el('button', { id: 'editor-open-component', text: 'the component', onclick: () => openComponent() }),
      el('label', {}, 'file ', fileInput)),
    el('div', { class: 'row' }, 'ROS map:', el('label', {}, 'YAML ', rosYaml), el('label', {}, 'image ', rosImage),
      el('button', { id: 'editor-open-ros', text: 'Import', onclick: () => openRos() })),
    dirRow,
    modeRow,
    el('div', { class: 'row' }, undoButton, redoButton, finishButton),
    el('div', { class: 'row' }, el('label', {}, 'link tolerance ', tolerance),
      el('label', {}, snapCorners, ' snap to areas'), el('label', {}, snapGrid, ' snap to grid')),
    el('div', { class: 'row' }, el('label', {}, 'file name ', saveName),
      el('button', { id: 'editor-download', text: 'Download', onclick: () => download() })),
    saveRow,
    status,
    linkCount,
    list,
    checkList,
  );

  const toggle = el('button', { id: 'editor-toggle', text: 'Edit areas', onclick: () => setEditing(!state.on) });
  app.toolbar.appendChild(toggle);

  function say(text, isError) {
    status.textContent = text;
    status.className = 'outcome' + (isError ? ' error' : '');
  }

  async function post(path, body, raw) {
    const res = await fetch(path, {
      method: 'POST',
      headers: raw ? {} : { 'Content-Type': 'application/json' },
      body: raw ? body : JSON.stringify(body),
    });
    if (!res.ok) {
      let message = res.statusText;
      try {
        message = (await res.json()).error || message;
      } catch (e) { /* not JSON */ }
      throw new Error(message);
    }
    return res;
  }

  // ---- opening a site ----
  function opened(site) {
    state.grid = site.grid;
    state.map = site.map;
    state.source = site.source;
    state.areas = site.areas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links || [] }));
    state.history = [clone(state.areas)];
    state.at = 0;
    state.selected = -1;
    state.draft = [];
    if (gridOverlay) gridOverlay.remove();
    gridOverlay = null;
    const m = site.map;
    if (!site.source.startsWith('the component') && m.width > 0 && m.height > 0) {
      gridOverlay = L.imageOverlay('/api/editor/grid.png?grid=' + encodeURIComponent(site.grid),
        [[m.origin.y, m.origin.x], [m.origin.y + m.height * m.yScale, m.origin.x + m.width * m.xScale]],
        { className: 'editor-grid', interactive: false });
      if (state.on) gridOverlay.addTo(app.map).bringToBack();
    }
    const problems = site.problems && site.problems.length ? '\n' + site.problems.join('\n') : '';
    say('editing ' + site.source + ': ' + state.areas.length + ' areas' + problems, problems !== '');
    changed();
  }

  async function openComponent() {
    try {
      opened(await (await post('/api/editor/open', { source: 'component' })).json());
    } catch (e) {
      say('cannot open the component\'s site: ' + e.message, true);
    }
  }

  async function openUpload(file) {
    try {
      const text = await file.text();
      opened(await (await post('/api/editor/upload?name=' + encodeURIComponent(file.name), text, true)).json());
    } catch (e) {
      say('cannot open ' + file.name + ': ' + e.message, true);
    }
  }

  async function openRos() {
    if (!rosYaml.files[0] || !rosImage.files[0]) return say('choose the map\'s YAML and its image first', true);
    const form = new FormData();
    form.append('yaml', rosYaml.files[0]);
    form.append('image', rosImage.files[0]);
    try {
      opened(await (await post('/api/editor/ros', form, true)).json());
    } catch (e) {
      say('cannot import the ROS map: ' + e.message, true);
    }
  }

  async function openDir() {
    if (!dirFiles.value) return;
    try {
      opened(await (await post('/api/editor/open', { source: 'dir', name: dirFiles.value })).json());
    } catch (e) {
      say('cannot open ' + dirFiles.value + ': ' + e.message, true);
    }
  }

  async function listDir() {
    dirFiles.innerHTML = '';
    try {
      const files = await app.api('/api/editor/files');
      for (const f of files.files) dirFiles.appendChild(el('option', { value: f, text: f }));
    } catch (e) { /* nothing to list */ }
  }

  // ---- history ----
  function commit() {
    state.history = state.history.slice(0, state.at + 1);
    state.history.push(clone(state.areas));
    state.at = state.history.length - 1;
    changed();
  }
  function undo() {
    if (state.at <= 0) return;
    state.at -= 1;
    state.areas = clone(state.history[state.at]);
    state.selected = Math.min(state.selected, state.areas.length - 1);
    changed();
  }
  function redo() {
    if (state.at + 1 >= state.history.length) return;
    state.at += 1;
    state.areas = clone(state.history[state.at]);
    changed();
  }

  // ---- snapping ----
  function unitsPerPixel() {
    const a = app.map.containerPointToLatLng([0, 0]);
    const b = app.map.containerPointToLatLng([snapPixels, 0]);
    return Math.abs(b.lng - a.lng) / snapPixels;
  }

  // Decimal digits that keep a grid step exact (0.05 -> 2).
  function digitsOf(step) {
    for (let d = 0; d <= 12; d++) if (Math.abs(Number(step.toFixed(d)) - step) < 1e-12) return d;
    return 12;
  }

  function snapToGrid(v, origin, step) {
    const d = Math.min(12, Math.max(digitsOf(step), digitsOf(origin)));
    return Number((origin + Math.round((v - origin) / step) * step).toFixed(d));
  }

  // The point to use for p: another area's corner, a point on another
  // area's edge, a grid point, or p itself. `skip` is [area, corner] of a
  // corner being moved, which must not snap to itself.
  function snap(p, skip) {
    const radius = snapPixels * unitsPerPixel();
    if (state.snapCorners) {
      let best = null, bestD = radius;
      state.areas.forEach((a, i) => a.vertices.forEach((v, j) => {
        if (skip && skip[0] === i && skip[1] === j) return;
        const d = Math.hypot(v[0] - p[0], v[1] - p[1]);
        if (d <= bestD) best = v, bestD = d;
      }));
      for (const v of state.draft) {
        const d = Math.hypot(v[0] - p[0], v[1] - p[1]);
        if (d <= bestD) best = v, bestD = d;
      }
      if (best) return [best[0], best[1]];
      let edge = null, edgeD = radius;
      state.areas.forEach((a, i) => {
        if (skip && skip[0] === i) return;
        a.vertices.forEach((v, j) => {
          const n = nearestOnSegment(p, v, a.vertices[(j + 1) % a.vertices.length]);
          if (n.distance <= edgeD) edge = n.point, edgeD = n.distance;
        });
      });
      if (edge) return edge;
    }
    const m = state.map || (app.config && app.config.map);
    if (state.snapGrid && m && m.xScale > 0 && m.yScale > 0) {
      const gx = snapToGrid(p[0], m.origin.x, m.xScale), gy = snapToGrid(p[1], m.origin.y, m.yScale);
      if (Math.hypot(gx - p[0], gy - p[1]) <= radius) return [gx, gy];
    }
    return p;
  }

  // ---- drawing ----
  function verdictOf(i) {
    return state.verdicts && state.verdicts[i];
  }

  function draw() {
    layer.clearLayers();
    state.areas.forEach((area, i) => {
      const v = verdictOf(i);
      const counts = !v || v.counts;
      const ll = area.vertices.map(([x, y]) => [y, x]);
      let poly = null;
      if (ll.length >= 2) {
        poly = L.polygon(ll, counts
          ? { color: i === state.selected ? '#f39c12' : '#1e5adc', weight: 2, fillOpacity: 0.12 }
          : { color: '#c0392b', weight: 2, dashArray: '6 5', fillOpacity: 0.05 }).addTo(layer);
        poly.on('click', (e) => areaClicked(i, e));
        poly.getElement && poly.getElement() && poly.getElement().setAttribute('data-area', String(i));
      }
      area.vertices.forEach(([x, y], j) => {
        const marker = L.marker([y, x], {
          icon: L.divIcon({ className: 'editor-corner' + (i === state.selected ? ' selected' : '') +
            (counts ? '' : ' bad'), iconSize: [12, 12] }),
          draggable: state.mode === 'move',
          keyboard: false,
          title: `area ${area.id}, corner ${j + 1}: (${x}, ${y})`,
        }).addTo(layer);
        const e = marker.getElement();
        e.dataset.area = String(i);
        e.dataset.corner = String(j);
        marker.on('click', (ev) => cornerClicked(i, j, ev));
        marker.on('drag', (ev) => {
          const ll2 = ev.target.getLatLng();
          area.vertices[j] = [ll2.lng, ll2.lat];
          if (poly) poly.setLatLngs(area.vertices.map(([px, py]) => [py, px]));
        });
        marker.on('dragend', (ev) => {
          const ll2 = ev.target.getLatLng();
          area.vertices[j] = snap([ll2.lng, ll2.lat], [i, j]);
          state.selected = i;
          commit();
        });
      });
    });
    state.links.forEach((links) => links.forEach((l) => {
      L.polyline(l.border.map(([x, y]) => [y, x]), { color: '#14a03c', weight: 5, interactive: false,
        className: 'editor-link' }).addTo(layer);
    }));
    if (state.verdicts) state.verdicts.forEach((v) => v.findings.forEach((f) => {
      if (f.point && (f.kind === 'overlap' || f.kind === 'reflex-corner' || f.kind === 'equal-corners'))
        L.circleMarker([f.point[1], f.point[0]], { radius: 7, color: '#c0392b', weight: 2, fill: false,
          interactive: false }).addTo(layer);
    }));
    drawDraft();
  }

  function drawDraft() {
    draftLayer.clearLayers();
    if (state.draft.length === 0) return;
    const ll = state.draft.map(([x, y]) => [y, x]);
    L.polyline(ll, { color: '#f39c12', weight: 2, dashArray: '4 4', interactive: false }).addTo(draftLayer);
    for (const p of ll) L.circleMarker(p, { radius: 4, color: '#f39c12', interactive: false }).addTo(draftLayer);
  }

  function drawList() {
    list.innerHTML = '';
    state.areas.forEach((area, i) => {
      const v = verdictOf(i);
      const id = el('input', { type: 'number', step: '1', value: String(area.id), class: 'editor-id',
        'data-area': String(i) });
      id.addEventListener('change', () => {
        const n = Number(id.value);
        if (Number.isInteger(n) && n >= -2147483648 && n <= 2147483647) {
          area.id = n;
          commit();
        } else {
          id.value = String(area.id);
        }
      });
      const verdict = !v ? '' : v.counts ? 'counts persons' : 'counts nobody (' + v.note + ')';
      const li = el('li', { class: i === state.selected ? 'selected' : '', 'data-area': String(i) },
        el('span', { text: `#${i + 1} id ` }), id,
        el('span', { class: v && !v.counts ? 'nocount' : 'counts', text: ' ' + verdict }),
        el('span', { text: ` · ${area.vertices.length} corners · ${(state.links[i] || []).length} links` }));
      li.addEventListener('click', (e) => {
        if (e.target === id) return;
        state.selected = i;
        draw();
        drawList();
      });
      if (v) for (const f of v.findings) li.appendChild(el('div', { class: 'finding', 'data-kind': f.kind, text: f.text }));
      list.appendChild(li);
    });
    checkList.innerHTML = '';
    if (state.check.length) {
      checkList.appendChild(el('div', { text: 'atlasmind check would say of the saved file:' }));
      for (const line of state.check) checkList.appendChild(el('div', { class: 'check', text: line }));
    }
    const total = state.links.reduce((n, l) => n + l.length, 0);
    linkCount.textContent = `${total} border links from edges shared within ${state.tolerance}`;
    linkCount.dataset.count = String(total);
    undoButton.disabled = state.at <= 0;
    redoButton.disabled = state.at + 1 >= state.history.length;
  }

  // ---- the server's verdicts and links ----
  let judging = null;
  async function judge() {
    const seq = ++state.seq;
    const areas = state.areas.map((a) => ({ id: a.id, vertices: a.vertices, links: [] }));
    try {
      const [verdicts, links] = await Promise.all([
        post('/api/editor/verdicts', { areas, tolerance: state.tolerance, grid: state.grid || undefined })
          .then((r) => r.json()),
        post('/api/editor/links', { areas, tolerance: state.tolerance }).then((r) => r.json()),
      ]);
      if (seq !== state.seq) return;
      state.verdicts = verdicts.areas;
      state.check = verdicts.check;
      state.links = links.areas.map((a) => a.links);
      state.areas.forEach((a, i) => (a.links = state.links[i]));
      panel.dataset.judged = String(seq);
    } catch (e) {
      if (seq !== state.seq) return;
      say('the server could not judge the areas: ' + e.message, true);
    }
    draw();
    drawList();
  }

  function changed() {
    delete panel.dataset.judged; // until the server has judged this change
    draw();
    drawList();
    clearTimeout(judging);
    judging = setTimeout(judge, 120);
  }

  // ---- editing ----
  function setMode(m) {
    if (state.mode === 'add-area' && m !== 'add-area') state.draft = [];
    state.mode = m;
    for (const [k, b] of Object.entries(modeButtons)) b.classList.toggle('on', k === m);
    panel.dataset.mode = m;
    draw();
  }

  function nextId() {
    return state.areas.reduce((n, a) => Math.max(n, a.id), 0) + 1;
  }

  function addDraftPoint(p) {
    const first = state.draft[0];
    if (first && state.draft.length >= 3 && p[0] === first[0] && p[1] === first[1]) return finishDraft();
    state.draft.push(p);
    drawDraft();
  }

  function finishDraft() {
    if (state.draft.length < 3) return say('an area needs at least three corners', true);
    state.areas.push({ id: nextId(), vertices: state.draft, links: [] });
    state.draft = [];
    state.selected = state.areas.length - 1;
    commit();
  }

  function mapClicked(e) {
    if (!state.on) return;
    const p = [e.latlng.lng, e.latlng.lat];
    if (state.mode === 'add-area') {
      addDraftPoint(snap(p));
    } else if (state.mode === 'add-corner') {
      insertCorner(snap(p));
    } else if (state.selected >= 0) {
      state.selected = -1;
      draw();
      drawList();
    }
  }

  function cornerClicked(i, j, e) {
    L.DomEvent.stopPropagation(e);
    if (state.mode === 'add-area') {
      addDraftPoint(state.areas[i].vertices[j].slice());
    } else if (state.mode === 'delete-corner') {
      state.areas[i].vertices.splice(j, 1);
      state.selected = i;
      commit();
    } else {
      state.selected = i;
      draw();
      drawList();
    }
  }

  function areaClicked(i, e) {
    L.DomEvent.stopPropagation(e);
    if (state.mode === 'delete-area') {
      state.areas.splice(i, 1);
      state.selected = -1;
      commit();
    } else if (state.mode === 'add-area') {
      addDraftPoint(snap([e.latlng.lng, e.latlng.lat]));
    } else if (state.mode === 'add-corner') {
      insertCorner(snap([e.latlng.lng, e.latlng.lat]), i);
    } else {
      state.selected = i;
      draw();
      drawList();
    }
  }

  // Into the nearest edge of area `only` (or of any area).
  function insertCorner(p, only) {
    let best = null;
    state.areas.forEach((a, i) => {
      if (only !== undefined && i !== only) return;
      a.vertices.forEach((v, j) => {
        const n = nearestOnSegment(p, v, a.vertices[(j + 1) % a.vertices.length]);
        if (!best || n.distance < best.distance) best = { area: i, after: j, distance: n.distance };
      });
    });
    if (!best) return;
    state.areas[best.area].vertices.splice(best.after + 1, 0, p);
    state.selected = best.area;
    commit();
  }

  // ---- saving ----
  function savedAreas() {
    return state.areas.map((a) => ({ id: a.id, vertices: a.vertices, links: a.links || [] }));
  }

  async function linkedAreas() {
    const areas = savedAreas().map((a) => ({ ...a, links: [] }));
    return (await (await post('/api/editor/links', { areas, tolerance: state.tolerance })).json()).areas;
  }

  async function download() {
    if (!state.grid) return say('open a site first', true);
    try {
      const res = await post('/api/editor/file', { grid: state.grid, areas: await linkedAreas(), name: saveName.value });
      const blob = await res.blob();
      const a = el('a', { href: URL.createObjectURL(blob), download: saveName.value || 'areainfo.dat' });
      document.body.appendChild(a);
      a.click();
      a.remove();
      say('downloaded ' + (saveName.value || 'areainfo.dat'));
    } catch (e) {
      say('cannot make the file: ' + e.message, true);
    }
  }

  async function save() {
    if (!state.grid) return say('open a site first', true);
    say('saving ...');
    try {
      const res = await post('/api/editor/save', { grid: state.grid, areas: await linkedAreas(),
        name: saveName.value, reload: reloadBox.checked });
      const out = await res.json();
      let text = 'saved ' + out.saved + ' (' + out.areas + ' areas)';
      if (out.reload) {
        const load = Object.entries(out.reload.load).map(([k, v]) => k.replace(/^.*\./, '') + ' ' + v).join(', ');
        text += '\nthe component is ' + out.reload.state + ' on it: ' + load;
      }
      say(text);
      status.dataset.saved = out.saved;
      listDir();
    } catch (e) {
      say('cannot save: ' + e.message, true);
    }
  }

  // ---- edit mode ----
  function setEditing(on) {
    state.on = on;
    toggle.classList.toggle('on', on);
    toggle.textContent = on ? 'Leave the editor' : 'Edit areas';
    panel.style.display = on ? '' : 'none';
    app.emit('editing', on);
    if (on) {
      if (gridOverlay) gridOverlay.addTo(app.map).bringToBack();
      layer.addTo(app.map);
      draftLayer.addTo(app.map);
      app.map.doubleClickZoom.disable();
      const ec = editorConfig();
      saveRow.style.display = ec.allowWrite ? '' : 'none';
      dirRow.style.display = ec.allowWrite ? '' : 'none';
      if (ec.allowWrite) listDir();
      setMode(state.mode);
      if (!state.grid) openComponent();
    } else {
      layer.remove();
      draftLayer.remove();
      if (gridOverlay) gridOverlay.remove();
      app.map.doubleClickZoom.enable();
    }
    document.body.dataset.editing = on ? 'yes' : 'no';
  }

  app.map.on('click', mapClicked);
  app.map.on('dblclick', () => state.on && state.mode === 'add-area' && state.draft.length >= 3 && finishDraft());
  document.addEventListener('keydown', (e) => {
    if (!state.on || e.target.tagName === 'INPUT') return;
    const key = e.key.toLowerCase();
    if ((e.ctrlKey || e.metaKey) && key === 'z') {
      e.preventDefault();
      e.shiftKey ? redo() : undo();
    } else if ((e.ctrlKey || e.metaKey) && key === 'y') {
      e.preventDefault();
      redo();
    } else if (key === 'enter' && state.mode === 'add-area') {
      finishDraft();
    } else if (key === 'escape') {
      state.draft = [];
      drawDraft();
    } else if ((key === 'delete' || key === 'backspace') && state.selected >= 0 && state.mode === 'move') {
      state.areas.splice(state.selected, 1);
      state.selected = -1;
      commit();
    }
  });

  app.editor = { state, setEditing, setMode, undo, redo, snap, openComponent };
}
