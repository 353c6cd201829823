/*
 * Serves HTTP through cpp-httplib with a fixed pool of workers, while connections_ holds the
 * connections that wait for a request. An accepted socket goes to connections_, whose callback
 * queues serveConnection() on a worker. That answers one or more requests through a
 * ConnectionStream, then closes the connection, hands it back to wait, or turns it into an event
 * stream. Route handlers reach the connection being answered through the thread-local current, so
 * limitBody(), closeAfterReply() and becomeStream() act only when called on the worker's own
 * thread.
 */
#include "HttpServer.h"

#include "Routes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <string_view>

namespace atlasmind::web {

namespace {

using clock = std::chrono::steady_clock;

constexpr int ioTimeoutMs = 10000;               // for each read or write to make progress
constexpr std::chrono::seconds requestTime{120}; // for a whole request to arrive
constexpr std::size_t readChunk = 64u << 10;
constexpr int lingerMs = 2; // for a kept-alive client's next request, on the worker

// Chunked encoding means that whatever follows this head must be framed as chunks.
// X-Accel-Buffering tells nginx to pass events on at once.
const char* const streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                               "X-Accel-Buffering: no\r\nTransfer-Encoding: chunked\r\n\r\n";

std::pair<std::string, int> addressOf(int fd, bool peer)
{
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  char text[INET6_ADDRSTRLEN] = {};
  // A failed lookup, such as for a peer already gone, gives an empty address and port 0.
  if (rc != 0) return {"", 0};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return {text, ntohs(a->sin_port)};
  }
  const auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
  inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
  return {text, ntohs(a->sin6_port)};
}

// One connection as the library reads and writes it, with what the gate and
// the routes asked of the request being answered.
class ConnectionStream final : public httplib::Stream
{
public:
  explicit ConnectionStream(int fd) : fd_(fd), peer_(addressOf(fd, true)), local_(addressOf(fd, false)) {}

  // Clears what the previous request on this connection set and restarts its time. The buffer is
  // left alone, since it may already hold the next pipelined request.
  void beginRequest()
  {
    counting_ = tooLarge_ = closeAfter_ = false;
    deadline_ = clock::now() + requestTime;
  }
  bool hasBuffered() const { return pos_ < buffer_.size(); }

