// The real AtlasmindComp under faults of its surroundings: a name server that
// is not there yet, restarts or freezes, a client that vanishes or stops
// reading in the middle of a large reply, an area-info file that changes
// between activations, a person producer that dies, and a stop signal while
// it loads or serves. Each time the process keeps serving what it should and
// ends with status 0.
#include "Ior.h"
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

std::string examples(const std::string& name)
{
  return std::string(ATLASMIND_EXAMPLES_DIR) + "/" + name;
}

// The number of open file descriptors of a process.
long openDescriptors(pid_t pid)
{
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return std::distance(begin(fds), end(fds));
}

// A TCP relay on a loopback port for one connection to `targetPort`: it
// passes everything towards the target, but of the answer only the first
// `passOn` bytes; then it reads no more of it, so the target's write stalls
// in the middle of its message, until cut() resets both sides.
class CuttingRelay
{
public:
  CuttingRelay(int targetPort, std::size_t passOn) : target_(targetPort), passOn_(passOn)
  {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0)
      throw std::runtime_error("relay: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CuttingRelay()
  {
    cut();
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Waits until the first passOn bytes of the answer went through and the
  // relay stopped reading.
  bool stalled(std::chrono::milliseconds timeout)
  {
    return eventually([&] { return stalled_.load(); }, timeout);
  }
  void cut() { cut_ = true; }

private:
  static sockaddr_in loopback(int port)
  {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
  }
  static void reset(int fd)
  {
    const linger hard{1, 0}; // close with RST, as a killed peer's kernel does
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }
  // Waits for fd to be readable, up to 10 ms; false when cut meanwhile.
  bool readable(int fd)
  {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10) > 0 && !cut_;
  }

  void run()
  {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int client = -1;
    while (!cut_ && std::chrono::steady_clock::now() < deadline)
      if (readable(listener_)) {
        client = ::accept(listener_, nullptr, nullptr);
        break;
      }
    if (client < 0) return;
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(target_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      reset(client);
      ::close(server);
      return;
    }
    std::size_t passed = 0;
    char buffer[1 << 16];
    while (!cut_ && std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, static_cast<short>(passed < passOn_ ? POLLIN : 0), 0}};
      if (::poll(fds, 2, 10) <= 0) continue;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0 || ::write(server, buffer, n) != n) break;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(server, buffer, std::min(sizeof buffer, passOn_ - passed));
        if (n <= 0 || ::write(client, buffer, n) != n) break;
        passed += static_cast<std::size_t>(n);
        if (passed == passOn_) stalled_ = true;
      }
    }
    while (!cut_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    reset(client);
    reset(server);
  }

  int target_;
  std::size_t passOn_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> cut_{false};
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

// getFloatAbsoluteOGMap of a 64 MiB window (4096 x 4096 cells, nearly all of
// them outside the map), asked on its own thread through a CuttingRelay that
// passes on the first MiB of the reply.
class CutOffWindowCall
{
public:
  explicit CutOffWindowCall(ZADU::AbsoluteMapService_ptr map)
    : direct_(CORBA::String_var(peer::orb()->object_to_string(map)).in()), relay_(peer::iiopPort(direct_), 1 << 20)
  {
    CORBA::Object_var viaRelay =
      peer::orb()->string_to_object(peer::withIiopAddress(direct_, "", relay_.port()).c_str());
    ZADU::AbsoluteMapService_var cutOff = ZADU::AbsoluteMapService::_narrow(viaRelay);
    omniORB::setClientCallTimeout(cutOff, 60000);
    thread_ = std::thread([this, cutOff] {
      try {
        ZADU::TimedFloatAbsoluteOGMapData_var whole = cutOff->getFloatAbsoluteOGMap(-1.0, -0.75, 4096, 4096);
      } catch (const CORBA::SystemException&) {
        failed_ = true;
      }
    });
  }
  ~CutOffWindowCall() { cutAndFailed(); }

