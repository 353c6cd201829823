#include "PeerConnectionLimit.h"

#include <rtm/SystemLogger.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace RTC {
namespace {
struct Peer
{
  std::string host;
  unsigned port = 0;
};

// The ORB closes its connections itself, unseen from here: an entry is only
// a claim, checked against the descriptor when the bound is reached.
struct Counted
{
  int fd;
  unsigned port;
};

std::mutex g_mutex;
long g_limit = 0;                                   // guarded by g_mutex
std::map<std::string, std::vector<Counted>> g_open; // guarded by g_mutex
size_t g_entries = 0;                               // guarded by g_mutex
long g_refused = 0;                                 // guarded by g_mutex
std::chrono::steady_clock::time_point g_lastReport; // guarded by g_mutex

bool peerOf(int fd, Peer& peer)
{
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    peer.port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    peer.port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  peer.host = text;
  return true;
}

// Keeps the entries whose descriptor is still the connection counted.
void prune(const std::string& host, std::vector<Counted>& list)
{
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Counted& c) {
                              Peer now;
                              return !peerOf(c.fd, now) || now.host != host || now.port != c.port;
                            }),
             list.end());
  g_entries -= before - list.size();
}

void pruneAll()
{
  for (auto it = g_open.begin(); it != g_open.end();) {
    prune(it->first, it->second);
    it = it->second.empty() ? g_open.erase(it) : std::next(it);
  }
}

void reportRefusal(const std::string& host)
{
  ++g_refused;
  const auto now = std::chrono::steady_clock::now();
  if (g_lastReport != std::chrono::steady_clock::time_point() && now - g_lastReport < std::chrono::seconds(10)) return;
  g_lastReport = now;
  Logger::problem(host + " holds " + std::to_string(g_limit) +
                  " connections, the limit per peer address (corba.peer_connection_limit): " +
                  std::to_string(g_refused) + " new connection(s) closed at once so far");
}
} // namespace

void limitConnectionsPerPeer(long limit)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  g_limit = limit;
}

bool admitConnection(int fd)
{
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_limit <= 0) return true;
  Peer peer;
  if (!peerOf(fd, peer)) return true; // not a network peer: nothing to count it against
  // Peers that come and go leave stale entries behind; they are dropped
  // once they could matter, or once they add up.
  if (g_entries > 4096 + static_cast<size_t>(g_limit)) pruneAll();
  std::vector<Counted>& list = g_open[peer.host];
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Counted& c) { return c.fd == fd; }), list.end());
  g_entries -= before - list.size();
  if (static_cast<long>(list.size()) >= g_limit) prune(peer.host, list);
  if (static_cast<long>(list.size()) >= g_limit) {
    reportRefusal(peer.host);
    return false;
  }
  list.push_back({fd, peer.port});
  ++g_entries;
  return true;
}
} // namespace RTC
