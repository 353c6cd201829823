// `atlasmind serve` over HTTP, against the real component: tiles show the
// cells the map service serves, the JSON is the component's snapshot, the
// live stream carries a pushed sample's count, the metrics parse, a reload
// reaches the tiles, and no request reaches a file beyond the page.
#include "ServedSite.h"
#include "ToolRun.h"

#include "AreasDocument.h"
#include "Image.h"
#include "Render.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;
using atlasmind::site::Rgb;
namespace palette = atlasmind::site::palette;
using testsupport::eventually;

namespace {

// Site B: two by two cells of 1 m, all free, origin at (0, 0).
const char* const kSiteB = "2 2 1.0 1.0 0 0\n4\n0 0 0 0\n1\n30 9 4   0 0   2 0   2 2   0 2\n0\n";

// Gives each test a server and component of its own on the worked example. getJson() reads the
// API; at() turns a map point into a tile and a pixel, and fetches the tile through tile() unless
// it has it already.
class Serve : public ::testing::Test
{
protected:
  void SetUp() override { site_ = std::make_unique<webtest::ServedSite>(webtest::workedExample()); }

  // A missing reply throws, since there is nothing to parse. A status other than 200 is recorded
  // as a failure but the body is still parsed, so replies meant to carry an error are requested
  // from the client directly.
  nlohmann::json getJson(const std::string& path)
  {
    auto res = site_->client().Get(path);
    if (!res) throw std::runtime_error("no reply to " + path);
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return nlohmann::json::parse(res->body);
  }

  // The tile decoded: its 256 x 256 pixels.
  atlasmind::site::Raster tile(int z, long x, long y, const std::string& identity = "")
  {
    auto res = site_->client().Get("/tiles/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
                                   ".png" + (identity.empty() ? "" : "?v=" + identity));
    if (!res || res->status != 200) throw std::runtime_error("tile request failed");
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    // The PNG reader takes a path, so the body goes through a file in the site's folder,
    // overwritten by the next tile.
    const std::string path = site_->dir().write("tile.png", res->body);
    return atlasmind::site::readPngRgb(path);
  }

  // The colour at map point (x, y) on the tiles of zoom z.
  Rgb at(int z, double x, double y)
  {
    // One metre is 2^z pixels, and y changes sign because tile rows grow downwards. At z = 8 the
    // point (0.75, 0.25) is pixel (192, -64): tile (0, -1), column 192, row -64 + 256 = 192.
    // floor() and not a cast, as a cast would round negative pixels towards zero and into the
    // wrong tile.
    const double px = x * std::ldexp(1.0, z), py = -y * std::ldexp(1.0, z);
    const long tx = static_cast<long>(std::floor(px / 256)), ty = static_cast<long>(std::floor(py / 256));
    const auto key = std::make_tuple(z, tx, ty);
    if (tiles_.count(key) == 0) tiles_.emplace(key, tile(z, tx, ty));
    const auto& t = tiles_.at(key);
    return t.get(static_cast<int>(std::floor(px - tx * 256.0)), static_cast<int>(std::floor(py - ty * 256.0)));
  }