  // The reply has started and the component is blocked writing the rest.
  bool stalled() { return relay_.stalled(30s); }
  // Resets both sides of the relay; true when the call then failed.
  bool cutAndFailed()
  {
    relay_.cut();
    if (thread_.joinable()) thread_.join();
    return failed_;
  }

private:
  std::string direct_;
  CuttingRelay relay_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// The name server

// Started while no name server listens at its address, the component says so
// once and runs on; the name server that appears there later, and one that
// replaces it without its data, both get the component's name.
TEST(Faults, NameServerAbsentAtStartThenStartedAndRestarted)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  const int port = testsupport::freeLoopbackPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  e2e::RunningComponent comp(dir.path(), e2e::RunningComponent::Unattached{address},
                             {"-o", "naming.update.interval:0.2"});

  const std::string line = "rtm: name server " + address + " unreachable (TRANSIENT); retrying every 0.2 s\n";
  ASSERT_TRUE(comp.process().waitForErr(line, 20s)) << comp.process().err();
  std::this_thread::sleep_for(600ms); // a few retries
  EXPECT_TRUE(comp.process().running());
  const std::string err = comp.process().err();
  EXPECT_EQ(err.find(line), err.rfind(line)) << "reported more than once:\n" << err;

  {
    testsupport::NamingService naming(port);
    ASSERT_TRUE(comp.attach(naming, 20s));
    comp.activate();
    EXPECT_EQ(comp.populations(), (std::vector<long>{0, 3}));
  }
  // The same port, a fresh name server without the old one's names.
  testsupport::NamingService restarted(port);
  CORBA::Object_var again =
    peer::resolve(restarted.corbaloc(), testsupport::hostName() + ".host_cxt/Atlasmind0.rtc", 20s);
  EXPECT_TRUE(again->_is_equivalent(comp.rtc()));
  EXPECT_EQ(comp.populations(), (std::vector<long>{0, 3}));
  comp.stopCleanly();
}

// The omniNames process serving `port`, found by its command line.
pid_t nameServerPid(int port)
{
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = testsupport::readFile(entry.path().string() + "/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (args.size() >= 3 && args[0] == "omniNames" && args[1] == "-start" && args[2] == std::to_string(port))
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}

// A name server that stops answering (a frozen process) while the component
// runs: the component goes on serving, and SIGTERM still ends it, each of
// its calls to that server given up after its time-out.
TEST(Faults, NameServerFrozenWhileTheComponentRuns)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming, {"-o", "naming.update.interval:0.2"});
  comp.activate();
  const pid_t frozen = nameServerPid(naming.port());
  ASSERT_GT(frozen, 0);
  ::kill(frozen, SIGSTOP);
  std::this_thread::sleep_for(500ms); // a check of the server is under way
  EXPECT_EQ(comp.populations(), (std::vector<long>{0, 3}));
  comp.stopCleanly();
  ::kill(frozen, SIGCONT);
  // Whether a check or the unbinding ran into the time-out, it is reported.
  EXPECT_NE(comp.process().err().find("name server " + naming.hostPort()), std::string::npos) << comp.process().err();
}

// ---------------------------------------------------------------------------
// A client that vanishes during a large reply

