/*
 * Passes client sockets between the threads that accept and answer them and one epoll loop that
 * holds them while they wait or stream. Public calls queue a Command and wake the loop, which
 * takes the commands in order; only the loop thread touches waiting_ and streams_ while it runs,
 * so they need no lock. mutex_ guards the queue and the counters. A socket has one owner at a
 * time: the loop gives it up before serve_ gets it and takes it back through waitAgain() or
 * stream(). Every counted socket must end in close(), which also lowers its address's count.
 */
#include "Connections.h"

#include "RequestGate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace atlasmind::web {

using clock = std::chrono::steady_clock;

// A connection whose next request head hasn't fully arrived. tick() closes it once `deadline` has
// passed.
struct Connections::Waiting
{
  Waiting(int f, std::string p, clock::time_point d) : fd(f), peer(std::move(p)), deadline(d) {}
  int fd;
  std::string peer;
  clock::time_point deadline;
  bool started = false; // some of the head has arrived
};

struct Connections::Stream
{
  Stream(int f, std::string p, std::string b) : fd(f), peer(std::move(p)), browser(std::move(b)) {}
  int fd;
  std::string peer, browser, channel;
  // The chunks are shared with other streams and so are const; how far this client has got is kept
  // in `offset`.
  std::deque<std::shared_ptr<const std::string>> pending;
  std::size_t offset = 0; // into pending.front()
  // Mirrors whether EPOLLOUT is set for the socket, so that flush() calls epoll_ctl only on a
  // change.
  bool watchingOut = false;
};

// One request to the loop; which fields count depends on `kind`. The descriptor is a plain int, so
// a Command doesn't close it when destroyed.
struct Connections::Command
{
  enum Kind { admitting, waiting, streaming, broadcasting, stopping };
  explicit Command(Kind k, int f = -1, std::string p = {}, std::string b = {})
    : kind(k), fd(f), peer(std::move(p)), browser(std::move(b))
  {
  }
  Kind kind;
  int fd = -1;
  std::string peer, browser;
  std::shared_ptr<const std::string> head, chunk;
  std::string channel;
  bool everyone = false; // a broadcast to every channel
};

namespace {

// Frames data for HTTP chunked transfer, with the size in hex: 26 bytes are preceded by "1a".
// Empty data would give "0", which marks the end of the whole body, so it must not be passed.
std::string chunk(const std::string& data)
{
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

} // namespace

Connections::Connections(ConnectionLimits limits, std::function<void(int, const std::string&)> serve)
  : limits_(limits), serve_(std::move(serve))
{
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) throw std::runtime_error(std::string("no event loop: ") + std::strerror(errno));
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = wake_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
  nextPing_ = clock::now() + limits_.pingEvery;
  // Started last, since the loop uses the descriptors and nextPing_ at once.
  thread_ = std::thread([this] { loop(); });
}

Connections::~Connections()
{
  // The loop must have ended before the maps are read here, as they have no lock.
  stop();
  for (auto& [fd, w] : waiting_) ::close(fd);
  for (auto& [fd, s] : streams_) ::close(fd);
  ::close(wake_);
  ::close(epoll_);
}

// Commands queued earlier are still taken before the loop returns. A second call does nothing.
// Must not be called from the loop thread, for instance inside onStream_, as a thread can't join
// itself.
void Connections::stop()
{
  if (!thread_.joinable()) return;
  post(Command(Command::stopping));
  thread_.join();
}