  std::unique_ptr<webtest::ServedSite> site_;
  // Keyed by zoom and tile only, not by the map's identity, so a test that changes the map must
  // clear it before calling at() again.
  std::map<std::tuple<int, long, long>, atlasmind::site::Raster> tiles_;
};

// Takes the shade from the site's own function, so the tests fix which cell appears where and not
// the exact grey.
Rgb grey(int percent)
{
  const auto g = atlasmind::site::occupancyGrey(static_cast<std::uint8_t>(percent));
  return {g, g, g};
}

// The expected colours come from the cells the map service returns, and the centre of each cell is
// then looked up on the tiles of each zoom. A shift, a flip or a wrong scale at a single zoom
// shows as a wrong cell.
TEST_F(Serve, TilesShowTheWorkedExampleCellsInOrderAtEveryZoom)
{
  const auto config = getJson("/api/config");
  const int minZoom = config["tiles"]["minZoom"], maxZoom = config["tiles"]["maxZoom"];
  ASSERT_LE(minZoom, maxZoom);
  // 4 x 3 cells of 0.5 from (-1, -0.75); file values 0 0 0.2 1 / 0 0.7 1.5 -1 / 0 0 0 0.01,
  // as the map service serves them.
  ZADU::TimedAbsoluteOGMapData_var window = site_->component().mapService()->getAbsoluteOGMap(-0.75, -0.5, 4, 3);
  ASSERT_EQ(window->cells.length(), 12u);
  // 0 to 100 is an occupancy in percent; a value above that means the cell is unknown.
  auto colour = [](int v) { return v <= 100 ? grey(v) : palette::unknownCell; };
  Rgb expected[3][4];
  // The cells come row by row, four to a row, starting at the lowest y. Column 2 of row 1 is index
  // 6, the 1.5 of the file, which has to come out as unknown.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) expected[r][c] = colour(window->cells[static_cast<CORBA::ULong>(c + 4 * r)]);
  // The cells differ enough that a shifted or flipped tile cannot pass.
  EXPECT_NE(expected[0][2], expected[0][1]);
  EXPECT_NE(expected[0][3], expected[0][2]);
  EXPECT_NE(expected[1][1], expected[0][1]);
  EXPECT_EQ(expected[1][2], palette::unknownCell);
  for (int z = minZoom; z <= maxZoom; ++z) {
    // A cell of 0.5 m is at least one pixel from the smallest zoom on.
    if (0.5 * std::ldexp(1.0, z) < 1) continue;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // The centre of a cell is half a cell in from its corner: column 2, row 1 gives x = -1 +
        // 2.5 * 0.5 = 0.25 and y = -0.75 + 1.5 * 0.5 = 0.
        const Rgb got = at(z, -1.0 + (c + 0.5) * 0.5, -0.75 + (r + 0.5) * 0.5);
        EXPECT_EQ(got, expected[r][c]) << "zoom " << z << " column " << c << " row " << r << ": " << int(got.r) << ","
                                       << int(got.g) << "," << int(got.b);
      }
    // Just beyond each edge of the map: outside, not unknown.
    const double eps = 0.3;
    // The margin still clears the map at zoom 1, where a pixel is 0.5 m: x = 1.3 falls on pixel 2,
    // the first one past the edge at 1.0 * 2 = 2.
    for (const auto& [x, y] :
         std::vector<std::pair<double, double>>{{-1 - eps, 0}, {1 + eps, 0}, {0, -0.75 - eps}, {0, 0.75 + eps}})
      EXPECT_EQ(at(z, x, y), palette::outsideMap) << "zoom " << z << " at " << x << "," << y;
  }
}

TEST_F(Serve, TilesOutsideTheZoomRangeOrMalformedAreRefused)
{
  const auto config = getJson("/api/config");
  const int minZoom = config["tiles"]["minZoom"], maxZoom = config["tiles"]["maxZoom"];
  // A path that has the form of a tile but a number too large to use gives 400. A zoom outside the
  // range, or a path that does not name a tile, gives 404.
  const std::pair<std::string, int> cases[] = {
    {"/tiles/" + std::to_string(minZoom - 1) + "/0/0.png", 404},
    {"/tiles/" + std::to_string(maxZoom + 1) + "/0/0.png", 404},
    {"/tiles/" + std::to_string(maxZoom) + "/99999999999999/0.png", 400},
    {"/tiles/" + std::to_string(maxZoom) + "/0/x.png", 404},
    {"/tiles/" + std::to_string(maxZoom) + "/0/0.jpg", 404},
  };
  for (const auto& [path, status] : cases) {
    auto res = site_->client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, status) << path;
  }
  // A tile far from the map is all outside, built without a window call.
  const auto far = tile(maxZoom, 1000, 1000);
  // Steps of 51 run from 0 to 255 exactly, so the 36 sampled pixels include all four edges of the
  // tile.
  for (int y = 0; y < 256; y += 51)
    for (int x = 0; x < 256; x += 51) EXPECT_EQ(far.get(x, y), palette::outsideMap);
}

// The expected JSON is built from a direct call to the component, put through the same conversion.
// The two can be equal because no sample is written in between.
TEST_F(Serve, AreasAreTheComponentsSnapshotInTheToolsJsonForm)
{
  VORN::TimedAreaInfo_var direct = site_->component().areaService()->getAreaInfo();
  const auto served = getJson("/api/areas");
  EXPECT_EQ(served, atlasmind::site::areasToJson(direct.in()));
  ASSERT_EQ(served["areas"].size(), 2u);

  const auto shapes = getJson("/api/shapes");
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]["id"], 10);
  EXPECT_TRUE(shapes[0]["counts"]);

  const auto config = getJson("/api/config");
  EXPECT_EQ(config["component"], "Atlasmind0");
  EXPECT_EQ(config["status"]["state"], "ACTIVE");
  EXPECT_EQ(config["map"]["width"], 4);
  EXPECT_EQ(config["map"]["height"], 3);
  EXPECT_EQ(config["map"]["origin"]["x"], -1.0);
  EXPECT_EQ(config["map"]["origin"]["y"], -0.75);
  EXPECT_EQ(config["status"]["file"], "areainfo.dat");
  // The arrays are compared in order, so adding, removing or renaming a page module means changing
  // this list too.
  EXPECT_EQ(config["modules"], nlohmann::json({"/js/modules/areas.js", "/js/modules/editor.js", "/js/modules/live.js",
                                               "/js/modules/lookback.js"}));
}

