// The plain reader of area-info files, kept as the reference the fast
// loader is checked against: formatted stream extraction, value by value.
#include "ReferenceAreaMapLoader.h"

#include <cellByte.h>

#include <algorithm>
#include <iomanip>
#include <string>

namespace reference {
namespace {

using atlasmind::cellByte;

// Largest first allocation for a counted list; after it the capacity doubles,
// capped at the count the file announced.
constexpr CORBA::ULong kFirstCellChunk = 1u << 16;
constexpr CORBA::ULong kFirstRecordChunk = 16;

enum class Got { Whole, Part, Nothing };

// Extracts one value at a time and, when that fails, remembers why.
class ValueReader
{
public:
  explicit ValueReader(std::istream& in) : in_(in) {}

  // On failure dest keeps its value.
  template <class T>
  bool read(T& dest, const char* typeName)
  {
    T value{};
    if (in_ >> value) {
      dest = value;
      return true;
    }
    classify(value != T{}, typeName);
    return false;
  }

  // "<place> ends before the <field>" or "<place>: <field> is ...".
  std::string scalarProblem(const std::string& place, const std::string& field) const
  {
    if (kind_ == Kind::EndOfInput) return place + " ends before the " + field;
    return place + ": " + field + what();
  }

  // "<place> ends after <k> of <n> <plural>" or "<place>: <field> is ...".
  std::string listProblem(const std::string& place, const std::string& field, CORBA::ULong got,
                          CORBA::ULong count, const char* plural) const
  {
    if (kind_ == Kind::EndOfInput)
      return place + " ends after " + std::to_string(got) + " of " + std::to_string(count) + " " +
             plural;
    return place + ": " + field + what();
  }

private:
  enum class Kind { EndOfInput, NotANumber, OutOfRange };

  // A failed extraction stores the type's limit on overflow and zero
  // otherwise; the offending token of a non-number is still in the stream.
  void classify(bool outOfRange, const char* typeName)
  {
    typeName_ = typeName;
    if (outOfRange) {
      kind_ = Kind::OutOfRange;
    } else if (in_.eof()) {
      kind_ = Kind::EndOfInput;
    } else {
      kind_ = Kind::NotANumber;
      in_.clear();
      token_.clear();
      in_ >> std::setw(32) >> token_;
    }
  }

  std::string what() const
  {
    if (kind_ == Kind::OutOfRange) return std::string(" is out of range for ") + typeName_;
    return " is not a number: \"" + token_ + "\"";
  }

