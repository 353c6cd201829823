// The layout of an area-info file, written once: which value comes where,
// of which type, and which values count the elements after them. The
// component's loader and the tool's check both walk a file through these
// functions; each brings a Reader that takes values from its text and says,
// in its own words, why one could not be taken.
//
// A Reader provides
//   bool value(T& into, const AreaFilePlace&);  // T: std::uint32_t, std::int32_t, double, float
//   bool count(CORBA::ULong& into, const AreaFilePlace&);  // a signed integer, not negative
//   CORBA::ULong cells(RTC::OGMapCells&, CORBA::ULong count, const AreaFilePlace&);  // cells stored
// and may replace the hooks of AreaFileHooks. Reading stops at the first
// value a Reader refuses (value or count false, fewer cells than counted);
// what was read before it is kept: an area once its id was read, a vertex
// or link only whole.
#pragma once

#include "cellByte.h"

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <algorithm>
#include <cstdint>

namespace atlasmind {

enum class AreaFileField {
  mapWidth,
  mapHeight,
  xScale,
  yScale,
  originX,
  originY,
  cellCount,
  cell,
  areaCount,
  areaId,
  population,
  vertexCount,
  vertexX,
  vertexY,
  linkCount,
  linkId,
  linkP1x,
  linkP1y,
  linkP2x,
  linkP2y,
};

// Where in the file a value belongs. index and count are those of its list
// (cells, areas, vertices or links; 0 for a single value); area and areas
// those of its area record; areaId is known for every field after the id.
struct AreaFilePlace
{
  AreaFileField field = AreaFileField::mapWidth;
  CORBA::ULong index = 0;
  CORBA::ULong count = 0;
  CORBA::ULong area = 0;
  CORBA::ULong areas = 0;
  CORBA::Long areaId = 0;

