// A site of 4000 x 4000 cells served whole by the real process at its
// default settings: a 16 MiB byte window and a 64 MiB float window in one
// reply each, to a peer and to the atlasmind tool, each at its own defaults;
// and the component's message limit as a setting.
#include "RunningComponent.h"
#include "ToolRun.h"

#include <omniORB4/omniORB.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr CORBA::ULong kSide = 4000;
constexpr double kScale = 0.05, kOriginX = -10.0, kOriginY = -20.0;

// Cell (c, r) holds the value kTokens[(c + 2 r) % 5], stored as kBytes[...].
const char* const kTokens[] = {"0", "1", "0.5", "2", "0.25"};
const int kBytes[] = {0, 100, 50, 255, 25};

int storedByte(CORBA::ULong c, CORBA::ULong r)
{
  return kBytes[(c + 2 * r) % 5];
}

// Writes the area-info file: the grid, then a section of no areas. Rows
// repeat with period 5, so five row texts make the whole 16-million-cell file.
void writeSite(const std::string& path)
{
  std::vector<std::string> rows(5);
  for (CORBA::ULong phase = 0; phase < 5; ++phase) {
    for (CORBA::ULong c = 0; c < kSide; ++c) {
      rows[phase] += kTokens[(c + phase) % 5];
      rows[phase] += c + 1 < kSide ? ' ' : '\n';
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << kSide << ' ' << kSide << ' ' << kScale << ' ' << kScale << ' ' << kOriginX << ' ' << kOriginY << '\n'
      << kSide * kSide << '\n';
  for (CORBA::ULong r = 0; r < kSide; ++r) out << rows[(2 * r) % 5];
  out << "0\n";
  ASSERT_TRUE(out.flush()) << "could not write " << path;
}

struct Probe
{
  CORBA::ULong c, r;
};
const Probe kProbes[] = {{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {1234, 2345}, {2001, 7}, {kSide - 1, kSide - 1}};

// The picture's pixels after its header of `headerLines` text lines.
std::string pixelsOf(const std::string& file, int headerLines)
{
  std::size_t at = 0;
  for (int i = 0; i < headerLines && at != std::string::npos; ++i) at = file.find('\n', at) + 1;
  return at == std::string::npos ? std::string() : file.substr(at);
}

class LargeWindows : public ::testing::Test
{
protected:
  void SetUp() override
  {
    writeSite(dir_.file("areainfo.dat"));
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
    ASSERT_FALSE(CORBA::is_nil(comp_->ec()));
    // Activation reads the 16 million cells: give it longer than usual.
    ASSERT_EQ(comp_->ec()->activate_component(comp_->rtc()), RTC::RTC_OK);
    ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }, 60s));
    ASSERT_EQ(service()->getAbsoluteOGMapConfig().width, kSide);
  }

  ZADU::AbsoluteMapService_ptr service()
  {
    ZADU::AbsoluteMapService_ptr map = comp_->mapService();
    omniORB::setClientCallTimeout(map, 30000); // a stuck reply fails the test instead of blocking it
    return map;
  }

  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

TEST_F(LargeWindows, TheWholeMapComesInOneReplyAsBytesAndAsFloats)
{
  const RTC::OGMapConfig config = service()->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.height, kSide);
  EXPECT_EQ(config.xScale, kScale);

  ZADU::TimedAbsoluteOGMapData_var bytes = service()->getAbsoluteOGMap(kOriginX, kOriginY, kSide, kSide);
  ASSERT_EQ(bytes->cells.length(), kSide * kSide);
  for (const Probe& p : kProbes)
    EXPECT_EQ(bytes->cells[p.c + p.r * kSide], storedByte(p.c, p.r)) << "cell " << p.c << ", " << p.r;

  ZADU::TimedFloatAbsoluteOGMapData_var floats = service()->getFloatAbsoluteOGMap(kOriginX, kOriginY, kSide, kSide);
  ASSERT_EQ(floats->cells.length(), kSide * kSide);
  for (const Probe& p : kProbes)
    EXPECT_EQ(floats->cells[p.c + p.r * kSide], static_cast<float>(storedByte(p.c, p.r) * 0.01))
      << "cell " << p.c << ", " << p.r;
}

