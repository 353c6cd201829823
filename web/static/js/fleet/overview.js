// The overview of `atlasmind serve --all`: one card per site, from the
// server's /events (the /api/components document once a second), sorted and
// filtered in the page.
import { makeCard, updateCard } from './card.js';

const cards = new Map(); // site name -> card element
let latest = null;

const orders = {
  name: (a, b) => a.name.localeCompare(b.name),
  persons: (a, b) => b.persons - a.persons || a.name.localeCompare(b.name),
  state: (a, b) => Number(a.reachable) - Number(b.reachable) || a.state.localeCompare(b.state) ||
    a.name.localeCompare(b.name),
  naming: (a, b) => a.namingService.localeCompare(b.namingService) || a.name.localeCompare(b.name),
  lastSeen: (a, b) => b.lastSeen - a.lastSeen || a.name.localeCompare(b.name),
};

function matches(c, filter) {
  if (!filter) return true;
  const text = [c.name, c.host, c.namingService, c.path, c.reachable ? c.state : 'unreachable'].join(' ');
  return text.toLowerCase().includes(filter.toLowerCase());
}

function showHeader(body) {
  const up = body.components.filter((c) => c.reachable).length;
  document.getElementById('summary').textContent =
    `${body.components.length} sites, ${up} answering`;
  const naming = document.getElementById('naming');
  naming.textContent = body.namingServices.map((n) => n.address + (n.reachable ? '' : ' (not answering)')).join(', ');
  naming.classList.toggle('problem', body.namingServices.some((n) => !n.reachable));
}

function render() {
  if (!latest) return;
  const box = document.getElementById('cards');
  const filter = document.getElementById('filter').value.trim();
  const order = orders[document.getElementById('sort').value] || orders.name;
  const shown = latest.components.filter((c) => matches(c, filter)).sort(order);
  for (const c of latest.components) {
    if (!cards.has(c.name)) cards.set(c.name, makeCard());
    updateCard(cards.get(c.name), c);
  }
  box.replaceChildren(...shown.map((c) => cards.get(c.name)));
  showHeader(latest);
}

function show(body) {
  latest = body;
  render();
  document.body.dataset.ready = 'yes';
}

document.getElementById('filter').addEventListener('input', render);
document.getElementById('sort').addEventListener('change', render);
// One stream, a state a second: no connection left idle between polls.
const events = new EventSource('/events');
events.addEventListener('components', (e) => show(JSON.parse(e.data)));
events.addEventListener('error', () => {
  document.getElementById('summary').textContent = 'server not answering';
});
