// Reading area-info files: the format, the cell conversion, the messages, and
// files that are short, hold stray text or announce more than they hold.
#include "Process.h"

#include <AreaMapLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Six numbers describe the grid (width, height, two cell sizes, origin), then come the cell count
// with its cells and the area count with its areas. "10 0 4" is area 10 with population 0 and 4
// corners, followed by the corners; "1   20 2 0 2 1.5" is its single link, to area 20 across the
// border from (2,0) to (2,1.5).
const char* const kWorkedExample = R"(4 3 0.5 0.5 -1.0 -0.75
12
0 0 0.2 1
0 0.7 1.5 -1
0 0 0 0.01
2
10 0 4   0 0   2 0   2 1.5   0 1.5
1   20 2 0 2 1.5
20 3 3   2 0   4 0   2 1.5
1   10 2 1.5 2 0
)";

// What one load left behind, copied out so that it outlives the loader.
struct Loaded
{
  std::string stderrText;
  bool loaded;
  ZADU::TimedAbsoluteOGMapData grid;
  VORN::TimedAreaInfo areas;
};

// Loads one file and also checks, for each test that uses it, that opened() and problem() agree
// with the text on stderr. The capture must begin before load() and is ended by the first
// initialiser of `out`, since braced initialisers run from left to right.
Loaded load(const std::string& path)
{
  ::testing::internal::CaptureStderr();
  atlasmind::AreaMapLoader loader;
  loader.load(path);
  Loaded out{::testing::internal::GetCapturedStderr(), loader.loaded(), loader.gridMap(), loader.areaInfo()};
  // What the component publishes of a load agrees with what it wrote: opened
  // when it said so, and the problem is the last line, word for word.
  EXPECT_EQ(loader.opened(), out.stderrText.rfind("File " + path + " is opened.\n", 0) == 0);
  if (loader.loaded()) {
    EXPECT_EQ(loader.problem(), "");
  } else if (!loader.problem().empty()) {
    // The newline put before both strings makes the match cover a whole line, not the tail of a
    // longer one. It also lets the problem be the only line, as with a missing file.
    const std::string tail = "\n" + loader.problem() + "\n";
    const std::string all = "\n" + out.stderrText;
    EXPECT_TRUE(all.size() >= tail.size() && all.compare(all.size() - tail.size(), tail.size(), tail) == 0)
      << out.stderrText;
  } else {
    ADD_FAILURE() << "a load that did not complete names its problem";
  }
  return out;
}

// Widens the cells to int, so they compare with a plain list and a mismatch prints as numbers.
std::vector<int> cellsOf(const ZADU::TimedAbsoluteOGMapData& grid)
{
  std::vector<int> out;
  for (CORBA::ULong i = 0; i < grid.cells.length(); ++i) out.push_back(grid.cells[i]);
  return out;
}

// An area of the worked example: its corners and its one link.
void expectArea(const VORN::AreaInfo& got, CORBA::Long id, CORBA::Long population,
                const std::vector<RTC::Point2D>& corners, CORBA::Long neighbour, RTC::Point2D p1, RTC::Point2D p2)
{
  SCOPED_TRACE("area " + std::to_string(id));
  EXPECT_EQ(got.id, id);
  EXPECT_EQ(got.population, population);
  // Stops this helper before the loop reads past a shorter sequence; a failed ASSERT returns from
  // the helper only, and the calling test goes on.
  ASSERT_EQ(got.vertexes.length(), corners.size());
  for (CORBA::ULong j = 0; j < corners.size(); ++j) {
    // Exact comparison works here because values such as 1.5 and 2 have an exact binary form.
    EXPECT_EQ(got.vertexes[j].x, corners[j].x);
    EXPECT_EQ(got.vertexes[j].y, corners[j].y);
  }
  ASSERT_EQ(got.links.length(), 1u);
  EXPECT_EQ(got.links[0].id, neighbour);
  EXPECT_EQ(got.links[0].boder.p1.x, p1.x);
  EXPECT_EQ(got.links[0].boder.p1.y, p1.y);
  EXPECT_EQ(got.links[0].boder.p2.x, p2.x);
  EXPECT_EQ(got.links[0].boder.p2.y, p2.y);
}

