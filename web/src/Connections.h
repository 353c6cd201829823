// Connections without a thread each. One event loop holds every connection
// that waits: for the head of its next request (a worker takes it only once
// the head has arrived, so slow senders hold no thread), or as a live event
// stream, written by the loop itself from shared chunks with a bounded
// backlog per client (a client that does not read is dropped, not waited
// for). Connections are bounded per client address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace atlasmind::web {

struct ConnectionLimits
{
  std::size_t perAddress = 256;                 // open connections of one client address
  std::size_t loopbackPerAddress = 4096;        // the same, for this machine's own clients
  std::chrono::milliseconds headTimeout{10000}; // for a request's head to arrive, from its first byte
  std::chrono::milliseconds idleTimeout{5000};  // a kept-alive connection with no next request
  std::size_t maxHeadBytes = 64u << 10;         // a request line and headers
  std::size_t streamBacklog = 64;               // chunks a stream may fall behind before it is dropped
  std::chrono::milliseconds pingEvery{2000};    // a comment on quiet streams
};

class Connections
{
public:
  // `serve(fd, peer)` runs on a worker once a request's head is there; it
  // hands the connection back with waitAgain(), stream() or close().
  Connections(ConnectionLimits limits, std::function<void(int fd, const std::string& peer)> serve);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // A connection just accepted (any thread); refused over the address's bound.
  void admit(int fd);
  // Kept alive after a reply: wait for its next request.
  void waitAgain(int fd, const std::string& peer);
  // A live stream from now on: `head` is written first, then `first`, then
  // every broadcast chunk of its `channel` (one server may feed several, one
  // per site it shows). `browser` is told to onStream when it opens and ends.
  void stream(int fd, const std::string& peer, const std::string& browser, std::string head,
              std::shared_ptr<const std::string> first, const std::string& channel = {});
  void broadcast(std::shared_ptr<const std::string> chunk, const std::string& channel = {});
  void close(int fd, const std::string& peer);
  // Called on the loop thread as streams open (true) and end (false).
  void onStream(std::function<void(const std::string& browser, bool open)> f) { onStream_ = std::move(f); }

  std::size_t streams() const;
  void stop();

private:
  struct Waiting;
  struct Stream;
  struct Command;
  void loop();
  void post(Command command);
  void take(Command& command);
  void readable(int fd, std::uint32_t events);
  void peek(Waiting& w);
  void flush(Stream& s);
  void endStream(int fd);
  void tick();
  void watch(int fd, bool out);
  bool countIn(const std::string& peer);
  void countOut(const std::string& peer);
  static std::string peerOf(int fd);

  ConnectionLimits limits_;
  std::function<void(int, const std::string&)> serve_;
  std::function<void(const std::string&, bool)> onStream_;
  int epoll_ = -1, wake_ = -1;
  mutable std::mutex mutex_; // commands_, perAddress_, streamCount_
  std::vector<Command> commands_;
  std::map<std::string, std::size_t> perAddress_;
  std::size_t streamCount_ = 0;
  // The loop thread's own.
  std::map<int, std::unique_ptr<Waiting>> waiting_;
  std::map<int, std::unique_ptr<Stream>> streams_;
  std::chrono::steady_clock::time_point nextPing_;
  std::thread thread_;
};

} // namespace atlasmind::web
