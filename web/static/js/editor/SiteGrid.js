// The grid under the areas being edited. The component's own site is
// edited over the live tiles; any other site over its own grid as one
// picture, with the component's tiles hidden, so that a file without a
// readable grid shows no grid at all rather than one that is not its own.
function boundsOf(m) {
  return [[m.origin.y, m.origin.x], [m.origin.y + m.height * m.yScale, m.origin.x + m.width * m.xScale]];
}

export class SiteGrid {
  constructor(app) {
    this.app = app;
    this.overlay = null;
    this.own = true; // the site is the component's
    this.visible = false;
  }

  // The grid of an opened site: {grid (token), map}.
  open(site, own) {
    const visible = this.visible;
    this.hide();
    this.own = own;
    this.overlay = null;
    const m = site.map;
    if (!own && m.width > 0 && m.height > 0)
      this.overlay = L.imageOverlay(window.atlasmind.url('/api/editor/grid.png?grid=') + encodeURIComponent(site.grid), boundsOf(m),
        { className: 'editor-grid', interactive: false });
    if (visible) this.show();
    // Another site may lie anywhere: it is shown whole, as the page shows the component's.
    if (this.overlay) this.app.map.fitBounds(boundsOf(m), { animate: false });
  }

  show() {
    this.visible = true;
    const tiles = this.app.tiles;
    if (!this.own && tiles) tiles.remove();
    if (this.overlay) this.overlay.addTo(this.app.map).bringToBack();
  }

  hide() {
    this.visible = false;
    if (this.overlay) this.overlay.remove();
    const tiles = this.app.tiles;
    if (tiles && !this.app.map.hasLayer(tiles)) tiles.addTo(this.app.map);
  }
}
