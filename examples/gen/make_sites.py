#!/usr/bin/env python3
"""Writes the sample sites examples/sample-site.dat and examples/sample-site-b.dat.

Each site is a floor plan: rectangles of wall, free floor, furniture and
unknown space rasterised into an occupancy grid, followed by the area list.
The output is deterministic (fixed seed), so running it again reproduces the
committed files byte for byte:

    python3 examples/gen/make_sites.py            # writes next to examples/
    python3 examples/gen/make_sites.py OUTDIR     # writes into OUTDIR
"""

import os
import random
import sys

UNKNOWN = "-1"   # outside what the sensors saw: stored as 255
GLARE = "1.5"    # a reading above 1, also stored as 255
WALL = "1"
GLASS = "0.5"
FURNITURE = "0.7"
FREE = "0"


class Site:
    def __init__(self, width, height, scale, origin):
        self.width, self.height, self.scale = width, height, scale
        self.origin = origin
        self.cells = [[UNKNOWN] * width for _ in range(height)]
        self.areas = []

    def centre(self, c, r):
        return (self.origin[0] + (c + 0.5) * self.scale,
                self.origin[1] + (r + 0.5) * self.scale)

    def paint(self, value, x0, y0, x1, y1):
        """Sets every cell whose centre lies in [x0, x1] x [y0, y1]."""
        c0 = max(0, int((x0 - self.origin[0]) / self.scale) - 1)
        c1 = min(self.width, int((x1 - self.origin[0]) / self.scale) + 2)
        r0 = max(0, int((y0 - self.origin[1]) / self.scale) - 1)
        r1 = min(self.height, int((y1 - self.origin[1]) / self.scale) + 2)
        for r in range(r0, r1):
            for c in range(c0, c1):
                x, y = self.centre(c, r)
                if x0 <= x <= x1 and y0 <= y <= y1:
                    self.cells[r][c] = value

    def paint_if(self, value, predicate):
        for r in range(self.height):
            for c in range(self.width):
                if predicate(*self.centre(c, r)):
                    self.cells[r][c] = value

    def wall(self, x0, y0, x1, y1, t=0.05):
        """An axis-aligned wall along a line, t metres to either side."""
        self.paint(WALL, min(x0, x1) - t, min(y0, y1) - t, max(x0, x1) + t, max(y0, y1) + t)

    def door(self, x0, y0, x1, y1, t=0.06):
        self.paint(FREE, min(x0, x1) - t, min(y0, y1) - t, max(x0, x1) + t, max(y0, y1) + t)

    def noise(self, rng, share=0.03):
        """Light, uneven readings on free floor, as a real scan has."""
        for row in self.cells:
            for c, v in enumerate(row):
                if v == FREE and rng.random() < share:
                    row[c] = rng.choice(["0.01", "0.05", "0.1", "0.2", "0.29"])

    def area(self, ident, population, corners, links):
        self.areas.append((ident, population, corners, links))

    def text(self):
        out = []
        out.append("%d %d %s %s %s %s\n" % (self.width, self.height, num(self.scale), num(self.scale),
                                           num(self.origin[0]), num(self.origin[1])))
        out.append("%d\n" % (self.width * self.height))
        for row in self.cells:
            out.append(" ".join(row) + "\n")
        out.append("%d\n" % len(self.areas))
        for ident, population, corners, links in self.areas:
            out.append("%d %d %d   %s\n" % (ident, population, len(corners),
                                           "   ".join("%s %s" % (num(x), num(y)) for x, y in corners)))
            out.append("%d" % len(links))
            for other, (x1, y1), (x2, y2) in links:
                out.append("   %d %s %s %s %s" % (other, num(x1), num(y1), num(x2), num(y2)))
            out.append("\n")
        return "".join(out)


