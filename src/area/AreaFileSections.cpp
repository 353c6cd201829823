#include "AreaFileSections.h"

#include "AreaBlocks.h"
#include "AreaFileGrammar.h"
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

// A word of stray text is quoted up to this many characters.
constexpr std::size_t kQuotedWord = 32;

constexpr const char* kULong = "an unsigned 32-bit integer";
constexpr const char* kLong = "a signed 32-bit integer";
constexpr const char* kFloat = "a float";
constexpr const char* kDouble = "a double";

const char* typeName(std::uint32_t)
{
  return kULong;
}
const char* typeName(std::int32_t)
{
  return kLong;
}
const char* typeName(float)
{
  return kFloat;
}
const char* typeName(double)
{
  return kDouble;
}

// The file's text as extraction reads it, noting where each value's word
// begins (FormattedExtraction.h).
class MarkedText
{
public:
  explicit MarkedText(AreaFileText& in) : in_(in) {}
  int peek() { return in_.peek(); }
  void advance() { in_.advance(); }
  void markWord() { wordAt_ = in_.offset(); }
  std::uint64_t wordAt() const { return wordAt_; }

private:
  AreaFileText& in_;
  std::uint64_t wordAt_ = 0;
};

// Extracts one value at a time and, when that fails, remembers why.
class ValueReader
{
public:
  explicit ValueReader(AreaFileText& in) : in_(in) {}

  // On failure dest keeps its value.
  template <class T>
  bool read(T& dest)
  {
    T value{};
    const Extraction extraction = extractValue(in_, value);
    if (!extraction.failed) {
      dest = value;
      return true;
    }
    classify(value != T{}, extraction.endOfInput, typeName(value));
    return false;
  }

  bool endOfInput() const { return kind_ == Kind::EndOfInput; }
  // Where the word of the last value begins (the end of the text when none was left).
  std::uint64_t wordAt() const { return in_.wordAt(); }

