// The live side bar: a table of the areas, the totals, a chart of each
// area's population over the last minutes, and the tracker's persons.
const minutes = 5;
const palette = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f',
  '#bcbd22', '#17becf'];

export function install(app) {
  const tablePanel = app.panel('Areas', 'areas-panel');
  const table = document.createElement('table');
  table.className = 'areas';
  table.id = 'area-table';
  tablePanel.appendChild(table);

  const chartPanel = app.panel('Population, last ' + minutes + ' minutes', 'chart-panel');
  const box = document.createElement('div');
  box.id = 'chart-box';
  const canvas = document.createElement('canvas');
  box.appendChild(canvas);
  chartPanel.appendChild(box);
  const chart = new Chart(canvas, {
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
  const history = new Map(); // id -> [[unix seconds, population]]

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

  function drawTable(populations) {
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
  }

  function drawChart(now) {
    let i = 0;
    chart.data.datasets = [...history.entries()].map(([id, points]) => ({
      label: String(id),
      borderColor: palette[i++ % palette.length],
      data: points.map(([t, v]) => ({ x: t - now, y: v })).concat(points.length ? [{ x: 0, y: points[points.length - 1][1] }] : []),
    }));
    chart.update('none');
  }

  function record(populations, at) {
    const now = at || Date.now() / 1000;
    const ids = new Set();
    for (const { id, population } of populations) {
      ids.add(id);
      if (!history.has(id)) history.set(id, []);
      const points = history.get(id);
      points.push([now, population]);
      while (points.length > 1 && points[1][0] < now - minutes * 60) points.shift();
    }
    for (const id of [...history.keys()]) if (!ids.has(id)) history.delete(id);
    drawChart(Date.now() / 1000);
  }

  // Persons as dots, under the labels.
  const persons = L.layerGroup().addTo(app.map);
  function drawPersons(positions) {
    persons.clearLayers();
    for (const [x, y] of positions || [])
      L.circleMarker([y, x], { radius: 5, color: '#5a2800', weight: 1.5, fillColor: '#ff7800', fillOpacity: 1, interactive: false }).addTo(persons);
  }

  app.on('areas', (areas) => {
    const populations = areas.areas.map((a) => ({ id: a.id, population: a.population }));
    drawTable(populations);
    if (history.size === 0) record(populations);
  });
  app.on('snapshot', (s) => {
    drawTable(s.populations);
    record(s.populations, s.updatedAt > 0 ? s.updatedAt : undefined);
    drawPersons(s.positions);
  });
  setInterval(() => drawChart(Date.now() / 1000), 2000);
}
