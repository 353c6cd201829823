// The population chart's data, with no page: which areas it shows, their
// colours, and the server's history read into the chart's series.

// Ten colours that stay apart from each other on a white chart.
export const palette = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f',
  '#bcbd22', '#17becf'];

// The ids of the `n` busiest areas, most persons first; ties keep the
// areas' own order.
export function busiest(populations, n) {
  return populations
    .map((p, i) => ({ ...p, i }))
    .sort((a, b) => b.population - a.population || a.i - b.i)
    .slice(0, n)
    .map((p) => p.id);
}

// A colour for each shown id, keeping the ones they had and giving a new
// one the first palette colour no other shown id has; past ten, hues spread
// by the golden angle.
export function assignColours(ids, previous = new Map()) {
  const colours = new Map();
  for (const id of ids) if (previous.has(id)) colours.set(id, previous.get(id));
  const used = new Set(colours.values());
  let extra = 0;
  for (const id of ids) {
    if (colours.has(id)) continue;
    const colour = palette.find((c) => !used.has(c)) || `hsl(${Math.round((extra++ * 137.508) % 360)}, 65%, 42%)`;
    colours.set(id, colour);
    used.add(colour);
  }
  return colours;
}

// [t, population] of raw seconds, [t, min, mean, max] of buckets (their mean).
function pointOf(p) {
  if (Array.isArray(p)) return [Number(p[0]), Number(p.length >= 4 ? p[2] : p[1])];
  return [Number(p.t ?? p.time ?? p.at), Number(p.population ?? p.value ?? p.mean)];
}

// The answer of /api/history as {id: [[unix seconds, population], ...]},
// oldest first: {series: [{area, points: [[t, population] | [t, min, mean, max]]}]};
// an area's series of several segments (the site changed) are one.
// Anything else reads as no history.
export function readHistory(body) {
  const out = new Map();
  const series = body && (body.series || body.areas);
  if (!Array.isArray(series)) return out;
  for (const s of series) {
    if (!s || !Array.isArray(s.points)) continue;
    const points = s.points.map(pointOf).filter(([t, v]) => Number.isFinite(t) && Number.isFinite(v));
    const id = Number(s.area ?? s.id);
    out.set(id, (out.get(id) || []).concat(points).sort((a, b) => a[0] - b[0]));
  }
  return out;
}