// Shared by the tests that feed the same values in different layouts or locales, so they all must
// give the very same result.
void expectWorkedExample(const Loaded& got)
{
  const RTC::OGMapConfig& config = got.grid.mapconfig;
  EXPECT_EQ(config.width, 4u);
  EXPECT_EQ(config.height, 3u);
  EXPECT_EQ(config.xScale, 0.5);
  EXPECT_EQ(config.yScale, 0.5);
  EXPECT_EQ(config.origin.position.x, -1.0);
  EXPECT_EQ(config.origin.position.y, -0.75);
  EXPECT_EQ(config.origin.heading, 0.0);
  EXPECT_EQ(got.grid.tm.sec, 0u);
  EXPECT_EQ(got.grid.tm.nsec, 0u);
  // In file order, 0.2 becomes 20 and 1 becomes 100, 0.7 becomes 69, 1.5 and -1 lie outside 0 to 1
  // and become 255, and 0.01 becomes 0.
  EXPECT_EQ(cellsOf(got.grid), (std::vector<int>{0, 0, 20, 100, 0, 69, 255, 255, 0, 0, 0, 0}));

  EXPECT_EQ(got.areas.tm.sec, 0u);
  ASSERT_EQ(got.areas.data.length(), 2u);
  expectArea(got.areas.data[0], 10, 0, {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}, 20, {2, 0}, {2, 1.5});
  expectArea(got.areas.data[1], 20, 3, {{2, 0}, {4, 0}, {2, 1.5}}, 10, {2, 1.5}, {2, 0});
}

// GoogleTest builds a new fixture object for each test, so each one gets a TempDir object of its
// own.
class loader : public ::testing::Test
{
protected:
  testsupport::TempDir scratch{"area-loader"};
};

TEST_F(loader, TheWorkedExampleFileIsByteForByteTheFormatsExample)
{
  const std::string path = std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat";
  // Binary mode keeps line ends as they are on disk, which a byte-for-byte comparison needs.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), kWorkedExample);

  const Loaded got = load(path);
  // Compares the whole text, so any further message would fail the test as well.
  EXPECT_EQ(got.stderrText, "File " + path + " is opened.\n");
  EXPECT_TRUE(got.loaded);
  expectWorkedExample(got);
}

TEST_F(loader, LineStructureCarriesNoMeaning)
{
  std::string oneLine, onePerLine, tabs;
  std::istringstream tokens(kWorkedExample);
  // Takes the example apart at white space and joins the same tokens in three ways: all on one
  // line, one on each line, and with a mix of tabs, blanks, carriage returns and newlines.
  for (std::string t; tokens >> t;) {
    oneLine += t + " ";
    onePerLine += t + "\n";
    tabs += t + "\t \r\n\t";
  }
  for (const std::string& text : {oneLine, onePerLine, tabs}) {
    const Loaded got = load(scratch.write("spread.dat", text));
    EXPECT_TRUE(got.loaded);
    expectWorkedExample(got);
  }
}

TEST_F(loader, NumbersAreReadInTheCLocaleWhateverTheGlobalLocale)
{
  struct CommaDecimal : std::numpunct<char>
  {
    char do_decimal_point() const override { return ','; }
  };
  // The locale owns the facet and deletes it, so there is no delete here. With a decimal comma in
  // force, a stream using the global locale would stop reading 0.5 at the point.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const Loaded got = load(scratch.write("c-locale.dat", kWorkedExample));
  // Put back before any check runs, so a failing check leaves no changed locale to later tests.
  std::locale::global(previous);
  expectWorkedExample(got);
}

TEST_F(loader, AnAreaWithoutVerticesOrLinksAndTextAfterTheLastAreaAreFine)
{
  // After a grid of one cell come two areas: "7 0 0 0" is id 7 with population 0, no vertices and
  // no links, and "8 5 0 0" is id 8 with population 5. The announced two areas are then complete,
  // so the words behind them are never looked at.
  const std::string path = scratch.write("bare.dat", "1 1 1 1 0 0 1 0.5\n2\n7 0 0 0\n8 5 0 0\nanything 1 2 x\n");
  const Loaded got = load(path);
  EXPECT_EQ(got.stderrText, "File " + path + " is opened.\n");
  EXPECT_TRUE(got.loaded);
  ASSERT_EQ(got.areas.data.length(), 2u);
  EXPECT_EQ(got.areas.data[0].id, 7);
  EXPECT_EQ(got.areas.data[0].population, 0);
  EXPECT_EQ(got.areas.data[0].vertexes.length(), 0u);
  EXPECT_EQ(got.areas.data[0].links.length(), 0u);
  EXPECT_EQ(got.areas.data[1].population, 5);
}

