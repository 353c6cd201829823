// `atlasmind serve --history FILE`: the server keeps each area's population
// per second in a history store that outlives it, and answers
// /api/history and /api/history.csv from it.
#include "PeerComponent.h"
#include "ServedSite.h"
#include "ToolRun.h"

#include <client/DataSamples.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

// Runs a served site with a history store and reads back what it recorded over HTTP. Persons reach
// the component through data ports that the tests write to, the server counts them second by
// second, and the tests poll with getJson() until the expected seconds or crossings appear.
// getJson() throws when there is no reply but hands an error status back beside the parsed body,
// so refusals can be examined as well. For the restart test, startServer() runs a second server on
// the same file, after the site's own has been stopped.
nlohmann::json getJson(const webtest::ServedSite& site, int port, const std::string& path, int& status)
{
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(20, 0);
  auto res = c.Get(path);
  if (!res) throw std::runtime_error("no reply to " + path);
  status = res->status;
  (void)site;
  return nlohmann::json::parse(res->body);
}

// Seconds of area 10 in the history, with their populations.
std::map<long, long> secondsOfArea10(const nlohmann::json& history)
{
  // Ordered by time, so rbegin() is the latest second. A second present in two series keeps the
  // population read last.
  std::map<long, long> seconds;
  for (const auto& s : history["series"])
    if (s["area"] == 10)
      for (const auto& p : s["points"]) seconds[p[0].get<long>()] = p[1].get<long>();
  return seconds;
}

// A second server on the same history file, as a user restarting it would start it.
std::unique_ptr<testsupport::ChildProcess> startServer(webtest::ServedSite& site, const std::string& history, int& port)
{
  auto server = std::make_unique<testsupport::ChildProcess>(
    std::vector<std::string>{ATLASMIND_TOOL, "-n", site.naming().hostPort(), "-ORBendPoint",
                             "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0", "--history", history},
    site.dir().path());
  const std::regex announced(R"(at http://127\.0\.0\.1:(\d+)/)");
  std::smatch m;
  // Outlives the search because m holds iterators into it.
  std::string out;
  // The wait also ends when the process does, so a server that fails at once does not cost 30
  // seconds. That is why the text is searched again afterwards: only a match means success.
  // Failure throws, as a googletest ASSERT cannot be used in a function that returns a value.
  if (!eventually([&] { return std::regex_search(out = server->out(), m, announced) || !server->running(); }, 30s) ||
      !std::regex_search(out, m, announced))
    throw std::runtime_error("the second server did not start: " + out + server->err());
  port = std::stoi(m[1]);
  return server;
}

TEST(History, SurvivesARestartOfTheServer)
{
  testsupport::TempDir state;
  const std::string file = state.file("history/site.sqlite");
  webtest::ServedSite site(webtest::workedExample(), {"--history", file});
  peer::PersonsWriter tracker;
  RTC::PortService_var persons = site.component().port("persons");
  ASSERT_EQ(tracker.connect(persons, "little", false), RTC::RTC_OK);
  ASSERT_EQ(tracker.write(peer::persons({{0.5, 0.5}, {1.5, 1.0}})), OpenRTM::PORT_OK); // two in area 10
  int status = 0;
  // The same range is asked of both servers; it begins five seconds back so that the first
  // recorded second lies inside.
  const std::string range = "/api/history?area=10&from=" + std::to_string(static_cast<long>(std::time(nullptr)) - 5);
  ASSERT_TRUE(eventually([&] {
    const auto seconds = secondsOfArea10(getJson(site, site.port(), range, status));
    // The size is tested first, since rbegin() must not be read on an empty map.
    return seconds.size() >= 3 && seconds.rbegin()->second == 2;
  }));
  // Stopped before the second server starts, so that the two do not have the file at the same
  // time.
  site.stopServer();
  ASSERT_EQ(tracker.write(peer::persons({{0.5, 0.5}})), OpenRTM::PORT_OK); // one, while no server watches
  int port = 0;
  auto second = startServer(site, file, port);
  std::map<long, long> seconds;
  // The 1 was written after the first server had stopped, so three seconds holding 1 can only have
  // been recorded by the second.
  ASSERT_TRUE(eventually([&] {
    seconds = secondsOfArea10(getJson(site, port, range, status));
    return seconds.rbegin()->second == 1 &&
           std::count_if(seconds.begin(), seconds.end(), [](const auto& s) { return s.second == 1; }) >= 3;
  }));
  EXPECT_EQ(status, 200);
  // Both runs in one series: the site did not change.
  EXPECT_EQ(getJson(site, port, range, status)["series"].size(), 1u);
  long before = 0;
  for (const auto& [t, population] : seconds) {
    // 2 is from the first run and 1 from the second; 0 is for seconds before the first write was
    // counted.
    EXPECT_TRUE(population == 2 || population == 1 || population == 0) << t;
    EXPECT_GT(t, before);
    before = t;
  }
  tracker.disconnect();
  second->signal(SIGTERM);
  EXPECT_EQ(second->wait(20s), 0) << second->err();
}

