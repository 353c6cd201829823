// The grid written as a ROS map and read back by the importer.
#include "Process.h"
#include "RosExport.h"
#include "RosImport.h"
#include "SiteError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace atlasmind::site;

ZADU::TimedAbsoluteOGMapData grid(CORBA::ULong w, CORBA::ULong h, double xScale, double yScale)
{
  ZADU::TimedAbsoluteOGMapData map{};
  map.mapconfig.width = w;
  map.mapconfig.height = h;
  map.mapconfig.xScale = xScale;
  map.mapconfig.yScale = yScale;
  map.mapconfig.origin.position.x = -1.25;
  map.mapconfig.origin.position.y = 0.1;
  map.cells.length(w * h);
  return map;
}

// Every cell value there is, on a grid neither square nor symmetric, so a
// missing row flip or a transposition shows.
TEST(RosMap, WrittenPairReadsBackCellForCellAsTrinaryKeepsIt)
{
  ZADU::TimedAbsoluteOGMapData map = grid(13, 9, 0.05, 0.05);
  for (CORBA::ULong i = 0; i < map.cells.length(); ++i) map.cells[i] = static_cast<CORBA::Octet>(i <= 100 ? i : 255);
  map.cells[map.cells.length() - 1] = 100; // the top right corner, occupied
  testsupport::TempDir dir;
  const RosFiles files = writeRosMap(dir.file("site.yaml"), map);
  EXPECT_EQ(files.yaml, dir.file("site.yaml"));
  EXPECT_EQ(files.pgm, dir.file("site.pgm"));

  std::ifstream yaml(files.yaml);
  std::stringstream text;
  text << yaml.rdbuf();
  EXPECT_EQ(text.str(), "image: site.pgm\nresolution: 0.05\norigin: [-1.25, 0.1, 0]\nnegate: 0\n"
                        "occupied_thresh: 0.65\nfree_thresh: 0.196\nmode: trinary\n");

  std::vector<std::string> notes;
  const auto back = importRosMap(files.yaml, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(back.map.mapconfig.width, 13u);
  EXPECT_EQ(back.map.mapconfig.height, 9u);
  EXPECT_EQ(back.map.mapconfig.xScale, 0.05);
  EXPECT_EQ(back.map.mapconfig.yScale, 0.05);
  EXPECT_EQ(back.map.mapconfig.origin.position.x, -1.25);
  EXPECT_EQ(back.map.mapconfig.origin.position.y, 0.1);
  ASSERT_EQ(back.map.cells.length(), map.cells.length());
  int kept = 0;
  for (CORBA::ULong i = 0; i < map.cells.length(); ++i) {
    EXPECT_EQ(back.map.cells[i], rosTrinary(map.cells[i])) << "cell " << i << " was " << int(map.cells[i]);
    kept += back.map.cells[i] == map.cells[i];
  }
  EXPECT_GT(kept, 0);
}

TEST(RosMap, PixelsAndWhatTrinaryKeeps)
{
  const struct
  {
    int cell, pixel, back;
  } cases[] = {
    {0, 254, 0},     {19, 254, 0},    // below free_thresh: free
    {20, 205, 255},  {65, 205, 255},  // between the thresholds: unknown
    {66, 0, 100},    {100, 0, 100},   // above occupied_thresh: occupied
    {255, 205, 255}, {101, 205, 255}, // the unknown marker and anything else out of range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rosPixel(static_cast<std::uint8_t>(c.cell)), c.pixel) << c.cell;
    EXPECT_EQ(rosTrinary(static_cast<std::uint8_t>(c.cell)), c.back) << c.cell;
  }
}

TEST(RosMap, MapsThatCannotBeWrittenAreRefusedByName)
{
  testsupport::TempDir dir;
  const struct
  {
    ZADU::TimedAbsoluteOGMapData map;
    const char* says;
  } cases[] = {
    {grid(0, 0, 1, 1), "the map has no cells"},
    {grid(3, 2, 0.1, 0.2), "square cells, and these are 0.1 x 0.2"},
  };
  for (const auto& c : cases) {
    try {
      writeRosMap(dir.file("out"), c.map);
      ADD_FAILURE() << "written: " << c.says;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  ZADU::TimedAbsoluteOGMapData uneven = grid(3, 2, 1, 1);
  uneven.cells.length(5);
  EXPECT_THROW(writeRosMap(dir.file("out"), uneven), Error);
}

} // namespace