TEST_F(loader, AMissingFileGivesOneLineAndNothingStored)
{
  const std::string path = scratch.path() + "/no-such-file.dat";
  const Loaded got = load(path);
  EXPECT_EQ(got.stderrText, "File " + path + " could not be opened.\n");
  EXPECT_FALSE(got.loaded);
  // Nothing was read, so the grid and the areas still have their empty and zero initial values.
  EXPECT_EQ(got.grid.cells.length(), 0u);
  EXPECT_EQ(got.grid.mapconfig.width, 0u);
  EXPECT_EQ(got.grid.mapconfig.xScale, 0.0);
  EXPECT_EQ(got.areas.data.length(), 0u);
}

TEST_F(loader, ASecondLoadAfterAFullReadDoesNothing)
{
  const std::string first = scratch.write("first.dat", kWorkedExample);
  // A valid file that differs from the first, with width 1 and a single area. Were it read, the
  // width, the area count and a second "is opened." line would all show it.
  const std::string second = scratch.write("second.dat", "1 1 1 1 0 0 1 0.5 1 9 9 0 0\n");
  ::testing::internal::CaptureStderr();
  atlasmind::AreaMapLoader reader;
  reader.load(first);
  reader.load(second);
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "File " + first + " is opened.\n");
  EXPECT_EQ(reader.gridMap().mapconfig.width, 4u);
  EXPECT_EQ(reader.areaInfo().data.length(), 2u);
}

// The float nearest 0.7 is slightly less than 0.7, so its percentage is cut to 69, and 0.29 gives
// 28 in the same way. The product has to be taken in more than float precision: as a float, 0.7f *
// 100 rounds up to 70. The limits are sharp: 1.0000001f and -1e-30f already give 255, while
// negative zero counts as 0.
TEST(loaderCells, CellValuesBecomeTruncatedPercentagesOr255)
{
  const struct
  {
    float value;
    int byte;
  } cases[] = {{-0.5f, 255}, {1.5f, 255},       {0.0f, 0},    {-0.0f, 0},     {1.0f, 100},
               {0.7f, 69},   {0.29f, 28},       {0.01f, 0},   {0.5f, 50},     {0.3f, 30},
               {0.2f, 20},   {1.0000001f, 255}, {0.999f, 99}, {-1e-30f, 255}, {1e-30f, 0}};
  for (const auto& c : cases) EXPECT_EQ(atlasmind::AreaMapLoader::cellByte(c.value), c.byte) << c.value;
  // NaN stands apart from the table because it compares false with everything, so a range check
  // has to be written to catch it.
  EXPECT_EQ(atlasmind::AreaMapLoader::cellByte(std::numeric_limits<float>::quiet_NaN()), 255);
}

// A file that could be opened but is cut short, holds stray text, or announces
// more values than it holds: the values before the fault are kept, and one
// line after "is opened." says what was wrong and where.
struct FaultCase
{
  // Shown by SCOPED_TRACE, to tell which row of the table failed.
  const char* name;
  const char* content;
  const char* problem; // the line after "File <path>: "
  // How many cell values are kept, which is the number read before the fault and not the number
  // announced.
  CORBA::ULong cells;
  CORBA::ULong areas;
  CORBA::ULong lastVertices; // of the last area kept
  CORBA::ULong lastLinks;
};

