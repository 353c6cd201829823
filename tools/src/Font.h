// A 5 x 7 bitmap font for labels in pictures: digits, capital letters (small
// letters are drawn as capitals) and a few signs.
#pragma once

#include "Image.h"

#include <string>

namespace atlasmind::tools {

constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
constexpr int glyphAdvance = 6; // one blank column between glyphs

// The 7 rows of a glyph, bit 4 being the leftmost column; an unknown
// character gives a box.
const unsigned char* glyphRows(char c);

// Width and height in pixels of `text` drawn at `scale`.
int textWidth(const std::string& text, int scale);
inline int textHeight(int scale) { return glyphHeight * scale; }

// Draws `text` with its top-left corner at (x, y).
void drawText(Raster& raster, int x, int y, const std::string& text, int scale, Rgb colour);

// Draws `text` centred on (cx, cy) over a plate of `plate` colour with a
// margin of one scaled pixel, so that it stays readable on any background.
void drawLabel(Raster& raster, int cx, int cy, const std::string& text, int scale, Rgb colour, Rgb plate);

} // namespace atlasmind::tools