// A 64 MiB float window is cut off after its first MiB, while the component
// is still writing it: the call in progress holds no lock, other calls are
// answered meanwhile and afterwards, the connection's descriptor is given
// back, and the process still ends cleanly.
TEST(Faults, ClientGoneInTheMiddleOfALargeReply)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.activate();
  ZADU::AbsoluteMapService_ptr map = comp.mapService();
  ZADU::TimedFloatAbsoluteOGMapData_var small = map->getFloatAbsoluteOGMap(-1.0, -0.75, 4, 3);
  const long descriptors = openDescriptors(comp.process().pid());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CutOffWindowCall large(map);
    const bool stalled = large.stalled();
    EXPECT_TRUE(stalled) << "the reply did not start";
    if (stalled) { // meanwhile everyone else is served
      EXPECT_EQ(comp.populations(), (std::vector<long>{0, 3}));
      ZADU::TimedFloatAbsoluteOGMapData_var again = map->getFloatAbsoluteOGMap(-1.0, -0.75, 4, 3);
      ASSERT_EQ(again->cells.length(), 12u);
      for (CORBA::ULong i = 0; i < 12; ++i) EXPECT_EQ(again->cells[i], small->cells[i]) << i;
      EXPECT_EQ(map->getAbsoluteOGMapConfig().width, 4u);
    }
    EXPECT_TRUE(large.cutAndFailed()) << "the cut-off call did not fail";
    EXPECT_TRUE(eventually([&] { return openDescriptors(comp.process().pid()) <= descriptors; }))
      << openDescriptors(comp.process().pid()) << " descriptors open, " << descriptors << " before";
  }
  ZADU::TimedAbsoluteOGMapData_var bytes = map->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  EXPECT_EQ(bytes->cells.length(), 12u);
  EXPECT_EQ(comp.populations(), (std::vector<long>{0, 3}));
  EXPECT_TRUE(comp.process().running());
  comp.stopCleanly();
}

// A client that stops reading in the middle of a 64 MiB reply (a frozen
// process) does not keep SIGTERM from ending the process: after a grace
// period the host ends it without waiting for that call, and says so.
TEST(Faults, ClientThatStopsReadingDoesNotHoldTheExit)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.activate();
  CutOffWindowCall large(comp.mapService());
  EXPECT_TRUE(large.stalled()) << "the reply did not start";
  comp.stopCleanly();
  EXPECT_NE(comp.process().err().find("rtm: calls still in progress 2 s after the components stopped (a client that "
                                      "does not take its reply?); ending without waiting for them\n"),
            std::string::npos)
    << comp.process().err();
  EXPECT_TRUE(large.cutAndFailed());
}

// ---------------------------------------------------------------------------
// The area-info file between activations

struct Area
{
  long id, population, vertices;
  bool operator==(const Area& o) const { return id == o.id && population == o.population && vertices == o.vertices; }
};

std::vector<Area> areasOf(e2e::RunningComponent& comp)
{
  VORN::TimedAreaInfo_var info = comp.areaService()->getAreaInfo();
  std::vector<Area> out;
  for (CORBA::ULong i = 0; i < info->data.length(); ++i)
    out.push_back({info->data[i].id, info->data[i].population, static_cast<long>(info->data[i].vertexes.length())});
  return out;
}

// One change of the file between activations, and what the activation after
// it must report and serve.
struct FileStep
{
  const char* what;
  std::function<void()> change;
  std::string messages;
  CORBA::ULong width;
  std::vector<int> cells; // the window of 4 x 3 cells at (-1, -0.75)
  std::vector<Area> areas;
  std::vector<long> counted; // of the persons at (0.5, 0.5) and (3.0, 0.2)
};

// Reactivates the component after the step's change and checks its messages,
// its areas, its grid and, where it has areas, its count of two persons.
void expectStepServed(e2e::RunningComponent& comp, peer::PersonsWriter& writer, const FileStep& step)
{
  if (comp.state() == RTC::ACTIVE_STATE) comp.deactivate();
  step.change();
  const std::size_t before = comp.process().err().size();
  comp.activate();
  EXPECT_TRUE(comp.process().waitForErr(step.messages, 5s));
  EXPECT_EQ(comp.process().err().substr(before), step.messages);

  EXPECT_EQ(areasOf(comp), step.areas);
  EXPECT_EQ(comp.mapService()->getAbsoluteOGMapConfig().width, step.width);
  ZADU::TimedAbsoluteOGMapData_var window = comp.mapService()->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  std::vector<int> cells(window->cells.get_buffer(), window->cells.get_buffer() + window->cells.length());
  EXPECT_EQ(cells, step.cells);

  // Without areas a sample would change nothing to wait for; left unread,
  // it would be counted right at the next activation.
  if (step.areas.empty()) return;
  EXPECT_EQ(writer.write(peer::persons({{0.5, 0.5}, {3.0, 0.2}})), OpenRTM::PORT_OK);
  EXPECT_TRUE(eventually([&] { return comp.populations() == step.counted; }))
    << testing::PrintToString(comp.populations());
}

