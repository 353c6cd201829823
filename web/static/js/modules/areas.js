// The areas over the grid: filled by population with a legend, labels of
// id and population that keep their size at every zoom, border links, and
// the details of an area on a click.
const ramp = ['#fff7d6', '#fde29a', '#fdb863', '#f4793e', '#d73027', '#8e0c25'];

function colourOf(population, top) {
  if (population <= 0) return null;
  const t = Math.min(1, population / top);
  return ramp[Math.min(ramp.length - 1, 1 + Math.floor(t * (ramp.length - 1.0001)))];
}

function centroid(vertices) {
  let sx = 0, sy = 0;
  for (const [x, y] of vertices) sx += x, sy += y;
  return [sy / vertices.length, sx / vertices.length];
}

function describe(area, shape) {
  const corners = area.vertices.map(([x, y]) => `(${x}, ${y})`).join(' ');
  const links = area.links.map((l) => `${l.id} via (${l.border[0]})–(${l.border[1]})`).join('<br>') || 'none';
  return `<dl class="details"><dt>Area ${area.id}</dt><dd>population ${area.population}</dd>` +
    `<dt>Counts persons</dt><dd>${shape.counts ? 'yes' : 'no: ' + shape.note}</dd>` +
    `<dt>Corners</dt><dd>${corners || 'none'}</dd><dt>Links</dt><dd>${links}</dd></dl>`;
}

// The legend, on the map's bottom right; the page fits the site clear of it.
function addLegend(map) {
  const legend = L.control({ position: 'bottomright' });
  legend.onAdd = () => {
    const div = L.DomUtil.create('div', 'legend');
    div.id = 'legend';
    return div;
  };
  legend.addTo(map);
}

function showLegend(top) {
  const div = document.getElementById('legend');
  const stops = ramp.map((c, i) => `${c} ${(i * 100) / (ramp.length - 1)}%`).join(', ');
  div.innerHTML =
    `<div><b>Persons per area</b></div><div class="ramp" style="background: linear-gradient(to right, ${stops})"></div>` +
    `<div class="ticks"><span>0</span><span>${Math.round(top / 2)}</span><span>${top}+</span></div>` +
    '<div><span class="swatch" style="border: 2px dashed #c0392b"></span>counts nobody</div>' +
    '<div><span class="swatch" style="background: #14a03c"></span>border link</div>' +
    '<div><span class="swatch" style="background: #fff"></span>free <span class="swatch" style="background: #000"></span>occupied</div>' +
    '<div><span class="swatch" style="background: #e8c878"></span>unknown <span class="swatch" style="background: #d6e2f0"></span>outside the map</div>';
}

export function install(app) {
  const layer = L.layerGroup().addTo(app.map);
  const byId = new Map(); // id -> {polygon, label, area, shape}
  let top = 5;

  addLegend(app.map);
  const drawLegend = () => showLegend(top);

  function style(entry) {
    const fill = entry.shape.counts && typeof entry.area.population === 'number' ? colourOf(entry.area.population, top) : null;
    return entry.shape.counts
      ? { color: '#1e5adc', weight: 2, fillColor: fill || '#ffffff', fillOpacity: fill ? 0.55 : 0.05 }
      : { color: '#c0392b', weight: 2, dashArray: '6 5', fillOpacity: 0 };
  }

  function labelText(entry) {
    return `#${entry.area.id}<br>${entry.shape.counts ? entry.area.population : 'counts nobody'}`;
  }

  function draw(areas) {
    layer.clearLayers();
    byId.clear();
    const shapes = new Map(app.shapes.map((s) => [s.id, s]));
    for (const area of areas.areas) {
      const shape = shapes.get(area.id) || { counts: true, note: '' };
      const entry = { area, shape };
      if (area.vertices.length === 0) continue;
      entry.polygon = L.polygon(area.vertices.map(([x, y]) => [y, x]), style(entry)).addTo(layer);
      entry.polygon.bindPopup(() => describe(entry.area, entry.shape));
      entry.label = L.tooltip({
        permanent: true,
        direction: 'center',
        className: 'area-label' + (shape.counts ? '' : ' nocount'),
        interactive: false,
      })
        .setLatLng(centroid(area.vertices))
        .setContent(labelText(entry));
      entry.label.options.areaId = area.id;
      layer.addLayer(entry.label);
      for (const link of area.links)
        L.polyline(link.border.map(([x, y]) => [y, x]), { color: '#14a03c', weight: 4, interactive: false }).addTo(layer);
      byId.set(area.id, entry);
    }
    drawLegend();
  }

  app.on('areas', draw);
  // The editor draws the areas being edited in their place.
  app.on('editing', (on) => (on ? layer.remove() : layer.addTo(app.map)));
  function colour(populations) {
    top = Math.max(5, ...populations.map((p) => (typeof p.population === 'number' ? p.population : 0)));
    for (const { id, population } of populations) {
      const entry = byId.get(id);
      if (!entry) continue;
      entry.area.population = population;
      entry.polygon.setStyle(style(entry));
      entry.label.setContent(labelText(entry));
    }
    drawLegend();
  }
  // While the chart's cursor is on a past second, the map shows that second.
  app.on('snapshot', (s) => (app.cursor === null || app.cursor === undefined) && colour(s.populations));
  app.on('moment', (m) => colour(m ? m.populations : (app.snapshot || app.areas).populations || app.areas.areas));
  app.selectArea = (id) => {
    const entry = byId.get(id);
    if (entry) entry.polygon.openPopup();
  };
}
