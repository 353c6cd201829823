// `atlasmind links`, run as a user runs it; what it writes is read back by
// the component's own loader.
#include "ToolRun.h"

#include <AreaMapLoader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

using tooltest::runTool;

namespace {

// One file's grid and areas, held by value so that they outlive the loader they came from.
struct Loaded
{
  ZADU::TimedAbsoluteOGMapData grid;
  VORN::TimedAreaInfo areas;
};

// A failed load is reported with EXPECT_TRUE, which does not stop the test, so the caller goes on
// with whatever the loader then holds. An ASSERT cannot stand here, because the function returns a
// value.
Loaded load(const std::string& path)
{
  atlasmind::AreaMapLoader loader;
  loader.load(path);
  EXPECT_TRUE(loader.loaded()) << path;
  return {loader.gridMap(), loader.areaInfo()};
}

std::string examplesFile(const std::string& name)
{
  return std::string(ATLASMIND_EXAMPLES_DIR) + "/" + name;
}

// "id -> neighbour (x1,y1)-(x2,y2)" per link, one line each.
std::string describeLinks(const VORN::TimedAreaInfo& areas)
{
  // Default stream formatting drops trailing zeros and keeps six significant digits: 2.0 prints as
  // 2 and 2.0005 in full. The expected strings in the tests depend on this.
  std::ostringstream out;
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    for (CORBA::ULong k = 0; k < areas.data[i].links.length(); ++k) {
      const auto& l = areas.data[i].links[k];
      out << areas.data[i].id << " -> " << l.id << " (" << l.boder.p1.x << ',' << l.boder.p1.y << ")-(" << l.boder.p2.x
          << ',' << l.boder.p2.y << ")\n";
    }
  }
  return out.str();
}

// The limit is inclusive and applies to each axis by itself, so with 0.125 an offset of (0.1, 0.1)
// passes although the points lie about 0.14 apart.
bool near(const RTC::Point2D& p, const RTC::Point2D& q, double within)
{
  return std::fabs(p.x - q.x) <= within && std::fabs(p.y - q.y) <= within;
}

// The direction is ignored, because the two areas at a border list its ends in opposite order, as
// (2,0)-(2,1.5) and (2,1.5)-(2,0).
bool sameBorder(const VORN::BorderLine& a, const VORN::BorderLine& b, double within)
{
  return (near(a.p1, b.p1, within) && near(a.p2, b.p2, within)) ||
         (near(a.p1, b.p2, within) && near(a.p2, b.p1, within));
}

// The text of an area-info file laid out as the sample is (the area count
// alone on the first short line after the grid, then each area's record on a
// line followed by its link line) with every link line made "0".
std::string withoutLinksOf(const std::string& text)
{
  std::istringstream in(text);
  std::string out, line;
  // A negative value means that the area count has not been met yet. Later on, just the sign is
  // looked at; the number itself is not counted down.
  int areasLeft = -1;
  bool linkLine = false;
  while (std::getline(in, line)) {
    // The cell count on the second line has no space either. The length test keeps it from being
    // taken for the area count, since fewer than 100 characters have been copied by then. An empty
    // line between the grid and the area count would make stoi throw.
    if (areasLeft < 0 && line.find(' ') == std::string::npos && out.size() > 100) {
      areasLeft = std::stoi(line);
    } else if (areasLeft >= 0 && !line.empty()) {
      // The flag starts out false, so the first line after the count is an area record and stays,
      // the next becomes "0", and so on in turn. Blank lines are copied without flipping it.
      if (linkLine) line = "0";
      linkLine = !linkLine;
    }
    out += line + "\n";
  }
  return out;
}

// Recognises link lines by their first four characters, so it suits files laid out like the worked
// example. A record such as "10 0 4 ..." does not match and is copied as it is.
std::string withoutLinks(const std::string& path)
{
  // The worked example's link lines are "1   <link>"; an area record then ends with a link count of 0.
  std::istringstream in(testsupport::readFile(path));
  std::string text, line;
  while (std::getline(in, line)) text += (line.rfind("1   ", 0) == 0 ? std::string("0") : line) + "\n";
  return text;
}

} // namespace

