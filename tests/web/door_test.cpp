// `atlasmind serve` as a door to the machine: requests from other sites or
// under other host names are refused, writes need the server's secret,
// and every request's depth, size and work are bounded.
#include "ServedSite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::string workedExample()
{
  return testsupport::readFile(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat");
}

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

class Door : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { site_ = new webtest::ServedSite(workedExample()); }
  static void TearDownTestSuite()
  {
    delete site_;
    site_ = nullptr;
  }
  static webtest::ServedSite* site_;
};
webtest::ServedSite* Door::site_ = nullptr;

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
  webtest::ServedSite site(workedExample(), {"--allow-write", save.path()});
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
  webtest::ServedSite site(workedExample(), {"--token", file});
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