// The stream is opened before the sample is pushed, so the change has to arrive as an event and
// not as the opening snapshot. The outcome is kept in `seen` and checked only after the reader has
// been joined.
TEST_F(Serve, LiveStreamCarriesThePopulationsOfAPushedSample)
{
  webtest::LiveEvents stream(*site_);
  auto events = [&] { return stream.events(); };
  // The first event is the current snapshot: the file's populations, 0 and 3.
  ASSERT_TRUE(eventually([&] { return !events().empty(); }));
  EXPECT_EQ(events().front()["persons"], 3);

  peer::PersonsWriter tracker;
  RTC::PortService_var persons = site_->component().port("persons");
  ASSERT_EQ(tracker.connect(persons, "little", false), RTC::RTC_OK);
  // Two in area 10, none in area 20.
  ASSERT_EQ(tracker.write(peer::persons({{0.5, 0.5}, {1.5, 1.0}})), OpenRTM::PORT_OK);
  const auto wanted = nlohmann::json::array({{{"id", 10}, {"population", 2}}, {{"id", 20}, {"population", 0}}});
  // Looks at the newest event only, since others may come between the first and the one wanted.
  // Both fields must be right in the same event.
  const bool seen = eventually([&] {
    const auto all = events();
    return !all.empty() && all.back()["populations"] == wanted && all.back()["persons"] == 2;
  });
  stream.finish();
  tracker.disconnect();
  // The stream ends when the server stops; the reader then returns.
  site_->stopServer();
  stream.join();
  EXPECT_TRUE(seen) << stream.text();
  const auto all = events();
  // Strictly greater: a repeated or reordered event would fail here even if the last one is right.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i]["seq"], all[i - 1]["seq"]);
}

