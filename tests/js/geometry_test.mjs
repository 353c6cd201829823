// The editor's snapping and hit tests, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { areaAt, digitsOf, insertionPoint, nearestCorner, nearestOnSegment, snapPoint, snapToGrid } from
  '../../web/static/js/editor/geometry.js';

const grid = { origin: { x: -1, y: -0.5 }, xScale: 0.05, yScale: 0.05 };
const square = { vertices: [[0, 0], [1, 0], [1, 1], [0, 1]] };
const slanted = { vertices: [[2, 0], [3, 1], [2, 1]] };

test('grid values are written with the digits of the grid, not of the arithmetic', () => {
  for (const [step, digits] of [[0.05, 2], [1, 0], [0.1, 1], [0.125, 3], [2.5, 1]]) assert.equal(digitsOf(step), digits);
  for (const [v, origin, step, want] of [
    [0.3000001, 0, 0.1, 0.3], // 3 * 0.1 is 0.30000000000000004 before rounding
    [0.74, -0.5, 0.05, 0.75],
    [-0.024, -1, 0.05, 0],
    [7.2, 0.25, 0.5, 7.25],
    [1e6 + 0.04, 0, 0.05, 1e6 + 0.05],
  ])
    assert.equal(snapToGrid(v, origin, step), want, `${v} on ${origin} + k * ${step}`);
});

test('the nearest point of a segment is clamped to its ends', () => {
  assert.deepEqual(nearestOnSegment([0.5, 2], [0, 0], [1, 0]), { point: [0.5, 0], distance: 2 });
  assert.deepEqual(nearestOnSegment([-3, 4], [0, 0], [1, 0]), { point: [0, 0], distance: 5 });
  assert.deepEqual(nearestOnSegment([5, 5], [1, 1], [1, 1]), { point: [1, 1], distance: Math.hypot(4, 4) });
});

test('a corner is found within the radius only, and never the one being moved', () => {
  const areas = [square];
  assert.deepEqual(nearestCorner([1.05, 1.02], areas, [], 0.1), { point: [1, 1], distance: Math.hypot(1 - 1.05, 1 - 1.02),
    area: 0, corner: 2 });
  assert.equal(nearestCorner([1.2, 1.2], areas, [], 0.1), null);
  assert.equal(nearestCorner([1.01, 1], areas, [], 0.1, [0, 2]), null);
  assert.equal(nearestCorner([4, 4], areas, [[4.01, 4]], 0.1).area, -1);
});

test('snapping prefers a corner, then an edge, then the grid', () => {
  const base = { areas: [square, slanted], draft: [], radius: 0.1, snapCorners: true, snapGrid: true, map: grid };
  const cases = [
    // [point, options, expected, why]
    [[1.03, 0.98], {}, [1, 1], 'a corner within the radius'],
    [[1.04, 0.4321], {}, [1, 0.45], 'an edge along the grid: the point stays on it, on a grid line'],
    [[1.04, 0.4321], { snapGrid: false }, [1, 0.4321], 'an edge without the grid: the foot of the perpendicular'],
    [[2.52, 0.48], {}, [2.5, 0.5], 'a slanted edge: its exact point, so the edge stays shared'],
    [[1.5, 1.5], {}, [1.5, 1.5], 'off every area: the grid point'],
    [[1.5123, 1.4877], {}, [1.5, 1.5], 'off every area, rounded to the grid'],
    [[1.5123, 1.4877], { snapGrid: false }, [1.5123, 1.4877], 'nothing to snap to'],
    [[1.03, 0.98], { snapCorners: false }, [1.05, 1], 'corners off: the grid alone'],
    [[1.03, 0.98], { snapCorners: false, map: null }, [1.03, 0.98], 'no grid known'],
    [[1.01, 1.0], { skip: [0, 2], snapGrid: false }, [1.01, 1.0], 'a moved corner ignores its own area'],
  ];
  for (const [p, options, want, why] of cases) {
    const got = snapPoint(p, { ...base, ...options });
    assert.ok(Math.abs(got[0] - want[0]) < 1e-12 && Math.abs(got[1] - want[1]) < 1e-12, `${why}: ${got} != ${want}`);
  }
  assert.deepEqual(snapPoint([1.04, 0.4321], base), [1, 0.45], 'written exactly');
});

test('a tap hits the last drawn area under it, and a new corner goes into the nearest edge', () => {
  const overlapping = { vertices: [[0.5, 0.5], [1.5, 0.5], [1.5, 1.5], [0.5, 1.5]] };
  assert.equal(areaAt([0.75, 0.75], [square, overlapping]), 1);
  assert.equal(areaAt([0.25, 0.25], [square, overlapping]), 0);
  assert.equal(areaAt([5, 5], [square, overlapping]), -1);
  assert.equal(areaAt([0.5, 0.5], [{ vertices: [[0, 0], [1, 1]] }]), -1, 'two corners enclose nothing');
  assert.deepEqual(insertionPoint([0.5, -0.1], [square]), { area: 0, after: 0, distance: 0.1 });
  assert.deepEqual(insertionPoint([0.5, 1.05], [square, overlapping], 0), { area: 0, after: 2, distance: 0.050000000000000044 });
  assert.equal(insertionPoint([0, 0], []), null);
});
