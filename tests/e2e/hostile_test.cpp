// The real AtlasmindComp against hostile inputs: a site file that is no file,
// and peers that hold descriptors, memory or the message limit. Each time the
// process keeps serving and its stop request ends it.
#include "Ior.h"
#include "RunningComponent.h"
#include "Sanitized.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>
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
      {false, 65536 - kHeaders, 1, true},
      {false, 65536 - kHeaders + 1, 1, false},
      {false, 1, 65536 - kHeaders, true},
      {false, 65536, 1, false},
      {true, (65536 - kHeaders) / 4, 1, true},
      {true, (65536 - kHeaders) / 4 + 1, 1, false},
      {true, 16384, 1, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE((c.floats ? "float " : "byte ") + std::to_string(c.width) + " x " + std::to_string(c.height));
      EXPECT_EQ(call(map, c), c.served ? "served" : refused);
    }
    // Every size around the edge gets an answer or MARSHAL, never a lost connection.
    for (CORBA::ULong w = 65536 - 200; w <= 65536 + 1; ++w) {
      const std::string got = call(map, Case{w % 2 == 1, w % 2 == 1 ? w / 4 : w, 1, false});
      EXPECT_TRUE(got == "served" || got == refused) << w << ": " << got;
    }
  }
  {
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming);
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp.mapService());
    for (const Case& c :
         {Case{false, 32768, 32768, false}, Case{true, 16384, 16384, false}, Case{false, 32768, 32769, false}}) {
      SCOPED_TRACE((c.floats ? "float " : "byte ") + std::to_string(c.width) + " x " + std::to_string(c.height));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(call(map, c), refused);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the window was built before it was refused";
    }
  }
}

#ifdef ATLASMIND_TEST_SANITIZED
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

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
    ASSERT_EQ(writer.disconnect(), RTC::RTC_OK);
    if (!kMemoryIsMeasurable) {
      comp.stopCleanly(20s);
      continue;
    }
    EXPECT_LT(filled - before, 180 * kMiB) << "before " << before / kMiB << " MiB, filled " << filled / kMiB << " MiB";
    EXPECT_TRUE(testsupport::eventually([&] { return residentBytes(comp.process().pid()) - before < 40 * kMiB; }, 10s))
      << "before " << before / kMiB << " MiB, after the disconnect " << residentBytes(comp.process().pid()) / kMiB
      << " MiB";
    comp.stopCleanly(20s);
  }
}

// Seconds each thread of a process has been runnable, running or waiting
// for a CPU, by thread id. A thread that spins is runnable all the time
// however loaded the machine is; one that waits in poll is not.
std::map<std::string, double> runnableSeconds(pid_t pid)
{
  std::map<std::string, double> threads;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "schedstat");
    long long running = 0, waiting = 0;
    if (stat >> running >> waiting) threads[task.path().filename()] = static_cast<double>(running + waiting) / 1e9;
  }
  return threads;
}

// The most any one thread was runnable in the next second, per second of
// wall time.
double busiestThreadSecond(pid_t pid)
{
  const auto before = runnableSeconds(pid);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  double most = 0;
  for (const auto& [thread, seconds] : runnableSeconds(pid)) {
    const auto it = before.find(thread);
    most = std::max(most, seconds - (it == before.end() ? 0.0 : it->second));
  }
  return most / wall;
}

int connectTo(int port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closed the connection: it ends, or it brings the
// ORB's message that it is about to close.
bool closedByServer(int fd, std::chrono::milliseconds within)
{
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, static_cast<int>(within.count())) == 1;
}

// Descriptors run out (the limit lowered to 64 from outside, then 80 idle
// connections): no thread spins, the calls on a connection already open are
// served, and once the idle connections are closed (here after 30 s) new
// clients are served again. A spinning accept loop keeps its thread runnable
// for every second the descriptors stay out, whatever the load; a thread
// that waits is runnable for a small part of a second once the refusals
// are done, so a quiet second is looked for, not a quiet first second.
TEST(Hostile, OutOfDescriptorsNothingSpinsAndServingGoesOn)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming, {"-o", "corba.args:-ORBinConScanPeriod 30 -ORBscanGranularity 1"});
  comp.activate();
  const pid_t pid = comp.process().pid();
  VORN::AreaInfoService_var areas = VORN::AreaInfoService::_duplicate(comp.areaService());
  ASSERT_EQ(VORN::TimedAreaInfo_var(areas->getAreaInfo())->data.length(), 2u);
  CORBA::String_var ior = peer::orb()->object_to_string(comp.rtc());
  const int port = peer::iiopPort(ior.in());

  struct rlimit low
  {
    64, 64
  };
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  std::vector<int> idle;
  for (int i = 0; i < 80; ++i)
    if (const int fd = connectTo(port); fd >= 0) idle.push_back(fd);
  // Looked for well before the idle connections are closed (30 s after).
  const auto lookUntil = std::chrono::steady_clock::now() + 12s;
  double quietest = 1;
  while (quietest >= 0.3 && std::chrono::steady_clock::now() < lookUntil)
    quietest = std::min(quietest, busiestThreadSecond(pid));
  EXPECT_LT(quietest, 0.3) << "a thread stayed runnable for " << quietest
                           << " of every second while out of descriptors";
  // A connection that was open already goes on serving.
  EXPECT_EQ(VORN::TimedAreaInfo_var(areas->getAreaInfo())->data.length(), 2u);
  EXPECT_NE(comp.process().err().find("rtm: out of file descriptors (limit 64)"), std::string::npos)
    << comp.process().err();
  // The idle connections are closed; then a new client is served.
  int closed = 0;
  const auto closeBy = std::chrono::steady_clock::now() + 90s;
  const auto left = [&] {
    using std::chrono::milliseconds;
    return std::max(0ms, std::chrono::duration_cast<milliseconds>(closeBy - std::chrono::steady_clock::now()));
  };
  for (int fd : idle) closed += closedByServer(fd, left()) ? 1 : 0;
  EXPECT_EQ(closed, static_cast<int>(idle.size()));
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(testsupport::eventually(
    [&] {
      try {
        peer::PersonsWriter writer;
        return writer.connect(comp.port("persons"), "", false) == RTC::RTC_OK && writer.disconnect() == RTC::RTC_OK;
      } catch (const CORBA::Exception&) {
        return false;
      }
    },
    10s));
  comp.stopCleanly(20s);
}

// At start the soft descriptor limit is raised to the hard one.
TEST(Hostile, TheSoftDescriptorLimitIsRaisedToTheHardOne)
{
  testsupport::TempDir dir;
  testsupport::ChildProcess comp(
    {"prlimit", "--nofile=256:4096", ATLASMIND_COMP, "-o", "naming.enable:NO", "-o", "corba.endpoint:127.0.0.1:"},
    dir.path());
  ASSERT_TRUE(comp.waitForErr("Atlasmind Component", 10s)) << comp.err();
  struct rlimit now
  {};
  ASSERT_EQ(::prlimit(comp.pid(), RLIMIT_NOFILE, nullptr, &now), 0);
  EXPECT_EQ(now.rlim_cur, 4096u);
  EXPECT_EQ(now.rlim_max, 4096u);
  comp.signal(SIGTERM);
  EXPECT_NE(comp.wait(20s), -1);
}

} // namespace