  bool is_readable() const override { return hasBuffered() || ready(POLLIN); }
  bool is_writable() const override { return stream_ || ready(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override
  {
    if (!hasBuffered() && !fill()) return -1;
    const std::size_t n = std::min(size, buffer_.size() - pos_);
    // Counts only after limitBody(). With a limit of 1000, reads of 600 and 500 bytes make 1100
    // and the second fails; exactly 1000 passes. tooLarge_ lets the error handler tell this from a
    // broken connection.
    if (counting_ && (counted_ += n) > bodyLimit_) {
      tooLarge_ = true;
      return -1;
    }
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override
  {
    // After becomeStream() the library's own reply is dropped but reported as sent; the client
    // gets streamHead instead.
    if (stream_) return static_cast<ssize_t>(size);
    std::size_t done = 0;
    while (done < size) {
      // MSG_NOSIGNAL turns a peer that has gone into an error instead of a SIGPIPE that could end
      // the process. MSG_DONTWAIT leaves the waiting to ready(), which limits it.
      const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!ready(POLLOUT)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_.first, port = peer_.second; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = local_.first, port = local_.second; }
  socket_t socket() const override { return fd_; }

  const std::string& peer() const { return peer_.first; }

  bool counting_ = false, tooLarge_ = false, closeAfter_ = false, stream_ = false;
  std::size_t bodyLimit_ = 0, counted_ = 0;
  std::string browser_, channel_;
  std::shared_ptr<const std::string> first_;

private:
  bool ready(short events) const
  {
    pollfd p{fd_, events, 0};
    // The request's deadline caps each wait, for writes as well: with 3 s left, poll waits 3000
    // ms, not 10000. Past the deadline the wait is 0, never negative, which poll would take as no
    // limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock::now()).count();
    const int wait = static_cast<int>(std::max<long long>(0, std::min<long long>(ioTimeoutMs, left)));
    // A hang-up or error counts as ready, so that the next recv or send reports it.
    return ::poll(&p, 1, wait) > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
  // Call only when the buffer is used up, as it is overwritten. One read may bring more than the
  // current request, which hasBuffered() then shows.
  bool fill()
  {
    buffer_.resize(readChunk);
    pos_ = 0;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (n > 0) {
        buffer_.resize(static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !ready(POLLIN)) {
        // The buffer was resized before reading; left at that size, it would pass for received
        // bytes.
        buffer_.clear();
        return false;
      }
    }
  }

  int fd_;
  std::pair<std::string, int> peer_, local_;
  std::string buffer_;
  std::size_t pos_ = 0;
  clock::time_point deadline_ = clock::now() + requestTime;
};

// Set by serveConnection() while it answers requests and null otherwise; it points at a local
// object there.
thread_local ConnectionStream* current = nullptr;

// The accept loop hands each connection over at once: no thread of its own.
class Inline : public httplib::TaskQueue
{
public:
  // Runs on the accepting thread, which is quick enough because process_and_close_socket() only
  // passes the socket on.
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// After a refusal whose body was not read: the client gets the reply before
// the connection goes, instead of a reset that may swallow it.
void lingerAndClose(int fd)
{
  ::shutdown(fd, SHUT_WR);
  // Reads and drops what the client still sends until it ends, stays silent for a second, or 1 MiB
  // has come. The descriptor stays open; the caller closes it.
  char sink[16384];
  std::size_t drained = 0;
  pollfd p{fd, POLLIN, 0};
  while (drained < (1u << 20) && ::poll(&p, 1, 1000) > 0) {
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

} // namespace

HttpServer::HttpServer(ConnectionLimits limits, std::size_t workers)
  : connections_(
      limits,
      [this](int fd, const std::string& peer) { workers_->enqueue([this, fd, peer] { serveConnection(fd, peer); }); }),
    workerCount_(workers),
    workers_(std::make_unique<httplib::ThreadPool>(workers))
{
  // The library's queue only carries accepted sockets; the requests themselves run on workers_.
  new_task_queue = [] { return new Inline; };
  set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Errors other than an oversized body keep the reply they already have.
    if (current == nullptr || !current->tooLarge_) return HandlerResponse::Unhandled;
    sendError(res, 413,
              "the body is larger than the " + std::to_string(current->bodyLimit_) + " bytes this route takes");
    return HandlerResponse::Handled;
  }));
}

HttpServer::~HttpServer()
{
  shutdown();
}

void HttpServer::shutdown()
{
  // Accepting ends first, then connections_, and the workers last: the callback given to
  // connections_ uses workers_, which is null after the reset. The check on workers_ allows for
  // the destructor calling this a second time.
  stop();
  connections_.stop();
  if (workers_) workers_->shutdown(), workers_.reset();
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
  // Closes nothing, whatever the name says: the socket now belongs to connections_.
  connections_.admit(sock);
  return true;
}

// A client that asks again at once (a page fetching its tiles) is answered
// by the same worker, without a round through the loop and two thread
// wake-ups; only while most workers are free, and only for a head that has
// wholly arrived, so that a slow sender still holds no worker.
bool HttpServer::nextHeadSoon(int fd) const
{
  // busy_ includes the calling worker. Of 8 workers, 4 busy still allow the wait and 5 do not; a
  // single worker never waits here.
  if (busy_.load() * 2 > workerCount_) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, lingerMs) <= 0 || !(p.revents & POLLIN)) return false;
  char head[4096];
  // MSG_PEEK leaves the bytes in the socket for the stream to read. A head that does not end
  // within 4096 bytes goes back through the loop.
  const ssize_t n = ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && std::string_view(head, static_cast<std::size_t>(n)).find("\r\n\r\n") != std::string_view::npos;
}

void HttpServer::serveConnection(int fd, const std::string& peer)
{
  ++busy_;
  // The stream lives for this call only, so each way out of the loop is a break that reaches the
  // reset of current below.
  ConnectionStream stream(fd);
  current = &stream;
  for (std::size_t served = 1;; ++served) {
    stream.beginRequest();
    bool closed = false;
    const bool last = served >= keep_alive_max_count_;
    const bool ok = process_request(stream, last, closed, nullptr);
    // Checked before the closing conditions, because the descriptor passes to connections_ as a
    // stream and must not be closed here.
    if (stream.stream_) {
      connections_.stream(fd, peer, stream.browser_, streamHead, stream.first_, stream.channel_);
      break;
    }
    if (stream.tooLarge_ || stream.closeAfter_) lingerAndClose(fd);
    if (!ok || closed || last || stream.tooLarge_ || stream.closeAfter_) {
      connections_.close(fd, peer);
      break;
    }
    // Buffered bytes have left the socket, so a poll would not show them and they would be lost
    // with the stream: such a connection must not go to waitAgain().
    if (stream.hasBuffered() || nextHeadSoon(fd)) continue; // a pipelined or prompt request
    connections_.waitAgain(fd, peer);
    break;
  }
  current = nullptr;
  --busy_;
}

void HttpServer::limitBody(std::size_t bytes)
{
  // Call before the body is read: the count starts at zero here, so bytes read earlier, such as
  // the head, are not included.
  if (current == nullptr) return;
  current->counting_ = true;
  current->counted_ = 0;
  current->bodyLimit_ = bytes;
}

void HttpServer::closeAfterReply()
{
  // Only sets a flag that serveConnection() looks at once the request is processed, so the reply
  // still goes out.
  if (current != nullptr) current->closeAfter_ = true;
}

void HttpServer::becomeStream(const std::string& browser, std::shared_ptr<const std::string> first,
                              const std::string& channel)
{
  if (current == nullptr) return;
  // From here on write() discards; serveConnection() hands the saved values to connections_ after
  // the handler has returned.
  current->stream_ = true;
  current->browser_ = browser;
  current->channel_ = channel;
  current->first_ = std::move(first);
}

} // namespace atlasmind::web
