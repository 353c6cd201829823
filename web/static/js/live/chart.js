// The population chart of the side bar: the busiest areas' populations (or
// those picked) over a range, live ones fed by the stream, all of them read
// from the server's history when it keeps one; and the time cursor, dragged
// over the chart to look at a past second.
import { assignColours, busiest, readHistory } from './series.js';
import { cursorSecond, rangeOf, ranges } from './lookback.js';

const shownByDefault = 5;

function clock(t, range) {
  const d = new Date(t * 1000), span = range.to - range.from;
  const time = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
  if (span <= 3600) time.second = '2-digit';
  const day = span > 86400 ? d.toLocaleDateString([], { weekday: 'short', day: 'numeric' }) + ' ' : '';
  return day + d.toLocaleTimeString([], time);
}

// A vertical line at the cursor's second, with its time above it.
const cursorLine = {
  id: 'cursorLine',
  afterDatasetsDraw(chart) {
    const t = chart.$cursor;
    if (t === null || t === undefined) return;
    const x = chart.scales.x.getPixelForValue(t), { top, bottom } = chart.chartArea;
    const ctx = chart.ctx;
    ctx.save();
    ctx.strokeStyle = '#111';
    ctx.lineWidth = 2;
    ctx.setLineDash([5, 3]);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, bottom);
    ctx.stroke();
    ctx.fillStyle = '#f3c623';
    ctx.beginPath();
    ctx.moveTo(x - 6, top - 8);
    ctx.lineTo(x + 6, top - 8);
    ctx.lineTo(x, top);
    ctx.fill();
    ctx.restore();
  },
};

