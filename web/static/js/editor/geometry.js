// The editor's plane arithmetic, with no map and no page: points are [x, y]
// in map units, areas {vertices: [[x, y], ...]}. Snapping and hit tests use
// plain doubles in source order, as the component's own geometry does.

// The nearest point of segment a-b to p, and its distance.
export function nearestOnSegment(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  const q = [a[0] + t * dx, a[1] + t * dy];
  return { point: q, distance: Math.hypot(q[0] - p[0], q[1] - p[1]) };
}

// Decimal digits that keep a grid step exact (0.05 -> 2).
export function digitsOf(step) {
  for (let d = 0; d <= 12; d++) if (Math.abs(Number(step.toFixed(d)) - step) < 1e-12) return d;
  return 12;
}

// The grid line nearest to v, written with no more digits than the grid's
// origin and step need, so that 0.1 + 0.2 lands on 0.3 and not beside it.
export function snapToGrid(v, origin, step) {
  const d = Math.min(12, Math.max(digitsOf(step), digitsOf(origin)));
  return Number((origin + Math.round((v - origin) / step) * step).toFixed(d));
}

function hasGrid(map) {
  return !!map && map.xScale > 0 && map.yScale > 0;
}

export function gridPoint(p, map) {
  return [snapToGrid(p[0], map.origin.x, map.xScale), snapToGrid(p[1], map.origin.y, map.yScale)];
}

// The corner nearest to p within `radius`, of the areas (but the corner
// `skip` = [area, corner] being moved) and of the draft being drawn (area
// -1): {point, distance, area, corner}, or null.
export function nearestCorner(p, areas, draft, radius, skip) {
  let best = null;
  const consider = (v, area, corner) => {
    const d = Math.hypot(v[0] - p[0], v[1] - p[1]);
    if (d <= radius && (!best || d <= best.distance)) best = { point: [v[0], v[1]], distance: d, area, corner };
  };
  areas.forEach((a, i) => a.vertices.forEach((v, j) => {
    if (!(skip && skip[0] === i && skip[1] === j)) consider(v, i, j);
  }));
  (draft || []).forEach((v, j) => consider(v, -1, j));
  return best;
}

// The nearest point on an edge of any area within `radius` (but those of
// area `skipArea`, whose own edges move with the corner), and which edge.
export function nearestEdge(p, areas, radius, skipArea) {
  let best = null;
  areas.forEach((a, i) => {
    if (i === skipArea) return;
    a.vertices.forEach((v, j) => {
      const n = nearestOnSegment(p, v, a.vertices[(j + 1) % a.vertices.length]);
      if (n.distance <= radius && (!best || n.distance < best.distance))
        best = { area: i, after: j, point: n.point, distance: n.distance };
    });
  });
  return best;
}

// A point on the edge a-b that is also on the grid, when the edge runs
// along a grid axis; otherwise the point itself, so that the edge stays
// shared exactly.
function edgePointOnGrid(point, a, b, map) {
  if (a[0] === b[0]) return [a[0], snapToGrid(point[1], map.origin.y, map.yScale)];
  if (a[1] === b[1]) return [snapToGrid(point[0], map.origin.x, map.xScale), a[1]];
  return point;
}

function clampToEdge(q, a, b) {
  return nearestOnSegment(q, a, b).distance === 0 ? q : null;
}

// The point to use for p: another area's corner, a point on another area's
// edge, a grid point, or p itself. options: {areas, draft, radius,
// snapCorners, snapGrid, map, skip: [area, corner]}.
export function snapPoint(p, options) {
  const { areas, draft, radius, snapCorners, snapGrid, map, skip } = options;
  const grid = snapGrid && hasGrid(map);
  if (snapCorners) {
    const corner = nearestCorner(p, areas, draft, radius, skip);
    if (corner) return corner.point;
    const edge = nearestEdge(p, areas, radius, skip ? skip[0] : undefined);
    if (edge) {
      if (!grid) return edge.point;
      const a = areas[edge.area].vertices[edge.after];
      const b = areas[edge.area].vertices[(edge.after + 1) % areas[edge.area].vertices.length];
      return clampToEdge(edgePointOnGrid(edge.point, a, b, map), a, b) || edge.point;
    }
  }
  return grid ? gridPoint(p, map) : p;
}

// Where a corner placed at p goes in: after corner `after` of area `area`,
// on the nearest edge of area `only` (or of any area); null without edges.
export function insertionPoint(p, areas, only) {
  let best = null;
  areas.forEach((a, i) => {
    if (only !== undefined && i !== only) return;
    a.vertices.forEach((v, j) => {
      const n = nearestOnSegment(p, v, a.vertices[(j + 1) % a.vertices.length]);
      if (!best || n.distance < best.distance) best = { area: i, after: j, distance: n.distance };
    });
  });
  return best;
}

// Whether p lies inside the polygon (even-odd rule; a point on the outline
// may fall either way): which area a tap on the map meant.
export function inside(p, vertices) {
  let odd = false;
  for (let i = 0, j = vertices.length - 1; i < vertices.length; j = i++) {
    const [xi, yi] = vertices[i], [xj, yj] = vertices[j];
    if (yi > p[1] !== yj > p[1] && p[0] < ((xj - xi) * (p[1] - yi)) / (yj - yi) + xi) odd = !odd;
  }
  return odd;
}

// The topmost (last drawn) area under p, or -1.
export function areaAt(p, areas) {
  for (let i = areas.length - 1; i >= 0; i--) if (areas[i].vertices.length >= 3 && inside(p, areas[i].vertices)) return i;
  return -1;
}