// The file is removed, cut short at several places, replaced by another site
// and restored; each activation reports what it found and serves exactly
// that, and the tally goes on over whatever areas were kept.
TEST(Faults, AreaFileRemovedTruncatedOrReplacedBetweenActivations)
{
  testsupport::TempDir dir;
  const std::string good = testsupport::readFile(examples("worked-example.dat"));
  const std::string name = "areainfo.dat";
  const std::string path = dir.file(name);
  testsupport::NamingService naming;
  dir.write(name, good);
  e2e::RunningComponent comp(dir.path(), naming);
  peer::PersonsWriter writer;
  RTC::PortService_var persons = comp.port("persons");
  ASSERT_EQ(writer.connect(persons, "", false), RTC::RTC_OK);

  const std::vector<int> goodCells = {0, 0, 20, 100, 0, 69, 255, 255, 0, 0, 0, 0};
  const std::vector<int> noCells(12, 255);
  const std::vector<Area> goodAreas = {{10, 0, 4}, {20, 3, 3}};
  const std::string opened = "File " + name + " is opened.\n";
  const auto cut = [&](std::size_t keep) { return [&, keep] { dir.write(name, good.substr(0, keep)); }; };
  const std::size_t inCells = good.find("1.5 -1");           // after 6 of the 12 cells
  const std::size_t inVertices = good.find("2 1.5\n1   10"); // after 2 of area 20's vertices
  const FileStep steps[] = {
    {"good", [] {}, opened, 4, goodCells, goodAreas, {1, 1}},
    {"removed", [&] { std::filesystem::remove(path); }, "File " + name + " could not be opened.\n", 0, noCells, {}, {}},
    {"empty", cut(0), opened + "File " + name + ": grid section ends before the map width.\n", 0, noCells, {}, {}},
    {"cut in the cells",
     cut(inCells),
     opened + "File " + name + ": grid section ends after 6 of 12 cell values.\n",
     4,
     {0, 0, 20, 100, 0, 69, 255, 255, 255, 255, 255, 255},
     {},
     {}},
    // Area 20 keeps two of its corners: a polygon without inside.
    {"cut in the vertices",
     cut(inVertices),
     opened + "File " + name + ": area at index 1 (id 20) ends after 2 of 3 vertices.\n",
     4,
     goodCells,
     {{10, 0, 4}, {20, 3, 2}},
     {1, 0}},
    {"replaced by another site",
     [&] {
       dir.write("next.dat",
                 "2 2 1.0 1.0 -1.0 -0.75\n4\n0 0.5 0.5 1\n1\n30 9 4  -1 -0.75  1 -0.75  1 1.25  -1 1.25\n0\n");
       std::filesystem::rename(dir.file("next.dat"), path);
     },
     opened,
     2,
     {0, 50, 255, 255, 50, 100, 255, 255, 255, 255, 255, 255},
     {{30, 9, 4}},
     {1}},
    {"restored", [&] { dir.write(name, good); }, opened, 4, goodCells, goodAreas, {1, 1}},
  };
  for (const FileStep& step : steps) {
    SCOPED_TRACE(step.what);
    expectStepServed(comp, writer, step);
  }
  EXPECT_EQ(writer.disconnect(), RTC::RTC_OK);
  comp.stopCleanly();
}

// ---------------------------------------------------------------------------
// A person producer that dies

// `atlasmind push` feeding `line` as every sample, about 100 a second.
std::unique_ptr<testsupport::ChildProcess>
startProducer(const testsupport::TempDir& dir, const testsupport::NamingService& naming, const std::string& line)
{
  std::string samples;
  for (int i = 0; i < 6000; ++i) samples += line + "\n";
  const std::string file = dir.write("samples-" + std::to_string(std::hash<std::string>()(line)) + ".txt", samples);
  return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{ATLASMIND_TOOL, "-n", naming.hostPort(),
                                                                              "push", "Atlasmind0", "--from", file,
                                                                              "--rate", "100"},
                                                     dir.path());
}

