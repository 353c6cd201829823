// Add corner: a tap puts a corner (snapped) into the nearest edge of the
// area tapped, or of the nearest area when the tap is outside all of them.
import { areaAt, insertionPoint } from '../geometry.js';
import { tapHandler } from './TapHandler.js';

export const AddCorner = tapHandler(function (e) {
  const ed = this._editor;
  const raw = [e.latlng.lng, e.latlng.lat];
  const area = areaAt(raw, ed.state.areas);
  const p = ed.snap(raw);
  const at = insertionPoint(p, ed.state.areas, area >= 0 ? area : undefined);
  if (at) ed.state.insertCorner(at.area, at.after, p);
});
