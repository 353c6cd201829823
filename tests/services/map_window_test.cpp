// Window fills of the map service on the edges of the request range.
#include <MapWindow.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A window with no cells writes nothing and returns at once, however many
// rows (or columns) of nothing it asks for: the fill used to walk each of
// 2^32 - 1 empty rows, for seconds, under the map lock.
TEST(mapWindow, EmptyWindowsOfTheLargestSizeWriteNothing)
{
  ZADU::TimedAbsoluteOGMapData map{};
  map.mapconfig.width = 4;
  map.mapconfig.height = 3;
  map.mapconfig.xScale = map.mapconfig.yScale = 0.5;
  map.cells.length(12);
  for (CORBA::ULong i = 0; i < 12; ++i) map.cells[i] = static_cast<CORBA::Octet>(i);
  const CORBA::ULong most = std::numeric_limits<CORBA::ULong>::max();
  const CORBA::ULong sizes[][2] = {{0, most}, {most, 0}, {0, 0}};
  for (const auto& size : sizes) {
    for (const double corner : {0.0, -1.0}) {
      const atlasmind::WindowPlacement window = atlasmind::placeWindow(map.mapconfig, corner, corner, size[0], size[1]);
      CORBA::Octet byte = 7;
      CORBA::Float real = 7.0f;
      atlasmind::fillByteWindow(map, window, &byte);
      atlasmind::fillFloatWindow(map, window, &real);
      EXPECT_EQ(byte, 7) << size[0] << " x " << size[1] << " at " << corner;
      EXPECT_EQ(real, 7.0f) << size[0] << " x " << size[1] << " at " << corner;
    }
  }
}

} // namespace
