// The list of areas being edited with the server's verdict on each (counts
// persons or not, and the findings), their ids to edit, the border links
// held, and what `atlasmind check` would say of the saved file. A repeated
// id is an error here as it is in `check`.
import { el } from './dom.js';
import { repeatedIdText } from './wording.js';

function idInput(editor, area, i) {
  const id = el('input', { type: 'number', step: '1', value: String(area.id), class: 'editor-id', 'data-area': String(i) });
  id.addEventListener('change', () => {
    const n = Number(id.value);
    if (id.value.trim() !== '' && Number.isInteger(n) && n >= -2147483648 && n <= 2147483647) editor.state.setId(i, n);
    else id.value = String(area.id);
  });
  return id;
}

function verdictText(v) {
  return !v ? '' : v.counts ? 'counts persons' : 'counts nobody (' + v.note + ')';
}

function areaItem(editor, area, i, repeated) {
  const v = editor.verdicts.of(i);
  const id = idInput(editor, area, i);
  const links = area.links.length;
  const li = el('li', { class: i === editor.state.selected ? 'selected' : '', 'data-area': String(i) },
    el('span', { text: `#${i + 1} id ` }), id,
    el('span', { class: v && !v.counts ? 'nocount' : 'counts', text: ' ' + verdictText(v) }),
    el('span', { text: ` · ${area.vertices.length} corners · ${links} links` }));
  li.addEventListener('click', (e) => {
    if (e.target === id) return;
    editor.state.select(i);
    editor.refresh();
  });
  if (repeated) {
    id.classList.add('invalid');
    id.setAttribute('aria-invalid', 'true');
    li.appendChild(el('div', { class: 'finding error', 'data-kind': 'repeated-id', text: 'error: ' + repeated }));
  }
  for (const f of v ? v.findings : [])
    if (f.kind !== 'duplicate-id') li.appendChild(el('div', { class: 'finding', 'data-kind': f.kind, text: f.text }));
  return li;
}

export function drawVerdictPanel(editor, c) {
  const repeats = new Map();
  for (const r of editor.state.repeatedIds()) for (const i of r.records) repeats.set(i, repeatedIdText(r));
  // An id being typed stays as typed, with the caret, in the new box.
  const typing = c.list.contains(document.activeElement) && document.activeElement.classList.contains('editor-id')
    ? { area: document.activeElement.dataset.area, value: document.activeElement.value } : null;
  c.list.replaceChildren(...editor.state.areas.map((a, i) => areaItem(editor, a, i, repeats.get(i))));
  const box = typing && c.list.querySelector(`input.editor-id[data-area="${typing.area}"]`);
  if (box) {
    box.value = typing.value;
    box.focus();
  }
  c.checkList.replaceChildren();
  if (editor.verdicts.check.length) {
    c.checkList.appendChild(el('div', { text: 'atlasmind check would say of the saved file:' }));
    for (const line of editor.verdicts.check) c.checkList.appendChild(el('div', { class: 'check', text: line }));
  }
  const total = editor.state.areas.reduce((n, a) => n + a.links.length, 0);
  c.linkCount.textContent = `${total} border links held (recomputing finds them from edges shared within ` +
    `${editor.tolerance})`;
  c.linkCount.dataset.count = String(total);
  c.undo.disabled = !editor.state.canUndo();
  c.redo.disabled = !editor.state.canRedo();
}