// Gives the address without the port, so all connections of one client share a count. On failure
// it is empty, and such connections are counted together.
std::string Connections::peerOf(int fd)
{
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  else if (addr.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  return text;
}

bool Connections::countIn(const std::string& peer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t bound = isLoopback(peer) ? limits_.loopbackPerAddress : limits_.perAddress;
  std::size_t& n = perAddress_[peer];
  // With a bound of 256, the 256th connection finds n at 255 and gets in; the 257th is refused.
  if (n >= bound) return false;
  ++n;
  return true;
}

void Connections::countOut(const std::string& peer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = perAddress_.find(peer);
  // The entry goes when its count reaches 0, so the map doesn't grow with every address ever seen.
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void Connections::admit(int fd)
{
  const std::string peer = peerOf(fd);
  if (!countIn(peer)) {
    static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
    // A refused socket was never counted, so it is closed with the system call and not with
    // close(), which would lower the count of the address's other connections.
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  post(Command(Command::admitting, fd, peer));
}

// The connection is still counted from admit(), so it isn't counted again.
void Connections::waitAgain(int fd, const std::string& peer)
{
  post(Command(Command::waiting, fd, peer));
}

void Connections::stream(int fd, const std::string& peer, const std::string& browser, std::string head,
                         std::shared_ptr<const std::string> first, const std::string& channel)
{
  Command c(Command::streaming, fd, peer, browser);
  c.channel = channel;
  // The head is sent as it is, while everything after it is framed by chunk(); the head therefore
  // has to announce chunked transfer encoding.
  c.head = std::make_shared<const std::string>(std::move(head));
  c.chunk = std::move(first);
  post(std::move(c));
}

void Connections::broadcast(std::shared_ptr<const std::string> data, const std::string& channel)
{
  Command c(Command::broadcasting);
  c.channel = channel;
  // Framed once here and shared by all receiving streams, instead of copied for each.
  c.chunk = std::make_shared<const std::string>(chunk(*data));
  post(std::move(c));
}

void Connections::close(int fd, const std::string& peer)
{
  ::close(fd);
  countOut(peer);
}

std::size_t Connections::streams() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return streamCount_;
}

void Connections::post(Command command)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(std::move(command));
  }
  // Written after the command is queued, so a loop woken by it finds the command. Several wake-ups
  // may merge into one read, which is fine because the loop takes the whole queue.
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void Connections::watch(int fd, bool out)
{
  epoll_event e{};
  e.events = EPOLLIN | EPOLLRDHUP | (out ? EPOLLOUT : 0u);
  e.data.fd = fd;
  // Tries to change an existing registration first; a socket that is new to epoll fails that and
  // is added.
  if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) != 0) ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
}

void Connections::take(Command& c)
{
  switch (c.kind) {
  case Command::admitting:
  case Command::waiting: {
    auto w = std::make_unique<Waiting>(
      c.fd, c.peer, clock::now() + (c.kind == Command::admitting ? limits_.headTimeout : limits_.idleTimeout));
    watch(c.fd, false);
    // The reference stays good after the move, since the map takes over the same heap object.
    Waiting& ref = *w;
    waiting_[c.fd] = std::move(w);
    peek(ref); // a pipelined request may be there already
    break;
  }
  case Command::streaming: {
    auto s = std::make_unique<Stream>(c.fd, c.peer, c.browser);
    s->channel = c.channel;
    s->pending.push_back(c.head);
    if (c.chunk) s->pending.push_back(std::make_shared<const std::string>(chunk(*c.chunk)));
    watch(c.fd, false);
    Stream& ref = *s;
    streams_[c.fd] = std::move(s);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++streamCount_;
    }
    // Called without mutex_ held, so the callback may use streams() or queue commands. It comes
    // before flush(), which may end the stream at once; open is thus reported before end.
    if (onStream_) onStream_(ref.browser, true);
    flush(ref);
    break;
  }
  case Command::broadcasting:
    for (auto it = streams_.begin(); it != streams_.end();) {
      Stream& s = *(it++)->second; // flush may end the stream
      if (!c.everyone && s.channel != c.channel) continue;
      s.pending.push_back(c.chunk);
      // With a backlog of 64, the chunk that makes 65 pending ends the stream. Pings count too, so
      // a client that stops reading is dropped even when nothing else is sent.
      if (s.pending.size() > limits_.streamBacklog)
        endStream(s.fd);
      else
        flush(s);
    }
    break;
  case Command::stopping: break;
  }
}