function makeChart(canvas, view) {
  return new Chart(canvas, {
    type: 'line',
    data: { datasets: [] },
    plugins: [cursorLine],
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      parsing: false,
      normalized: true,
      elements: { point: { radius: 0 }, line: { borderWidth: 2, stepped: true } },
      scales: {
        x: { type: 'linear', min: view.range.from, max: view.range.to,
          ticks: { maxTicksLimit: 5, maxRotation: 0, callback: (t) => clock(t, view.range) } },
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

function localInput(id, t) {
  const input = document.createElement('input');
  input.type = 'datetime-local';
  input.id = id;
  input.step = '1';
  const d = new Date(t * 1000);
  input.value = new Date(d.getTime() - d.getTimezoneOffset() * 60000).toISOString().slice(0, 19);
  return input;
}

// The buttons of the ranges, and a custom range's from and to.
function rangePicker(panel, onPick) {
  const bar = document.createElement('div');
  bar.id = 'range-picker';
  const custom = document.createElement('form');
  custom.id = 'range-custom';
  custom.hidden = true;
  const buttons = [...ranges, { key: 'custom', label: 'custom' }].map((r) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.range = r.key;
    b.textContent = r.label;
    b.addEventListener('click', () => {
      if (r.key === 'custom') custom.hidden = !custom.hidden;
      else onPick(rangeOf(r.key, Date.now() / 1000));
    });
    return b;
  });
  bar.append(...buttons);
  const now = Date.now() / 1000;
  const from = localInput('range-from', now - 3600), to = localInput('range-to', now);
  const show = document.createElement('button');
  show.textContent = 'show';
  custom.append(from, ' to ', to, show);
  custom.addEventListener('submit', (e) => {
    e.preventDefault();
    const range = rangeOf('custom', 0, { from: new Date(from.value).getTime() / 1000, to: new Date(to.value).getTime() / 1000 });
    if (range) onPick(range);
  });
  panel.append(bar, custom);
  return (range) => {
    for (const b of buttons) b.classList.toggle('on', b.dataset.range === range.key);
    if (range.key !== 'custom') custom.hidden = true;
  };
}

// Dragging over the chart puts the cursor at the second under the pointer.
function dragCursor(canvas, chart, view, setCursor) {
  let dragging = false;
  const at = (e) => {
    const box = canvas.getBoundingClientRect();
    return cursorSecond(chart.scales.x.getValueForPixel(e.clientX - box.left), view.range);
  };
  canvas.addEventListener('pointerdown', (e) => {
    const box = canvas.getBoundingClientRect(), area = chart.chartArea;
    if (e.clientY - box.top < area.top || e.clientY - box.top > area.bottom) return; // the legend's clicks
    dragging = true;
    canvas.setPointerCapture(e.pointerId);
    setCursor(at(e));
  });
  canvas.addEventListener('pointermove', (e) => dragging && setCursor(at(e)));
  const stop = () => (dragging = false);
  canvas.addEventListener('pointerup', stop);
  canvas.addEventListener('pointercancel', stop);
}

function chartBox(panel) {
  const box = document.createElement('div');
  box.id = 'chart-box';
  const canvas = document.createElement('canvas');
  box.appendChild(canvas);
  panel.appendChild(box);
  return { box, canvas };
}

function title(range) {
  const r = ranges.find((x) => x.key === range.key);
  return r ? 'Population, last ' + r.label : `Population, ${clock(range.from, range)} – ${clock(range.to, range)}`;
}

function shown(st) {
  const { ids, history, pick } = st;
  if (pick.picked) return ids.filter((id) => pick.picked.has(id));
  const peaks = ids.map((id) => ({ id, population: Math.max(0, ...(history.get(id) || []).map(([, v]) => v)) }));
  return busiest(peaks, shownByDefault);
}

function draw(st) {
  const view = st.view;
  if (view.range.live) view.range = { ...view.range, ...rangeOf(view.range.key, Date.now() / 1000) };
  const { from, to, live, step } = view.range;
  const list = shown(st);
  st.colours = assignColours(list, st.colours);
  st.chart.data.datasets = list.map((id) => {
    const points = (st.history.get(id) || []).filter(([t]) => t >= from - step && t < to);
    const last = live && points.length ? [{ x: Math.min(to, Date.now() / 1000), y: points[points.length - 1][1] }] : [];
    return { label: String(id), borderColor: st.colours.get(id), backgroundColor: st.colours.get(id),
      data: points.map(([t, v]) => ({ x: t, y: v })).concat(last) };
  });
  Object.assign(st.chart.options.scales.x, { min: from, max: to });
  st.chart.update('none');
  st.pick.draw(st.ids, list);
  Object.assign(st.box.dataset, { shown: list.join(' '), from: String(from), to: String(to), step: String(step),
    live: live ? 'yes' : 'no' });
}

function record(st, populations, at) {
  const now = at || Date.now() / 1000;
  st.ids = populations.map((p) => p.id);
  if (!st.view.range.live) return draw(st);
  for (const { id, population } of populations) {
    if (!st.history.has(id)) st.history.set(id, []);
    const points = st.history.get(id);
    points.push([now, population]);
    while (points.length > 1 && points[1][0] < st.view.range.from) points.shift();
  }
  for (const id of [...st.history.keys()]) if (!st.ids.includes(id)) st.history.delete(id);
  draw(st);
}

// The server's history of the range, before what the page saw live.
async function lookBack(st) {
  if (!st.app.config.history) return;
  const { from, to, step } = st.view.range, ask = ++st.asked;
  const res = await fetch(st.app.url('/api/history') + `?from=${from}&to=${to}&step=${step}`);
  if (!res.ok || ask !== st.asked) return;
  const body = await res.json();
  if (ask !== st.asked) return;
  st.fetchedAt = Date.now() / 1000;
  for (const [id, points] of readHistory(body)) {
    const seen = (st.history.get(id) || []).filter(([t]) => t >= from);
    const first = seen.length ? seen[0][0] : Infinity;
    st.history.set(id, points.filter(([t]) => t < first).concat(seen));
  }
  draw(st);
}

function setCursor(st, t) {
  st.chart.$cursor = t;
  st.chart.update('none');
  st.box.dataset.cursor = t === null ? '' : String(t);
  if ((st.app.cursor ?? null) !== t) {
    st.app.cursor = t;
    st.app.emit('cursor', t);
  }
}

function showRange(st, range) {
  st.view.range = range;
  st.history.clear();
  st.panel.querySelector('h2').textContent = title(range);
  st.marks(range);
  setCursor(st, null);
  st.app.emit('range', range);
  draw(st);
  lookBack(st).catch(() => { /* the chart shows what the stream brings */ });
}

export function populationChart(app) {
  const view = { range: rangeOf('5m', Date.now() / 1000) };
  const panel = app.panel(title(view.range), 'chart-panel');
  const st = { app, view, panel, history: new Map(), ids: [], colours: new Map(), asked: 0, fetchedAt: 0 };
  st.marks = app.config.history ? rangePicker(panel, (range) => showRange(st, range)) : () => {};
  Object.assign(st, chartBox(panel));
  st.chart = makeChart(st.canvas, view);
  st.pick = picker(panel, () => draw(st));
  dragCursor(st.canvas, st.chart, view, (t) => setCursor(st, t));
  app.on('cursor', (t) => t === null && setCursor(st, null));
  st.marks(view.range);
  app.range = () => view.range;
  app.showRange = (range) => showRange(st, range);
  // Long ranges are read again as their buckets fill.
  setInterval(() => {
    draw(st);
    const r = view.range;
    if (r.live && r.step > 1 && Date.now() / 1000 - st.fetchedAt > Math.max(30, r.step)) lookBack(st).catch(() => {});
  }, 2000);
  return {
    record: (populations, at) => record(st, populations, at),
    lookBack: () => lookBack(st),
    empty: () => st.history.size === 0,
  };
}