TEST(History, AnswersCsvAndRefusesBadParametersWithOneLine)
{
  testsupport::TempDir state;
  webtest::ServedSite site(webtest::workedExample(), {"--history", state.file("h.sqlite")});
  int status = 0;
  // Waits for a first recorded second, without which the CSV below might have a header and no row.
  ASSERT_TRUE(
    eventually([&] { return !secondsOfArea10(getJson(site, site.port(), "/api/history?area=10", status)).empty(); }));
  auto csv = site.client().Get("/api/history.csv?area=20&step=10");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_EQ(csv->get_header_value("Content-Type").rfind("text/csv", 0), 0u);
  EXPECT_EQ(csv->body.rfind("area,segment,t,min,mean,max,samples\n20,", 0), 0u) << csv->body;

  struct Case
  {
    // `names` is how the error must begin: the parameter at fault and a colon.
    std::string query, names;
  };
  // Where two parameters disagree, one is blamed: `to` when it lies before `from`, and `step` when
  // the range is too long for it, here 31000000 steps of one second.
  const std::vector<Case> cases = {
    {"from=yesterday", "from:"},
    {"from=2027-13-01T00:00:00Z", "from:"},
    {"to=2027-01-02T10:00:00+1:00", "to:"},
    {"from=20&to=10", "to:"},
    {"step=0", "step:"},
    {"step=90", "step:"},
    {"area=ten", "area:"},
    {"from=0&to=31000000&step=1", "step:"},
  };
  for (const Case& c : cases) {
    const auto body = getJson(site, site.port(), "/api/history?" + c.query, status);
    EXPECT_EQ(status, 400) << c.query;
    // A body without an error gives "" here, which fails the next check with a readable message
    // instead of throwing.
    const std::string error = body.value("error", "");
    EXPECT_EQ(error.rfind(c.names, 0), 0u) << c.query << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.query;
  }
  // ISO 8601 and Unix seconds name the same range.
  const auto iso =
    getJson(site, site.port(), "/api/history?from=2027-01-02T10:00:00%2B01:00&to=2027-01-02T09:01:00Z", status);
  EXPECT_EQ(iso["from"], 1798880400);
  EXPECT_EQ(iso["to"], 1798880460);
}

