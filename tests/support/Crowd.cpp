#include "Crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace testsupport {

int connectLoopback(int port, int receiveBuffer)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

StreamCrowd::StreamCrowd(int port, std::string marker) : port_(port), marker_(std::move(marker)) {}

StreamCrowd::~StreamCrowd()
{
  done_ = true;
  if (reader_.joinable()) reader_.join();
  for (const auto& c : all_) ::close(c.fd);
}

void StreamCrowd::add(int count, const std::string& request, bool reads)
{
  for (int i = 0; i < count; ++i) {
    const int fd = connectLoopback(port_, reads ? 0 : 4096);
    if (fd < 0) throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port_));
    (void)!::write(fd, request.data(), request.size());
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back({fd, reads, 0});
  }
}

void StreamCrowd::startReading()
{
  reader_ = std::thread([this] { read(); });
}

void StreamCrowd::read()
{
  std::vector<char> buffer(1 << 16);
  while (!done_) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> of; // the connection each poll entry watches
    {
      // The poll list is rebuilt each round, so connections added meanwhile join the next one. The
      // lock is released before poll(), which keeps add() and fewestMarks() from waiting on it.
      // The saved indexes stay valid because all_ only grows.
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < all_.size(); ++i)
        if (all_[i].reads) fds.push_back({all_[i].fd, POLLIN, 0}), of.push_back(i);
    }
    // The 100 ms limit bounds how long the destructor waits for the loop to notice done_.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      const ssize_t n = ::recv(fds[k].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) continue;
      const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
      std::size_t marks = 0;
      for (auto at = text.find(marker_); at != std::string_view::npos; at = text.find(marker_, at + 1)) ++marks;
      std::lock_guard<std::mutex> lock(mutex_);
      all_[of[k]].marks += marks;
    }
  }
}

std::size_t StreamCrowd::fewestMarks()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Starts at the largest size_t, which is also the result when there are no reading connections.
  std::size_t fewest = static_cast<std::size_t>(-1);
  for (const auto& c : all_)
    if (c.reads) fewest = std::min(fewest, c.marks);
  return fewest;
}

} // namespace testsupport
