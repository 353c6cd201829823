// The live side bar: a table of the areas, a chart of the busiest areas'
// populations over a range (or of the areas picked, live/chart.js), and the
// tracker's persons on the map. While the chart's cursor is on a past
// second, the table and the persons are those of that second.
import { populationChart } from '../live/chart.js';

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

function personsLayer(app) {
  const persons = L.layerGroup().addTo(app.map);
  return (positions) => {
    persons.clearLayers();
    for (const [x, y] of positions || [])
      L.circleMarker([y, x], { radius: 5, color: '#5a2800', weight: 1.5, fillColor: '#ff7800', fillOpacity: 1,
        interactive: false, className: 'person' }).addTo(persons);
  };
}

export function install(app) {
  const drawTable = areaTable(app);
  const chart = populationChart(app);
  const drawPersons = personsLayer(app);
  app.on('areas', (areas) => {
    const populations = areas.areas.map((a) => ({ id: a.id, population: a.population }));
    if (app.cursor === null || app.cursor === undefined) drawTable(populations);
    if (chart.empty()) {
      chart.record(populations);
      chart.lookBack().catch(() => { /* no history kept: the chart starts now */ });
    }
  });
  app.on('snapshot', (s) => {
    if (s.reachable) chart.record(s.populations, s.updatedAt > 0 ? s.updatedAt : undefined);
    if (app.cursor !== null && app.cursor !== undefined) return;
    drawTable(s.populations);
    drawPersons(s.positions);
  });
  // A past moment (lookback.js), or null: live again.
  app.on('moment', (m) => {
    const live = app.snapshot || { populations: app.areas.areas, positions: [] };
    drawTable(m ? m.populations : live.populations.map((a) => ({ id: a.id, population: a.population })));
    drawPersons(m ? m.persons : live.positions);
  });
}