TEST_F(LargeWindows, TheToolWritesTheWholeMapInBandsAndInOneFloatReply)
{
  const std::vector<std::string> naming{"-n", naming_.hostPort()};

  // Its default: bands of about 1 MiB. The picture's top row is the map's last.
  std::vector<std::string> args = naming;
  args.insert(args.end(), {"map", "--out", dir_.file("map.pgm")});
  const tooltest::Run bands = tooltest::runTool(args, dir_.path(), 60);
  ASSERT_EQ(bands.exitCode, 0) << bands.err;
  const std::string pgm = pixelsOf(testsupport::readFile(dir_.file("map.pgm")), 3);
  ASSERT_EQ(pgm.size(), std::size_t{kSide} * kSide);
  const int grey[] = {255, 0, 128, 205, 191}; // 255 - 2.55 v rounded; unknown 205
  for (const Probe& p : kProbes)
    EXPECT_EQ(static_cast<unsigned char>(pgm[p.c + (kSide - 1 - p.r) * kSide]), grey[(p.c + 2 * p.r) % 5])
      << "cell " << p.c << ", " << p.r;

  // All 16 million float cells (64 MiB) in one reply, at the tool's own limit.
  args = naming;
  args.insert(args.end(),
              {"map", "--float", "--band-cells", std::to_string(kSide * kSide), "--out", dir_.file("map.pfm")});
  const tooltest::Run whole = tooltest::runTool(args, dir_.path(), 60);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string pfm = pixelsOf(testsupport::readFile(dir_.file("map.pfm")), 3);
  ASSERT_EQ(pfm.size(), std::size_t{kSide} * kSide * 4);
  for (const Probe& p : kProbes) {
    float value = 0;
    std::memcpy(&value, pfm.data() + 4 * (p.c + std::size_t{p.r} * kSide), 4); // bottom row first
    EXPECT_EQ(value, static_cast<float>(storedByte(p.c, p.r) * 0.01)) << "cell " << p.c << ", " << p.r;
  }
}

// The component's limit is a setting: with 2 MiB through corba.args, a float
// window of 4 MiB is refused before it is built, with the ORB's over-size
// code, and the same peer on the same connection is served next.
TEST(LargeWindowsLimit, AServerLimitSetInCorbaArgsRefusesLargerRepliesAtOnce)
{
  testsupport::TempDir dir;
  testsupport::NamingService naming;
  std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir.file("areainfo.dat"));
  e2e::RunningComponent comp(dir.path(), naming, {"-o", "corba.args:-ORBgiopMaxMsgSize 2097152"});
  ASSERT_FALSE(CORBA::is_nil(comp.ec()));
  comp.activate();
  ZADU::AbsoluteMapService_ptr map = comp.mapService();
  omniORB::setClientCallTimeout(map, 30000);

  ZADU::TimedAbsoluteOGMapData_var bytes = map->getAbsoluteOGMap(-1.0, -0.75, 1024, 1024); // 1 MiB
  EXPECT_EQ(bytes->cells.length(), 1024u * 1024u);
  try {
    map->getFloatAbsoluteOGMap(-1.0, -0.75, 1024, 1024); // 4 MiB
    ADD_FAILURE() << "a 4 MiB reply was sent over a 2 MiB limit";
  } catch (const CORBA::MARSHAL& e) {
    EXPECT_EQ(e.minor(), static_cast<CORBA::ULong>(omni::MARSHAL_MessageSizeExceedLimitOnServer));
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
  }
  ZADU::TimedFloatAbsoluteOGMapData_var next = map->getFloatAbsoluteOGMap(-1.0, -0.75, 2, 1);
  EXPECT_EQ(next->cells[0], 0.0f);
  EXPECT_EQ(next->cells[1], 0.0f);
}

} // namespace
