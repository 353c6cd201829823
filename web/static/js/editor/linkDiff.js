// What recomputing the border links would change: per area, the links it
// would gain, lose and keep. A link is its neighbour's id and its border; a
// border is the same either way round, since the file may write it from
// either end. No page here, so it can be read and tested alone.

function sameBorder(a, b) {
  const eq = (p, q) => p[0] === q[0] && p[1] === q[1];
  return (eq(a[0], b[0]) && eq(a[1], b[1])) || (eq(a[0], b[1]) && eq(a[1], b[0]));
}

function sameLink(a, b) {
  return a.id === b.id && sameBorder(a.border, b.border);
}

// Each held link is matched at most once, so a link written twice and
// recomputed once is one unchanged and one removed.
function diffLinks(held, recomputed) {
  const left = [...held];
  const added = [];
  const unchanged = [];
  for (const link of recomputed) {
    const k = left.findIndex((h) => sameLink(h, link));
    if (k < 0) added.push(link);
    else unchanged.push(left.splice(k, 1)[0]);
  }
  return { added, removed: left, unchanged };
}

// `held` and `recomputed` are the same areas in the same order, each
// {id, links}. Returns {areas: [{index, id, added, removed, unchanged}],
// added, removed, unchanged} with the totals as counts.
export function linkDiff(held, recomputed) {
  if (held.length !== recomputed.length)
    throw new Error(`the recomputed links are for ${recomputed.length} areas, not the ${held.length} held`);
  const areas = held.map((a, i) => ({ index: i, id: a.id, ...diffLinks(a.links || [], recomputed[i].links || []) }));
  const total = (key) => areas.reduce((n, a) => n + a[key].length, 0);
  return { areas, added: total('added'), removed: total('removed'), unchanged: total('unchanged') };
}
