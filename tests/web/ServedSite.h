// A served site for the web tests: a private naming service, the real
// AtlasmindComp on a site file, and `atlasmind serve` as its own process on
// a free loopback port, all stopped at the end.
#pragma once

#include "RunningComponent.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

class ServedSite
{
public:
  // `siteText` becomes areainfo.dat in a fresh directory; the component is
  // activated and `beforeServe` run (e.g. to bind a tracker) before the
  // server starts.
  explicit ServedSite(const std::string& siteText, const std::vector<std::string>& serveArgs = {},
                      const std::function<void(const testsupport::NamingService&)>& beforeServe = {});
  ~ServedSite();

  e2e::RunningComponent& component() { return *comp_; }
  testsupport::TempDir& dir() { return dir_; }
  const testsupport::NamingService& naming() const { return naming_; }
  testsupport::ChildProcess& server() { return *server_; }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A client that sends the write cookie the page's GET / set.
  httplib::Client client() const;
  const std::string& cookie() const { return cookie_; }
  // GET `path` with the request line exactly as given (no client-side
  // normalisation); returns the status code and fills `body`.
  int rawGet(const std::string& path, std::string& body) const;
  // Sends `request` as it is and returns the reply: its headers and as much
  // of its body as its Content-Length says (or all until the server closes).
  std::string rawRequest(const std::string& request) const;
  // Stops the server with SIGTERM and checks it ended cleanly.
  void stopServer();

private:
  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
  std::unique_ptr<testsupport::ChildProcess> server_;
  int port_ = 0;
  std::string cookie_; // name=value
};

// The server's live stream, read by a thread of its own from construction on.
class LiveEvents
{
public:
  explicit LiveEvents(const ServedSite& site);
  ~LiveEvents();
  // The data of every `snapshot` event received so far, in order.
  std::vector<nlohmann::json> events() const;
  std::string text() const;
  // Stops reading at the next chunk; the stream also ends when the server stops.
  void finish() { done_ = true; }
  void join();

private:
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

// The examples' worked-example.dat, the site most web tests serve.
std::string workedExample();

// The worked example served once for all tests of a suite, as `site_`:
// `class Door : public webtest::SharedSite {};`.
class SharedSite : public ::testing::Test
{
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static ServedSite* site_;
};

std::string readWhole(const std::string& path);

} // namespace webtest
