// The editor's side-bar panel: where a site comes from, the modes, undo and
// redo, the link tolerance and snapping, recomputing the links, saving, and
// the places where the status, the link changes, the verdicts and the check
// are written. Only elements here; what
// they do is wired by the editor.
import { el } from './dom.js';

export const modes = [
  ['move', 'Move'],
  ['add-area', 'Add area'],
  ['add-corner', 'Add corner'],
  ['delete-corner', 'Delete corner'],
  ['delete-area', 'Delete area'],
];

function sources(c) {
  c.openComponent = el('button', { id: 'editor-open-component', text: 'the component' });
  c.fileInput = el('input', { type: 'file', id: 'editor-file' });
  c.rosYaml = el('input', { type: 'file', id: 'editor-ros-yaml', accept: '.yaml,.yml' });
  c.rosImage = el('input', { type: 'file', id: 'editor-ros-image', accept: '.pgm,.png' });
  c.openRos = el('button', { id: 'editor-open-ros', text: 'Import' });
  c.dirFiles = el('select', { id: 'editor-dir-files' });
  c.dirLabel = el('label', { for: 'editor-dir-files', id: 'editor-dir-label', text: 'Saved files:' });
  c.openDir = el('button', { id: 'editor-open-dir', text: 'Open' });
  c.dirRow = el('div', { class: 'row' }, c.dirLabel, c.dirFiles, c.openDir);
  return [
    el('div', { class: 'row' }, 'Start from:', c.openComponent, el('label', {}, 'file ', c.fileInput)),
    el('div', { class: 'row' }, 'ROS map:', el('label', {}, 'YAML ', c.rosYaml), el('label', {}, 'image ', c.rosImage),
      c.openRos),
    c.dirRow,
  ];
}

function editing(c, tolerance) {
  c.modeButtons = {};
  const modeRow = el('div', { class: 'row' });
  for (const [m, label] of modes) {
    c.modeButtons[m] = el('button', { id: 'editor-mode-' + m, text: label });
    modeRow.appendChild(c.modeButtons[m]);
  }
  c.undo = el('button', { id: 'editor-undo', text: 'Undo' });
  c.redo = el('button', { id: 'editor-redo', text: 'Redo' });
  c.finish = el('button', { id: 'editor-finish', text: 'Finish area' });
  c.tolerance = el('input', { id: 'editor-tolerance', type: 'number', min: '0', step: 'any',
    value: String(tolerance), title: 'edges closer than this count as shared' });
  c.snapCorners = el('input', { type: 'checkbox', id: 'editor-snap-corners', checked: '' });
  c.snapGrid = el('input', { type: 'checkbox', id: 'editor-snap-grid', checked: '' });
  return [
    modeRow,
    el('div', { class: 'row' }, c.undo, c.redo, c.finish),
    el('div', { class: 'row' }, el('label', {}, 'link tolerance ', c.tolerance),
      el('label', {}, c.snapCorners, ' snap to areas'), el('label', {}, c.snapGrid, ' snap to grid')),
  ];
}

function saving(c) {
  c.saveName = el('input', { id: 'editor-save-name', type: 'text', value: 'areainfo.dat' });
  c.download = el('button', { id: 'editor-download', text: 'Download' });
  c.reload = el('input', { type: 'checkbox', id: 'editor-reload', checked: '' });
  c.save = el('button', { id: 'editor-save', text: 'Save into the directory' });
  c.saveRow = el('div', { class: 'row' }, c.save, el('label', {}, c.reload, ' set filename and reload'));
  return [el('div', { class: 'row' }, el('label', {}, 'file name ', c.saveName), c.download), c.saveRow];
}

function linkChanges(c) {
  c.recompute = el('button', { id: 'editor-recompute-links', text: 'Recompute links',
    title: 'find the links from the shared edges and the grid\'s free cells, to accept or discard' });
  c.acceptLinks = el('button', { id: 'editor-accept-links', text: 'Accept these links' });
  c.discardLinks = el('button', { id: 'editor-discard-links', text: 'Discard' });
  c.linkChangesSummary = el('div', { id: 'editor-link-changes-summary' });
  c.linkChangesList = el('ul', { class: 'areas-list', id: 'editor-link-changes-list' });
  c.linkChanges = el('div', { id: 'editor-link-changes', hidden: '' }, c.linkChangesSummary,
    el('div', { class: 'link-key', text: 'On the map: added green, removed red dashed, unchanged grey.' }),
    c.linkChangesList, el('div', { class: 'row' }, c.acceptLinks, c.discardLinks));
  return [el('div', { class: 'row' }, c.recompute), c.linkChanges];
}

// The controls, in the order they appear, on `panel`.
export function buildControls(panel, tolerance) {
  const c = {};
  c.status = el('div', { class: 'outcome', id: 'editor-status', role: 'status' });
  c.linkCount = el('div', { id: 'editor-links' });
  c.list = el('ul', { class: 'areas-list', id: 'editor-areas' });
  c.checkList = el('div', { id: 'editor-check' });
  panel.append(...sources(c), ...editing(c, tolerance), ...saving(c), c.status, c.linkCount, ...linkChanges(c), c.list,
    c.checkList);
  return c;
}
