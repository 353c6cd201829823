// A tracker that pauses: its connections to the component stay open however
// long it is idle (the component never closes them first), and its next
// sample is counted. The peer's ORB is set up as a strict one: it keeps its
// own idle connections and gives up a call after 10 s instead of calling
// again on a new connection.
#include "Ior.h"
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// This process's connections to `port` on the loopback address.
std::vector<int> connectionsTo(int port)
{
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port && ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK)
      fds.push_back(fd);
  }
  return fds;
}

// Whether the server has sent anything (a close, the message announcing one)
// on a connection on which no call waits.
bool serverSpoke(int fd)
{
  pollfd watch{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&watch, 1, 0) != 0;
}

class IdleTracker : public ::testing::TestWithParam<int>
{};

TEST_P(IdleTracker, KeepsItsConnectionsAndItsNextSampleIsCounted)
{
  // Read by this process's ORB as it starts, and kept from the component's.
  ::setenv("ORBoutConScanPeriod", "0", 1);
  ::setenv("ORBclientCallTimeOutPeriod", "10000", 1);
  peer::orb();
  ::unsetenv("ORBoutConScanPeriod");
  ::unsetenv("ORBclientCallTimeOutPeriod");
  testsupport::TempDir dir;
  std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir.file("areainfo.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.activate();
  peer::PersonsWriter writer;
  ASSERT_EQ(writer.connect(comp.port("persons"), "", false), RTC::RTC_OK);
  ASSERT_EQ(writer.write(peer::persons({{1.0, 0.5}})), OpenRTM::PORT_OK);
  ASSERT_TRUE(testsupport::eventually([&] { return comp.populations() == std::vector<long>{1, 0}; }));

  CORBA::String_var ior = peer::orb()->object_to_string(comp.rtc());
  const std::vector<int> open = connectionsTo(peer::iiopPort(ior.in()));
  ASSERT_FALSE(open.empty());
  std::this_thread::sleep_for(std::chrono::seconds(GetParam()));
  for (int fd : open) EXPECT_FALSE(serverSpoke(fd)) << "the component closed an idle connection";

  EXPECT_EQ(writer.write(peer::persons({{1.0, 0.5}, {1.0, 0.75}})), OpenRTM::PORT_OK);
  EXPECT_TRUE(testsupport::eventually([&] { return comp.populations() == std::vector<long>{2, 0}; }));
  EXPECT_EQ(writer.disconnect(), RTC::RTC_OK);
  comp.stopCleanly();
}

// Idle past a 30 s scan, and past the 180 s of the ORB's default.
INSTANTIATE_TEST_SUITE_P(Seconds, IdleTracker, ::testing::Values(45, 200));

} // namespace