// An area is kept as soon as its id has been read: "8" at the end of the file still counts as a
// second area, while "seven" in place of an id does not. Vertices and links are kept only when
// complete, so five coordinates give two vertices. The range cases sit beyond the limits of their
// types: 4294967296 is one more than an unsigned 32-bit integer holds, 3000000000 exceeds the
// signed maximum of 2147483647, and 1e50 is larger than any finite float.
const FaultCase faultCases[] = {
  {"empty file", "", "grid section ends before the map width.", 0, 0, 0, 0},
  {"grid cut short", "4 3 0.5 0.5 -1.0 -0.75 12 0 0 0.2 1 0 0.7 1.5 -1 0 0",
   "grid section ends after 10 of 12 cell values.", 10, 0, 0, 0},
  {"stray text among the cells", "4 3 0.5 0.5 -1.0 -0.75 12 0 0 0.2 1 0 0.7 1.5 -1 0 0 oops 0",
   "grid section: cell value 11 of 12 is not a number: \"oops\".", 10, 0, 0, 0},
  {"stray text in the header", "4 3 0.5 half -1.0 -0.75 12", "grid section: y cell size is not a number: \"half\".", 0,
   0, 0, 0},
  {"a cell value out of range for a float", "2 1 1 1 0 0 2 0.5 1e50 0",
   "grid section: cell value 2 of 2 is out of range for a float.", 1, 0, 0, 0},
  {"a width out of range", "4294967296 1 1 1 0 0 0 0",
   "grid section: map width is out of range for an unsigned 32-bit integer.", 0, 0, 0, 0},
  {"a huge cell count in a tiny file", "2 1 1 1 0 0 2000000000 0.5 1",
   "grid section ends after 2 of 2000000000 cell values.", 2, 0, 0, 0},
  {"a negative cell count", "2 1 1 1 0 0 -5 0.5 1 0", "grid section: cell count -5 is negative.", 0, 0, 0, 0},
  {"a cell count out of range", "2 1 1 1 0 0 3000000000 0.5 1 0",
   "grid section: cell count is out of range for a signed 32-bit integer.", 0, 0, 0, 0},
  {"ends before the area count", "1 1 1 1 0 0 1 0.5\n", "area section ends before the area count.", 1, 0, 0, 0},
  {"a huge area count", "1 1 1 1 0 0 1 0.5  2000000000  7 0 0 0  8 0 0 0",
   "area section ends after 2 of 2000000000 areas.", 1, 2, 0, 0},
  {"a negative area count", "1 1 1 1 0 0 1 0.5 -2 7 0 0 0", "area section: area count -2 is negative.", 1, 0, 0, 0},
  {"stray text for an area id", "1 1 1 1 0 0 1 0.5 2 7 0 0 0 seven 0 0 0",
   "area section: id of area 2 of 2 is not a number: \"seven\".", 1, 1, 0, 0},
  {"ends before a population", "1 1 1 1 0 0 1 0.5 2 7 0 0 0 8", "area at index 1 (id 8) ends before the population.", 1,
   2, 0, 0},
  {"a huge vertex count", "1 1 1 1 0 0 1 0.5 1 7 0 2000000000 0 0 1 0 1 1",
   "area at index 0 (id 7) ends after 3 of 2000000000 vertices.", 1, 1, 3, 0},
  {"a vertex cut in half", "1 1 1 1 0 0 1 0.5 1 7 0 3 0 0 1 0 1", "area at index 0 (id 7) ends after 2 of 3 vertices.",
   1, 1, 2, 0},
  {"stray text in a vertex", "1 1 1 1 0 0 1 0.5 1 7 0 3 0 0 1 0 1 y? 0 1",
   "area at index 0 (id 7): y of vertex 3 of 3 is not a number: \"y?\".", 1, 1, 2, 0},
  {"a negative vertex count", "1 1 1 1 0 0 1 0.5 2 7 0 -4 0 0 8 0 0 0",
   "area at index 0 (id 7): vertex count -4 is negative.", 1, 1, 0, 0},
  {"a huge link count", "1 1 1 1 0 0 1 0.5 1 7 0 0 2000000000 8 0 0 1 1",
   "area at index 0 (id 7) ends after 1 of 2000000000 links.", 1, 1, 0, 1},
  {"stray text in a link", "1 1 1 1 0 0 1 0.5 1 7 0 0 2 8 0 0 1 1 9 0 0 one 1",
   "area at index 0 (id 7): p2.x of link 2 of 2 is not a number: \"one\".", 1, 1, 0, 1},
  {"ends before a link count", "1 1 1 1 0 0 1 0.5 1 7 0 0", "area at index 0 (id 7) ends before the link count.", 1, 1,
   0, 0},
};

TEST_F(loader, FaultyFilesKeepWhatWasReadAndSayWhereTheyWentWrong)
{
  for (const FaultCase& c : faultCases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.write("faulty.dat", c.content);
    const Loaded got = load(path);
    // Exactly two lines are expected: the file did open, and only the first fault is reported.
    EXPECT_EQ(got.stderrText, "File " + path + " is opened.\nFile " + path + ": " + c.problem + "\n");
    EXPECT_FALSE(got.loaded);
    EXPECT_EQ(got.grid.cells.length(), c.cells);
    ASSERT_EQ(got.areas.data.length(), c.areas);
    // With no area kept, c.areas - 1 would wrap around to a huge index, as the type is unsigned.
    if (c.areas > 0) {
      const VORN::AreaInfo& last = got.areas.data[c.areas - 1];
      EXPECT_EQ(last.vertexes.length(), c.lastVertices);
      EXPECT_EQ(last.links.length(), c.lastLinks);
    }
    // Memory follows the values present, not the count announced.
    EXPECT_LT(got.grid.cells.maximum(), 1u << 17);
    // maximum() is the capacity of a CORBA sequence. Space reserved for an announced 2000000000
    // entries would show here even though length() is right.
    EXPECT_LT(got.areas.data.maximum(), 64u);
    for (CORBA::ULong i = 0; i < got.areas.data.length(); ++i) {
      EXPECT_LT(got.areas.data[i].vertexes.maximum(), 64u);
      EXPECT_LT(got.areas.data[i].links.maximum(), 64u);
    }
  }
}

