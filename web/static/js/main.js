// The page's core: the map in map units (y up), the grid tiles, the live
// stream and the header. Features live in /js/modules/*.js; the server lists
// them in /api/config and each exports install(app), called in name order.
// A module gets everything through `app`:
//   app.map, app.config, app.areas (/api/areas), app.shapes (/api/shapes)
//   app.on(event, fn) for 'snapshot' (each live event), 'areas' (areas
//     fetched anew), 'config'; app.emit(event, data)
//   app.panel(title, id) -> a section of the side bar
//   app.toolbar -> the header's tool area
//   app.tiles -> the grid's tile layer
//   app.api(path, options) -> parsed JSON, throwing on HTTP errors
//   app.url(path) -> where the site's route `path` is, for fetch and Leaflet
const listeners = new Map();
const app = {
  map: null,
  config: null,
  areas: null,
  shapes: null,
  snapshot: null,
  tiles: null,
  toolbar: document.getElementById('toolbar'),
  on(event, fn) {
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(fn);
  },
  emit(event, data) {
    for (const fn of listeners.get(event) || []) fn(data);
  },
  panel(title, id) {
    const section = document.createElement('section');
    if (id) section.id = id;
    const h = document.createElement('h2');
    h.textContent = title;
    section.appendChild(h);
    document.getElementById('side').appendChild(section);
    return section;
  },
  // A route of the site ('/api/areas') below the page's own place: / for
  // one component, /site/NAME/ when the server shows many.
  url(path) {
    return new URL('.' + path, location.href).href;
  },
  async api(path, options) {
    const res = await fetch(app.url(path), options);
    const body = await res.json();
    // A stale answer (the component gone) still carries the last data.
    if (!res.ok && !(res.status === 503 && body.stale)) throw new Error(body.error || res.statusText);
    return body;
  },
};
window.atlasmind = app;

function mapBounds(m) {
  const x0 = m.origin.x, y0 = m.origin.y;
  return L.latLngBounds([y0, x0], [y0 + m.height * m.yScale, x0 + m.width * m.xScale]);
}

let tiles = null;
function showTiles() {
  const c = app.config;
  const url = app.url('/tiles/') + '{z}/{x}/{y}.png?v=' + c.status.mapIdentity;
  if (tiles) {
    tiles.setUrl(url);
    return;
  }
  tiles = app.tiles = L.tileLayer(url, {
    tileSize: c.tiles.size,
    minZoom: c.tiles.minZoom,
    maxZoom: c.tiles.maxZoom + 2,
    maxNativeZoom: c.tiles.maxZoom,
    noWrap: true,
    bounds: c.map.width > 0 ? mapBounds(c.map) : undefined,
    className: 'grid-tiles',
  }).addTo(app.map);
}

function text(id, value) {
  document.getElementById(id).textContent = value;
}

function showHeader(s) {
  text('component', app.config.component + ' @ ' + app.config.naming);
  const state = document.getElementById('state');
  state.textContent = s.reachable ? s.state : 'unreachable';
  state.className = 'badge ' + (s.reachable ? s.state : 'unreachable');
  state.title = s.problem || '';
  text('file', s.file ? 'file ' + s.file : '');
  const l = s.load || {};
  let load = '';
  if (l.outcome) {
    load = l.outcome === 'not opened' ? 'file not opened' : `${l.outcome} ${l.width} x ${l.height} cells, ${l.areas} areas`;
    if (l.ended) load += ' at ' + new Date(l.ended).toLocaleTimeString();
  }
  text('load', load);
  const loadField = document.getElementById('load');
  loadField.title = l.problem || '';
  loadField.className = 'field' + (l.outcome && l.outcome !== 'loaded' ? ' problem' : '');
  if (l.problem) text('load', load + ': ' + l.problem);
  text('totals', s.persons + (s.persons === 1 ? ' person' : ' persons') + ' in ' + s.populations.length + ' areas');
  // What a gone component last said stays as it was: "updated" does not advance.
  if (s.reachable) text('updated', s.updatedAt > 0 ? 'updated ' + new Date(s.updatedAt * 1000).toLocaleTimeString() : 'no data yet');
  showStale(s.reachable ? null : s.reachedAt, s.problem);
}

