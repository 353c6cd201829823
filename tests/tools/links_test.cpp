// `atlasmind links`, run as a user runs it; what it writes is read back by
// the component's own loader.
#include "ToolRun.h"

#include <AreaMapLoader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

using tooltest::runTool;

namespace {

struct Loaded
{
  ZADU::TimedAbsoluteOGMapData grid;
  VORN::TimedAreaInfo areas;
};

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

// Within 1e-9 of the segment a-b.
bool onSegment(const RTC::Point2D& p, const RTC::Point2D& a, const RTC::Point2D& b)
{
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  if (t < -1e-9 || t > 1 + 1e-9) return false;
  const double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
  return std::sqrt(cx * cx + cy * cy) < 1e-9;
}

std::string withoutLinks(const std::string& path)
{
  // The worked example's link lines are "1   <link>"; an area record then ends with a link count of 0.
  std::istringstream in(testsupport::readFile(path));
  std::string text, line;
  while (std::getline(in, line)) text += (line.rfind("1   ", 0) == 0 ? std::string("0") : line) + "\n";
  return text;
}

} // namespace

TEST(ToolLinks, TheWorkedExampleWithoutItsLinksGetsThemBack)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", withoutLinks(examplesFile("worked-example.dat")));
  ASSERT_EQ(describeLinks(load(file).areas), "");

  const auto run = runTool({"links", file}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, file + ": 2 areas, 2 links from edges shared within 0.001 (the file had 0); wrote " + file + "\n");

  const Loaded original = load(examplesFile("worked-example.dat"));
  const Loaded relinked = load(file);
  EXPECT_EQ(describeLinks(relinked.areas), "10 -> 20 (2,0)-(2,1.5)\n20 -> 10 (2,1.5)-(2,0)\n");
  EXPECT_EQ(describeLinks(relinked.areas), describeLinks(original.areas));
  // Everything else the component reads is as it was.
  ASSERT_EQ(relinked.grid.cells.length(), original.grid.cells.length());
  for (CORBA::ULong i = 0; i < original.grid.cells.length(); ++i)
    EXPECT_EQ(relinked.grid.cells[i], original.grid.cells[i]) << "cell " << i;
  EXPECT_EQ(relinked.grid.mapconfig.xScale, 0.5);
  EXPECT_EQ(relinked.grid.mapconfig.origin.position.y, -0.75);
  EXPECT_EQ(relinked.areas.data[1].population, 3);
}

TEST(ToolLinks, TheSampleSiteGetsALinkThroughEveryDoor)
{
  testsupport::TempDir dir;
  const auto run = runTool({"links", examplesFile("sample-site.dat"), "--out", dir.file("relinked.dat")}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Loaded doors = load(examplesFile("sample-site.dat"));
  const Loaded relinked = load(dir.file("relinked.dat"));
  ASSERT_EQ(relinked.areas.data.length(), doors.areas.data.length());
  int doorCount = 0;
  for (CORBA::ULong i = 0; i < doors.areas.data.length(); ++i) {
    const auto& area = doors.areas.data[i];
    for (CORBA::ULong k = 0; k < area.links.length(); ++k) {
      ++doorCount;
      const auto& door = area.links[k];
      bool found = false;
      const auto& computed = relinked.areas.data[i].links;
      for (CORBA::ULong c = 0; c < computed.length(); ++c) {
        found =
          found || (computed[c].id == door.id && onSegment(door.boder.p1, computed[c].boder.p1, computed[c].boder.p2) &&
                    onSegment(door.boder.p2, computed[c].boder.p1, computed[c].boder.p2));
      }
      EXPECT_TRUE(found) << "door of area " << area.id << " to " << door.id;
    }
  }
  EXPECT_EQ(doorCount, 34);
  // Walls without a door are shared edges too, and areas that meet at a
  // corner only (room 101 and corridor 2) are not linked.
  const std::string all = "\n" + describeLinks(relinked.areas);
  EXPECT_NE(all.find("101 -> 102 (4.5,0)-(4.5,6)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("102 -> 101 (4.5,6)-(4.5,0)\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("\n101 -> 2 "), std::string::npos) << all;
  EXPECT_EQ(all.find("\n2 -> 101 "), std::string::npos) << all;
  // The lobby shares two walls with the storage room around it: two links.
  EXPECT_NE(all.find("203 -> 202 (4,12.5)-(5,12.5)\n203 -> 202 (5,12.5)-(5,14)\n"), std::string::npos) << all;
}

TEST(ToolLinks, TheToleranceDecidesWhetherNearlyMeetingEdgesAreShared)
{
  // Two rooms whose walls lie 0.5 mm apart.
  const std::string site = "1 1 1 1 0 0\n1\n0\n2\n"
                           "1 0 4  0 0  2 0  2 1  0 1\n0\n"
                           "2 0 4  2.0005 0  3 0  3 1  2.0005 1\n0\n";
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
    std::vector<std::string> args = {"links", dir.write("site.dat", site)};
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
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const auto toStdout = runTool({"links", file, "--out", "-"}, dir.path());
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_NE(toStdout.out.find("1   20 2 0 2 1.5\n"), std::string::npos) << toStdout.out;
  EXPECT_NE(toStdout.err.find("2 links"), std::string::npos) << toStdout.err;
  EXPECT_EQ(testsupport::readFile(file), withoutLinks(examplesFile("worked-example.dat")));

  ASSERT_EQ(runTool({"links", file}, dir.path()).exitCode, 0);
  struct stat st
  {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ToolLinks, StandardInputIsReadAndTheFileGoesToStandardOutput)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", withoutLinks(examplesFile("worked-example.dat")));
  testsupport::ChildProcess tool({"/bin/sh", "-c", std::string("exec \"") + ATLASMIND_TOOL + "\" links - < site.dat"},
                                 dir.path());
  ASSERT_EQ(tool.wait(std::chrono::seconds(60)), 0) << tool.err();
  EXPECT_NE(tool.out().find("1   20 2 0 2 1.5\n"), std::string::npos) << tool.out();
  EXPECT_EQ(tool.err(), "<stdin>: 2 areas, 2 links from edges shared within 0.001 (the file had 0)\n");
  EXPECT_EQ(testsupport::readFile(file), withoutLinks(examplesFile("worked-example.dat")));
}

TEST(ToolLinks, RecordsSharingAnIdAreNotLinkedToEachOther)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("site.dat", "1 1 1 1 0 0\n1\n0\n3\n"
                                                 "1 0 4  0 0  1 0  1 1  0 1\n0\n"
                                                 "1 0 4  1 0  2 0  2 1  1 1\n0\n"
                                                 "2 0 4  2 0  3 0  3 1  2 1\n0\n");
  ASSERT_EQ(runTool({"links", file}, dir.path()).exitCode, 0);
  EXPECT_EQ(describeLinks(load(file).areas), "1 -> 2 (2,0)-(2,1)\n2 -> 1 (2,1)-(2,0)\n");
}

TEST(ToolLinks, BadInputIsRefusedAndNothingIsWritten)
{
  testsupport::TempDir dir;
  const std::string shortText = "1 1 1 1 0 0\n1\n0\n2\n1 0 4  0 0  1 0  1 1  0 1\n0\n";
  const std::string shortFile = dir.write("short.dat", shortText);
  const std::string good = dir.write("good.dat", withoutLinks(examplesFile("worked-example.dat")));
  const std::string out = dir.file("out.dat");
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
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_EQ(testsupport::readFile(shortFile), shortText);
  }
  EXPECT_EQ(testsupport::readFile(good), withoutLinks(examplesFile("worked-example.dat")));
}