std::vector<std::string> connectorIds(RTC::PortService_ptr port)
{
  RTC::ConnectorProfileList_var list = port->get_connector_profiles();
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < list->length(); ++i) ids.emplace_back(list[i].connector_id);
  return ids;
}

// A producer killed while it pushes leaves the populations as it last set
// them; its connector can be disconnected, a new producer is counted, and a
// dead producer's connector still listed at the end does not stall the exit.
TEST(Faults, PersonProducerKilledWhilePushing)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.activate();
  RTC::PortService_var in = comp.port("persons");

  auto first = startProducer(dir, naming, "1.0,0.75 1.0,0.5");
  ASSERT_TRUE(eventually([&] { return comp.populations() == std::vector<long>{2, 0}; }, 20s)) << first->err();
  const std::vector<std::string> ids = connectorIds(in);
  ASSERT_EQ(ids.size(), 1u);
  first->signal(SIGKILL);
  ASSERT_NE(first->wait(5s), -1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(comp.populations(), (std::vector<long>{2, 0}));
  EXPECT_EQ(in->disconnect(ids[0].c_str()), RTC::RTC_OK);
  EXPECT_TRUE(connectorIds(in).empty());

  {
    peer::PersonsWriter next;
    ASSERT_EQ(next.connect(in, "", false), RTC::RTC_OK);
    EXPECT_EQ(next.write(peer::persons({{2.5, 0.5}})), OpenRTM::PORT_OK);
    EXPECT_TRUE(eventually([&] { return comp.populations() == std::vector<long>{0, 1}; }));
    EXPECT_EQ(connectorIds(in).size(), 1u);
    EXPECT_EQ(next.disconnect(), RTC::RTC_OK);
  }

  auto second = startProducer(dir, naming, "0.5,0.5 2.5,0.5 3.0,0.2");
  ASSERT_TRUE(eventually([&] { return comp.populations() == std::vector<long>{1, 2}; }, 20s)) << second->err();
  second->signal(SIGKILL);
  ASSERT_NE(second->wait(5s), -1);
  EXPECT_EQ(comp.populations(), (std::vector<long>{1, 2}));
  comp.stopCleanly(); // with the dead producer's connector still in place
}

// ---------------------------------------------------------------------------
// A stop signal while loading or serving

// A site large enough that reading it takes a while (half a second in an
// optimised build): 1000 x 1000 cells and 300 x 300 square areas.
std::string writeLargeSite(const testsupport::TempDir& dir, const std::string& name)
{
  constexpr int kCells = 1000, kAreas = 300;
  std::ofstream out(dir.file(name));
  out << kCells << ' ' << kCells << " 0.01 0.01 0 0\n" << kCells * kCells << '\n';
  std::string row;
  for (int c = 0; c < kCells; ++c) row += c % 7 == 0 ? "1 " : "0 ";
  row += '\n';
  for (int r = 0; r < kCells; ++r) out << row;
  out << kAreas * kAreas << '\n';
  for (int i = 0; i < kAreas; ++i)
    for (int j = 0; j < kAreas; ++j) {
      const double x = i * 0.03, y = j * 0.03;
      out << i * kAreas + j << " 0 4 " << x << ' ' << y << ' ' << x + 0.03 << ' ' << y << ' ' << x + 0.03 << ' '
          << y + 0.03 << ' ' << x << ' ' << y + 0.03 << " 0\n";
    }
  return dir.file(name);
}

