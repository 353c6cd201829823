// One site's card on the overview: built once, updated in place from each
// /api/components entry, so that a card keeps its place while the page polls.

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Persons over the last minute, one sample a second; gaps where the site
// was not reached.
export function sparkline(samples, width = 226, height = 28) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'spark');
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  const max = Math.max(1, ...samples);
  const step = samples.length > 1 ? width / (samples.length - 1) : 0;
  let points = [];
  const flush = () => {
    if (points.length === 0) return;
    const line = document.createElementNS(ns, 'polyline');
    line.setAttribute('points', points.join(' '));
    svg.appendChild(line);
    points = [];
  };
  samples.forEach((v, i) => {
    if (v < 0) return flush();
    points.push(`${(i * step).toFixed(1)},${(height - 1 - (v / max) * (height - 2)).toFixed(1)}`);
  });
  flush();
  return svg;
}

function loadText(c) {
  const l = c.load || {};
  if (!l.outcome) return 'none yet';
  if (l.outcome === 'not opened') return 'file not opened';
  return `${l.outcome}, ${l.areas} areas`;
}

// The gist of why a site does not answer; the card's tooltip has it all.
function shortProblem(problem) {
  if (problem.length <= 32) return problem;
  const name = problem.match(/\b[A-Z][A-Z_]{3,}\b/);
  return name ? name[0] : 'not answering';
}

function time(unixSeconds) {
  return unixSeconds > 0 ? new Date(unixSeconds * 1000).toLocaleTimeString() : 'never';
}

export function makeCard() {
  const card = el('a', 'card');
  const title = el('div', 'title');
  title.append(el('span', 'name'), el('span', 'badge'));
  const facts = el('dl', 'facts');
  for (const key of ['state', 'load', 'persons', 'busiest']) {
    facts.append(el('dt', '', key === 'load' ? 'last load' : key), el('dd', key));
  }
  card.append(title, el('div', 'where'), facts, el('div', 'spark-box'), el('div', 'seen'));
  return card;
}

export function updateCard(card, c) {
  const q = (selector) => card.querySelector(selector);
  card.href = c.url;
  card.dataset.name = c.name;
  card.dataset.reachable = String(c.reachable);
  card.dataset.persons = String(c.persons);
  card.dataset.polledAt = String(c.polledAt);
  card.classList.toggle('gone', !c.reachable);
  card.title = c.address + (c.problem ? '\n' + c.problem : '');
  q('.name').textContent = c.name;
  const badge = q('.badge');
  badge.textContent = c.reachable ? c.state : c.bound ? 'unreachable' : 'gone';
  badge.className = 'badge ' + (c.reachable ? c.state : 'unreachable');
  q('.where').textContent = (c.host ? c.host + ' · ' : '') + c.namingService;
  q('dd.state').textContent = c.reachable ? c.state : shortProblem(c.problem);
  q('dd.state').classList.toggle('problem', !c.reachable);
  q('dd.load').textContent = loadText(c);
  q('dd.load').classList.toggle('problem', Boolean(c.load && c.load.outcome && c.load.outcome !== 'loaded'));
  q('dd.persons').textContent = c.reachable ? String(c.persons) : '–';
  q('dd.busiest').textContent = c.busiest ? `area ${c.busiest.id}: ${c.busiest.population}` : '–';
  q('.spark-box').replaceChildren(sparkline(c.sparkline));
  q('.seen').textContent = c.reachable ? '' : 'last seen ' + time(c.lastSeen);
}