// Each line must be a HELP, a TYPE or a sample. The samples are collected into `values` by name
// and labels, then compared with what the worked example must give, and at the end promtool reads
// the same text.
TEST_F(Serve, MetricsParseAsTheTextExpositionFormat)
{
  auto res = site_->client().Get("/metrics");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Only the start is compared, so parameters such as a charset may follow the version.
  EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
  const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
  const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|summary|histogram|untyped))");
  // Inside a label value a quote, a backslash and a newline may appear only in their escaped
  // forms. The groups here do not capture, which keeps the group numbers of `sample` as they are
  // used below.
  const std::string labelRe = R"([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\["\\n])*")";
  // Group 1 is the name, 2 the label block with its braces, 3 the labels without them and 4 the
  // value. Nothing may follow the value, so a sample with a timestamp does not match.
  const std::regex sample("([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{(" + labelRe + "(?:," + labelRe +
                          ")*)?\\})? (NaN|[+-]Inf|[-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)");
  std::map<std::string, std::string> types;
  std::set<std::string> seriesSeen;
  std::map<std::string, double> values;
  std::istringstream lines(res->body);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, help)) continue;
    if (std::regex_match(line, m, type)) {
      EXPECT_EQ(types.count(m[1]), 0u) << "two TYPE lines for " << m[1];
      types[m[1]] = m[2];
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, sample)) << "not a sample line: " << line;
    std::string family = m[1];
    // A summary has one TYPE line for the family, while its samples add a suffix:
    // atlasmind_fetch_seconds_count belongs to atlasmind_fetch_seconds. A name with a TYPE of its
    // own, such as a gauge that happens to end that way, is left whole.
    for (const char* suffix : {"_sum", "_count"})
      if (types.count(family) == 0 && family.size() > 4 && family.rfind(suffix) == family.size() - strlen(suffix))
        family = family.substr(0, family.size() - strlen(suffix));
    EXPECT_EQ(types.count(family), 1u) << "sample before its TYPE: " << line;
    // The key is the name with its label block as printed, for example
    // atlasmind_area_population{id="10"}, so two samples of one family differ only by their
    // labels.
    const std::string series = m[1].str() + m[2].str();
    std::set<std::string> labelNames;
    const std::string labels = m[3].str();
    const std::regex labelName("(?:^|,)([a-zA-Z_][a-zA-Z0-9_]*)=\"(?:[^\"\\\\]|\\\\.)*\"");
    // insert() reports false for a name already in the set, which is how a label given twice on
    // one line is found.
    for (std::sregex_iterator it(labels.begin(), labels.end(), labelName), end; it != end; ++it)
      EXPECT_TRUE(labelNames.insert((*it)[1]).second) << "label " << (*it)[1] << " twice in " << line;
    EXPECT_TRUE(seriesSeen.insert(series).second) << "repeated series " << series;
    values[series] = std::stod(m[4]);
  }
  EXPECT_EQ(values["atlasmind_up"], 1);
  EXPECT_EQ(values["atlasmind_areas"], 2);
  EXPECT_EQ(values["atlasmind_area_population{id=\"10\"}"], 0);
  EXPECT_EQ(values["atlasmind_area_population{id=\"20\"}"], 3);
  EXPECT_EQ(values["atlasmind_persons_counted"], 3);
  EXPECT_EQ(values["atlasmind_component_state{state=\"ACTIVE\"}"], 1);
  EXPECT_EQ(values["atlasmind_load_outcome{outcome=\"loaded\"}"], 1);
  EXPECT_EQ(values["atlasmind_load_outcome{outcome=\"partial\"}"], 0);
  EXPECT_GE(values["atlasmind_fetch_seconds_count{call=\"getAreaInfo\"}"], 1);
  EXPECT_EQ(types["atlasmind_fetch_seconds"], "summary");
  // Facts of a load in series of their own; no label that every load changes.
  EXPECT_EQ(values["atlasmind_loads_total{outcome=\"loaded\"}"], 1);
  EXPECT_EQ(types["atlasmind_loads_total"], "counter");
  // The value must be a present-day Unix time; 0 or the seconds since the server started would
  // fail.
  EXPECT_GT(values["atlasmind_last_load_timestamp_seconds"], 1.7e9);
  EXPECT_EQ(values["atlasmind_persons_received_total"], 0);
  for (const auto& [series, value] : values) {
    EXPECT_EQ(series.find("ended="), std::string::npos) << series;
    EXPECT_EQ(series.find("sequence="), std::string::npos) << series;
  }
  EXPECT_NE(res->body.find("atlasmind_build_info{version=\"" + std::string(ATLASMIND_PROJECT_VERSION) + "\""),
            std::string::npos);
  // And as Prometheus's own checker reads it.
  const std::string file = site_->dir().write("metrics.txt", res->body);
  // The shell is there for the input redirection. With exec, promtool takes the shell's place, so
  // the exit code waited for is its own.
  testsupport::ChildProcess promtool({"/bin/sh", "-c", "exec promtool check metrics < metrics.txt"},
                                     site_->dir().path());
  EXPECT_EQ(promtool.wait(std::chrono::seconds(60)), 0) << promtool.out() << promtool.err();
  // Silence is required as well as exit code 0, so a remark on style or naming fails the test too.
  EXPECT_EQ(promtool.out() + promtool.err(), "") << file;
}

TEST_F(Serve, AReloadOnAnotherSiteChangesTheTilesAndTheAreas)
{
  const auto before = getJson("/api/config");
  const int zoom = before["tiles"]["maxZoom"];
  const std::string identity = before["status"]["mapIdentity"];
  // Two cells are pinned before the reload, the first one free and column 3 of row 1 unknown, so
  // that the same places can be seen to change afterwards.
  EXPECT_EQ(at(zoom, -0.75, -0.5), grey(0));
  EXPECT_EQ(at(zoom, 0.75, 0.0), palette::unknownCell);

  // The file has to be in place before the component is activated again, because that is when it
  // is loaded.
  site_->dir().write("site-b.dat", kSiteB);
  site_->component().setFilename("site-b.dat");
  site_->component().deactivate();
  site_->component().activate();
  nlohmann::json after;
  // The identity changes whenever the map may have changed (the file name
  // first, then the load), so the wait is for the new map itself.
  ASSERT_TRUE(eventually([&] {
    // The last reply is kept in `after`, so the checks below use the very configuration that ended
    // the wait.
    after = getJson("/api/config");
    return after["status"]["mapIdentity"] != identity && after["map"]["width"] == 2;
  }));
  EXPECT_EQ(getJson("/api/areas")["areas"][0]["id"], 30);
  // Without this, at() could answer from tiles of the old map.
  tiles_.clear();
  // The zoom range is read again because it belongs to the new map and need not be the old one.
  const int newZoom = after["tiles"]["maxZoom"];
  // Where the worked example had unknown cells, site B has free ones; where
  // it had free ones, site B has none.
  EXPECT_EQ(at(newZoom, 0.75, 0.25), grey(0));
  EXPECT_EQ(at(newZoom, -0.75, -0.5), palette::outsideMap);
  // The reload counts once, and its time is the last load's.
  const std::string metrics = site_->client().Get("/metrics")->body;
  // The newlines hold the text to one whole line, so neither a longer metric name nor a count such
  // as 20 can match.
  EXPECT_NE(metrics.find("\natlasmind_loads_total{outcome=\"loaded\"} 2\n"), std::string::npos) << metrics;
}