// Looks at the arrived bytes without consuming them, so whoever serves the request reads it from
// its start. Removes `w` once the connection is served, refused or closed.
void Connections::peek(Waiting& w)
{
  std::string head(limits_.maxHeadBytes, '\0');
  const ssize_t n = ::recv(w.fd, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // Copied because forget() destroys `w`, and both are needed afterwards.
  const int fd = w.fd;
  const std::string peer = w.peer;
  auto forget = [&] {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(fd);
  };
  if (n <= 0) {
    forget();
    return close(fd, peer);
  }
  head.resize(static_cast<std::size_t>(n));
  // The first bytes replace the idle deadline with the head timeout. Later bytes don't extend it,
  // so a slow sender can't hold on by trickling.
  if (!w.started) {
    w.started = true;
    w.deadline = clock::now() + limits_.headTimeout;
  }
  // Tested before the size limit, so a head whose blank line just fits in the buffer is still
  // served.
  if (head.find("\r\n\r\n") != std::string::npos) {
    forget();
    // Runs on the loop thread, so serve_ should pass the work on quickly: no other connection
    // moves until it returns.
    return serve_(fd, peer);
  }
  if (head.size() >= limits_.maxHeadBytes) {
    static const char large[] =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, large, sizeof large - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    forget();
    close(fd, peer);
  }
}

// Sends until the backlog is empty or the socket is full. If 60 of 100 bytes go out, offset
// becomes 60 and the next send starts there. May destroy `s`, so callers must not use it
// afterwards.
void Connections::flush(Stream& s)
{
  while (!s.pending.empty()) {
    const std::string& front = *s.pending.front();
    const ssize_t n = ::send(s.fd, front.data() + s.offset, front.size() - s.offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return endStream(s.fd);
    s.offset += static_cast<std::size_t>(n);
    if (s.offset < front.size()) continue;
    s.offset = 0;
    s.pending.pop_front();
  }
  const bool out = !s.pending.empty();
  // Writability is watched only with data pending; an idle socket is nearly always writable and
  // would wake the loop constantly.
  if (out != s.watchingOut) {
    s.watchingOut = out;
    watch(s.fd, out);
  }
}

void Connections::endStream(int fd)
{
  auto it = streams_.find(fd);
  if (it == streams_.end()) return;
  // Keeps the stream alive past its removal, as the callback and close() still need its strings.
  // The map entry goes before the descriptor is closed, because the system may reuse the number at
  // once.
  const std::unique_ptr<Stream> s = std::move(it->second);
  streams_.erase(it);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --streamCount_;
  }
  if (onStream_) onStream_(s->browser, false);
  close(fd, s->peer);
}

void Connections::readable(int fd, std::uint32_t events)
{
  if (auto w = waiting_.find(fd); w != waiting_.end()) return peek(*w->second);
  auto s = streams_.find(fd);
  // An event from this batch can be for a connection already removed; it matches nothing and is
  // ignored.
  if (s == streams_.end()) return;
  if (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) return endStream(fd);
  if (events & EPOLLIN) {
    // A stream's client has nothing to say; what it sends is read and dropped.
    char sink[4096];
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return endStream(fd);
  }
  if (events & EPOLLOUT) flush(*s->second);
}

void Connections::tick()
{
  const auto now = clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->second->deadline > now) {
      ++it;
      continue;
    }
    const int fd = it->first;
    const std::string peer = it->second->peer;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    it = waiting_.erase(it);
    close(fd, peer);
  }
  // Deadlines are checked on every pass, pings only when due.
  if (now < nextPing_) return;
  nextPing_ = now + limits_.pingEvery;
  Command ping(Command::broadcasting);
  ping.everyone = true;
  ping.chunk = std::make_shared<const std::string>(chunk(": ping\n\n"));
  take(ping);
}

void Connections::loop()
{
  epoll_event events[256];
  for (;;) {
    // Wakes after at most 250 ms even when nothing happens, so that tick() can expire deadlines
    // and send pings.
    const int n = ::epoll_wait(epoll_, events, 256, 250);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_) {
        std::uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
        continue;
      }
      readable(events[i].data.fd, events[i].events);
    }
    std::vector<Command> commands;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out under the lock and run without it, since take() locks mutex_ again and other
      // threads must be able to queue meanwhile.
      commands.swap(commands_);
    }
    for (Command& c : commands) {
      if (c.kind == Command::stopping) return;
      take(c);
    }
    tick();
  }
}

} // namespace atlasmind::web