  // " is out of range for <type>" or " is not a number: "<word>"".
  std::string what() const
  {
    if (kind_ == Kind::OutOfRange) return std::string(" is out of range for ") + typeName_;
    return " is not a number: \"" + word_ + "\"";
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

  MarkedText in_;
  Kind kind_ = Kind::EndOfInput;
  const char* typeName_ = "";
  std::string word_;
};

std::string ordinal(const char* what, CORBA::ULong index, CORBA::ULong count)
{
  return std::string(what) + " " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// The loader's words for a place: the part of the file, the value, and for
// a list element the plural of the list ("cell values"), else null.
struct PlaceWords
{
  std::string part;
  std::string field;
  const char* plural = nullptr;
};

PlaceWords wordsFor(const AreaFilePlace& at)
{
  using F = AreaFileField;
  const std::string area = "area at index " + std::to_string(at.area) + " (id " + std::to_string(at.areaId) + ")";
  auto vertex = [&](const char* value) { return std::string(value) + " of " + ordinal("vertex", at.index, at.count); };
  auto link = [&](const char* value) { return std::string(value) + " of " + ordinal("link", at.index, at.count); };
  switch (at.field) {
  case F::mapWidth: return {"grid section", "map width"};
  case F::mapHeight: return {"grid section", "map height"};
  case F::xScale: return {"grid section", "x cell size"};
  case F::yScale: return {"grid section", "y cell size"};
  case F::originX: return {"grid section", "origin x"};
  case F::originY: return {"grid section", "origin y"};
  case F::cellCount: return {"grid section", "cell count"};
  case F::cell: return {"grid section", ordinal("cell value", at.index, at.count), "cell values"};
  case F::areaCount: return {"area section", "area count"};
  case F::areaId: return {"area section", "id of " + ordinal("area", at.index, at.count), "areas"};
  case F::population: return {area, "population"};
  case F::vertexCount: return {area, "vertex count"};
  case F::vertexX: return {area, vertex("x"), "vertices"};
  case F::vertexY: return {area, vertex("y"), "vertices"};
  case F::linkCount: return {area, "link count"};
  case F::linkId: return {area, link("neighbour id"), "links"};
  case F::linkP1x: return {area, link("p1.x"), "links"};
  case F::linkP1y: return {area, link("p1.y"), "links"};
  case F::linkP2x: return {area, link("p2.x"), "links"};
  case F::linkP2y: return {area, link("p2.y"), "links"};
  }
  return {};
}

// The loader's Reader: formatted extraction, value for value what a stream
// reads; it names the first value that cannot be read and stops there.
class LoaderReader : public AreaFileHooks
{
public:
  LoaderReader(const AreaFile* file, AreaFileText& text, AreaFileStop* stop)
    : file_(file), text_(text), values_(text), stop_(stop)
  {
  }

  template <class T>
  bool value(T& into, const AreaFilePlace& at)
  {
    if (values_.read(into)) return true;
    failed(at);
    return false;
  }

  // A count read as a signed integer; a negative one is refused.
  bool count(CORBA::ULong& into, const AreaFilePlace& at)
  {
    CORBA::Long value = 0;
    if (!this->value(value, at)) return false;
    if (value < 0) {
      const PlaceWords words = wordsFor(at);
      problem_ = words.part + ": " + words.field + " " + std::to_string(value) + " is negative";
      stopped(at, false);
      return false;
    }
    into = static_cast<CORBA::ULong>(value);
    return true;
  }

  CORBA::ULong cells(RTC::OGMapCells& cells, CORBA::ULong count, const AreaFilePlace& at);

  const std::string& problem() const { return problem_; }

private:
  void failed(const AreaFilePlace& at)
  {
    const PlaceWords words = wordsFor(at);
    if (!values_.endOfInput())
      problem_ = words.part + ": " + words.field + values_.what();
    else if (words.plural)
      problem_ =
        words.part + " ends after " + std::to_string(at.index) + " of " + std::to_string(at.count) + " " + words.plural;
    else
      problem_ = words.part + " ends before the " + words.field;
    stopped(at, values_.endOfInput());
  }

  void stopped(const AreaFilePlace& at, bool endOfInput)
  {
    if (!stop_) return;
    stop_->stopped = true;
    stop_->place = at;
    stop_->endOfInput = endOfInput;
    stop_->offset = values_.wordAt();
  }

  const AreaFile* file_; // for the parallel reading of cells; null: one by one
  AreaFileText& text_;
  ValueReader values_;
  AreaFileStop* stop_;
  std::string problem_;
};

CORBA::ULong LoaderReader::cells(RTC::OGMapCells& cells, CORBA::ULong count, const AreaFilePlace& at)
{
  CORBA::ULong used = 0;
  if (file_) {
    std::uint64_t resume = 0;
    used = readCellsInBlocks(*file_, text_.offset(), count, cells, resume);
    if (resume != text_.offset()) text_.seek(resume);
  } else {
    cells.length(0);
  }
  return readCellValues(*this, cells, used, count, at);
}

} // namespace

// One buffer sized by the count when the text after it can hold that many
// values (each takes a character and a separator), else by what the text
// can hold; the blocks are read in parallel, and whatever they leave (a
// malformed or cut-off value, or more values than words) is for the caller
// to read one by one from where they stopped.
CORBA::ULong readCellsInBlocks(const AreaFile& file, std::uint64_t start, CORBA::ULong count, RTC::OGMapCells& cells,
                               std::uint64_t& resume)
{
  cells.length(0);
  resume = start;
  if (count == 0 || !file.seekable()) return 0;
  const std::uint64_t room = start < file.size() ? (file.size() - start + 1) / 2 : 0;
  const CORBA::ULong capacity = static_cast<CORBA::ULong>(std::min<std::uint64_t>(count, room));
  if (capacity == 0) return 0;
  cells.replace(capacity, 0, RTC::OGMapCells::allocbuf(capacity), true);
  const GridCellsRead read = readGridCells(file, start, count, cells.get_buffer(), capacity);
  resume = read.resume;
  cells.length(read.stored);
  return read.stored;
}

std::string readGridSection(const AreaFile& file, AreaFileText& text, ZADU::TimedAbsoluteOGMapData& grid,
                            AreaFileStop* stop)
{
  LoaderReader reader(&file, text, stop);
  readGridValues(reader, grid);
  return reader.problem();
}

std::string readAreaSection(AreaFileText& text, VORN::TimedAreaInfo& info, AreaFileStop* stop)
{
  LoaderReader reader(nullptr, text, stop);
  readAreaValues(reader, info);
  return reader.problem();
}

std::string readAreaSection(const AreaFile& file, AreaFileText& text, VORN::TimedAreaInfo& info, AreaFileStop* stop)
{
  if (readAreasInBlocks(file, text.offset(), info)) return {};
  return readAreaSection(text, info, stop);
}

} // namespace atlasmind
