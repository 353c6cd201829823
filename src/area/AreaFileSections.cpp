#include "AreaFileSections.h"

#include "FormattedExtraction.h"
#include "GridCells.h"
#include "cellByte.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace atlasmind {
namespace {

static_assert(std::is_same<CORBA::ULong, std::uint32_t>::value, "CORBA::ULong is read as a 32-bit unsigned");
static_assert(std::is_same<CORBA::Long, std::int32_t>::value, "CORBA::Long is read as a 32-bit signed");

// Largest first allocation for a counted list; after it the capacity doubles,
// capped at the count the file announced.
constexpr CORBA::ULong kFirstCellChunk = 1u << 16;
constexpr CORBA::ULong kFirstRecordChunk = 16;
// A word of stray text is quoted up to this many characters.
constexpr std::size_t kQuotedWord = 32;

enum class Got { Whole, Part, Nothing };

// Extracts one value at a time and, when that fails, remembers why.
class ValueReader
{
public:
  explicit ValueReader(AreaFileText& in) : in_(in) {}

  // On failure dest keeps its value.
  template <class T>
  bool read(T& dest, const char* typeName)
  {
    T value{};
    const Extraction extraction = extractValue(in_, value);
    if (!extraction.failed) {
      dest = value;
      return true;
    }
    classify(value != T{}, extraction.endOfInput, typeName);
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

  // A failed extraction yields the type's limit on overflow and zero
  // otherwise; the offending word of a non-number is where reading stopped.
  void classify(bool outOfRange, bool endOfInput, const char* typeName)
  {
    typeName_ = typeName;
    if (outOfRange) {
      kind_ = Kind::OutOfRange;
    } else if (endOfInput) {
      kind_ = Kind::EndOfInput;
    } else {
      kind_ = Kind::NotANumber;
      word_ = nextWord();
    }
  }

  // The next word, as `stream >> std::setw(32) >> word` reads it.
  std::string nextWord()
  {
    std::string word;
    int c = in_.peek();
    while (c >= 0 && isBlank(c)) {
      in_.advance();
      c = in_.peek();
    }
    while (c >= 0 && !isBlank(c) && word.size() < kQuotedWord) {
      word += static_cast<char>(c);
      in_.advance();
      c = in_.peek();
    }
    return word;
  }

  std::string what() const
  {
    if (kind_ == Kind::OutOfRange) return std::string(" is out of range for ") + typeName_;
    return " is not a number: \"" + word_ + "\"";
  }

  AreaFileText& in_;
  Kind kind_ = Kind::EndOfInput;
  const char* typeName_ = "";
  std::string word_;
};

constexpr const char* kULong = "an unsigned 32-bit integer";
constexpr const char* kLong = "a signed 32-bit integer";
constexpr const char* kFloat = "a float";
constexpr const char* kDouble = "a double";

// Capacity after `capacity` when more than that is needed: a bounded first
// chunk, then doubling, never beyond count.
CORBA::ULong grownCapacity(CORBA::ULong capacity, CORBA::ULong count, CORBA::ULong firstChunk)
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

std::string ordinal(const char* what, CORBA::ULong index, CORBA::ULong count)
{
  return std::string(what) + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// A count read as a signed integer; a negative one is refused.
bool readCount(ValueReader& values, const std::string& place, const std::string& field,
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

// A count of elements, then that many elements, each read by
// readElement(values, element, failedField), which on failure names the
// value it could not read. False, with the problem, when the count or an
// element could not be read; the elements before it are kept.
template <class Seq, class ReadElement>
bool readCountedList(ValueReader& values, const std::string& place, const char* element, const char* plural,
                     Seq& seq, std::string& problem, ReadElement readElement)
{
  CORBA::ULong count = 0;
  if (!readCount(values, place, std::string(element) + " count", count, problem)) return false;
  const char* failedField = "";
  const CORBA::ULong got = readList(seq, count, kFirstRecordChunk, [&](auto& item, CORBA::ULong) {
    return readElement(values, item, failedField);
  });
  if (got < count) {
    problem = values.listProblem(place, std::string(failedField) + " of " + ordinal(element, got, count), got,
                                 count, plural);
    return false;
  }
  return true;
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

  if (!readCountedList(values, place, "vertex", "vertices", area.vertexes, problem, readVertex)) return Got::Part;
  if (!readCountedList(values, place, "link", "links", area.links, problem, readLink)) return Got::Part;
  return Got::Whole;
}

// The cells of a seekable file: one buffer sized by the count when the text
// after it can hold that many values (each takes a character and a
// separator), else by what the text can hold; the blocks are read in
// parallel, and whatever they leave (a malformed or cut-off value, or more
// values than words) is read one by one from where they stopped.
CORBA::ULong readCells(const AreaFile& file, AreaFileText& text, ValueReader& values, RTC::OGMapCells& cells,
                       CORBA::ULong count)
{
  cells.length(0);
  CORBA::ULong used = 0;
  if (count > 0 && file.seekable()) {
    const std::uint64_t start = text.offset();
    const std::uint64_t room = start < file.size() ? (file.size() - start + 1) / 2 : 0;
    const CORBA::ULong capacity = static_cast<CORBA::ULong>(std::min<std::uint64_t>(count, room));
    if (capacity > 0) {
      cells.replace(capacity, 0, RTC::OGMapCells::allocbuf(capacity), true);
      const GridCellsRead read = readGridCells(file, start, count, cells.get_buffer(), capacity);
      used = read.stored;
      text.seek(read.resume);
    }
  }
  while (used < count) {
    if (used == cells.maximum()) regrow(cells, used, grownCapacity(cells.maximum(), count, kFirstCellChunk));
    float value = 0.0f;
    if (!values.read(value, kFloat)) break;
    cells.get_buffer()[used++] = cellByte(value);
  }
  cells.length(used);
  return used;
}

} // namespace

std::string readGridSection(const AreaFile& file, AreaFileText& text, ZADU::TimedAbsoluteOGMapData& grid)
{
  grid = ZADU::TimedAbsoluteOGMapData();
  ValueReader values(text);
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

  const CORBA::ULong cells = readCells(file, text, values, grid.cells, count);
  if (cells < count)
    return values.listProblem(place, ordinal("cell value", cells, count), cells, count,
                              "cell values");
  return std::string();
}

std::string readAreaSection(AreaFileText& text, VORN::TimedAreaInfo& info)
{
  info = VORN::TimedAreaInfo();
  ValueReader values(text);

  CORBA::ULong count = 0;
  std::string problem;
  if (!readCount(values, "area section", "area count", count, problem)) return problem;

  readList(info.data, count, kFirstRecordChunk, [&](VORN::AreaInfo& area, CORBA::ULong index) {
    return readArea(values, area, index, count, problem);
  });
  return problem;
}

} // namespace atlasmind