def num(v):
    text = ("%.4f" % v).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def sample_site():
    """20 m x 15 m office floor, 400 x 300 cells of 5 cm."""
    rng = random.Random(7)
    s = Site(400, 300, 0.05, (-1.0, -0.5))

    # Building shell 18 m x 14 m, and the entrance vestibule outside its west wall.
    s.paint(FREE, 0.0, 0.0, 18.0, 14.0)
    s.paint(FREE, -0.9, 6.0, 0.0, 8.0)
    for x0, y0, x1, y1 in [(0, 0, 18, 0), (0, 14, 18, 14), (0, 0, 0, 14), (18, 0, 18, 14),
                           (-1, 6, 0, 6), (-1, 8, 0, 8)]:
        s.wall(x0, y0, x1, y1)
    # South rooms, the corridor (y 6..8) and the north band.
    for x0, y0, x1, y1 in [(0, 6, 18, 6), (0, 8, 18, 8), (4.5, 0, 4.5, 6), (9, 0, 9, 6),
                           (13.5, 0, 13.5, 6), (4, 8, 4, 14), (8, 8, 8, 14), (14, 8, 14, 11),
                           (14, 11, 18, 11), (4, 12.5, 5, 12.5), (5, 12.5, 5, 14)]:
        s.wall(x0, y0, x1, y1)
    # Glass partition from (13.5, 0) to (18, 6) between rooms 104 and 105.
    s.paint_if(GLASS, lambda x, y: 13.5 <= x <= 18 and 0 <= y <= 6
               and abs(6 * (x - 13.5) - 4.5 * y) / 7.5 <= 0.04)
    # Doors: each is a gap in a wall, and each is the border of a link below.
    doors = [(1.5, 6, 2.5, 6), (6, 6, 7, 6), (10.5, 6, 11.5, 6), (14, 6, 15, 6),
             (0, 6.5, 0, 7.5), (1, 8, 2, 8), (6, 8, 7, 8), (10, 8, 11.5, 8), (15, 8, 16, 8),
             (4, 13, 4, 13.85), (5, 13, 5, 13.85), (8, 10, 8, 11), (15, 11, 16, 11)]
    for d in doors:
        s.door(*d)
    s.paint_if(FREE, lambda x, y: 15.7 <= x <= 16.3 and 2.9 <= y <= 3.7)  # door in the glass
    # A service shaft fills the corner that room 201's outline cuts off.
    s.paint_if(WALL, lambda x, y: 0 <= x <= 1 and y <= 14 and y - x >= 13)
    # Furniture: desks, shelves, a counter.
    for x0, y0, x1, y1 in [(1, 1, 3, 2), (5.5, 3.5, 8, 4.5), (10, 1, 12.5, 1.6), (0.5, 10, 1.5, 13),
                           (5.5, 9, 7.5, 9.6), (9, 12.5, 13, 13.2), (15, 9, 17.5, 9.8)]:
        s.paint(FURNITURE, x0, y0, x1, y1)
    # Sun glare through the north-east window reads above 1.
    s.paint(GLARE, 16.5, 12.2, 17.6, 13.4)
    s.noise(rng)

    # Convex areas.
    s.area(101, 2, [(0, 0), (4.5, 0), (4.5, 6), (0, 6)], [(1, (1.5, 6), (2.5, 6))])
    s.area(102, 0, [(4.5, 0), (9, 0), (9, 6), (4.5, 6)], [(2, (6, 6), (7, 6))])
    s.area(103, 1, [(9, 0), (13.5, 0), (13.5, 6), (9, 6)], [(3, (10.5, 6), (11.5, 6))])
    s.area(104, 0, [(13.5, 0), (18, 0), (18, 6)], [(105, (15.75, 3), (16.2, 3.6))])
    s.area(105, 3, [(13.5, 0), (18, 6), (13.5, 6)],
           [(104, (16.2, 3.6), (15.75, 3)), (4, (14, 6), (15, 6))])
    s.area(1, 4, [(0, 6), (4.5, 6), (4.5, 8), (0, 8)],
           [(5, (0, 6.5), (0, 7.5)), (101, (2.5, 6), (1.5, 6)), (201, (1, 8), (2, 8)),
            (2, (4.5, 6), (4.5, 8))])
    s.area(2, 1, [(4.5, 6), (9, 6), (9, 8), (4.5, 8)],
           [(1, (4.5, 8), (4.5, 6)), (102, (7, 6), (6, 6)), (202, (6, 8), (7, 8)),
            (3, (9, 6), (9, 8))])
    s.area(3, 0, [(9, 6), (13.5, 6), (13.5, 8), (9, 8)],
           [(2, (9, 8), (9, 6)), (103, (11.5, 6), (10.5, 6)), (300, (10, 8), (11.5, 8)),
            (4, (13.5, 6), (13.5, 8))])
    s.area(4, 2, [(13.5, 6), (18, 6), (18, 8), (13.5, 8)],
           [(3, (13.5, 8), (13.5, 6)), (105, (15, 6), (14, 6)), (204, (15, 8), (16, 8))])
    s.area(5, 0, [(-0.9, 6), (0, 6), (0, 8), (-0.9, 8)], [(1, (0, 7.5), (0, 6.5))])
    s.area(201, 1, [(0, 8), (4, 8), (4, 14), (1, 14), (0, 13)],
           [(1, (2, 8), (1, 8)), (203, (4, 13), (4, 14))])
    s.area(203, 0, [(4, 12.5), (5, 12.5), (5, 14), (4, 14)],
           [(201, (4, 14), (4, 13)), (202, (5, 13), (5, 14))])
    # Not convex: these count nobody.
    s.area(202, 2, [(4, 8), (8, 8), (8, 14), (5, 14), (5, 12.5), (4, 12.5)],
           [(2, (7, 8), (6, 8)), (203, (5, 14), (5, 13)), (300, (8, 10), (8, 11))])
    s.area(300, 5, [(8, 8), (14, 8), (14, 11), (18, 11), (18, 14), (8, 14)],
           [(3, (11.5, 8), (10, 8)), (202, (8, 11), (8, 10)), (204, (15, 11), (16, 11))])
    s.area(204, 1, [(14, 8), (18, 8), (18, 11), (14, 11), (14, 8)],
           [(4, (16, 8), (15, 8)), (300, (16, 11), (15, 11))])
    return s


