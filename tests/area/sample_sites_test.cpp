// The committed sample sites load cleanly and hold what examples/README.md
// says they hold.
#include <AreaMapLoader.h>
#include <makeSubAreas.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct SiteCase
{
  const char* file;
  CORBA::ULong width, height;
  double scale, originX, originY;
  std::vector<CORBA::Long> ids;           // in file order
  std::set<CORBA::Long> notConvex;        // areas that count nobody
  std::vector<std::vector<double>> cells; // x, y, expected byte at that position
};

const SiteCase siteCases[] = {
  {"sample-site.dat",
   400,
   300,
   0.05,
   -1.0,
   -0.5,
   {101, 102, 103, 104, 105, 1, 2, 3, 4, 5, 201, 203, 202, 300, 204},
   {202, 300, 204},
   {{-0.8, 1.0, 255},  // outside the building: unknown
    {17.0, 12.8, 255}, // glare above 1
    {0.0, 3.0, 100},   // west wall
    {2.0, 6.0, 0},     // door between room 101 and the corridor
    {2.0, 1.5, 69},    // a desk: 0.7 truncates to 69
    {9.0, 10.5, 0}}},
  {"sample-site-b.dat",
   60,
   40,
   0.1,
   0.0,
   0.0,
   {7, 8, 9, 10},
   {10},
   {{0.05, 0.05, 255}, {4.9, 3.2, 255}, {3.0, 1.9, 0}}},
};

TEST(areaSampleSites, LoadCleanlyWithTheDocumentedAreas)
{
  for (const SiteCase& c : siteCases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(ATLASMIND_EXAMPLES_DIR) + "/" + c.file;
    ::testing::internal::CaptureStderr();
    atlasmind::AreaMapLoader loader;
    loader.load(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "File " + path + " is opened.\n");
    EXPECT_TRUE(loader.loaded());
    const RTC::OGMapConfig& config = loader.gridMap().mapconfig;
    EXPECT_EQ(config.width, c.width);
    EXPECT_EQ(config.height, c.height);
    EXPECT_EQ(config.xScale, c.scale);
    EXPECT_EQ(config.yScale, c.scale);
    EXPECT_EQ(config.origin.position.x, c.originX);
    EXPECT_EQ(config.origin.position.y, c.originY);
    ASSERT_EQ(loader.gridMap().cells.length(), c.width * c.height);
    for (const auto& cell : c.cells) {
      const CORBA::ULong col = static_cast<CORBA::ULong>((cell[0] - c.originX) / c.scale);
      const CORBA::ULong row = static_cast<CORBA::ULong>((cell[1] - c.originY) / c.scale);
      EXPECT_EQ(int{loader.gridMap().cells[col + row * c.width]}, cell[2])
        << "at (" << cell[0] << ", " << cell[1] << ")";
    }

    const std::vector<SubArea> areas = atlasmind::makeSubAreas(loader.areaInfo());
    ASSERT_EQ(areas.size(), c.ids.size());
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const CORBA::Long id = loader.areaInfo().data[static_cast<CORBA::ULong>(i)].id;
      EXPECT_EQ(id, c.ids[i]);
      EXPECT_EQ(areas[i].isConvex(), c.notConvex.count(id) == 0) << "area " << id;
      // Every convex area contains its own centre.
      if (areas[i].isConvex()) {
        EXPECT_TRUE(areas[i].contains(areas[i].getCenter().x, areas[i].getCenter().y));
      }
    }
  }
}

} // namespace
