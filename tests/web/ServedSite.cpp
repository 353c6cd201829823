/*
 * Runs a component and `atlasmind serve` against one naming service and gives tests several ways
 * to talk to the server over HTTP. Construction goes in a fixed order: site file, component,
 * optional hook, server, port, health check, write cookie. Clients made after that send the
 * cookie, while the raw socket requests carry only what is written into them. A listener collects
 * the /events stream on its own thread into a buffer guarded by a mutex, and parses snapshots out
 * of it on demand. A test suite can share one server through a static pointer, set before its
 * first test and deleted after its last.
 */
#include "ServedSite.h"

#include "Crowd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <stdexcept>

using namespace std::chrono_literals;

namespace webtest {

ServedSite::ServedSite(const std::string& siteText, const std::vector<std::string>& serveArgs,
                       const std::function<void(const testsupport::NamingService&)>& beforeServe)
{
  dir_.write("areainfo.dat", siteText);
  // The component is given the directory, so the site file is written first.
  comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
  comp_->activate();
  if (beforeServe) beforeServe(naming_);
  // Port 0 lets the system choose a free port, which is why the port is read from the server's
  // output.
  std::vector<std::string> argv{ATLASMIND_TOOL,        "-n",    naming_.hostPort(), "-ORBendPoint",
                                "giop:tcp:127.0.0.1:", "serve", "--listen",         "127.0.0.1:0"};
  argv.insert(argv.end(), serveArgs.begin(), serveArgs.end());
  server_ = std::make_unique<testsupport::ChildProcess>(argv, dir_.path());
  const std::regex announced(R"(at http://127\.0\.0\.1:(\d+)/)");
  std::smatch m;
  std::string out;
  const bool up = testsupport::eventually(
    [&] {
      out = server_->out();
      return std::regex_search(out, m, announced) || !server_->running();
    },
    30s);
  // The wait also ends when the server exits, so the announcement is looked for once more. The
  // matches point into out, which must stay unchanged until the port is taken.
  if (!up || !std::regex_search(out, m, announced))
    throw std::runtime_error("atlasmind serve did not start: " + out + server_->err());
  port_ = std::stoi(m[1]);
  // Ready once the first poll has reached the component.
  testsupport::eventually([&] {
    auto res = client().Get("/healthz");
    return res && res->status == 200;
  });
  // The write cookie, as the page gets it.
  if (auto page = client().Get("/"); page && page->has_header("Set-Cookie")) {
    // Keeps "name=value" of "name=value; Path=/", or the whole text if there is no semicolon.
    const std::string set = page->get_header_value("Set-Cookie");
    cookie_ = set.substr(0, set.find(';'));
  }
}

ServedSite::~ServedSite()
{
  // A server already ended by stopServer is left alone.
  if (server_ && server_->running()) {
    server_->signal(SIGTERM);
    server_->wait(20s);
  }
}

httplib::Client ServedSite::client() const
{
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(20, 0);
  if (!cookie_.empty()) c.set_default_headers({{"Cookie", cookie_}});
  return c;
}

LiveEvents::LiveEvents(const ServedSite& site)
  : reader_([this, client = site.client()]() mutable {
      // The stream ends when the callback returns false, but done_ is looked at only when data
      // arrives.
      client.Get("/events", [this](const char* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(data, length);
        return !done_.load();
      });
    })
{
}

LiveEvents::~LiveEvents()
{
  // The thread uses the members, so it has to end before they are destroyed.
  finish();
  join();
}

void LiveEvents::join()
{
  if (reader_.joinable()) reader_.join();
}

std::vector<nlohmann::json> LiveEvents::events() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<nlohmann::json> found;
  // The blank line at the end of the pattern leaves out an event that has only partly arrived.
  static const std::regex data("event: snapshot\nid: \\d+\ndata: (.*)\n\n");
  for (std::sregex_iterator it(received_.begin(), received_.end(), data), end; it != end; ++it)
    found.push_back(nlohmann::json::parse((*it)[1].str()));
  return found;
}

std::string LiveEvents::text() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Gives the status code, -1 if connecting or sending fails and 0 if the reply does not start as
// HTTP/1.1. "Connection: close" lets the read run until the server closes.
int ServedSite::rawGet(const std::string& path, std::string& body) const
{
  const int fd = testsupport::connectLoopback(port_);
  if (fd < 0) return -1;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = reply.find("\r\n\r\n");
  body = end == std::string::npos ? "" : reply.substr(end + 4);
  if (reply.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(reply.substr(9, 3));
}

std::string ServedSite::rawRequest(const std::string& request) const
{
  const int fd = testsupport::connectLoopback(port_);
  if (fd < 0) return "";
  timeval timeout{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      reply.append(buf, static_cast<std::size_t>(n));
      const auto end = reply.find("\r\n\r\n");
      std::smatch m;
      static const std::regex length("Content-Length: (\\d+)", std::regex::icase);
      const std::string head = reply.substr(0, end);
      // With the headers ending at 100 and a length of 5, the reply is complete at 109 bytes.
      // Without this exit, a connection kept open would hold the loop until the 20 s timeout.
      if (end != std::string::npos && std::regex_search(head, m, length) && reply.size() >= end + 4 + std::stoul(m[1]))
        break;
    }
  }
  ::close(fd);
  return reply;
}

void ServedSite::stopServer()
{
  server_->signal(SIGTERM);
  e2e::expectCleanExit(server_->wait(20s), *server_);
}

std::string workedExample()
{
  return testsupport::readFile(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat");
}

ServedSite* SharedSite::site_ = nullptr;

void SharedSite::SetUpTestSuite()
{
  site_ = new ServedSite(workedExample());
}

void SharedSite::TearDownTestSuite()
{
  delete site_;
  site_ = nullptr;
}

std::string readWhole(const std::string& path)
{
  return testsupport::readFile(path);
}

} // namespace webtest
