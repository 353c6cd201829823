// The grid written as a ROS map and read back by the importer.
#include "Image.h"
#include "Process.h"
#include "RosExport.h"
#include "RosImport.h"
#include "SiteError.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <sstream>

namespace {

using namespace atlasmind::site;

// The cell count follows from width times height, so a test that wants a mismatch changes the
// length afterwards. The origin is off zero and differs in x and y, so a dropped or swapped
// coordinate shows.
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
  // Of the 117 cells, 0 to 100 hold their own index and the rest 255. That would leave the top row
  // uniform but for the corner set next, which makes a mirrored row show there too.
  for (CORBA::ULong i = 0; i < map.cells.length(); ++i) map.cells[i] = static_cast<CORBA::Octet>(i <= 100 ? i : 255);
  map.cells[map.cells.length() - 1] = 100; // the top right corner, occupied
  testsupport::TempDir dir;
  const RosFiles files = writeRosMap(dir.file("site.yaml"), map);
  EXPECT_EQ(files.yaml, dir.file("site.yaml"));
  EXPECT_EQ(files.pgm, dir.file("site.pgm"));

  std::ifstream yaml(files.yaml);
  std::stringstream text;
  text << yaml.rdbuf();
  // One resolution stands for both scales, and the image is named without its directory, which a
  // reader takes as beside the yaml.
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
    // Three pixel values cannot carry 101 levels, so the comparison is with rosTrinary of the
    // cell: 19 comes back as 0, 20 as 255 and 66 as 100.
    EXPECT_EQ(back.map.cells[i], rosTrinary(map.cells[i])) << "cell " << i << " was " << int(map.cells[i]);
    // Counts the cells that come back unchanged: here 0 once, 100 twice and 255 fifteen times, 18
    // in all.
    kept += back.map.cells[i] == map.cells[i];
  }
  EXPECT_GT(kept, 0);
}

TEST(RosMap, PixelsAndWhatTrinaryKeeps)
{
  // A reader with negate 0 takes (255 - pixel) / 255 as the occupancy. Pixel 254 gives 0.004,
  // free; 0 gives 1, occupied; 205 gives 0.19608, just above the free threshold of 0.196, so it
  // stays unknown.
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
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "written: " << c.says;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  ZADU::TimedAbsoluteOGMapData uneven = grid(3, 2, 1, 1);
  uneven.cells.length(5);
  EXPECT_THROW(writeRosMap(dir.file("out"), uneven), Error);
}

// A PNG of zeros declaring width x height pixels, compressed to little.
std::string zeroPng(std::uint32_t width, std::uint32_t height)
{
  auto be = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The length counts the data alone, while the checksum covers type and data.
    return be(static_cast<std::uint32_t>(data.size())) + body +
           be(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  // A PNG row starts with a filter byte, followed by one byte per 8-bit grey pixel.
  const std::string row(width + 1, '\0');
  z_stream z{};
  deflateInit(&z, 9);
  // Room for the whole stream in one go: deflate shrinks zeros about a thousandfold, so the 144 MB
  // of a 12000 x 12000 image come to some 140 kB.
  std::string idat(1u << 20, '\0');
  z.next_out = reinterpret_cast<Bytef*>(idat.data());
  z.avail_out = static_cast<uInt>(idat.size());
  for (std::uint32_t r = 0; r < height; ++r) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    // Z_FINISH goes with the last row only, as it ends the stream.
    deflate(&z, r + 1 == height ? Z_FINISH : Z_NO_FLUSH);
  }
  idat.resize(z.total_out);
  deflateEnd(&z);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be(width) + be(height) + std::string{8, 0, 0, 0, 0}) +
         chunk("IDAT", idat) + chunk("IEND", "");
}

} // namespace

// A header's size is checked against the bytes present and against the
// budget of cells before any pixel is allocated.
TEST(RosMap, ImagesLargerThanTheirDataOrTheBudgetAreRefusedBeforeTheyAreRead)
{
  testsupport::TempDir dir;
  // The PNG is complete, so only the budget can refuse it: 12000 x 12000 is 144000000 pixels
  // against 134217728. The PGM files declare far more pixels than their few bytes could hold.
  const struct
  {
    const char* name;
    std::string content;
    const char* says;
  } cases[] = {
    {"huge.pgm", "P5\n32768 32768\n255\n" + std::string(10, '\0'), "unusable size"},
    {"short.pgm", "P5\n4000 4000\n255\n" + std::string(10, '\0'), "holds at most 10 of the 16000000 pixels"},
    {"short-text.pgm", "P2\n1000 1000\n255\n1 2 3\n", "of the 1000000 pixels its header declares"},
    {"huge.png", zeroPng(12000, 12000), "12000 x 12000 pixels, more than the 134217728"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.content);
    try {
      readImage(path);
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  // A small well-formed file still reads, so the refusals are not of everything.
  const std::string fine = dir.write("fine.pgm", "P2\n2 1\n255\n0 255\n");
  EXPECT_EQ(readImage(fine).grey, (std::vector<std::uint8_t>{0, 255}));
}
