// The page's look back, with no page: the ranges of the chart and the step
// each is read at, the second under the time cursor, the populations of one
// moment, a dwell histogram's quantiles, and the arrows of flows.

export const ranges = [
  { key: '5m', label: '5 min', seconds: 300 },
  { key: '1h', label: '1 h', seconds: 3600 },
  { key: '24h', label: '24 h', seconds: 86400 },
  { key: '7d', label: '7 d', seconds: 7 * 86400 },
];

// Steps of minute aggregates the store answers, smallest first.
const minuteSteps = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

// Raw seconds up to an hour; beyond, the smallest step of minute aggregates
// that keeps the range within `points` points per area.
export function stepFor(seconds, points = 3600) {
  const span = Math.max(1, Math.ceil(seconds));
  if (span <= 3600) return 1;
  return minuteSteps.find((s) => span / s <= points) || minuteSteps[minuteSteps.length - 1];
}

// The range [from, to) in Unix seconds of a choice (a key of `ranges`, or
// 'custom' with its own from and to); ranges that end now are live.
export function rangeOf(key, now, custom = {}) {
  if (key === 'custom') {
    const from = Math.floor(custom.from), to = Math.ceil(custom.to);
    if (!Number.isFinite(from) || !Number.isFinite(to) || to <= from) return null;
    return { key, from, to, live: false, step: stepFor(to - from) };
  }
  const range = ranges.find((r) => r.key === key);
  if (!range) return null;
  const to = Math.ceil(now) + 1;
  return { key, from: to - range.seconds, to, live: true, step: stepFor(range.seconds) };
}

// The whole second under the cursor: the chart's value at the pointer,
// within the range (its last second at most).
export function cursorSecond(value, range) {
  if (!Number.isFinite(value)) return null;
  return Math.min(range.to - 1, Math.max(range.from, Math.floor(value)));
}

// Each area's population at second t from an answer of /api/history: the
// point of the last bucket that starts at or before t, within `step` of it.
// Areas with no point there are left out.
export function populationsAt(body, t) {
  const step = Number(body && body.step) || 1;
  const found = new Map();
  for (const s of (body && body.series) || []) {
    for (const p of s.points || []) {
      const at = Number(p[0]);
      if (at > t || at + step <= t) continue;
      const population = p.length >= 4 ? Math.round(Number(p[2])) : Number(p[1]);
      found.set(Number(s.area), population);
    }
  }
  return [...found].map(([id, population]) => ({ id, population }));
}

// A quantile of a dwell histogram (bounds, and counts per bucket with one
// above the last bound), interpolated within its bucket; {seconds, above}
// where above says it lies past the last bound (seconds is then that bound).
export function dwellQuantile(bounds, counts, q) {
  const total = counts.reduce((a, b) => a + b, 0);
  if (!(total > 0)) return null;
  const rank = q * total;
  let below = 0;
  for (let i = 0; i < counts.length; i++) {
    if (counts[i] > 0 && below + counts[i] >= rank) {
      if (i >= bounds.length) return { seconds: bounds[bounds.length - 1] || 0, above: true };
      const low = i === 0 ? 0 : bounds[i - 1];
      return { seconds: low + ((bounds[i] - low) * (rank - below)) / counts[i], above: false };
    }
    below += counts[i];
  }
  return { seconds: bounds[bounds.length - 1] || 0, above: true };
}

// "45 s", "3.5 min", "2.0 h"; "> 2.0 h" past the last bound.
export function formatSeconds(q) {
  if (!q) return '–';
  const s = q.seconds;
  const text = s < 90 ? `${Math.round(s)} s` : s < 5400 ? `${(s / 60).toFixed(1)} min` : `${(s / 3600).toFixed(1)} h`;
  return q.above ? '> ' + text : text;
}

// The arrow of `count` crossings over a border from the side of `fromPoint`
// to the other: across the border's middle, moved along it by a quarter so
// that the two directions lie apart, and as long as `size` (map units) times
// the square root of count's share of `most`, with the wings of its head.
// Points are [x, y].
export function flowArrow(border, fromPoint, count, most, size) {
  const [[ax, ay], [bx, by]] = border;
  const length = Math.hypot(bx - ax, by - ay);
  if (!(length > 0) || !(count > 0)) return null;
  const ux = (bx - ax) / length, uy = (by - ay) / length;
  let nx = -uy, ny = ux; // a normal of the border
  const mx = (ax + bx) / 2, my = (ay + by) / 2;
  if ((fromPoint[0] - mx) * nx + (fromPoint[1] - my) * ny > 0) (nx = -nx), (ny = -ny);
  // A's side is behind: the arrow points along n. Each direction keeps to
  // its right-hand side of the border's middle.
  const shift = (length / 4) * (nx * uy - ny * ux > 0 ? 1 : -1);
  const cx = mx + ux * shift, cy = my + uy * shift;
  const share = Math.sqrt(Math.min(1, count / most));
  const half = (size * share) / 2 + size * 0.15, wing = size * (0.12 + 0.1 * share);
  const head = [cx + nx * half, cy + ny * half];
  const back = [head[0] - nx * wing * 1.6, head[1] - ny * wing * 1.6];
  return { tail: [cx - nx * half, cy - ny * half], head, weight: 2 + 6 * share,
    wings: [[back[0] + ux * wing, back[1] + uy * wing], [back[0] - ux * wing, back[1] - uy * wing]] };
}
