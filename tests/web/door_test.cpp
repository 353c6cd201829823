// `atlasmind serve` as a door to the machine: requests from other sites or
// under other host names are refused, writes need the server's secret,
// and every request's depth, size and work are bounded.
#include "Crowd.h"
#include "ServedSite.h"

#include "Image.h"
#include "Tiles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

json square(int id, double x, double y)
{
  return {{"id", id}, {"vertices", {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}}};
}

// A client with no cookie and only the headers given.
httplib::Result send(const webtest::ServedSite& site, const std::string& method, const std::string& path,
                     const httplib::Headers& headers, const std::string& body = "",
                     const std::string& type = "application/json")
{
  httplib::Client c("127.0.0.1", site.port());
  c.set_read_timeout(20, 0);
  if (method == "GET") return c.Get(path, headers);
  return c.Post(path, headers, body, type);
}

class Door : public webtest::SharedSite
{};

} // namespace

TEST_F(Door, HostOriginTypeAndSecretAreCheckedBeforeAnyRoute)
{
  const std::string own = "127.0.0.1:" + std::to_string(site_->port());
  const std::string cookie = site_->cookie();
  const std::string verdicts = json{{"areas", json::array({square(1, 0, 0)})}}.dump();
  struct Case
  {
    const char* name;
    std::string method, path, host, origin, type;
    bool withCookie;
    int status;
  } cases[] = {
    {"the page under its own address", "GET", "/", own, "", "", false, 200},
    {"the page as localhost", "GET", "/", "localhost:" + std::to_string(site_->port()), "", "", false, 200},
    {"a rebound name", "GET", "/api/areas", "attacker.example:" + std::to_string(site_->port()), "", "", false, 421},
    {"a rebound name, writing", "POST", "/api/editor/verdicts", "attacker.example", "", "application/json", true, 421},
    {"our address on another port", "GET", "/healthz", "127.0.0.1:1", "", "", false, 421},
    {"a write from the own page", "POST", "/api/editor/verdicts", own, "http://" + own, "application/json", true, 200},
    {"a write without the cookie", "POST", "/api/editor/verdicts", own, "http://" + own, "application/json", false,
     403},
    {"a write from another origin", "POST", "/api/editor/verdicts", own, "http://attacker.example", "application/json",
     true, 403},
    {"a write from an opaque origin", "POST", "/api/editor/verdicts", own, "null", "application/json", true, 403},
    {"a write as text/plain", "POST", "/api/editor/verdicts", own, "", "text/plain", true, 415},
    {"a write as a form", "POST", "/api/editor/verdicts", own, "", "application/x-www-form-urlencoded", true, 415},
    {"the directory listing without the cookie", "GET", "/api/editor/files", own, "", "", false, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers{{"Host", c.host}};
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    if (c.withCookie) headers.emplace("Cookie", cookie);
    auto res = send(*site_, c.method, c.path, headers, verdicts, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.status >= 400) {
      EXPECT_EQ(res->body.find('\n'), std::string::npos) << "a one-line body: " << res->body;
    }
  }
  // The cookie is for this server's own pages only.
  auto page = send(*site_, "GET", "/", {{"Host", own}});
  const std::string set = page->get_header_value("Set-Cookie");
  EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
  EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
  // A forged cookie is no cookie.
  auto forged = send(*site_, "POST", "/api/editor/verdicts",
                     {{"Host", own}, {"Cookie", cookie.substr(0, cookie.size() - 2) + "00"}}, verdicts);
  EXPECT_EQ(forged->status, 403);
}

TEST_F(Door, DepthSizeAndWorkOfARequestAreBounded)
{
  std::string deep = R"({"areas": )" + std::string(50000, '[') + std::string(50000, ']') + "}";
  auto nested = site_->client().Post("/api/editor/verdicts", deep, "application/json");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->status, 400);
  EXPECT_NE(nested->body.find("deeper than 32 levels"), std::string::npos) << nested->body;

  // Equal squares overlap pairwise: the answer lists a bounded number and counts the rest.
  json squares = json::array();
  for (int i = 0; i < 1000; ++i) squares.push_back(square(i + 1, 0, 0));
  auto verdicts = site_->client().Post("/api/editor/verdicts", json{{"areas", squares}}.dump(), "application/json");
  ASSERT_TRUE(verdicts);
  ASSERT_EQ(verdicts->status, 200) << verdicts->body.substr(0, 200);
  const json v = json::parse(verdicts->body);
  EXPECT_EQ(v["overlaps"]["listed"], 1000);
  EXPECT_EQ(v["overlaps"]["notListed"], 1000 * 999 / 2 - 1000);
  EXPECT_EQ(v["overlaps"]["pairsNotExamined"], 0);
  EXPECT_LT(verdicts->body.size(), 4u << 20);
  auto links = site_->client().Post("/api/editor/links", json{{"areas", squares}}.dump(), "application/json");
  EXPECT_EQ(links->status, 413) << links->body.substr(0, 200);

  struct Case
  {
    const char* name;
    std::string path, body;
    int status;
    const char* says;
  } cases[] = {
    {"more areas than the editor takes", "/api/editor/verdicts",
     [] {
       json many = json::array();
       for (int i = 0; i < 2001; ++i) many.push_back(square(i, 2.0 * i, 0));
       return json{{"areas", many}}.dump();
     }(),
     413, "at most 2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = site_->client().Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body.substr(0, 200);
    EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body.substr(0, 200);
  }
  // A body past the route's bound is refused on its headers, before it is sent.
  for (const std::string path : {"/api/editor/links", "/api/editor/upload"}) {
    SCOPED_TRACE(path);
    const std::size_t declared = path == "/api/editor/links" ? (17u << 20) : (600u << 20);
    const std::string reply = site_->rawRequest(
      "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + site_->cookie() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    EXPECT_NE(reply.find("bytes this route takes"), std::string::npos) << reply;
  }
  EXPECT_EQ(site_->client().Get("/healthz")->status, 200);
}

TEST_F(Door, AGridIsKeptForTheBrowserThatOpenedItWhileItsPageIsOpen)
{
  const json opened = json::parse(site_->client().Post("/api/editor/open", "{}", "application/json")->body);
  const json download = {{"grid", opened["grid"]}, {"areas", opened["areas"]}};
  // Another browser, with a cookie of its own, cannot use the grid and
  // cannot evict it while this browser's page is open.
  auto other = send(*site_, "GET", "/", {});
  const std::string set = other->get_header_value("Set-Cookie");
  const httplib::Headers otherCookie{{"Cookie", set.substr(0, set.find(';'))}};
  webtest::LiveEvents page(*site_);
  ASSERT_TRUE(testsupport::eventually([&] { return !page.events().empty(); }));
  EXPECT_EQ(send(*site_, "POST", "/api/editor/file", otherCookie, download.dump())->status, 410);
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(send(*site_, "POST", "/api/editor/upload?name=x.dat", otherCookie,
                   "1 1 1 1 0 0\n1\n0\n1\n5 0 3  0 0  1 0  1 1\n0\n", "text/plain")
                ->status,
              200);
  EXPECT_EQ(site_->client().Post("/api/editor/file", download.dump(), "application/json")->status, 200);
}

TEST(DoorSave, ARequestIsCheckedWholeBeforeTheFileIsWritten)
{
  testsupport::TempDir save;
  webtest::ServedSite site(webtest::workedExample(), {"--allow-write", save.path()});
  const json opened = json::parse(site.client().Post("/api/editor/open", "{}", "application/json")->body);
  auto res = site.client().Post(
    "/api/editor/save",
    json{{"grid", opened["grid"]}, {"areas", opened["areas"]}, {"name", "yes.dat"}, {"reload", "yes"}}.dump(),
    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body;
  struct stat st
  {};
  EXPECT_NE(::stat(save.file("yes.dat").c_str(), &st), 0) << "nothing written";
}

TEST(DoorToken, WritesNeedTheTokenWhichThePageShowsOnce)
{
  testsupport::TempDir dir;
  const std::string token = "a-token-of-twenty-chars";
  const std::string file = dir.write("token", token + "\n");
  webtest::ServedSite site(webtest::workedExample(), {"--token", file});
  const std::string body = json{{"areas", json::array({square(1, 0, 0)})}}.dump();
  EXPECT_TRUE(site.cookie().empty()) << "no cookie for the page without the token";
  EXPECT_EQ(send(site, "POST", "/api/editor/verdicts", {}, body)->status, 403);
  EXPECT_EQ(
    send(site, "POST", "/api/editor/verdicts", {{"Authorization", "Bearer wrong-token-wrong-token"}}, body)->status,
    403);
  EXPECT_EQ(send(site, "POST", "/api/editor/verdicts", {{"Authorization", "Bearer " + token}}, body)->status, 200);
  EXPECT_FALSE(send(site, "GET", "/?token=wrong", {})->has_header("Set-Cookie"));
  auto shown = send(site, "GET", "/?token=" + token, {});
  EXPECT_EQ(shown->status, 303);
  const std::string set = shown->get_header_value("Set-Cookie");
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(send(site, "POST", "/api/editor/verdicts", {{"Cookie", set.substr(0, set.find(';'))}}, body)->status, 200);
}

TEST(DoorExposure, WritingBeyondThisMachineNeedsAToken)
{
  testsupport::TempDir dir;
  // Refused before anything listens: no traffic leaves loopback.
  testsupport::ChildProcess serve({ATLASMIND_TOOL, "serve", "--listen", "0.0.0.0:0", "--allow-write", dir.path()},
                                  dir.path());
  const int status = serve.wait(30s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(serve.err().find("needs --token FILE"), std::string::npos) << serve.err();
}

TEST(DoorCrowd, StreamsNonReadersAndSlowSendersLeaveThePageAnswering)
{
  webtest::ServedSite site(webtest::workedExample());
  testsupport::StreamCrowd crowd(site.port(), "event: snapshot");
  const std::string events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  crowd.add(1000, events, true);
  crowd.add(200, events, false);
  crowd.add(500, "GET / HTTP/1.1\r\nHost: 127.0", false); // and never the rest
  crowd.startReading();
  ASSERT_TRUE(testsupport::eventually([&] { return crowd.fewestMarks() >= 1; }, 60s));

  auto client = site.client();
  client.set_read_timeout(10, 0);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  webtest::LiveEvents live(site);
  EXPECT_TRUE(testsupport::eventually([&] { return !live.events().empty(); }, 30s));

  // A change reaches every stream that reads, with the others still held.
  site.component().deactivate();
  EXPECT_TRUE(testsupport::eventually([&] { return crowd.fewestMarks() >= 2; }, 60s)) << crowd.fewestMarks();
  site.component().activate();
  EXPECT_TRUE(testsupport::eventually([&] { return crowd.fewestMarks() >= 3; }, 60s)) << crowd.fewestMarks();
  EXPECT_EQ(client.Get("/healthz")->status, 200);
}

TEST_F(Door, ABodyWithoutEndIsRefusedAtItsRoutesBound)
{
  // Chunks of a JSON edit past its 16 MiB bound, sent without end: the reply
  // comes while the body is still arriving, and says the bound.
  const int fd = testsupport::connectLoopback(site_->port());
  ASSERT_GE(fd, 0);
  const std::string head = "POST /api/editor/verdicts HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + site_->cookie() +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const std::string chunk = "100000\r\n" + std::string(1u << 20, ' ') + "\r\n";
  std::string reply;
  for (int sent = 0; sent < 64 && reply.empty(); ++sent) {
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
  }
  timeval wait{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  for (ssize_t n; reply.find("route takes") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply.substr(0, 300);
  EXPECT_NE(reply.find("16777216 bytes this route takes"), std::string::npos) << reply.substr(0, 300);
}

TEST(DoorTiles, ALowZoomTileOfALargeMapIsCutFromTheRowsUnderItsPixels)
{
  // 2100 x 2100 cells, more than a tile fetches in one window, in a pattern
  // that no row or column can be mistaken for another.
  const int n = 2100;
  std::string text = std::to_string(n) + " " + std::to_string(n) + " 0.05 0.05 0 0\n" + std::to_string(n * n) + "\n";
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) text += (r / 3 + c / 5 + r * c % 7) % 2 == 1 ? "1 " : "0 ";
    text.back() = '\n';
  }
  text += "0\n";
  webtest::ServedSite site(text);
  const auto& colours = atlasmind::web::tilePalette();
  auto picture = [&](const std::string& path) {
    auto res = site.client().Get(path);
    if (!res || res->status != 200) throw std::runtime_error("no picture at " + path);
    return atlasmind::site::readPngRgb(site.dir().write("picture.png", res->body));
  };
  // The cells as the editor shows the component's grid, fetched in bands.
  const json opened = json::parse(site.client().Post("/api/editor/open", "{}", "application/json")->body);
  const auto grid = picture("/api/editor/grid.png?grid=" + opened["grid"].get<std::string>());
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      cells[static_cast<std::size_t>(r) * n + c] = grid.get(c, n - 1 - r) == colours[0] ? 0 : 100;

  RTC::OGMapConfig config{};
  config.width = config.height = n;
  config.xScale = config.yScale = 0.05;
  const int minZoom = json::parse(site.client().Get("/api/config")->body)["tiles"]["minZoom"];
  // The lowest zoom is cut from rows; two zooms up a tile is one window.
  for (const int z : {minZoom, minZoom + 2}) {
    SCOPED_TRACE(z);
    const auto tile = picture("/tiles/" + std::to_string(z) + "/0/-1.png");
    const auto window = atlasmind::web::tileWindow(config, z, 0, -1);
    EXPECT_EQ(static_cast<std::uint64_t>(window.width) * window.height > (4u << 20), z == minZoom);
    std::vector<std::uint8_t> inWindow;
    for (unsigned long r = 0; r < window.height; ++r) {
      const auto first = cells.begin() + static_cast<long>((window.firstRow + r) * n + window.firstCol);
      inWindow.insert(inWindow.end(), first, first + static_cast<long>(window.width));
    }
    const auto expected = atlasmind::web::tilePixels(config, z, 0, -1, window, inWindow);
    int wrong = 0;
    for (int y = 0; y < atlasmind::web::tileSize; ++y)
      for (int x = 0; x < atlasmind::web::tileSize; ++x)
        wrong += tile.get(x, y) != colours[expected[static_cast<std::size_t>(y) * atlasmind::web::tileSize + x]];
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Door, AnUploadedRosMapIsRefusedByTheNamesItWasSentUnder)
{
  const std::string yaml = "image: floor.pgm\nresolution: 0.1\norigin: [0, 0, 0]\nnegate: 0\n"
                           "occupied_thresh: 0.65\nfree_thresh: 0.196\n";
  struct Case
  {
    const char* name;
    httplib::MultipartFormDataItems form;
    const char* says;
  } cases[] = {
    {"a short image",
     {{"yaml", yaml, "site-map.yaml", ""}, {"image", "P5\n4 4\n255\n\x01\x02", "floor.pgm", ""}},
     "floor.pgm"},
    {"a YAML nested too deep",
     {{"yaml", "image: " + std::string(5000, '['), "deep.yaml", ""}, {"image", "P5\n1 1\n255\n\x01", "floor.pgm", ""}},
     "nests deeper than"},
    {"areas nested too deep",
     {{"yaml", yaml, "site-map.yaml", ""},
      {"image", "P5\n1 1\n255\n\x01", "floor.pgm", ""},
      {"areas", std::string(50000, '['), "areas.json", ""}},
     "deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = site_->client().Post("/api/editor/ros", c.form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422) << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
    EXPECT_EQ(res->body.find("/tmp/atlasmind-ros"), std::string::npos) << res->body;
  }
  EXPECT_EQ(site_->client().Get("/healthz")->status, 200);
}