// Threads that call the services without pause, and one that pushes
// persons, until a call fails (the component went away) or their count or
// time runs out. A call either returns or raises a CORBA system exception.
class Load
{
public:
  explicit Load(e2e::RunningComponent& comp)
  {
    VORN::AreaInfoService_var area = VORN::AreaInfoService::_duplicate(comp.areaService());
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp.mapService());
    // A call that hangs ends here, and is told apart from one that failed.
    omniORB::setClientCallTimeout(area, kCallTimeoutMs);
    omniORB::setClientCallTimeout(map, kCallTimeoutMs);
    calling([area] { VORN::TimedAreaInfo_var info = area->getAreaInfo(); });
    calling([area] { VORN::TimedAreaInfo_var info = area->getAreaInfo(); });
    calling([map] { ZADU::TimedAbsoluteOGMapData_var m = map->getAbsoluteOGMap(-1.0, -0.75, 300, 300); });
    calling([map] { ZADU::TimedFloatAbsoluteOGMapData_var m = map->getFloatAbsoluteOGMap(0.0, 0.0, 200, 100); });
    calling([map] { map->getAbsoluteOGMapConfig(); });
    writer_.connect(RTC::PortService_var(comp.port("persons")), "", false);
    calling([this] {
      writer_.write(peer::persons({{0.5, 0.5}, {2.5, 0.5}}));
      std::this_thread::sleep_for(2ms);
    });
  }
  ~Load()
  {
    quit_ = true;
    for (auto& t : threads_) t.join();
  }

  long answered() const { return answered_; }
  bool ended(std::chrono::milliseconds timeout)
  {
    return eventually([&] { return ended_ == static_cast<int>(threads_.size()); }, timeout);
  }
  std::string problems()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return problems_;
  }

private:
  static constexpr CORBA::ULong kCallTimeoutMs = 20000;

  void calling(std::function<void()> call)
  {
    threads_.emplace_back([this, call] {
      const auto deadline = std::chrono::steady_clock::now() + 45s;
      for (int n = 0; n < 1000000 && !quit_ && std::chrono::steady_clock::now() < deadline; ++n) {
        const auto start = std::chrono::steady_clock::now();
        try {
          call();
          ++answered_;
        } catch (const CORBA::SystemException& e) {
          if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kCallTimeoutMs))
            problem(std::string("a call hung, then raised ") + e._name());
          break;
        } catch (const std::exception& e) {
          problem(e.what());
          break;
        } catch (...) {
          problem("a call raised something that is not a CORBA system exception");
          break;
        }
      }
      ++ended_;
    });
  }
  void problem(const std::string& what)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    problems_ += what + "\n";
  }

  peer::PersonsWriter writer_;
  std::vector<std::thread> threads_;
  std::atomic<bool> quit_{false};
  std::atomic<long> answered_{0};
  std::atomic<int> ended_{0};
  std::mutex mutex_;
  std::string problems_;
};

// SIGINT or SIGTERM while the file is being read at activation: the process
// ends with status 0, and the calls that waited for the load get an answer
// or an exception.
TEST(Faults, StopSignalWhileTheFileLoads)
{
  testsupport::TempDir dir;
  writeLargeSite(dir, "areainfo.dat");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming);
    Load load(comp);
    ASSERT_EQ(comp.ec()->activate_component(comp.rtc()), RTC::RTC_OK);
    ASSERT_TRUE(comp.process().waitForErr("File areainfo.dat is opened.\n", 20s)) << comp.process().err();
    comp.process().signal(sig);
    e2e::expectCleanExit(comp.process().wait(30s), comp.process());
    EXPECT_TRUE(load.ended(30s));
    EXPECT_EQ(load.problems(), "");
  }
}

// SIGINT or SIGTERM while clients call every operation and a producer
// pushes: status 0, and every client sees its calls answered until one
// raises an exception.
TEST(Faults, StopSignalWhileServing)
{
  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("worked-example.dat"), dir.file("areainfo.dat"));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming);
    comp.activate();
    Load load(comp);
    EXPECT_TRUE(eventually([&] { return load.answered() >= 200; }, 20s)) << load.answered();
    EXPECT_TRUE(eventually([&] { return comp.populations() == std::vector<long>{1, 1}; }));
    comp.process().signal(sig);
    e2e::expectCleanExit(comp.process().wait(30s), comp.process());
    EXPECT_TRUE(load.ended(30s));
    EXPECT_EQ(load.problems(), "");
  }
}

} // namespace