TEST_F(loader, PartlyReadRecordsKeepTheirValuesAndZeroTheRest)
{
  // A grid of four cells, then two announced areas. Area 7 has population 3, the vertices (1,2)
  // and (3,4) and no links; area 8 has population 1 and announces one vertex, of which only the x
  // value 5 is there.
  const std::string path = scratch.write("partial.dat", "2 2 1 1 0 0 4 0.5 1 0 2  2  7 3 2 1 2 3 4 0  8 1 1 5");
  const Loaded got = load(path);
  EXPECT_EQ(got.stderrText,
            "File " + path + " is opened.\nFile " + path + ": area at index 1 (id 8) ends after 0 of 1 vertices.\n");
  EXPECT_EQ(cellsOf(got.grid), (std::vector<int>{50, 100, 0, 255}));
  ASSERT_EQ(got.areas.data.length(), 2u);
  const VORN::AreaInfo& kept = got.areas.data[1];
  EXPECT_EQ(kept.id, 8);
  EXPECT_EQ(kept.population, 1);
  EXPECT_EQ(kept.vertexes.length(), 0u); // half a vertex is not a vertex
  EXPECT_EQ(kept.links.length(), 0u);
  // The fault in the second area leaves the first one complete, down to its last coordinate.
  EXPECT_EQ(got.areas.data[0].vertexes[1].y, 4.0);
}

} // namespace

// Only a regular file (or a link to one) is read. Anything else is refused at
// once with a second line saying what it is: a FIFO without a writer would
// block the open for good, a device may never end.
TEST_F(loader, ANameThatIsNoRegularFileIsRefusedAtOnceAndSaysWhatItIs)
{
  const std::string fifo = scratch.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = scratch.file("directory");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string socketPath = scratch.file("socket");
  // Binding a Unix socket creates its entry in the file system, which is all the case needs;
  // nobody listens or connects.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array. Strictly less leaves room for the closing zero, which the
  // zero-initialised address already holds.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The expected kind for this link is that of its target, so the check has to follow links.
  const std::string linkToFifo = scratch.file("link-to-pipe");
  ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);

  const std::pair<std::string, std::string> cases[] = {
    {fifo, "a FIFO"},
    {linkToFifo, "a FIFO"},
    {directory, "a directory"},
    {"/dev/null", "a character device"},
    {"/dev/zero", "a character device"},
    {socketPath, "a socket"},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path);
    // A structured binding cannot be captured by a lambda in C++17, hence the named copy, which
    // the other thread gets as its own.
    const std::string name = path;
    // Loading on another thread turns an open that blocks into a timeout that can be reported.
    auto loading = std::async(std::launch::async, [name] { return load(name); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Opening the FIFO for writing releases a reader stuck in its open. Without it the return in
      // FAIL() would hang, because the destructor of a future from std::async waits for its task.
      std::ofstream(fifo) << "0"; // lets a blocked open go on, so the test can end
      FAIL() << "the load still waits after 10 s";
    }
    const Loaded got = loading.get();
    // Both lines carry the name as it was passed in; for the link that is the link's own name and
    // not the FIFO's.
    EXPECT_EQ(got.stderrText,
              "File " + path + " could not be opened.\nFile " + path + " is " + kind + ", not a regular file.\n");
    EXPECT_FALSE(got.loaded);
    EXPECT_EQ(got.grid.cells.length(), 0u);
    EXPECT_EQ(got.areas.data.length(), 0u);
  }
  ::close(listening);
  ::rmdir(directory.c_str());

  // A link to a regular file reads as the file.
  const std::string file = scratch.write("site.dat", kWorkedExample);
  // The counterpart to the refused link: following links must not turn into refusing them all, and
  // the message again names the link.
  const std::string linkToFile = scratch.file("link-to-site");
  ASSERT_EQ(::symlink(file.c_str(), linkToFile.c_str()), 0);
  const Loaded viaLink = load(linkToFile);
  EXPECT_TRUE(viaLink.loaded);
  EXPECT_EQ(viaLink.stderrText, "File " + linkToFile + " is opened.\n");
  EXPECT_EQ(viaLink.areas.data.length(), 2u);
}
