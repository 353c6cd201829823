// The site over time, from the server's history (when /api/config says it
// keeps one): the moment under the chart's cursor on the map and in the
// table with a "live" button back to now, crossings of border links as
// arrows, the heatmap of where persons stood, and the time they stayed in
// each area, all over the chart's range.
import { dwellQuantile, flowArrow, formatSeconds, populationsAt, rangeOf } from '../live/lookback.js';

function centroid(vertices) {
  let sx = 0, sy = 0;
  for (const [x, y] of vertices) (sx += x), (sy += y);
  return [sx / vertices.length, sy / vertices.length];
}

// Crossings and stays are kept per minute: the range in the whole minutes it touches.
function query(range) {
  return `from=${Math.floor(range.from / 60) * 60}&to=${Math.ceil(range.to / 60) * 60}`;
}

// The header's notice of a past moment, with the way back to now.
function momentNotice(app) {
  const notice = document.createElement('span');
  notice.id = 'moment';
  notice.className = 'field';
  const text = document.createElement('span');
  const live = document.createElement('button');
  live.id = 'live-button';
  live.textContent = 'live';
  live.addEventListener('click', () => {
    app.emit('cursor', null);
    if (!app.range().live) app.showRange(rangeOf('5m', Date.now() / 1000));
  });
  notice.append(text, live);
  document.getElementById('header').insertBefore(notice, document.getElementById('totals'));
  return (t, problem) => {
    document.body.dataset.moment = t === null ? 'live' : 'past';
    text.textContent = t === null ? '' : 'not live: showing ' + new Date(t * 1000).toLocaleString();
    if (problem) text.textContent += ' (' + problem + ')';
  };
}

// Each area's population and the persons at second t, from the store: raw
// seconds, or the minute's mean where those are gone.
async function momentAt(app, t) {
  let body = await app.api(`/api/history?from=${t}&to=${t + 1}&step=1`);
  let found = populationsAt(body, t);
  if (found.length === 0) {
    const minute = Math.floor(t / 60) * 60;
    body = await app.api(`/api/history?from=${minute}&to=${minute + 60}&step=60`);
    found = populationsAt(body, t);
  }
  const byId = new Map(found.map((p) => [p.id, p.population]));
  const populations = app.areas.areas.map((a) => ({ id: a.id, population: byId.has(a.id) ? byId.get(a.id) : '–' }));
  const positions = app.config.lookBack && app.config.lookBack.positions ? await app.api(`/api/positions?at=${t}`) : {};
  return { t, populations, persons: positions.persons || [] };
}

function followCursor(app) {
  const notice = momentNotice(app);
  let asked = 0;
  notice(null);
  app.on('cursor', async (t) => {
    const ask = ++asked;
    notice(t);
    if (t === null) return app.emit('moment', null);
    try {
      const moment = await momentAt(app, t);
      if (ask === asked) app.emit('moment', moment);
    } catch (e) {
      if (ask === asked) notice(t, e.message);
    }
  });
}

function drawFlows(app, layer, links) {
  layer.clearLayers();
  const areas = new Map(app.areas.areas.map((a) => [a.id, a]));
  const most = Math.max(1, ...links.map((l) => l.count));
  const m = app.config.map;
  const size = Math.max(m.width * m.xScale, m.height * m.yScale) / 12 || 1;
  for (const { from, to, count } of links) {
    const a = areas.get(from), link = a && a.links.find((l) => l.id === to);
    if (!link || a.vertices.length === 0) continue;
    const arrow = flowArrow(link.border, centroid(a.vertices), count, most, size);
    if (!arrow) continue;
    const ll = ([x, y]) => [y, x];
    L.polyline([arrow.tail, arrow.head].map(ll), { color: '#6a1b9a', weight: arrow.weight, opacity: 0.9,
      className: 'flow-arrow', interactive: false, pane: 'flows' }).addTo(layer);
    L.polygon([arrow.head, ...arrow.wings].map(ll), { color: '#6a1b9a', weight: 1, fillOpacity: 0.9,
      interactive: false, pane: 'flows' }).addTo(layer);
    L.tooltip({ permanent: true, direction: 'center', className: 'flow-label', interactive: false, pane: 'flows' })
      .setLatLng(ll(arrow.tail)).setContent(`${from}→${to}: ${count}`).addTo(layer);
  }
  layer.links = links;
}

function heatLayer(app) {
  const c = app.config;
  const layer = L.tileLayer('', {
    tileSize: c.tiles.size, minZoom: c.tiles.minZoom, maxZoom: c.tiles.maxZoom + 2, maxNativeZoom: c.tiles.maxZoom,
    noWrap: true, className: 'heat-tiles', opacity: 0.9, pane: 'heat',
  });
  layer.showRange = (range) => {
    // A live range moves on by whole minutes, so that the tiles of a view are one grid.
    const to = range.live ? Math.ceil(range.to / 60) * 60 : range.to;
    layer.setUrl(app.url('/heat/') + `{z}/{x}/{y}.png?from=${to - (range.to - range.from)}&to=${to}`);
  };
  return layer;
}

function dwellPanel(app) {
  const section = app.panel('Time in areas', 'dwell-panel');
  const table = document.createElement('table');
  table.className = 'areas';
  table.id = 'dwell-table';
  section.appendChild(table);
  return (body) => {
    const head = document.createElement('tr');
    head.innerHTML = '<th>Area</th><th class="num">Stays</th><th class="num">Median</th><th class="num">90 %</th>';
    table.replaceChildren(head);
    for (const d of body.areas) {
      const tr = document.createElement('tr');
      const cells = [d.area, d.count, formatSeconds(dwellQuantile(d.bounds, d.counts, 0.5)),
        formatSeconds(dwellQuantile(d.bounds, d.counts, 0.9))];
      tr.innerHTML = cells.map((v, i) => `<td${i ? ' class="num"' : ''}></td>`).join('');
      cells.forEach((v, i) => (tr.children[i].textContent = String(v)));
      tr.dataset.area = d.area;
      tr.dataset.count = d.count;
      table.appendChild(tr);
    }
    if (body.areas.length === 0) table.insertAdjacentHTML('beforeend', '<tr><td colspan="4">no stays in this range</td></tr>');
  };
}

export function install(app) {
  if (!app.config.history || !app.range) return;
  followCursor(app);
  // Over the areas' fills, under their labels.
  app.map.createPane('heat').style.zIndex = 450;
  app.map.createPane('flows').style.zIndex = 460;
  // What the server reads back beyond populations and flows (the embedded
  // store does; a history kept elsewhere may not).
  const more = app.config.lookBack || {};
  const flows = L.layerGroup().addTo(app.map);
  const heat = more.heatmap ? heatLayer(app) : null;
  const layers = { 'Flows across links': flows };
  if (heat) layers['Heatmap: where persons stood'] = heat;
  L.control.layers(null, layers, { collapsed: false, position: 'topright' }).addTo(app.map);
  const drawDwell = more.dwell ? dwellPanel(app) : null;
  let asked = 0;
  const current = (ask, draw) => (body) => ask === asked && draw(body);
  function again() {
    const range = app.range(), ask = ++asked, quiet = () => { /* shown again at the next refresh */ };
    if (heat) heat.showRange(range);
    app.api('/api/flows?' + query(range)).then(current(ask, (f) => drawFlows(app, flows, f.links))).catch(quiet);
    if (drawDwell) app.api('/api/dwell?' + query(range)).then(current(ask, drawDwell)).catch(quiet);
  }
  app.on('range', again);
  app.on('areas', again);
  setInterval(() => app.range().live && again(), 15000);
}
