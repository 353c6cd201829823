// The editor's history and the sentences it says, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EditState } from '../../web/static/js/editor/EditState.js';
import { editStatus, loadSentence, parseTolerance, repeatedIdText } from '../../web/static/js/editor/wording.js';

const square = () => [[0, 0], [1, 0], [1, 1], [0, 1]];

test('undo and redo step through whole copies, and a new edit drops what was undone', () => {
  let changes = 0;
  const s = new EditState(() => changes++);
  s.reset([{ id: 7, vertices: square() }]);
  s.moveCorner(0, 2, [2, 2]);
  s.addArea(square());
  assert.deepEqual(s.areas.map((a) => a.id), [7, 8]);
  s.undo();
  assert.deepEqual(s.areas.map((a) => a.id), [7]);
  assert.deepEqual(s.areas[0].vertices[2], [2, 2]);
  s.undo();
  assert.deepEqual(s.areas[0].vertices[2], [1, 1]);
  s.undo(); // nothing before the opened site
  assert.equal(s.at, 0);
  s.redo();
  assert.deepEqual(s.areas[0].vertices[2], [2, 2]);
  s.removeCorner(0, 0); // drops the undone addArea
  assert.equal(s.canRedo(), false);
  assert.deepEqual(s.areas[0].vertices, [[1, 0], [2, 2], [0, 1]]);
  // An edit made after a copy was taken does not reach into the history.
  s.areas[0].vertices[0][0] = 99;
  s.undo();
  s.redo();
  assert.deepEqual(s.areas[0].vertices[0], [1, 0]);
  assert.equal(changes, 9);
});

test('repeated ids are found as check counts them', () => {
  const s = new EditState();
  s.reset([{ id: 1, vertices: [] }, { id: 2, vertices: [] }, { id: 1, vertices: [] }, { id: 1, vertices: [] }]);
  const repeats = s.repeatedIds();
  assert.deepEqual(repeats, [{ id: 1, records: [0, 2, 3] }]);
  assert.equal(repeatedIdText(repeats[0]), 'area id 1 is used by 3 records: record 1, record 3 and record 4');
  assert.equal(repeatedIdText({ id: 5, records: [0, 1] }), 'area id 5 is used by 2 records: record 1 and record 2');
});

test('the status follows the edit', () => {
  const areas = [{ vertices: square() }, { vertices: square().slice(0, 3) }];
  assert.equal(editStatus('drawn.dat', areas, 0, 0), 'editing drawn.dat: 2 areas, 7 corners; no changes');
  assert.equal(editStatus('drawn.dat', areas.slice(1), 1, 2),
    'editing drawn.dat: 1 area, 3 corners; 1 change not saved; drawing a new area (2 corners so far)');
});

test('the load outcome is said as a sentence', () => {
  const load = (facts) => Object.fromEntries(Object.entries(facts).map(([k, v]) => ['atlasmind.load.' + k, v]));
  const cases = [
    [{ state: 'ACTIVE', filename: '/d/a.dat', load: load({ outcome: 'loaded', width: '40', height: '20', areas: '2' }) },
      'The component is ACTIVE and loaded a.dat: 40 x 20 cells, 2 areas.'],
    [{ state: 'ACTIVE', filename: '/d/a.dat', load: load({ outcome: 'partial', width: '40', height: '20', areas: '1',
      problem: 'line 4: a number is missing' }) },
      'The component is ACTIVE but read a.dat only in part (line 4: a number is missing); it serves 40 x 20 cells, 1 area.'],
    [{ state: 'ACTIVE', filename: '/d/a.dat', load: load({ outcome: 'not opened', problem: 'No such file or directory' }) },
      'The component is ACTIVE but could not open a.dat: No such file or directory.'],
    [{ state: 'INACTIVE', filename: '/d/a.dat', load: {} }, 'The component is INACTIVE; it published no outcome for a.dat.'],
  ];
  for (const [reload, want] of cases) assert.equal(loadSentence(reload), want);
});

test('a tolerance is a distance of 0 or more, as the tool takes it', () => {
  for (const [text, want] of [['0', 0], ['0.25', 0.25], ['1e-3', 0.001]]) assert.deepEqual(parseTolerance(text), { value: want });
  for (const text of ['-0.1', '', 'abc', 'Infinity', 'NaN'])
    assert.match(parseTolerance(text).error, /must be a distance of 0 or more/, text);
});
