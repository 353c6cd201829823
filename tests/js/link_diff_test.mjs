// Recomputed links against those held, and what the editor's own steps do
// to the links it holds, without a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EditState } from '../../web/static/js/editor/EditState.js';
import { linkDiff } from '../../web/static/js/editor/linkDiff.js';
import { deletedText } from '../../web/static/js/editor/wording.js';

const link = (id, x1, y1, x2, y2) => ({ id, border: [[x1, y1], [x2, y2]] });
const square = () => [[0, 0], [1, 0], [1, 1], [0, 1]];

test('links are matched by neighbour and border, either way round, each held link once', () => {
  const door = link(2, 1.5, 6, 2.5, 6);
  const cases = [
    ['the same links', [door], [door], [0, 0, 1]],
    ['the border written from its other end', [door], [link(2, 2.5, 6, 1.5, 6)], [0, 0, 1]],
    ['the same border to another neighbour', [door], [link(3, 1.5, 6, 2.5, 6)], [1, 1, 0]],
    ['a door widened', [door], [link(2, 1.5, 6, 3, 6)], [1, 1, 0]],
    ['an end off by a hair', [door], [link(2, 1.5, 6, 2.5000001, 6)], [1, 1, 0]],
    ['a wall cut into two doors', [link(2, 0, 6, 4.5, 6)], [link(2, 0, 6, 1, 6), link(2, 3, 6, 4.5, 6)], [2, 1, 0]],
    ['a link held twice, found once', [door, door], [door], [0, 1, 1]],
    ['none held', [], [door], [1, 0, 0]],
    ['none found', [door], [], [0, 1, 0]],
  ];
  for (const [what, held, found, want] of cases) {
    const d = linkDiff([{ id: 1, links: held }], [{ id: 1, links: found }]);
    assert.deepEqual([d.added, d.removed, d.unchanged], want, what);
    const a = d.areas[0];
    assert.deepEqual([a.added.length, a.removed.length, a.unchanged.length], want, what);
    assert.equal(a.added.length + a.unchanged.length, found.length, what);
  }
});

test('each area is compared with its own record, by place, so repeated ids do not mix', () => {
  const held = [{ id: 1, links: [link(2, 0, 1, 1, 1)] }, { id: 1, links: [] }, { id: 2, links: [link(1, 1, 1, 0, 1)] }];
  const found = [{ id: 1, links: [] }, { id: 1, links: [link(2, 0, 1, 1, 1)] }, { id: 2, links: [link(1, 1, 1, 0, 1)] }];
  const d = linkDiff(held, found);
  assert.deepEqual(d.areas.map((a) => [a.index, a.id, a.added, a.removed, a.unchanged.length]), [
    [0, 1, [], [link(2, 0, 1, 1, 1)], 0],
    [1, 1, [link(2, 0, 1, 1, 1)], [], 0],
    [2, 2, [], [], 1],
  ]);
  assert.deepEqual([d.added, d.removed, d.unchanged], [1, 1, 1]);
  assert.throws(() => linkDiff(held, found.slice(1)), /for 2 areas, not the 3 held/);
});

test('editing corners keeps the links as opened; deleting an area takes the links naming it', () => {
  const s = new EditState();
  s.reset([
    { id: 1, vertices: square(), links: [link(2, 1, 0, 1, 1), link(3, 0, 1, 1, 1)] },
    { id: 2, vertices: square(), links: [link(1, 1, 1, 1, 0)] },
    { id: 3, vertices: square(), links: [link(1, 1, 1, 0, 1), link(2, 1, 1, 1, 2)] },
  ]);
  const opened = JSON.parse(JSON.stringify(s.areas.map((a) => a.links)));
  s.moveCorner(0, 2, [5, 5]);
  s.insertCorner(1, 0, [0.5, -1]);
  s.removeCorner(2, 3);
  s.addArea(square());
  assert.deepEqual(s.areas.map((a) => a.links), [...opened, []]);
  assert.equal(s.note, null);

  s.removeArea(1);
  assert.deepEqual(s.areas.map((a) => a.links), [[link(3, 0, 1, 1, 1)], [link(1, 1, 1, 0, 1)], []]);
  assert.deepEqual(s.note.deleted, { id: 2, own: 1, dropped: 2, from: [1, 3] });
  assert.equal(deletedText(s.note.deleted), 'deleted area 2 with its 1 link; 2 links to it went from areas 1 and 3');
  s.undo();
  assert.deepEqual(s.areas.slice(0, 3).map((a) => a.links), opened);
  assert.equal(s.note, null);
});

test('a link to a deleted area stays while another record has its id', () => {
  const s = new EditState();
  s.reset([
    { id: 1, vertices: square(), links: [link(2, 1, 0, 1, 1)] },
    { id: 2, vertices: square(), links: [] },
    { id: 2, vertices: square(), links: [] },
  ]);
  s.removeArea(1);
  assert.deepEqual(s.areas[0].links, [link(2, 1, 0, 1, 1)]);
  assert.equal(deletedText(s.note.deleted), 'deleted area 2 with no links');
});

test('a renamed area keeps the links naming it, unless the ids are repeated', () => {
  const s = new EditState();
  s.reset([
    { id: 1, vertices: square(), links: [link(2, 1, 0, 1, 1)] },
    { id: 2, vertices: square(), links: [link(1, 1, 1, 1, 0)] },
    { id: 3, vertices: square(), links: [] },
  ]);
  s.setId(1, 7);
  assert.deepEqual(s.areas.map((a) => a.links.map((l) => l.id)), [[7], [1], []]);
  s.setId(1, 3); // now two records are 3: a link could not say which
  s.setId(2, 9);
  assert.deepEqual(s.areas.map((a) => a.links.map((l) => l.id)), [[7], [1], []]);
  assert.deepEqual(s.areas.map((a) => a.id), [1, 3, 9]);
});

test('recomputed links replace the held ones in one step that undo takes back', () => {
  const s = new EditState();
  s.reset([{ id: 1, vertices: square(), links: [link(2, 1, 0, 1, 1)] }, { id: 2, vertices: square(), links: [] }]);
  s.setLinks([[link(2, 1, 0, 1, 0.5)], [link(1, 1, 0.5, 1, 0)]], { relinked: { added: 2, removed: 1, unchanged: 0 } });
  assert.deepEqual(s.areas.map((a) => a.links), [[link(2, 1, 0, 1, 0.5)], [link(1, 1, 0.5, 1, 0)]]);
  assert.equal(s.at, 1);
  s.undo();
  assert.deepEqual(s.areas.map((a) => a.links), [[link(2, 1, 0, 1, 1)], []]);
});
