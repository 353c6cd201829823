// The live side bar: a table of the areas, a chart of the busiest areas'
// populations over the last minutes (or of the areas picked), and the
// tracker's persons on the map.
import { assignColours, busiest, readHistory } from '../live/series.js';

const minutes = 5;
const shownByDefault = 5;

function row(cells, tag) {
  const tr = document.createElement('tr');
  for (const [value, num] of cells) {
    const td = document.createElement(tag);
    td.textContent = value;
    if (num) td.className = 'num';
    tr.appendChild(td);
  }
  return tr;
}

function areaTable(app) {
  const table = document.createElement('table');
  table.className = 'areas';
  table.id = 'area-table';
  app.panel('Areas', 'areas-panel').appendChild(table);
  return (populations) => {
    const shapes = new Map((app.shapes || []).map((s) => [s.id, s]));
    table.replaceChildren(row([['Area'], ['Persons', true], ['Counts']], 'th'));
    for (const { id, population } of populations) {
      const shape = shapes.get(id) || { counts: true };
      const tr = row([[String(id)], [String(population), true], [shape.counts ? 'yes' : 'no: ' + shape.note]], 'td');
      tr.dataset.area = id;
      tr.dataset.population = population;
      if (!shape.counts) tr.className = 'nocount';
      tr.addEventListener('click', () => app.selectArea && app.selectArea(id));
      table.appendChild(tr);
    }
  };
}

function makeChart(canvas) {
  return new Chart(canvas, {
    type: 'line',
    data: { datasets: [] },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      parsing: false,
      normalized: true,
      elements: { point: { radius: 0 }, line: { borderWidth: 2, stepped: true } },
      scales: {
        x: { type: 'linear', min: -minutes * 60, max: 0, title: { display: true, text: 'seconds ago' } },
        y: { beginAtZero: true, ticks: { precision: 0 } },
      },
      plugins: { legend: { labels: { boxWidth: 10 } } },
    },
  });
}

// The areas to chart: the busiest by default, those ticked once the user
// picks; "the five busiest" goes back to the default.
function picker(panel, onChange) {
  const details = document.createElement('details');
  details.id = 'chart-picker';
  const summary = document.createElement('summary');
  const choices = document.createElement('div');
  choices.className = 'choices';
  const reset = document.createElement('button');
  reset.id = 'chart-busiest';
  reset.textContent = `the ${shownByDefault} busiest`;
  details.append(summary, choices, reset);
  panel.appendChild(details);
  const p = { picked: null };
  reset.addEventListener('click', () => (p.picked = null, onChange()));
  p.draw = (ids, shown) => {
    summary.textContent = p.picked ? `Areas shown: ${shown.length} picked` : `Areas shown: the ${shownByDefault} busiest`;
    choices.replaceChildren(...ids.map((id) => {
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = String(id);
      box.checked = shown.includes(id);
      box.addEventListener('change', () => {
        p.picked = new Set([...choices.querySelectorAll('input:checked')].map((b) => Number(b.value)));
        onChange();
      });
      const label = document.createElement('label');
      label.append(box, ' ' + id);
      return label;
    }));
  };
  return p;
}

function populationChart(app) {
  const panel = app.panel('Population, last ' + minutes + ' minutes', 'chart-panel');
  const box = document.createElement('div');
  box.id = 'chart-box';
  const canvas = document.createElement('canvas');
  box.appendChild(canvas);
  panel.appendChild(box);
  const chart = makeChart(canvas);
  const history = new Map(); // id -> [[unix seconds, population]], oldest first
  let ids = [], colours = new Map();
  const pick = picker(panel, () => draw());

  function shown() {
    if (pick.picked) return ids.filter((id) => pick.picked.has(id));
    const peaks = ids.map((id) => ({ id, population: Math.max(0, ...(history.get(id) || []).map(([, v]) => v)) }));
    return busiest(peaks, shownByDefault);
  }

  function draw() {
    const now = Date.now() / 1000;
    const list = shown();
    colours = assignColours(list, colours);
    chart.data.datasets = list.map((id) => {
      const points = history.get(id) || [];
      const last = points.length ? [{ x: 0, y: points[points.length - 1][1] }] : [];
      return { label: String(id), borderColor: colours.get(id), backgroundColor: colours.get(id),
        data: points.map(([t, v]) => ({ x: t - now, y: v })).concat(last) };
    });
    chart.update('none');
    pick.draw(ids, list);
    box.dataset.shown = list.join(' ');
  }

  function record(populations, at) {
    const now = at || Date.now() / 1000;
    ids = populations.map((p) => p.id);
    for (const { id, population } of populations) {
      if (!history.has(id)) history.set(id, []);
      const points = history.get(id);
      points.push([now, population]);
      while (points.length > 1 && points[1][0] < now - minutes * 60) points.shift();
    }
    for (const id of [...history.keys()]) if (!ids.includes(id)) history.delete(id);
    draw();
  }

  // The server's own history before what the page saw, when /api/config
  // says that the server keeps one (its "history" entry).
  async function lookBack() {
    if (!app.config.history) return;
    const now = Date.now() / 1000;
    const res = await fetch(app.url('/api/history') + `?from=${Math.floor(now - minutes * 60)}&to=${Math.ceil(now)}`);
    if (!res.ok) return;
    for (const [id, points] of readHistory(await res.json())) {
      const seen = history.get(id) || [];
      const first = seen.length ? seen[0][0] : Infinity;
      history.set(id, points.filter(([t]) => t < first && t >= now - minutes * 60).concat(seen));
    }
    draw();
  }

  setInterval(draw, 2000);
  return { record, lookBack, empty: () => history.size === 0 };
}

function personsLayer(app) {
  const persons = L.layerGroup().addTo(app.map);
  return (positions) => {
    persons.clearLayers();
    for (const [x, y] of positions || [])
      L.circleMarker([y, x], { radius: 5, color: '#5a2800', weight: 1.5, fillColor: '#ff7800', fillOpacity: 1,
        interactive: false }).addTo(persons);
  };
}

export function install(app) {
  const drawTable = areaTable(app);
  const chart = populationChart(app);
  const drawPersons = personsLayer(app);
  app.on('areas', (areas) => {
    const populations = areas.areas.map((a) => ({ id: a.id, population: a.population }));
    drawTable(populations);
    if (chart.empty()) {
      chart.record(populations);
      chart.lookBack().catch(() => { /* no history kept: the chart starts now */ });
    }
  });
  app.on('snapshot', (s) => {
    drawTable(s.populations);
    if (s.reachable) chart.record(s.populations, s.updatedAt > 0 ? s.updatedAt : undefined);
    drawPersons(s.positions);
  });
}