def sample_site_b():
    """A 6 m x 4 m workshop, 60 x 40 cells of 10 cm: two rooms and a passage."""
    rng = random.Random(11)
    s = Site(60, 40, 0.1, (0.0, 0.0))
    s.paint(FREE, 0.2, 0.2, 5.8, 3.8)
    for x0, y0, x1, y1 in [(0.2, 0.2, 5.8, 0.2), (0.2, 3.8, 5.8, 3.8), (0.2, 0.2, 0.2, 3.8),
                           (5.8, 0.2, 5.8, 3.8), (2.5, 0.2, 2.5, 3.8), (3.5, 0.2, 3.5, 3.8)]:
        s.wall(x0, y0, x1, y1, t=0.1)
    for d in [(2.5, 1.5, 2.5, 2.3), (3.5, 1.5, 3.5, 2.3)]:
        s.door(*d, t=0.12)
    s.paint(FURNITURE, 0.6, 0.6, 1.8, 1.0)
    s.paint(GLARE, 4.6, 3.0, 5.2, 3.5)
    s.noise(rng)
    s.area(7, 3, [(0.2, 0.2), (2.5, 0.2), (2.5, 3.8), (0.2, 3.8)], [(8, (2.5, 1.5), (2.5, 2.3))])
    s.area(8, 1, [(2.5, 1.5), (3.5, 1.5), (3.5, 2.3), (2.5, 2.3)],
           [(7, (2.5, 2.3), (2.5, 1.5)), (9, (3.5, 1.5), (3.5, 2.3))])
    s.area(9, 2, [(3.5, 0.2), (5.8, 0.2), (5.8, 3.8), (3.5, 3.8)], [(8, (3.5, 2.3), (3.5, 1.5))])
    # The west room and the passage written as one notched outline: not convex,
    # so it counts nobody (it overlaps 7 and 8, which come first anyway).
    s.area(10, 4, [(0.2, 0.2), (3.5, 0.2), (3.5, 1.5), (2.5, 1.5), (2.5, 3.8), (0.2, 3.8)], [])
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    for name, make in [("sample-site.dat", sample_site), ("sample-site-b.dat", sample_site_b)]:
        with open(os.path.join(outdir, name), "w", newline="\n") as f:
            f.write(make().text())


if __name__ == "__main__":
    main()
