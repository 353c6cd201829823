// Delete area: a tap inside an area removes it (with the links naming it).
import { areaAt } from '../geometry.js';
import { tapHandler } from './TapHandler.js';

export const DeleteArea = tapHandler(function (e) {
  const ed = this._editor;
  const i = areaAt([e.latlng.lng, e.latlng.lat], ed.state.areas);
  if (i >= 0) ed.state.removeArea(i);
});