TEST(History, BadOptionsAreRefusedWithOneLine)
{
  testsupport::TempDir state;
  webtest::ServedSite site(webtest::workedExample(), {"--history", state.file("h.sqlite")});
  const std::string text = state.write("words.txt", "not a history store, nor any database at all, only words\n");
  struct Case
  {
    std::vector<std::string> args;
    std::string says;
    int exitCode;
  };
  // In these cases the exit code is 2 when the options are wrong in themselves, and 1 when the
  // file they name turns out not to be a history store.
  const std::vector<Case> cases = {
    {{"--keep", "5x"}, "--keep 5x: a duration", 2},
    {{"--keep", "30s"}, "at least a minute", 2},
    {{"--history", text}, text, 1},
    {{"--history", state.file("other.sqlite"), "--no-history"}, "--no-history", 2},
  };
  for (const Case& c : cases) {
    // The rest of the command line is valid, with a running naming service and a free port, so the
    // refusal is due to the added options.
    std::vector<std::string> argv{
      "-n", site.naming().hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = tooltest::runTool(argv, site.dir().path(), 30);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.says << ": " << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// A person walks from area 10 across its link into area 20 and back: the
// crossings reach /api/flows and /metrics, the stay in 20 the histogram.
TEST(History, FlowsAcrossALinkAreCountedBothWays)
{
  testsupport::TempDir state;
  // Declared before the site because the callback passed to it fills both variables; being older,
  // the tracker also outlives the site.
  std::unique_ptr<e2e::PeerComponent> tracker;
  // Not owned: refers to a port of the tracker, and is set before walk() first writes to it.
  peer::PeerPort* out = nullptr;
  webtest::ServedSite site(webtest::workedExample(),
                           {"--history", state.file("h.sqlite"), "--persons-from", "Tracker0.rtc:out"},
                           [&](const testsupport::NamingService& naming) {
                             tracker = std::make_unique<e2e::PeerComponent>(naming, "Tracker0");
                             out = &tracker->addOutPort("out", atlasmind::client::personsRepositoryId);
                           });
  // With `to` 600 seconds after this, the range reaches about nine minutes ahead and covers the
  // whole test without being moved.
  const long from = static_cast<long>(std::time(nullptr)) - 60;
  // Nine samples in equal steps: from 1.2 to 2.8 they are 0.2 apart, at 1.2, 1.4 and so on, and
  // take 2.7 seconds.
  auto walk = [&](double x0, double x1) {
    for (int k = 0; k <= 8; ++k) {
      e2e::writeToAll(*out, peer::persons({{x0 + (x1 - x0) * k / 8, 0.4}}));
      std::this_thread::sleep_for(300ms); // slower than the server's polls: it sees every sample
    }
  };
  walk(1.2, 2.8);
  // Starts where the first walk ended, so the way back has no jump and adds one crossing the other
  // way.
  walk(2.8, 1.2);
  int status = 0;
  const std::string range = "/api/flows?from=" + std::to_string(from) + "&to=" + std::to_string(from + 600);
  // The whole array is compared, so a crossing counted twice or a link too many would fail.
  const auto wanted =
    nlohmann::json::array({{{"from", 10}, {"to", 20}, {"count", 1}}, {{"from", 20}, {"to", 10}, {"count", 1}}});
  EXPECT_TRUE(eventually([&] { return getJson(site, site.port(), range, status)["links"] == wanted; }))
    << getJson(site, site.port(), range, status).dump();
  const std::string metrics = site.client().Get("/metrics")->body;
  // The line break belongs to the text searched for: without it a count of 10 would match as well.
  EXPECT_NE(metrics.find("atlasmind_link_crossings_total{from=\"10\",to=\"20\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("atlasmind_link_crossings_total{from=\"20\",to=\"10\"} 1\n"), std::string::npos);
  // One stay in area 20, ended by the walk back. Histogram buckets are cumulative, so the +Inf
  // bucket must equal the count.
  EXPECT_NE(metrics.find("atlasmind_area_dwell_seconds_count{id=\"20\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("atlasmind_area_dwell_seconds_bucket{id=\"20\",le=\"+Inf\"} 1\n"), std::string::npos);
  site.stopServer();
}

TEST(History, NoHistoryLeavesTheRoutesOut)
{
  webtest::ServedSite site(webtest::workedExample(), {"--no-history"});
  auto res = site.client().Get("/api/history");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

} // namespace
