// Move: corners follow the pointer (mouse or finger) and land snapped; a tap
// selects the corner's or the area's record, a tap elsewhere clears it.
import { areaAt, nearestCorner } from '../geometry.js';

export const Move = L.Handler.extend({
  initialize(editor) {
    this._editor = editor;
  },

  addHooks() {
    const { map, layer } = this._editor;
    layer.setDraggable(true);
    layer.on('cornerdragend', this._dropped, this);
    map.on('click', this._tapped, this);
  },

  removeHooks() {
    const { map, layer } = this._editor;
    layer.setDraggable(false);
    layer.off('cornerdragend', this._dropped, this);
    map.off('click', this._tapped, this);
  },

  _dropped(e) {
    const ed = this._editor;
    ed.state.moveCorner(e.area, e.corner, ed.snap(e.point, [e.area, e.corner]));
  },

  _tapped(e) {
    const ed = this._editor;
    const p = [e.latlng.lng, e.latlng.lat];
    const corner = nearestCorner(p, ed.state.areas, [], ed.radius());
    ed.state.select(corner ? corner.area : areaAt(p, ed.state.areas));
    ed.refresh();
  },
});