// Strips the links, has the tool compute them again in place, and compares the result with the
// untouched example, both read through the component's loader.
TEST(ToolLinks, TheWorkedExampleWithoutItsLinksGetsThemBack)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", withoutLinks(examplesFile("worked-example.dat")));
  // Without this check the test could pass on links that the stripping had left in the file.
  ASSERT_EQ(describeLinks(load(file).areas), "");

  // Its grid covers neither area, so only the areas' edges can say where the link is.
  const auto run = runTool({"links", file, "--ignore-grid", "--in-place"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One shared border counts as two links, one from each side.
  EXPECT_EQ(run.out, file + ": 2 areas, 2 links from edges shared within 0.001 (the file had 0); wrote " + file +
                       ", the old one kept as " + file + ".bak\n");
  // The backup must hold the exact bytes the tool was given, not a reformatted copy.
  EXPECT_EQ(testsupport::readFile(file + ".bak"), withoutLinks(examplesFile("worked-example.dat")));

  const Loaded original = load(examplesFile("worked-example.dat"));
  const Loaded relinked = load(file);
  // The literal fixes the order of the links and of each border's ends; the comparison after it
  // shows that the example holds the same.
  EXPECT_EQ(describeLinks(relinked.areas), "10 -> 20 (2,0)-(2,1.5)\n20 -> 10 (2,1.5)-(2,0)\n");
  EXPECT_EQ(describeLinks(relinked.areas), describeLinks(original.areas));
  // Everything else the component reads is as it was.
  ASSERT_EQ(relinked.grid.cells.length(), original.grid.cells.length());
  // The lengths are asserted equal before this loop, because it indexes both grids with the bound
  // of one.
  for (CORBA::ULong i = 0; i < original.grid.cells.length(); ++i)
    EXPECT_EQ(relinked.grid.cells[i], original.grid.cells[i]) << "cell " << i;
  // Exact comparison is sound here: 0.5 and -0.75 have exact binary forms.
  EXPECT_EQ(relinked.grid.mapconfig.xScale, 0.5);
  EXPECT_EQ(relinked.grid.mapconfig.origin.position.y, -0.75);
  EXPECT_EQ(relinked.areas.data[1].population, 3);
}

TEST(ToolLinks, RecomputingTheSampleSiteGivesItsOwnDoorsBack)
{
  testsupport::TempDir dir;
  const std::string sample = examplesFile("sample-site.dat");
  const auto run = runTool({"links", sample, "--out", dir.file("relinked.dat")}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The links are compared as text, so their order and the direction of each border must survive
  // as well, not just the set of doors.
  EXPECT_EQ(describeLinks(load(dir.file("relinked.dat")).areas), describeLinks(load(sample).areas));

  const auto diff = runTool({"links", sample, "--diff"}, dir.path());
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  EXPECT_EQ(diff.out.substr(0, diff.out.find('\n')), "0 removed, 0 added, 34 unchanged");
}

TEST(ToolLinks, TheSampleSiteWithoutItsLinksGetsALinkThroughEveryDoorAndNoneThroughAWall)
{
  testsupport::TempDir dir;
  const std::string sample = examplesFile("sample-site.dat");
  const std::string bare = dir.write("bare.dat", withoutLinksOf(testsupport::readFile(sample)));
  // No --ignore-grid here: the cells beside the walls decide where a link may run.
  ASSERT_EQ(runTool({"links", bare, "--in-place"}, dir.path()).exitCode, 0);
  const Loaded doors = load(sample);
  const Loaded relinked = load(bare);
  // The loop below uses one index for both lists, so a differing length has to end the test first.
  ASSERT_EQ(relinked.areas.data.length(), doors.areas.data.length());
  int doorCount = 0, computedCount = 0;
  for (CORBA::ULong i = 0; i < doors.areas.data.length(); ++i) {
    const auto& area = doors.areas.data[i];
    const auto& computed = relinked.areas.data[i].links;
    computedCount += static_cast<int>(computed.length());
    for (CORBA::ULong k = 0; k < area.links.length(); ++k) {
      ++doorCount;
      bool found = false;
      // A door is matched by the neighbour's id and by its border, whose ends may be off by up to
      // 0.125 on each axis and may be swapped.
      for (CORBA::ULong c = 0; c < computed.length(); ++c)
        found =
          found || (computed[c].id == area.links[k].id && sameBorder(computed[c].boder, area.links[k].boder, 0.125));
      EXPECT_TRUE(found) << "door of area " << area.id << " to " << area.links[k].id;
    }
  }
  // The loop shows that the sample's doors are found; the two totals guard the other side. A
  // computed link matching no door would raise the second to 35.
  EXPECT_EQ(doorCount, 34);
  EXPECT_EQ(computedCount, 34);
  // Room 101's wall to room 102 has no door; ignoring the grid links along it.
  const std::string walls = describeLinks(relinked.areas);
  EXPECT_EQ(walls.find("101 -> 102"), std::string::npos) << walls;
  // The file was relinked in place above and now holds 34 links, so the 52 expected below must
  // come from a fresh computation on the edges alone.
  const auto through = runTool({"links", bare, "--ignore-grid"}, dir.path());
  ASSERT_EQ(through.exitCode, 0) << through.err;
  EXPECT_NE(through.out.find("101 -> 102 (4.5,0)-(4.5,6)\n"), std::string::npos) << through.out;
  // The 18 links beyond the 34 doors run along walls. The spaces in the pattern keep a number such
  // as 152 from matching.
  EXPECT_NE(through.out.find(" 52 links "), std::string::npos) << through.out;
}

// Rooms 1 (x 0..2) and 2 (x 2..4) of a grid of half-metre cells, 8 by 4:
// the columns beside their shared wall x = 2 hold the given values, row 0
// (y 0..0.5) first; every other cell is free.
std::string roomsBesideAWall(const std::string (&left)[4], const std::string (&right)[4])
{
  // 8 x 4 gives the 32 cells announced on the second line. The rooms are 2 m deep, four rows of
  // 0.5 m.
  std::string text = "8 4 0.5 0.5 0 0\n32\n";
  // left[r] is column 3, x 1.5 to 2, and right[r] is column 4, x 2 to 2.5, so the two touch the
  // wall from either side.
  for (int r = 0; r < 4; ++r) text += "0 0 0 " + left[r] + " " + right[r] + " 0 0 0\n";
  return text + "2\n1 0 4  0 0  2 0  2 2  0 2\n0\n2 0 4  2 0  4 0  4 2  2 2\n0\n";
}

TEST(ToolLinks, ALinkRunsWhereTheCellsOnBothSidesArePassable)
{
  // A row is open when both its cells are below the threshold. For "half occupied", 0.5 is 50%,
  // which is not below the default of 50, so row 0 is closed by the left cell and row 3 by the
  // right one, leaving y 0.5 to 1.5. With --free-below 51 both open again. In "narrow", the
  // blocked row 1 leaves a 0.5 m piece, dropped for being under 0.6, and a 1 m piece.
  struct Case
  {
    const char* name;
    std::string left[4], right[4];
    std::vector<std::string> options;
    const char* links; // of room 1; room 2 has the same, reversed
  } cases[] = {
    {"open", {"0", "0", "0", "0"}, {"0", "0.2", "0.49", "0"}, {}, "1 -> 2 (2,0)-(2,2)\n"},
    {"a door", {"1", "0", "0", "1"}, {"1", "0", "0", "1"}, {}, "1 -> 2 (2,0.5)-(2,1.5)\n"},
    {"wall on one side", {"0", "1", "0", "0"}, {"0", "0", "0", "0"}, {}, "1 -> 2 (2,0)-(2,0.5)\n1 -> 2 (2,1)-(2,2)\n"},
    {"narrow", {"0", "1", "0", "0"}, {"0", "0", "0", "0"}, {"--min-width", "0.6"}, "1 -> 2 (2,1)-(2,2)\n"},
    {"unknown", {"0", "0", "0", "0"}, {"0", "0", "-1", "0"}, {}, "1 -> 2 (2,0)-(2,1)\n1 -> 2 (2,1.5)-(2,2)\n"},
    {"half occupied", {"0.5", "0", "0", "0"}, {"0", "0", "0", "0.5"}, {}, "1 -> 2 (2,0.5)-(2,1.5)\n"},
    {"threshold raised",
     {"0.5", "0", "0", "0"},
     {"0", "0", "0", "0.5"},
     {"--free-below", "51"},
     "1 -> 2 (2,0)-(2,2)\n"},
    {"all wall", {"1", "1", "1", "1"}, {"0", "0", "0", "0"}, {}, ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string file = dir.write("site.dat", roomsBesideAWall(c.left, c.right));
    std::vector<std::string> args = {"links", file, "--out", dir.file("out.dat")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    const std::string all = describeLinks(load(dir.file("out.dat")).areas);
    // Room 1 comes first in the file, so its links are the text before the first "2 -> 1". When
    // there are no links, find gives npos and substr returns the whole, empty text.
    EXPECT_EQ(all.substr(0, all.find("2 -> 1")), c.links) << c.name;
    // Room 2 must have as many links as room 1: two expected lines for "wall on one side" mean
    // four in all.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2 * std::count(c.links, c.links + std::strlen(c.links), '\n'))
      << c.name << ": " << all;
  }
}

TEST(ToolLinks, PrintsWithoutWritingUnlessToldWhere)
{
  testsupport::TempDir dir;
  const std::string left[4] = {"1", "0", "0", "1"}, right[4] = {"1", "0", "0", "1"};
  const std::string text = roomsBesideAWall(left, right);
  const std::string file = dir.write("site.dat", text);

  const auto printed = runTool({"links", file}, dir.path());
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  // With the grid in use, the summary also states the default threshold and minimum width, so
  // changing either default changes this text.
  EXPECT_EQ(printed.out, "1 -> 2 (2,0.5)-(2,1.5)\n2 -> 1 (2,1.5)-(2,0.5)\n" + file +
                           ": 2 areas, 2 links from edges shared within 0.001, passable below 50% for at least 0.5 m "
                           "(the file had 0)\n");
  const auto diff = runTool({"links", file, "--diff"}, dir.path());
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  // The comparison stops where the summary line begins with the file's path.
  EXPECT_EQ(diff.out.substr(0, diff.out.find(file)),
            "+ 1 -> 2 (2,0.5)-(2,1.5)\n+ 2 -> 1 (2,1.5)-(2,0.5)\n0 removed, 2 added, 0 unchanged\n");
  // Checked after both the plain run and --diff, as neither may touch the file or leave a backup.
  EXPECT_EQ(testsupport::readFile(file), text);
  EXPECT_FALSE(std::ifstream(file + ".bak").good());

  ASSERT_EQ(runTool({"links", file, "-i"}, dir.path()).exitCode, 0);
  EXPECT_EQ(testsupport::readFile(file + ".bak"), text);
  // Running on its own result must change nothing, which shows that the written borders read back
  // as the computed ones.
  const auto again = runTool({"links", file, "--diff"}, dir.path());
  EXPECT_EQ(again.out.substr(0, again.out.find(file)), "0 removed, 0 added, 2 unchanged\n");

  // Two destinations are a usage error, exit status 2, and the refusal has to come before the
  // second file is created.
  const auto both = runTool({"links", file, "-i", "--out", dir.file("x.dat")}, dir.path());
  EXPECT_EQ(both.exitCode, 2) << both.err;
  EXPECT_FALSE(std::ifstream(dir.file("x.dat")).good());
}

TEST(ToolLinks, TheToleranceDecidesWhetherNearlyMeetingEdgesAreShared)
{
  // Two rooms whose walls lie 0.5 mm apart.
  const std::string site = "4 1 1 1 0 0\n4\n0 0 0 0\n2\n"
                           "1 0 4  0 0  2 0  2 1  0 1\n0\n"
                           "2 0 4  2.0005 0  3 0  3 1  2.0005 1\n0\n";
  // The gap is 0.0005: inside the default tolerance of 0.001 and inside 0.01, but beyond 0.0004.
  // Each link keeps the x of its own room's wall, 2 or 2.0005, and is not moved to a common line.
  // The cells are all free, so the tolerance alone decides.
  struct Case
  {
    std::vector<std::string> options;
    const char* links;
  } cases[] = {
    {{}, "1 -> 2 (2,0)-(2,1)\n2 -> 1 (2.0005,1)-(2.0005,0)\n"},
    {{"--tolerance", "0.0004"}, ""},
    {{"-t", "0.01"}, "1 -> 2 (2,0)-(2,1)\n2 -> 1 (2.0005,1)-(2.0005,0)\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    std::vector<std::string> args = {"links", dir.write("site.dat", site), "--in-place"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(describeLinks(load(dir.file("site.dat")).areas), c.links) << args.back();
  }
}

TEST(ToolLinks, WritesToStandardOutputAndKeepsTheFileMode)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", withoutLinks(examplesFile("worked-example.dat")));
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a rewrite
  // that lost the mode would show.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const auto toStdout = runTool({"links", file, "--ignore-grid", "--out", "-"}, dir.path());
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_NE(toStdout.out.find("1   20 2 0 2 1.5\n"), std::string::npos) << toStdout.out;
  // The summary moves to standard error when the file itself goes to standard output, so that a
  // pipe receives nothing but the file.
  EXPECT_NE(toStdout.err.find("2 links"), std::string::npos) << toStdout.err;
  EXPECT_EQ(testsupport::readFile(file), withoutLinks(examplesFile("worked-example.dat")));

  ASSERT_EQ(runTool({"links", file, "--ignore-grid", "--in-place"}, dir.path()).exitCode, 0);
  struct stat st
  {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ToolLinks, StandardInputIsReadAndTheFileGoesToStandardOutput)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", withoutLinks(examplesFile("worked-example.dat")));
  // The shell is there for the redirection. With exec the tool takes over the shell's process, so
  // wait() returns the tool's own exit status.
  testsupport::ChildProcess tool(
    {"/bin/sh", "-c", std::string("exec \"") + ATLASMIND_TOOL + "\" links --ignore-grid - < site.dat"}, dir.path());
  ASSERT_EQ(tool.wait(std::chrono::seconds(60)), 0) << tool.err();
  EXPECT_NE(tool.out().find("1   20 2 0 2 1.5\n"), std::string::npos) << tool.out();
  EXPECT_EQ(tool.err(), "<stdin>: 2 areas, 2 links from edges shared within 0.001 (the file had 0)\n");
  EXPECT_EQ(testsupport::readFile(file), withoutLinks(examplesFile("worked-example.dat")));
}

// The two records with id 1 meet at x = 1, and the second of them meets area 2 at x = 2. A link
// along x = 1 would lead from id 1 to itself, so x = 2 alone gives links.
TEST(ToolLinks, RecordsSharingAnIdAreNotLinkedToEachOther)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", "1 1 1 1 0 0\n1\n0\n3\n"
                                                 "1 0 4  0 0  1 0  1 1  0 1\n0\n"
                                                 "1 0 4  1 0  2 0  2 1  1 1\n0\n"
                                                 "2 0 4  2 0  3 0  3 1  2 1\n0\n");
  ASSERT_EQ(runTool({"links", file, "--ignore-grid", "-i"}, dir.path()).exitCode, 0);
  EXPECT_EQ(describeLinks(load(file).areas), "1 -> 2 (2,0)-(2,1)\n2 -> 1 (2,1)-(2,0)\n");
}

TEST(ToolLinks, BadInputIsRefusedAndNothingIsWritten)
{
  testsupport::TempDir dir;
  const std::string shortText = "1 1 1 1 0 0\n1\n0\n2\n1 0 4  0 0  1 0  1 1  0 1\n0\n";
  const std::string shortFile = dir.write("short.dat", shortText);
  const std::string good = dir.write("good.dat", withoutLinks(examplesFile("worked-example.dat")));
  const std::string out = dir.file("out.dat");
  // Exit status 1 stands for files that cannot be read or written, 2 for option values that are
  // not allowed. An empty err means that some message is required but its words are not compared.
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
    {{"links", shortFile, "--out", out},
     1,
     "atlasmind: " + shortFile +
       ": the area section is short: the file ends at line 6 where the identifier of area 2 of 2 was expected; "
       "nothing written (`atlasmind check " +
       shortFile + "` lists every problem)\n"},
    {{"links", shortFile}, 1, ""},
    {{"links", dir.file("none.dat"), "--out", out},
     1,
     "atlasmind: cannot open the area-info file " + dir.file("none.dat") + ": No such file or directory\n"},
    {{"links", good, "--tolerance", "-1", "--out", out}, 2, ""},
    {{"links", good, "--tolerance", "nan", "--out", out}, 2, ""},
    {{"links", good, "--out", dir.file("no/such/dir.dat")}, 1, ""},
  };
  for (const Case& c : cases) {
    const auto run = runTool(c.args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << ' ' << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_NE(run.err, "");
    // All cases share one output path, so a file left behind by one case would fail those after it
    // too.
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(testsupport::readFile(shortFile), shortText);
  }
  EXPECT_EQ(testsupport::readFile(good), withoutLinks(examplesFile("worked-example.dat")));
}
