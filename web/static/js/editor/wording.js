// What the editor says, as sentences: the status of an edit and the outcome
// of a save and reload. No page here, so they can be read and tested alone.

function plural(n, one, many) {
  return n + ' ' + (n === 1 ? one : many);
}

// "editing drawn.dat: 2 areas, 8 corners; 3 changes not saved".
export function editStatus(source, areas, changes, draft) {
  const corners = areas.reduce((n, a) => n + a.vertices.length, 0);
  let text = `editing ${source}: ${plural(areas.length, 'area', 'areas')}, ${plural(corners, 'corner', 'corners')}`;
  text += changes > 0 ? `; ${plural(changes, 'change', 'changes')} not saved` : '; no changes';
  if (draft > 0) text += `; drawing a new area (${plural(draft, 'corner', 'corners')} so far)`;
  return text;
}

// The component's load properties without their prefix.
function loadFacts(load) {
  const facts = {};
  for (const [k, v] of Object.entries(load || {})) facts[k.replace(/^.*\./, '')] = v;
  return facts;
}

function fileName(path) {
  return String(path || '').replace(/^.*\//, '') || 'the file';
}

// The answer of a save with reload as a sentence: what the component did
// with the file, in its own words where it has a problem.
export function loadSentence(reload) {
  const f = loadFacts(reload.load);
  const name = fileName(f.file || reload.filename);
  const state = `The component is ${reload.state}`;
  const serves = `${f.width} x ${f.height} cells, ${plural(Number(f.areas), 'area', 'areas')}`;
  if (f.outcome === 'loaded') return `${state} and loaded ${name}: ${serves}.`;
  if (f.outcome === 'partial') return `${state} but read ${name} only in part (${f.problem}); it serves ${serves}.`;
  if (f.outcome === 'not opened') return `${state} but could not open ${name}: ${f.problem}.`;
  return `${state}; it published no outcome for ${name}.`;
}

// As `atlasmind check` words a repeated id.
export function repeatedIdText(repeat) {
  const records = repeat.records.map((r) => 'record ' + (r + 1));
  const where = records.length > 1 ? records.slice(0, -1).join(', ') + ' and ' + records[records.length - 1] : records[0];
  return `area id ${repeat.id} is used by ${repeat.records.length} records: ${where}`;
}

// The tolerance as the tool takes it, or an error as the tool gives it.
export function parseTolerance(text) {
  const t = Number(text);
  if (String(text).trim() !== '' && Number.isFinite(t) && t >= 0) return { value: t };
  return { error: `the link tolerance must be a distance of 0 or more, not '${text}'` };
}

function point([x, y]) {
  return `(${x}, ${y})`;
}

// "to 102 along (1.5, 6)-(2.5, 6)".
export function linkText(link) {
  return `to ${link.id} along ${point(link.border[0])}-${point(link.border[1])}`;
}

// What deleting an area took with it: "deleted area 102 with its 3 links;
// 2 links to it went from areas 101 and 2".
export function deletedText(note) {
  let text = `deleted area ${note.id} with ${note.own === 0 ? 'no links' : 'its ' + plural(note.own, 'link', 'links')}`;
  if (note.dropped > 0) {
    const from = note.from.length === 1 ? 'area ' + note.from[0]
      : 'areas ' + note.from.slice(0, -1).join(', ') + ' and ' + note.from[note.from.length - 1];
    text += `; ${plural(note.dropped, 'link', 'links')} to it went from ${from}`;
  }
  return text;
}

function changeCounts(diff) {
  return `${diff.added} added, ${diff.removed} removed, ${diff.unchanged} unchanged`;
}

// The summary of recomputed links against those held.
export function linkChangesText(diff, walls) {
  const how = walls ? 'along the free stretches of the grid' : 'without walls (no grid is open), on every shared edge';
  return `links recomputed ${how}: ${changeCounts(diff)}`;
}

export function acceptedLinksText(diff) {
  return `accepted the recomputed links: ${changeCounts(diff)}`;
}
