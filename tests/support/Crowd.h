// Raw loopback connections for tests and benchmarks that go below an HTTP
// client: many streams held open at once, read or never read.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP connection to 127.0.0.1:port; -1 when refused (nothing to close).
// A `receiveBuffer` above 0 is set before connecting, so that the window the
// server sees is that small too.
int connectLoopback(int port, int receiveBuffer = 0);

// Many raw connections to a server, all served by one thread with poll():
// readers read whatever comes and count the times `marker` appears in it,
// the others only hold their connection, with a small receive buffer so
// that what the server sends them backs up soon.
class StreamCrowd
{
public:
  StreamCrowd(int port, std::string marker);
  ~StreamCrowd();
  StreamCrowd(const StreamCrowd&) = delete;
  StreamCrowd& operator=(const StreamCrowd&) = delete;

  // Connections that send `request` and then read (or never read); throws
  // std::runtime_error when one is refused.
  void add(int count, const std::string& request, bool reads);
  void startReading();
  // The fewest markers any reader has seen.
  std::size_t fewestMarks();

private:
  void read();

  struct Connection
  {
    int fd;
    bool reads;
    std::size_t marks;
  };
  int port_;
  std::string marker_;
  std::mutex mutex_;
  std::vector<Connection> all_;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

} // namespace testsupport
