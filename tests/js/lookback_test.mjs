// The page's look back without a browser: the step each range is read at,
// the second under the cursor, a moment's populations, dwell quantiles and
// the arrows of flows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { cursorSecond, dwellQuantile, flowArrow, formatSeconds, populationsAt, rangeOf, stepFor } from
  '../../web/static/js/live/lookback.js';

test('short ranges are read in raw seconds, long ones in minute aggregates', () => {
  const cases = [[300, 1], [3600, 1], [3601, 60], [86400, 60], [7 * 86400, 300], [30 * 86400, 900],
    [366 * 86400, 10800], [0, 1]];
  for (const [span, step] of cases) assert.equal(stepFor(span), step, `${span} s`);
  // Whatever the span, a step of a minute or more is whole minutes (the store's rule).
  for (let span = 1; span < 400 * 86400; span = Math.ceil(span * 1.7)) {
    const s = stepFor(span);
    assert.ok(s < 60 || s % 60 === 0, `${span} s -> ${s}`);
    assert.ok(span / s <= 3600, `${span} s -> ${s}`);
  }
});

test('ranges end now and are live, a custom one is as given', () => {
  assert.deepEqual(rangeOf('1h', 1000.2), { key: '1h', from: 1002 - 3600, to: 1002, live: true, step: 1 });
  assert.deepEqual(rangeOf('7d', 0).step, 300);
  assert.deepEqual(rangeOf('custom', 5, { from: 100.5, to: 200.5 }), { key: 'custom', from: 100, to: 201, live: false,
    step: 1 });
  for (const bad of [{ from: 200, to: 100 }, { from: NaN, to: 1 }, {}]) assert.equal(rangeOf('custom', 0, bad), null);
  assert.equal(rangeOf('2w', 0), null);
});

test('the cursor is on a whole second of the range', () => {
  const range = { from: 100, to: 400 };
  const cases = [[250.7, 250], [99, 100], [-1e9, 100], [400, 399], [1e12, 399], [NaN, null], [undefined, null]];
  for (const [value, second] of cases) assert.equal(cursorSecond(value, range), second, String(value));
});

test('a moment takes each area\'s point of its second, or the mean of its bucket', () => {
  const raw = { step: 1, series: [{ area: 1, points: [[9, 3], [10, 4], [11, 5]] }, { area: 2, points: [[8, 1]] },
    { area: 1, segment: 2, points: [[12, 7]] }] };
  assert.deepEqual(populationsAt(raw, 10), [{ id: 1, population: 4 }]);
  assert.deepEqual(populationsAt(raw, 12), [{ id: 1, population: 7 }], 'the later segment');
  assert.deepEqual(populationsAt(raw, 8), [{ id: 2, population: 1 }]);
  const minutes = { step: 60, series: [{ area: 3, points: [[60, 1, 2.6, 4], [120, 0, 0.2, 1]] }] };
  assert.deepEqual(populationsAt(minutes, 119), [{ id: 3, population: 3 }]);
  assert.deepEqual(populationsAt(minutes, 180), []);
  for (const nothing of [null, {}, { series: 'x' }]) assert.deepEqual(populationsAt(nothing, 1), []);
});

test('dwell quantiles interpolate within their bucket, past the last bound they say so', () => {
  const bounds = [10, 30, 60];
  assert.deepEqual(dwellQuantile(bounds, [4, 0, 0, 0], 0.5), { seconds: 5, above: false });
  assert.deepEqual(dwellQuantile(bounds, [0, 2, 2, 0], 0.5), { seconds: 30, above: false });
  assert.deepEqual(dwellQuantile(bounds, [0, 2, 2, 0], 0.75), { seconds: 45, above: false });
  assert.deepEqual(dwellQuantile(bounds, [1, 0, 0, 9], 0.5), { seconds: 60, above: true });
  assert.equal(dwellQuantile(bounds, [0, 0, 0, 0], 0.5), null);
  const words = [[null, '–'], [{ seconds: 44.6, above: false }, '45 s'], [{ seconds: 210, above: false }, '3.5 min'],
    [{ seconds: 7200, above: true }, '> 2.0 h']];
  for (const [q, text] of words) assert.equal(formatSeconds(q), text);
});

test('a flow\'s arrow crosses its border into the other area, the two directions apart', () => {
  const border = [[4, 0], [4, 2]]; // area A left of x = 4, B right of it
  const ab = flowArrow(border, [2, 1], 10, 10, 2);
  const ba = flowArrow(border, [6, 1], 5, 10, 2);
  assert.ok(ab.tail[0] < 4 && ab.head[0] > 4, 'A to B points right');
  assert.ok(ba.tail[0] > 4 && ba.head[0] < 4, 'B to A points left');
  assert.equal(ab.tail[1], ab.head[1]);
  assert.ok(Math.abs(ab.head[1] - ba.head[1]) > 0.9, 'the two directions lie apart along the border');
  assert.ok(ab.weight > ba.weight && ab.head[0] - ab.tail[0] > ba.tail[0] - ba.head[0], 'more crossings, a larger arrow');
  assert.equal(flowArrow([[1, 1], [1, 1]], [0, 0], 3, 3, 1), null);
  assert.equal(flowArrow(border, [2, 1], 0, 3, 1), null);
});

test('an arrow\'s head sits at its tip, its wings either side of the shaft', () => {
  const a = flowArrow([[0, 0], [0, 4]], [-1, 2], 2, 2, 2); // crossing to the right
  const [w1, w2] = a.wings;
  assert.ok(w1[0] < a.head[0] && w2[0] < a.head[0], 'the wings lie behind the tip');
  assert.ok((w1[1] - a.head[1]) * (w2[1] - a.head[1]) < 0, 'one wing on each side');
});