  bool inGridSection() const { return field <= AreaFileField::cell; }
};

// Points at which a Reader may look at what it has read so far.
struct AreaFileHooks
{
  void gridHeaderRead(const RTC::OGMapConfig&) {}
  void cellCountRead(const RTC::OGMapConfig&, CORBA::ULong) {}
};

namespace grammar {

// Largest first allocation for a counted list; after it the capacity
// doubles, capped at the count the file announced, so that a count never
// sizes a buffer beyond what the text has shown to hold.
constexpr CORBA::ULong kFirstCellChunk = 1u << 16;
constexpr CORBA::ULong kFirstRecordChunk = 16;

inline CORBA::ULong grownCapacity(CORBA::ULong capacity, CORBA::ULong count, CORBA::ULong firstChunk)
{
  if (capacity == 0) return std::min(count, firstChunk);
  return count - capacity > capacity ? capacity * 2 : count;
}

// Moves seq (used elements in use) into a buffer of newCapacity elements.
template <class Seq>
void regrow(Seq& seq, CORBA::ULong used, CORBA::ULong newCapacity)
{
  auto* grown = Seq::allocbuf(newCapacity);
  auto* data = seq.get_buffer();
  for (CORBA::ULong i = 0; i < used; ++i) grown[i] = data[i];
  seq.replace(newCapacity, used, grown, true); // frees the previous buffer
}

enum class Got { Whole, Part, Nothing };

// Fills seq with up to count elements, one readElement(element, index) call
// each, and stops early when an element could not be read whole (a partly
// read one is kept when readElement says Part). Returns the elements kept.
template <class Seq, class ReadElement>
CORBA::ULong readList(Seq& seq, CORBA::ULong count, CORBA::ULong firstChunk, ReadElement readElement)
{
  seq.length(0);
  CORBA::ULong used = 0;
  CORBA::ULong capacity = 0;
  while (used < count) {
    if (used == capacity) {
      capacity = grownCapacity(capacity, count, firstChunk);
      regrow(seq, used, capacity);
    }
    const Got got = readElement(seq.get_buffer()[used], used);
    if (got == Got::Nothing) break;
    ++used;
    if (got == Got::Part) break;
  }
  seq.length(used);
  return used;
}

template <class Reader>
Got readVertex(Reader& r, RTC::Point2D& vertex, AreaFilePlace at)
{
  RTC::Point2D p{};
  at.field = AreaFileField::vertexX;
  if (!r.value(p.x, at)) return Got::Nothing;
  at.field = AreaFileField::vertexY;
  if (!r.value(p.y, at)) return Got::Nothing;
  vertex = p;
  return Got::Whole;
}

template <class Reader>
Got readLink(Reader& r, VORN::AreaLink& link, AreaFilePlace at)
{
  VORN::AreaLink l{};
  at.field = AreaFileField::linkId;
  if (!r.value(l.id, at)) return Got::Nothing;
  at.field = AreaFileField::linkP1x;
  if (!r.value(l.boder.p1.x, at)) return Got::Nothing;
  at.field = AreaFileField::linkP1y;
  if (!r.value(l.boder.p1.y, at)) return Got::Nothing;
  at.field = AreaFileField::linkP2x;
  if (!r.value(l.boder.p2.x, at)) return Got::Nothing;
  at.field = AreaFileField::linkP2y;
  if (!r.value(l.boder.p2.y, at)) return Got::Nothing;
  link = l;
  return Got::Whole;
}

// A count at `countField`, then that many elements read by readElement.
template <class Reader, class Seq, class ReadElement>
bool readCounted(Reader& r, Seq& seq, AreaFilePlace at, AreaFileField countField, ReadElement readElement)
{
  at.field = countField;
  CORBA::ULong count = 0;
  if (!r.count(count, at)) return false;
  at.count = count;
  const CORBA::ULong got = readList(seq, count, kFirstRecordChunk, [&](auto& element, CORBA::ULong index) {
    at.index = index;
    return readElement(r, element, at);
  });
  return got == count;
}

// One area record: id, population, vertices, links.
template <class Reader>
Got readArea(Reader& r, VORN::AreaInfo& area, AreaFilePlace at, bool& ok)
{
  area = VORN::AreaInfo();
  at.field = AreaFileField::areaId;
  if (!r.value(area.id, at)) return Got::Nothing;
  at.areaId = area.id;
  at.index = at.count = 0;
  at.field = AreaFileField::population;
  ok = r.value(area.population, at) &&
       readCounted(r, area.vertexes, at, AreaFileField::vertexCount, readVertex<Reader>) &&
       readCounted(r, area.links, at, AreaFileField::linkCount, readLink<Reader>);
  return ok ? Got::Whole : Got::Part;
}

} // namespace grammar

// Fills cells[used .. count) one value at a time; returns the cells stored.
// For a Reader's cells() from wherever its faster reading stopped.
template <class Reader>
CORBA::ULong readCellValues(Reader& r, RTC::OGMapCells& cells, CORBA::ULong used, CORBA::ULong count, AreaFilePlace at)
{
  at.field = AreaFileField::cell;
  at.count = count;
  while (used < count) {
    if (used == cells.maximum())
      grammar::regrow(cells, used, grammar::grownCapacity(cells.maximum(), count, grammar::kFirstCellChunk));
    float value = 0.0f;
    at.index = used;
    if (!r.value(value, at)) break;
    cells.get_buffer()[used++] = cellByte(value);
  }
  cells.length(used);
  return used;
}

// The grid section: width and height (before the scales, unlike the map
// configuration), the scales, the origin, the cell count and the cells.
// Replaces grid; true when all of it was read.
template <class Reader>
bool readGridValues(Reader& r, ZADU::TimedAbsoluteOGMapData& grid)
{
  grid = ZADU::TimedAbsoluteOGMapData();
  RTC::OGMapConfig& config = grid.mapconfig;
  AreaFilePlace at;
  auto field = [&](AreaFileField f) -> const AreaFilePlace& {
    at.field = f;
    return at;
  };
  if (!r.value(config.width, field(AreaFileField::mapWidth)) ||
      !r.value(config.height, field(AreaFileField::mapHeight)) ||
      !r.value(config.xScale, field(AreaFileField::xScale)) || !r.value(config.yScale, field(AreaFileField::yScale)) ||
      !r.value(config.origin.position.x, field(AreaFileField::originX)) ||
      !r.value(config.origin.position.y, field(AreaFileField::originY)))
    return false;
  r.gridHeaderRead(config);

  CORBA::ULong count = 0;
  if (!r.count(count, field(AreaFileField::cellCount))) return false;
  r.cellCountRead(config, count);
  at.field = AreaFileField::cell;
  at.count = count;
  return r.cells(grid.cells, count, at) == count;
}

// The area section: the area count, then the area records. Replaces info;
// true when all of it was read.
template <class Reader>
bool readAreaValues(Reader& r, VORN::TimedAreaInfo& info)
{
  info = VORN::TimedAreaInfo();
  AreaFilePlace at;
  at.field = AreaFileField::areaCount;
  CORBA::ULong count = 0;
  if (!r.count(count, at)) return false;
  at.areas = count;
  bool ok = true;
  const CORBA::ULong got =
    grammar::readList(info.data, count, grammar::kFirstRecordChunk, [&](VORN::AreaInfo& area, CORBA::ULong index) {
      at.area = index;
      at.index = index;
      at.count = count;
      return grammar::readArea(r, area, at, ok);
    });
  return ok && got == count;
}

} // namespace atlasmind
