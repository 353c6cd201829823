// The component's connections under clients that come and go and under a
// peer that hoards them: descriptors return to where they were, and one
// peer address cannot take them all.
#include "Ior.h"
#include "RunningComponent.h"
#include "Sanitized.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

long openDescriptors(pid_t pid)
{
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return std::distance(begin(fds), end(fds));
}

class Connections : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir_.file("areainfo.dat"));
  }

  void start(const std::vector<std::string>& args = {})
  {
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_, args);
    comp_->activate();
  }

  tooltest::Run areasJson()
  {
    return tooltest::runTool(
      {"-n", naming_.hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "areas", "--json", "Atlasmind0"}, dir_.path());
  }

  // `loops` threads each run `areas` `runs` times; every run must succeed.
  // The most `measure` said between runs.
  long churn(int loops, int runs, long start, const std::function<long()>& measure)
  {
    std::atomic<int> failed{0};
    std::atomic<long> most{start};
    std::vector<std::thread> threads;
    for (int l = 0; l < loops; ++l)
      threads.emplace_back([&] {
        for (int i = 0; i < runs; ++i) {
          const auto run = areasJson();
          if (run.exitCode != 0 && failed++ == 0) ADD_FAILURE() << run.err;
          const long now = measure();
          for (long seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    return most;
  }

  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

// Each `areas` run joins and leaves a connection with the component's
// service port, which calls the tool's own port back, then exits. The
// component's connections to the ports that went must not outlive them:
// after the churn its descriptors are back where they were.
TEST_F(Connections, ClientChurnLeavesNoDescriptorsBehind)
{
  start();
  ASSERT_EQ(areasJson().exitCode, 0);
  const pid_t pid = comp_->process().pid();
  const long before = openDescriptors(pid);
  constexpr int kLoops = 3, kRuns = 40;
  const long most = churn(kLoops, kRuns, before, [&] { return openDescriptors(pid); });
  EXPECT_TRUE(testsupport::eventually([&] { return openDescriptors(pid) <= before + 2; }, 30s))
    << openDescriptors(pid) << " descriptors open 30 s after " << kLoops * kRuns << " runs; " << before
    << " before, at most " << most << " meanwhile";
  std::printf("descriptors: %ld before, at most %ld during %d runs, %ld after\n", before, most, kLoops * kRuns,
              openDescriptors(pid));
  comp_->stopCleanly();
}

// Resident memory of a process, in bytes.
long residentBytes(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return -1;
}

// Every run leaves the buffers of its connections freed in the middle of the
// heap; kept resident, they made the component grow with every burst (10 MB
// to 33 MB over 1600 runs, 58 MB over 16000) though the heap in use came
// back. After a burst the memory goes back to near where it started.
TEST_F(Connections, ClientChurnGivesItsMemoryBack)
{
#ifdef ATLASMIND_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine";
#endif
  constexpr long kMiB = 1 << 20;
  start();
  ASSERT_EQ(areasJson().exitCode, 0);
  const pid_t pid = comp_->process().pid();
  const long before = residentBytes(pid);
  constexpr int kLoops = 8, kRuns = 200;
  const long most = churn(kLoops, kRuns, before, [&] { return residentBytes(pid); });
  EXPECT_TRUE(testsupport::eventually([&] { return residentBytes(pid) < before + 10 * kMiB; }, 60s))
    << "resident " << residentBytes(pid) / kMiB << " MiB 60 s after " << kLoops * kRuns << " runs; " << before / kMiB
    << " MiB before, at most " << most / kMiB << " MiB meanwhile";
  std::printf("resident: %ld KiB before, at most %ld KiB during %d runs, %ld KiB after\n", before / 1024, most / 1024,
              kLoops * kRuns, residentBytes(pid) / 1024);
  comp_->stopCleanly();
}

// A tool whose port takes the address and port number of one that has just
// exited: the component's connection to the old one is dead, and its call to
// the new one must not fail on it. Every run is served.
TEST_F(Connections, AToolAtTheAddressOfOneThatExitedIsServed)
{
  start();
  const std::string endpoint = "giop:tcp:127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto run = tooltest::runTool(
      {"-n", naming_.hostPort(), "-ORBendPoint", endpoint, "areas", "--json", "Atlasmind0"}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  comp_->stopCleanly();
}

// A connection from `host` (a loopback address) to `port`; -1 if refused.
int connectFrom(const char* host, int port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, host, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closed the connection within `within`.
bool closedByServer(int fd, std::chrono::milliseconds within)
{
  pollfd watch{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&watch, 1, static_cast<int>(within.count())) == 1;
}

// One peer address that opens connections and sends nothing keeps as many
// as the limit allows; the ones beyond it are closed at once (and said so),
// others are served meanwhile, and once it lets go it may connect again.
TEST_F(Connections, APeerAddressHoldsNoMoreConnectionsThanTheLimit)
{
  constexpr int kLimit = 12;
  start({"-o", "corba.peer_connection_limit:" + std::to_string(kLimit)});
  CORBA::String_var ior = peer::orb()->object_to_string(comp_->rtc());
  const int port = peer::iiopPort(ior.in());
  std::vector<int> held;
  for (int i = 0; i < kLimit + 6; ++i) {
    const int fd = connectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  int closed = 0;
  for (int i = kLimit; i < kLimit + 6; ++i) closed += closedByServer(held[i], 10s) ? 1 : 0;
  EXPECT_EQ(closed, 6) << "connections beyond the limit that the server closed";
  EXPECT_TRUE(comp_->process().waitForErr("127.0.0.2 holds " + std::to_string(kLimit) + " connections", 10s))
    << comp_->process().err();
  for (int i = 0; i < kLimit; ++i) EXPECT_FALSE(closedByServer(held[i], 0ms)) << "connection " << i;
  EXPECT_EQ(comp_->populations().size(), 2u); // a client of another address is served

  // The server learns of the closes in its own time (a loaded or sanitized
  // build takes longer): a new connection is refused until it has.
  for (int fd : held) ::close(fd);
  bool kept = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !kept && std::chrono::steady_clock::now() < deadline;) {
    const int again = connectFrom("127.0.0.2", port);
    ASSERT_GE(again, 0);
    kept = !closedByServer(again, 2s);
    ::close(again);
  }
  EXPECT_TRUE(kept) << "the address could not connect again after letting go of its connections";
  comp_->stopCleanly();
}

} // namespace
