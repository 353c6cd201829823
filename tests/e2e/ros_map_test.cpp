// The ROS map round trip through the tool: the component's grid written as
// a ROS map and imported back, and the same from the area-info file.
#include "RosExport.h"
#include "RunningComponent.h"
#include "SiteFile.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Exports one grid twice, from the running component looked up through the naming service and from
// the site file itself, and requires the same image and the same description. The component's
// export is then imported into a new site file, whose geometry and cells are compared with the
// original. The steps depend on each other through files in one temporary directory: the import
// reads what the first export wrote.
TEST(RosMap, ComponentGridWrittenAndImportedBackCellForCell)
{
  const std::string site = std::string(ATLASMIND_EXAMPLES_DIR) + "/sample-site-b.dat";
  testsupport::TempDir dir;
  std::filesystem::copy_file(site, dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.activate();
  const auto tool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-n", naming.hostPort()});
    return tooltest::runTool(args, dir.path());
  };

  const auto fromComponent = tool({"map", "--ros", "live"});
  ASSERT_EQ(fromComponent.exitCode, 0) << fromComponent.err;
  // rfind with position 0 can only match at the start, so this is a prefix test and the rest of
  // the message may vary.
  EXPECT_EQ(fromComponent.out.rfind("wrote live.yaml and live.pgm: 60 x 40 cells of 0.1", 0), 0u) << fromComponent.out;
  const auto fromFile = tool({"map", "areainfo.dat", "--ros", "file.yaml"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(testsupport::readFile(dir.file("live.pgm")), testsupport::readFile(dir.file("file.pgm")));
  std::string yaml = testsupport::readFile(dir.file("file.yaml"));
  // The description names its image file, so that name is evened out before comparing. If it were
  // missing, find would give npos and replace would throw.
  yaml.replace(yaml.find("file.pgm"), 8, "live.pgm");
  EXPECT_EQ(testsupport::readFile(dir.file("live.yaml")), yaml);

  const auto back = tool({"import", "--ros", "live.yaml", "--out", "back.dat"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  atlasmind::site::SiteReadReport report, againReport;
  const auto original = atlasmind::site::readSiteFile(site, report);
  const auto again = atlasmind::site::readSiteFile(dir.file("back.dat"), againReport);
  const auto& a = original.map.mapconfig;
  const auto& b = again.map.mapconfig;
  EXPECT_EQ(b.width, a.width);
  EXPECT_EQ(b.height, a.height);
  EXPECT_EQ(b.xScale, a.xScale);
  EXPECT_EQ(b.yScale, a.yScale);
  EXPECT_EQ(b.origin.position.x, a.origin.position.x);
  EXPECT_EQ(b.origin.position.y, a.origin.position.y);
  // The loop below indexes both grids by the original's length, so a shorter import must end the
  // test here.
  ASSERT_EQ(again.map.cells.length(), original.map.cells.length());
  int kinds[3] = {0, 0, 0};
  for (CORBA::ULong i = 0; i < original.map.cells.length(); ++i) {
    // The exported map holds three kinds of cell only, so the import is held to the original
    // reduced to those, not to its exact values.
    const auto want = atlasmind::site::rosTrinary(original.map.cells[i]);
    ASSERT_EQ(again.map.cells[i], want) << "cell " << i << " (column " << i % a.width << ", row " << i / a.width
                                        << ") was " << int(original.map.cells[i]);
    ++kinds[want == 0 ? 0 : want == 100 ? 1 : 2];
  }
  EXPECT_GT(kinds[0], 0) << "free cells";
  EXPECT_GT(kinds[1], 0) << "occupied cells";

  // The configuration alone, the same from either source.
  const auto info = tool({"map", "--info"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out, "Atlasmind0: 60 x 40 cells of 0.1 x 0.1, origin (0, 0), covering x 0 to 6, y 0 to 4\n");
  EXPECT_EQ(tool({"map", "areainfo.dat", "--info"}).out,
            "areainfo.dat: 60 x 40 cells of 0.1 x 0.1, origin (0, 0), covering x 0 to 6, y 0 to 4\n");
}

} // namespace
