// Delete corner: a tap on a corner takes it out of its area.
import { nearestCorner } from '../geometry.js';
import { tapHandler } from './TapHandler.js';

export const DeleteCorner = tapHandler(function (e) {
  const ed = this._editor;
  const corner = nearestCorner([e.latlng.lng, e.latlng.lat], ed.state.areas, [], ed.radius());
  if (corner) ed.state.removeCorner(corner.area, corner.corner);
});
