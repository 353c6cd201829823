// The recomputed links waiting for a decision, in the panel: the totals,
// then each area that would change with the links it would gain and lose,
// and the buttons that accept or discard them.
import { el } from './dom.js';
import { linkChangesText, linkText } from './wording.js';

function areaChanges(a) {
  const item = el('li', { 'data-area': String(a.index) }, el('span', { text: `#${a.index + 1} id ${a.id}` }));
  for (const l of a.added) item.appendChild(el('div', { class: 'link-added', text: '+ link ' + linkText(l) }));
  for (const l of a.removed) item.appendChild(el('div', { class: 'link-removed', text: '\u2212 link ' + linkText(l) }));
  return item;
}

export function drawLinkChanges(editor, c) {
  const p = editor.links.pending;
  c.linkChanges.hidden = !p;
  c.recompute.disabled = editor.state.areas.length === 0;
  if (!p) return c.linkChangesList.replaceChildren();
  const { diff } = p;
  c.linkChangesSummary.textContent = linkChangesText(diff, p.walls) + '.';
  for (const key of ['added', 'removed', 'unchanged']) c.linkChangesSummary.dataset[key] = String(diff[key]);
  const changed = diff.areas.filter((a) => a.added.length || a.removed.length);
  c.linkChangesList.replaceChildren(...changed.map(areaChanges));
}