  std::istream& in_;
  Kind kind_ = Kind::EndOfInput;
  const char* typeName_ = "";
  std::string token_;
};

constexpr const char* kULong = "an unsigned 32-bit integer";
constexpr const char* kLong = "a signed 32-bit integer";
constexpr const char* kFloat = "a float";
constexpr const char* kDouble = "a double";

// Fills seq with up to count elements, one readElement call each, and stops
// early when an element could not be read whole (a partly read one is kept
// when readElement says so). The buffer grows by doubling from a bounded
// first chunk, never beyond count. Returns the number of elements kept.
template <class Seq, class ReadElement>
CORBA::ULong readList(Seq& seq, CORBA::ULong count, CORBA::ULong firstChunk,
                      ReadElement readElement)
{
  seq.length(0);
  CORBA::ULong used = 0;
  CORBA::ULong capacity = 0;
  auto* data = seq.get_buffer();
  while (used < count) {
    if (used == capacity) {
      const CORBA::ULong next = capacity == 0                  ? std::min(count, firstChunk)
                                : count - capacity > capacity ? capacity * 2
                                                              : count;
      auto* grown = Seq::allocbuf(next);
      for (CORBA::ULong i = 0; i < used; ++i) grown[i] = data[i];
      seq.replace(next, used, grown, true); // frees the previous buffer
      data = grown;
      capacity = next;
    }
    const Got got = readElement(data[used], used);
    if (got == Got::Nothing) break;
    ++used;
    if (got == Got::Part) break;
  }
  seq.length(used);
  return used;
}

std::string ordinal(const char* what, CORBA::ULong index, CORBA::ULong count)
{
  return std::string(what) + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// A count read as a signed integer; a negative one is refused.
bool readCount(ValueReader& values, const std::string& place, const char* field,
               CORBA::ULong& count, std::string& problem)
{
  CORBA::Long value = 0;
  if (!values.read(value, kLong)) {
    problem = values.scalarProblem(place, field);
    return false;
  }
  if (value < 0) {
    problem = place + ": " + field + " " + std::to_string(value) + " is negative";
    return false;
  }
  count = static_cast<CORBA::ULong>(value);
  return true;
}

// Reads one vertex; on failure names the value that could not be read.
Got readVertex(ValueReader& values, RTC::Point2D& vertex, const char*& failedField)
{
  RTC::Point2D p{};
  failedField = "x";
  if (!values.read(p.x, kDouble)) return Got::Nothing;
  failedField = "y";
  if (!values.read(p.y, kDouble)) return Got::Nothing;
  vertex = p;
  return Got::Whole;
}

// Reads one link; on failure names the value that could not be read.
Got readLink(ValueReader& values, VORN::AreaLink& link, const char*& failedField)
{
  VORN::AreaLink l{};
  failedField = "neighbour id";
  if (!values.read(l.id, kLong)) return Got::Nothing;
  failedField = "p1.x";
  if (!values.read(l.boder.p1.x, kDouble)) return Got::Nothing;
  failedField = "p1.y";
  if (!values.read(l.boder.p1.y, kDouble)) return Got::Nothing;
  failedField = "p2.x";
  if (!values.read(l.boder.p2.x, kDouble)) return Got::Nothing;
  failedField = "p2.y";
  if (!values.read(l.boder.p2.y, kDouble)) return Got::Nothing;
  link = l;
  return Got::Whole;
}

// One area record: id, population, vertices, links. The area is kept as soon
// as its id was read; a problem later in the record ends the section.
Got readArea(ValueReader& values, VORN::AreaInfo& area, CORBA::ULong index, CORBA::ULong areaCount,
             std::string& problem)
{
  area = VORN::AreaInfo();
  if (!values.read(area.id, kLong)) {
    problem = values.listProblem("area section", "id of " + ordinal("area", index, areaCount),
                                 index, areaCount, "areas");
    return Got::Nothing;
  }
  const std::string place =
      "area at index " + std::to_string(index) + " (id " + std::to_string(area.id) + ")";

  if (!values.read(area.population, kLong)) {
    problem = values.scalarProblem(place, "population");
    return Got::Part;
  }

  CORBA::ULong vertexCount = 0;
  if (!readCount(values, place, "vertex count", vertexCount, problem)) return Got::Part;
  const char* failedField = "";
  const CORBA::ULong vertices =
      readList(area.vertexes, vertexCount, kFirstRecordChunk, [&](RTC::Point2D& vertex, CORBA::ULong) {
        return readVertex(values, vertex, failedField);
      });
  if (vertices < vertexCount) {
    problem = values.listProblem(place, std::string(failedField) + " of " + ordinal("vertex", vertices, vertexCount),
                                 vertices, vertexCount, "vertices");
    return Got::Part;
  }

  CORBA::ULong linkCount = 0;
  if (!readCount(values, place, "link count", linkCount, problem)) return Got::Part;
  const CORBA::ULong links =
      readList(area.links, linkCount, kFirstRecordChunk, [&](VORN::AreaLink& link, CORBA::ULong) {
        return readLink(values, link, failedField);
      });
  if (links < linkCount) {
    problem = values.listProblem(place, std::string(failedField) + " of " + ordinal("link", links, linkCount),
                                 links, linkCount, "links");
    return Got::Part;
  }
  return Got::Whole;
}

} // namespace

std::string readGridSection(std::istream& in, ZADU::TimedAbsoluteOGMapData& grid)
{
  grid = ZADU::TimedAbsoluteOGMapData();
  ValueReader values(in);
  const std::string place = "grid section";
  RTC::OGMapConfig& config = grid.mapconfig;

  // The file gives width and height before the scales.
  if (!values.read(config.width, kULong)) return values.scalarProblem(place, "map width");
  if (!values.read(config.height, kULong)) return values.scalarProblem(place, "map height");
  if (!values.read(config.xScale, kDouble)) return values.scalarProblem(place, "x cell size");
  if (!values.read(config.yScale, kDouble)) return values.scalarProblem(place, "y cell size");
  if (!values.read(config.origin.position.x, kDouble)) return values.scalarProblem(place, "origin x");
  if (!values.read(config.origin.position.y, kDouble)) return values.scalarProblem(place, "origin y");

  CORBA::ULong count = 0;
  std::string problem;
  if (!readCount(values, place, "cell count", count, problem)) return problem;

  const CORBA::ULong cells =
      readList(grid.cells, count, kFirstCellChunk, [&](CORBA::Octet& cell, CORBA::ULong) {
        float value = 0.0f;
        if (!values.read(value, kFloat)) return Got::Nothing;
        cell = cellByte(value);
        return Got::Whole;
      });
  if (cells < count)
    return values.listProblem(place, ordinal("cell value", cells, count), cells, count,
                              "cell values");
  return std::string();
}

std::string readAreaSection(std::istream& in, VORN::TimedAreaInfo& info)
{
  info = VORN::TimedAreaInfo();
  ValueReader values(in);

  CORBA::ULong count = 0;
  std::string problem;
  if (!readCount(values, "area section", "area count", count, problem)) return problem;

  readList(info.data, count, kFirstRecordChunk, [&](VORN::AreaInfo& area, CORBA::ULong index) {
    return readArea(values, area, index, count, problem);
  });
  return problem;
}

} // namespace reference