// The refused paths climb out with plain and encoded dots and slashes, name files absolutely, or
// ask for something inside the page's folders that is not served. Besides the status, the body is
// searched for text those files contain.
TEST_F(Serve, NoRequestReachesAFileBeyondThePage)
{
  std::string body;
  const std::string refused[] = {
    "/../../../../../../etc/passwd",
    "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
    "/..%2f..%2f..%2f..%2fetc%2fpasswd",
    "/js/../../../../../../etc/passwd",
    "/vendor/leaflet/../../../../../../etc/passwd",
    "/vendor/leaflet/leaflet.js.map",
    "//etc/passwd",
    "/etc/passwd",
    "/index.html%00.png",
    "/js/modules/../../index.html",
    "/tiles/../../etc/passwd",
    "/" + std::string(ATLASMIND_SOURCE_DIR) + "/CMakeLists.txt",
  };
  for (const std::string& path : refused) {
    const int status = site_->rawGet(path, body);
    EXPECT_TRUE(status == 404 || status == 400) << path << " gave " << status;
    EXPECT_EQ(body.find("root:"), std::string::npos) << path;
    EXPECT_EQ(body.find("cmake_minimum_required"), std::string::npos) << path;
  }
  // These show that the refusals above are not simply a server that refuses everything, and that
  // the right file stands behind each path.
  const std::pair<const char*, const char*> served[] = {
    {"/", "<!DOCTYPE html>"},
    {"/index.html", "<!DOCTYPE html>"},
    {"/vendor/leaflet/leaflet.js", "Leaflet"},
    {"/vendor/chart.js/chart.min.js", "Chart"},
    {"/js/main.js", "EventSource"},
  };
  for (const auto& [path, text] : served) {
    EXPECT_EQ(site_->rawGet(path, body), 200) << path;
    EXPECT_NE(body.find(text), std::string::npos) << path;
  }
  // Writing methods are not served at all.
  auto res = site_->client().Post("/index.html", "x", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_NE(res->status, 200);
}

// The second server must fail before it announces an address. Exit code 1 is for a failure at
// start, unlike the 2 of a mistake in the options.
TEST_F(Serve, APortInUseIsRefusedNotShared)
{
  const std::string taken = "127.0.0.1:" + std::to_string(site_->port());
  const auto run = tooltest::runTool(
    {"-n", site_->naming().hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--listen", taken},
    site_->dir().path(), 30);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // The whole error output is compared, so a second line or a stray warning from a library fails
  // the test as well.
  EXPECT_EQ(run.err, "atlasmind: " + taken + " is already in use\n");
  EXPECT_EQ(run.out.find("at http://"), std::string::npos) << run.out;
  // The first server still answers.
  EXPECT_EQ(site_->client().Get("/healthz")->status, 200);
}

// Takes the areas while the component is alive, stops it, and waits until the server notices. From
// then on the old areas must still be served, but marked as stale and with status 503.
TEST_F(Serve, HealthFollowsTheComponentAndTheServerEndsCleanly)
{
  auto res = site_->client().Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto live = getJson("/api/areas");
  // A fresh reply leaves the key out altogether; it does not say false.
  EXPECT_FALSE(live.contains("stale"));
  site_->component().stopCleanly();
  // The server learns of the loss by polling, so the change to 503 comes with a delay.
  EXPECT_TRUE(eventually([&] {
    auto r = site_->client().Get("/healthz");
    return r && r->status == 503;
  }));
  EXPECT_EQ(getJson("/api/config")["status"]["reachable"], false);
  // The areas of the last poll, marked stale since the last poll that reached it.
  auto areas = site_->client().Get("/api/areas");
  ASSERT_TRUE(areas);
  EXPECT_EQ(areas->status, 503);
  const auto stale = nlohmann::json::parse(areas->body);
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["areas"], live["areas"]);
  // The two can be compared exactly because the time of the last successful poll no longer moves
  // once the component is gone.
  EXPECT_EQ(stale["staleSince"], getJson("/api/config")["status"]["reachedAt"]);
  EXPECT_GT(stale["staleSince"].get<double>(), 0);
  EXPECT_NE(stale["problem"], "");
  site_->stopServer();
}

} // namespace