// Greys the map and the table while what they show is not live; `since` is
// the Unix time of the last poll that reached the component (0: none).
function showStale(since, why) {
  const stale = since !== null && since !== undefined;
  document.body.dataset.stale = stale ? 'yes' : 'no';
  const field = document.getElementById('stale');
  field.textContent = !stale ? '' : since > 0 ? 'stale since ' + new Date(since * 1000).toLocaleTimeString()
    : 'no data from the component yet';
  field.title = why || '';
  if (stale) field.dataset.since = String(since);
  else delete field.dataset.since;
}

// The whole site in view, clear of the legend: the legend's room is kept on
// the right or below the site, whichever leaves the site larger.
function fitSite() {
  const m = app.config.map;
  if (!(m.width > 0)) return app.map.setView([0, 0], 0);
  const bounds = mapBounds(m);
  const legend = document.getElementById('legend');
  if (!legend) return app.map.fitBounds(bounds);
  const right = L.point(legend.offsetWidth + 20, 0), below = L.point(0, legend.offsetHeight + 20);
  const besideZoom = app.map.getBoundsZoom(bounds, false, right);
  const belowZoom = app.map.getBoundsZoom(bounds, false, below);
  app.map.fitBounds(bounds, { paddingBottomRight: besideZoom >= belowZoom ? right : below, animate: false });
}

async function reloadSite() {
  app.config = await app.api('/api/config');
  [app.areas, app.shapes] = await Promise.all([app.api('/api/areas'), app.api('/api/shapes')]);
  showTiles();
  app.emit('config', app.config);
  app.emit('areas', app.areas);
}

function sameGeometry(a, b) {
  return a.length === b.length && a.every((p, i) => p.id === b[i].id);
}

async function start() {
  app.config = await app.api('/api/config');
  const c = app.config;
  app.map = L.map('map', {
    crs: L.CRS.Simple,
    minZoom: c.tiles.minZoom,
    maxZoom: c.tiles.maxZoom + 2,
    zoomSnap: 1,
    attributionControl: false,
  });
  if (c.map.width > 0) app.map.fitBounds(mapBounds(c.map));
  else app.map.setView([0, 0], 0);
  L.control.scale({ imperial: false, metric: true, maxWidth: 160 }).addTo(app.map);
  [app.areas, app.shapes] = await Promise.all([app.api('/api/areas'), app.api('/api/shapes')]);
  showTiles();
  for (const path of c.modules) {
    const module = await import(path);
    module.install(app);
  }
  app.emit('config', c);
  app.emit('areas', app.areas);
  fitSite();
  showHeader(c.status);

  let identity = c.status.mapIdentity;
  const events = new EventSource(app.url('/events'));
  events.addEventListener('snapshot', async (e) => {
    const s = JSON.parse(e.data);
    app.snapshot = s;
    showHeader(s);
    if (s.mapIdentity !== identity || !sameGeometry(s.populations, app.areas.areas)) {
      identity = s.mapIdentity;
      await reloadSite();
    }
    app.emit('snapshot', s);
  });
  events.onerror = () => {
    const state = document.getElementById('state');
    state.textContent = 'server gone';
    state.className = 'badge unreachable';
    // Stale from the moment the stream broke, or from when the server last
    // reached the component if it had already lost it.
    const last = app.snapshot || c.status;
    if (document.body.dataset.stale !== 'yes')
      showStale(last.reachable ? Date.now() / 1000 : last.reachedAt || 0, 'the page lost its server');
  };
  document.body.dataset.ready = 'yes';
}

start().catch((e) => {
  document.getElementById('state').textContent = 'page failed: ' + e.message;
  throw e;
});
