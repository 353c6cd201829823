// "Recompute links" against a stand-in for the server: what is asked, what
// is said, and what is kept when the areas change before the answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EditState } from '../../web/static/js/editor/EditState.js';
import { LinkProposal } from '../../web/static/js/editor/LinkProposal.js';

const square = (x) => [[x, 0], [x + 1, 0], [x + 1, 1], [x, 1]];
const held = { id: 2, border: [[1, 0], [1, 1]] };
const found = { id: 2, border: [[1, 0], [1, 0.5]] };

// The server answers each request when `release` is called.
function server() {
  const s = { requests: [], pending: [] };
  globalThis.window = { atlasmind: { url: (p) => p } };
  globalThis.fetch = (path, init) => {
    const body = JSON.parse(init.body);
    s.requests.push({ path, body });
    const answer = { areas: body.areas.map((a, i) => ({ ...a, links: i === 0 ? [found] : [] })) };
    return new Promise((resolve) => s.pending.push(() => resolve({ ok: true, json: async () => answer })));
  };
  s.release = () => s.pending.shift()();
  return s;
}

function editor(site) {
  const ed = { site, tolerance: 0.001, version: 0, said: [], refresh() {}, showStatus() {} };
  ed.say = (text, error) => ed.said.push([text, Boolean(error)]);
  ed.state = new EditState(() => ++ed.version);
  ed.state.reset([{ id: 1, vertices: square(0), links: [held] }, { id: 2, vertices: square(1), links: [] }]);
  ed.links = new LinkProposal(ed);
  return ed;
}

test('the held links and the opened grid are sent; the answer waits to be accepted', async () => {
  const s = server();
  const ed = editor({ grid: 'token-1' });
  const done = ed.links.recompute();
  s.release();
  await done;
  const { path, body } = s.requests[0];
  assert.equal(path, '/api/editor/links');
  assert.equal(body.grid, 'token-1');
  assert.deepEqual(body.areas[0].links, [held]);
  assert.deepEqual(ed.state.areas[0].links, [held], 'nothing changes before it is accepted');
  assert.deepEqual(ed.said.at(-1), ['links recomputed along the free stretches of the grid: 1 added, 1 removed, ' +
    '0 unchanged; accept or discard them', false]);

  ed.links.accept();
  assert.deepEqual(ed.state.areas.map((a) => a.links), [[found], []]);
  assert.deepEqual(ed.state.note.relinked.added, 1);
  assert.equal(ed.links.pending, null);
  ed.state.undo();
  assert.deepEqual(ed.state.areas[0].links, [held]);
});

test('without an opened grid the links are recomputed without walls, and it is said', async () => {
  const s = server();
  const ed = editor(null);
  const done = ed.links.recompute();
  assert.match(ed.said[0][0], /no grid is open: recomputing the links without walls/);
  s.release();
  await done;
  assert.equal('grid' in s.requests[0].body, false);
  assert.match(ed.said.at(-1)[0], /^links recomputed without walls \(no grid is open\)/);
});

test('an answer for areas that changed meanwhile, or for an older request, is not offered', async () => {
  const s = server();
  const ed = editor({ grid: 'token-1' });
  const first = ed.links.recompute();
  ed.state.moveCorner(1, 0, [1, 0.2]);
  s.release();
  await first;
  assert.equal(ed.links.pending, null);
  assert.deepEqual(ed.said.at(-1), ['the areas changed while the links were recomputed; recompute them again', true]);

  const older = ed.links.recompute();
  const newer = ed.links.recompute();
  s.release();
  await older;
  assert.equal(ed.links.pending, null, 'the older answer is dropped');
  s.release();
  await newer;
  assert.equal(ed.links.pending.diff.added, 1);
  ed.links.discard();
  assert.equal(ed.links.pending, null);
  assert.deepEqual(ed.state.areas[0].links, [held]);
});
