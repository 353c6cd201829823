// The real AtlasmindComp against hostile inputs: a site file that is no file,
// and peers that hold descriptors, memory or the message limit. Each time the
// process keeps serving and its stop request ends it.
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace {

// A FIFO named as the site file: the activation neither waits for a writer
// nor holds the services; the load ends at once with two lines, the
// component is active with an empty site, and SIGTERM ends it.
TEST(Hostile, AFifoAsTheSiteFileEndsTheLoadAtOnce)
{
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("site.fifo").c_str(), 0600), 0);
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.setFilename("site.fifo");
  comp.activate();
  EXPECT_TRUE(comp.process().waitForErr(
      "File site.fifo could not be opened.\nFile site.fifo is a FIFO, not a regular file.\n", 10s))
      << comp.process().err();
  VORN::TimedAreaInfo_var areas = comp.areaService()->getAreaInfo();
  EXPECT_EQ(areas->data.length(), 0u);
  RTC::OGMapConfig config = comp.mapService()->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.width, 0u);
  comp.deactivate();
  comp.stopCleanly(20s);
}

} // namespace

namespace {

// The message limit's edge: the whole reply (headers and map configuration
// included) counts. At a 64 KiB limit, byte and float windows up to the
// last that fits are served and the next is refused at once with MARSHAL,
// never a broken connection; at the default 1 GiB, byte and float windows of
// exactly 2^30 cells are refused at once too, before anything is built.
TEST(Hostile, TheWholeReplyCountsAgainstTheMessageLimit)
{
  constexpr CORBA::ULong kHeaders = 84; // GIOP and reply headers, time stamp, configuration, cell count
  struct Case
  {
    bool floats;
    CORBA::ULong width, height;
    bool served;
  };
  auto call = [](ZADU::AbsoluteMapService_ptr map, const Case& c) -> std::string {
    try {
      if (c.floats) {
        ZADU::TimedFloatAbsoluteOGMapData_var r = map->getFloatAbsoluteOGMap(0, 0, c.width, c.height);
      } else {
        ZADU::TimedAbsoluteOGMapData_var r = map->getAbsoluteOGMap(0, 0, c.width, c.height);
      }
      return "served";
    } catch (const CORBA::SystemException& e) {
      return std::string(e._name()) + " " + (e.NP_minorString() ? e.NP_minorString() : "?") +
             (e.completed() == CORBA::COMPLETED_NO ? " completed no" : " completed maybe/yes");
    }
  };
  const std::string refused = "MARSHAL MARSHAL_MessageSizeExceedLimitOnServer completed no";
  {
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming, {"-o", "corba.args:-ORBgiopMaxMsgSize 65536"});
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp.mapService());
    const Case cases[] = {
        {false, 65536 - kHeaders, 1, true},        {false, 65536 - kHeaders + 1, 1, false},
        {false, 1, 65536 - kHeaders, true},        {false, 65536, 1, false},
        {true, (65536 - kHeaders) / 4, 1, true},   {true, (65536 - kHeaders) / 4 + 1, 1, false},
        {true, 16384, 1, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE((c.floats ? "float " : "byte ") + std::to_string(c.width) + " x " + std::to_string(c.height));
      EXPECT_EQ(call(map, c), c.served ? "served" : refused);
    }
    // Every size around the edge gets an answer or MARSHAL, never a lost connection.
    for (CORBA::ULong w = 65536 - 200; w <= 65536 + 1; ++w)
    {
      const std::string got = call(map, Case{w % 2 == 1, w % 2 == 1 ? w / 4 : w, 1, false});
      EXPECT_TRUE(got == "served" || got == refused) << w << ": " << got;
    }
  }
  {
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming);
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp.mapService());
    for (const Case& c : {Case{false, 32768, 32768, false}, Case{true, 16384, 16384, false},
                          Case{false, 32768, 32769, false}}) {
      SCOPED_TRACE((c.floats ? "float " : "byte ") + std::to_string(c.width) + " x " + std::to_string(c.height));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(call(map, c), refused);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the window was built before it was refused";
    }
  }
}

// Resident memory of a process, in bytes.
long residentBytes(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return -1;
}

// Memory a peer chooses: a connector that asks for a buffer of 10^8 samples
// and fills it while the component is inactive holds at most the port's
// limits (128 MiB per connector); beyond them its full policy applies
// (overwrite: still PORT_OK, do_nothing: BUFFER_FULL), and the memory goes
// back when the connector goes.
TEST(Hostile, APeerChoosingAHugeBufferHoldsNoMoreThanTheLimits)
{
  constexpr long kMiB = 1 << 20;
  VORN::TimedPersonsGlobalPosition sample{};
  sample.data.length(100000); // 1.6 MB encoded
  for (CORBA::ULong i = 0; i < sample.data.length(); ++i) sample.data[i] = RTC::Point2D{i * 0.5, -1.0 * i};
  for (const char* policy : {"overwrite", "do_nothing"}) {
    SCOPED_TRACE(policy);
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming);
    const long before = residentBytes(comp.process().pid());
    peer::PersonsWriter writer;
    ASSERT_EQ(writer.connect(comp.port("persons"), "", false,
                             {{"dataport.buffer.length", "100000000"}, {"dataport.buffer.write.full_policy", policy}}),
              RTC::RTC_OK);
    int ok = 0, full = 0, other = 0;
    for (int i = 0; i < 200; ++i) {
      const OpenRTM::PortStatus status = writer.write(sample);
      (status == OpenRTM::PORT_OK ? ok : status == OpenRTM::BUFFER_FULL ? full : other)++;
    }
    const long filled = residentBytes(comp.process().pid());
    EXPECT_EQ(other, 0);
    if (std::string(policy) == "overwrite") {
      EXPECT_EQ(ok, 200);
    } else {
      EXPECT_GT(ok, 60); // 128 MiB hold about 80 such samples
      EXPECT_LT(ok, 90);
      EXPECT_EQ(ok + full, 200);
    }
    std::printf("%s: resident before %ld MiB, filled %ld MiB\n", policy, before / kMiB, filled / kMiB);
    EXPECT_LT(filled - before, 180 * kMiB) << "before " << before / kMiB << " MiB, filled " << filled / kMiB << " MiB";
    ASSERT_EQ(writer.disconnect(), RTC::RTC_OK);
    EXPECT_TRUE(testsupport::eventually(
        [&] { return residentBytes(comp.process().pid()) - before < 40 * kMiB; }, 10s))
        << "before " << before / kMiB << " MiB, after the disconnect "
        << residentBytes(comp.process().pid()) / kMiB << " MiB";
    comp.stopCleanly(20s);
  }
}

} // namespace
