// The population chart's choice of areas, its colours and its reading of
// the server's history, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { assignColours, busiest, palette, readHistory } from '../../web/static/js/live/series.js';

test('the busiest areas come first, ties in the areas\' own order', () => {
  const populations = [[1, 0], [2, 5], [3, 2], [4, 5], [5, 1], [6, 2], [7, 0]].map(([id, population]) => ({ id, population }));
  assert.deepEqual(busiest(populations, 5), [2, 4, 3, 6, 5]);
  assert.deepEqual(busiest(populations.slice(0, 2), 5), [2, 1]);
});

test('shown areas keep their colours and never share one', () => {
  const first = assignColours([1, 2, 3]);
  assert.deepEqual([...first.values()], palette.slice(0, 3));
  const next = assignColours([3, 4, 1], first);
  assert.equal(next.get(3), first.get(3));
  assert.equal(next.get(1), first.get(1));
  assert.equal(next.get(4), palette[1], 'the colour area 2 left is free again');
  const many = assignColours(Array.from({ length: 14 }, (_, i) => i));
  assert.equal(new Set(many.values()).size, 14);
});

test('history reads as points per area, oldest first; anything else as none', () => {
  const body = { areas: [{ id: 101, points: [[20, 2], [10, 1]] }, { id: '7', points: [{ t: 5, population: 3 }] },
    { id: 8, points: [[1, 'x'], [2, 4]] }] };
  assert.deepEqual([...readHistory(body)], [[101, [[10, 1], [20, 2]]], [7, [[5, 3]]], [8, [[2, 4]]]]);
  for (const nothing of [null, {}, { areas: 3 }, [], { error: 'no history' }]) assert.equal(readHistory(nothing).size, 0);
});

test('history as the server answers it: series by area, segments joined, buckets by their mean', () => {
  const body = { step: 60, series: [{ area: 3, segment: 1, points: [[120, 1, 2.5, 4]] },
    { area: 3, segment: 2, points: [[60, 0, 1, 2]] }, { area: 4, points: [[60, 1, 1, 1]] }] };
  assert.deepEqual([...readHistory(body)], [[3, [[60, 1], [120, 2.5]]], [4, [[60, 1]]]]);
});
