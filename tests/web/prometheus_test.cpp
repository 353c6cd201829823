// `atlasmind serve --history-from URL`: the page's history read from a real
// Prometheus scraping a first server every second agrees with that server's
// own store; a Prometheus that is gone or answers an error gives 502.
#include "PeerComponent.h"
#include "ServedSite.h"
#include "ToolRun.h"

#include <client/DataSamples.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

std::string workedExample()
{
  return testsupport::readFile(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat");
}

// Looks only in three fixed directories and asks whether the file may be executed. When none of
// them has it the result is empty, which the test turns into a skip instead of a failure.
std::string prometheusProgram()
{
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
    const std::string path = std::string(dir) + "/prometheus";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Opens a new client for each call, so the same helper serves the first server, the second one and
// Prometheus. The result is false when no reply came, so callers test it before they read the
// status.
httplib::Result get(int port, const std::string& path)
{
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(30, 0);
  return c.Get(path);
}

// For requests that must succeed: a missing reply or a status other than 200 throws with the path
// and the body, which ends the test. Where an error status is the expected answer, use get()
// instead.
nlohmann::json getJson(int port, const std::string& path)
{
  auto res = get(port, path);
  if (!res || res->status != 200)
    throw std::runtime_error(path + ": " + (res ? std::to_string(res->status) + " " + res->body : "no reply"));
  return nlohmann::json::parse(res->body);
}

// A Prometheus of the test's own scraping `target` every second.
class RunningPrometheus
{
public:
  // The port and the configuration file have to exist before the process starts, as its command
  // line names both. The constructor does not wait for Prometheus to answer; callers poll ready()
  // and then targetUp().
  RunningPrometheus(const std::string& program, int target)
  {
    port_ = testsupport::freeLoopbackPort();
    // One scrape a second gives about one sample for each second of the embedded store, and the
    // comparison further down allows only one second of shift.
    dir_.write("prometheus.yml", "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                 "scrape_configs:\n  - job_name: atlasmind\n    static_configs:\n"
                                 "      - targets: [\"127.0.0.1:" +
                                   std::to_string(target) + "\"]\n        labels:\n          site: hall\n");
    process_ = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{program, "--config.file=" + dir_.file("prometheus.yml"),
                               "--storage.tsdb.path=" + dir_.file("data"),
                               "--web.listen-address=127.0.0.1:" + std::to_string(port_)},
      dir_.path());
  }
  ~RunningPrometheus() { stop(); }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  testsupport::ChildProcess& process() { return *process_; }
  // No reply counts as not ready, so this can be polled from the moment the process starts.
  bool ready()
  {
    auto res = get(port_, "/-/ready");
    return res && res->status == 200;
  }
  // Prometheus reports a target as up only after a scrape of it has succeeded, so true here means
  // that samples are already being collected.
  bool targetUp()
  {
    auto res = get(port_, "/api/v1/targets");
    if (!res || res->status != 200) return false;
    const auto targets = nlohmann::json::parse(res->body)["data"]["activeTargets"];
    return targets.size() == 1 && targets[0]["health"] == "up";
  }
  // May be called more than once: the test stops Prometheus half way, and the destructor then
  // finds the process ended and returns at once. Waiting after SIGTERM ensures that later requests
  // meet a closed port, not a server still shutting down.
  void stop()
  {
    if (!process_ || !process_->running()) return;
    process_->signal(SIGTERM);
    process_->wait(30s);
  }

private:
  // Declared before process_, so it is destroyed after it: the data folder outlives the process
  // that writes there.
  testsupport::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testsupport::ChildProcess> process_;
};

// `atlasmind serve` reading its history from `url`, with a state folder of its own.
class SecondServer
{
public:
  // Listens on port 0, so the system picks the port and the constructor reads it back from the
  // line the server prints. Once constructed, the server is listening and port() is valid.
  SecondServer(webtest::ServedSite& site, const std::vector<std::string>& args)
  {
    std::vector<std::string> argv{
      ATLASMIND_TOOL, "-n",         site.naming().hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve",
      "--listen",     "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The state folder is set for this process alone, so the test can check afterwards that the
    // server left nothing in it.
    process_ = std::make_unique<testsupport::ChildProcess>(
      argv, site.dir().path(), std::map<std::string, std::string>{{"XDG_STATE_HOME", state_.path()}});
    const std::regex announced(R"(at http://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    std::string out;
    // The wait ends on the announcement or on the process exiting, so a failed start does not use
    // up the 30 s. The second search tells the two apart. The match points into `out`, which
    // therefore has to stay unchanged until the port is read.
    if (!eventually([&] { return std::regex_search(out = process_->out(), m, announced) || !process_->running(); },
                    30s) ||
        !std::regex_search(out, m, announced))
      throw std::runtime_error("the second server did not start: " + out + process_->err());
    port_ = std::stoi(m[1]);
  }
  ~SecondServer()
  {
    process_->signal(SIGTERM);
    process_->wait(20s);
  }
  int port() const { return port_; }
  const testsupport::TempDir& state() const { return state_; }

private:
  testsupport::TempDir state_;
  std::unique_ptr<testsupport::ChildProcess> process_;
  int port_ = 0;
};

using Seconds = std::map<long, std::map<long, long>>; // area -> second -> population

// Each point starts with its second and its population: area 10 with the point [100, 2] becomes
// out[10][100] = 2. An area whose series has no points gets no entry, so a size of 2 means that
// both areas have data.
Seconds secondsOf(const nlohmann::json& history)
{
  Seconds out;
  for (const auto& s : history["series"])
    for (const auto& p : s["points"]) out[s["area"].get<long>()][p[0].get<long>()] = p[1].get<long>();
  return out;
}

// n persons in area 10 and m in area 20 of the worked example.
VORN::TimedPersonsGlobalPosition crowd(int n, int m)
{
  VORN::TimedPersonsGlobalPosition s = peer::persons({});
  s.data.length(static_cast<CORBA::ULong>(n + m));
  for (int i = 0; i < n + m; ++i) {
    // The first n points lie from x = 0.3 in steps of 0.3, the other m from x = 2.3 in steps of
    // 0.1. crowd(2, 1) gives (0.3, 0.5), (0.6, 0.5) and (2.3, 0.2).
    s.data[static_cast<CORBA::ULong>(i)].x = i < n ? 0.3 + 0.3 * i : 2.3 + 0.1 * (i - n);
    s.data[static_cast<CORBA::ULong>(i)].y = i < n ? 0.5 : 0.2;
  }
  return s;
}

// A person walking along y = 0.4 from x0 to x1, sampled slower than the server polls.
void walk(peer::PeerPort& out)
{
  // Each start x0 ends at 4 - x0, so the second pass undoes the first: 1.2 to 2.8 in steps of 0.2,
  // then 2.8 back to 1.2. Eighteen samples of 300 ms take about 5.4 s.
  for (double x0 : {1.2, 2.8})
    for (int k = 0; k <= 8; ++k) {
      e2e::writeToAll(out, peer::persons({{x0 + (4.0 - 2 * x0) * k / 8, 0.4}}));
      std::this_thread::sleep_for(300ms);
    }
}

// One run of crowds is recorded twice, by the first server's store and by Prometheus scraping that
// server. A second server that reads only from Prometheus must then give the same seconds, buckets
// and flows. Prometheus is stopped last, as everything before the error cases needs it.
TEST(HistoryFromPrometheus, AgreesWithTheEmbeddedStoreWithinAScrape)
{
  const std::string program = prometheusProgram();
  if (program.empty()) GTEST_SKIP() << "no prometheus binary (Debian's prometheus, which scripts/setup installs)";
  testsupport::TempDir state;
  std::unique_ptr<e2e::PeerComponent> walker;
  peer::PeerPort* out = nullptr;
  // The callback puts the walker in the naming service before the server starts, since
  // --persons-from fails when its port cannot be found. `state` is declared earlier so that the
  // store's folder outlives the server.
  webtest::ServedSite site(workedExample(), {"--history", state.file("h.sqlite"), "--persons-from", "Tracker0.rtc:out"},
                           [&](const testsupport::NamingService& naming) {
                             walker = std::make_unique<e2e::PeerComponent>(naming, "Tracker0");
                             out = &walker->addOutPort("out", atlasmind::client::personsRepositoryId);
                           });
  RunningPrometheus prometheus(program, site.port());
  // The wait also ends when Prometheus exits, so running() is asked once more to tell a ready
  // Prometheus from a dead one.
  ASSERT_TRUE(eventually([&] { return prometheus.ready() || !prometheus.process().running(); }, 90s) &&
              prometheus.process().running())
    << prometheus.process().err();
  // Scraping has to be under way before the first crowd, or the first seconds would be missing
  // from Prometheus.
  ASSERT_TRUE(eventually([&] { return prometheus.targetUp(); }, 90s)) << prometheus.process().err();

  // Two sources take two paths. This writer feeds the component's persons port and so sets the
  // populations; the walker's samples reach the server through --persons-from and make the
  // crossings.
  peer::PersonsWriter tracker;
  RTC::PortService_var persons = site.component().port("persons");
  ASSERT_EQ(tracker.connect(persons, "little", false), RTC::RTC_OK);
  // Early in a minute, so that the walker's crossings fall inside it and
  // not between the samples of two minutes' increase().
  ASSERT_TRUE(eventually([] { return std::time(nullptr) % 60 >= 2 && std::time(nullptr) % 60 <= 20; }, 70s));
  // Integer division drops the seconds within the minute: 125 / 60 * 60 is 120.
  const long from = static_cast<long>(std::time(nullptr)), minute = from / 60 * 60;
  for (int i = 0; i < 9; ++i) { // a new crowd every 3 s, for 27 s
    // Area 10 gets 0, 1, 2, 3, 0, 1, 2, 3, 0 persons and area 20 gets 0, 0, 1, 1, 2, 2, 0, 0, 1,
    // so each area takes the three different values that are asked for below.
    ASSERT_EQ(tracker.write(crowd(i % 4, (i / 2) % 3)), OpenRTM::PORT_OK);
    if (i == 0)
      walk(*out); // from area 10 into 20 and back
    else
      std::this_thread::sleep_for(3s);
  }
  const long to = static_cast<long>(std::time(nullptr));
  std::this_thread::sleep_for(3s); // the last seconds scraped
  tracker.disconnect();

  SecondServer second(site, {"--history-from", prometheus.url()});
  // A margin each side, so that a second at either end has neighbours to agree with.
  const std::string range = "/api/history?from=" + std::to_string(from - 5) + "&to=" + std::to_string(to + 5);
  const nlohmann::json embedded = getJson(site.port(), range), scraped = getJson(second.port(), range);
  EXPECT_EQ(scraped["columns"], embedded["columns"]);
  // The comparison goes second by second, so the answer must not have been thinned to a coarser
  // step.
  EXPECT_EQ(scraped["step"], 1);
  const Seconds ours = secondsOf(embedded), theirs = secondsOf(scraped);
  ASSERT_EQ(ours.size(), 2u) << embedded.dump();
  ASSERT_EQ(theirs.size(), 2u) << scraped.dump();
  for (const auto& [area, seconds] : ours) {
    const std::map<long, long>& other = theirs.at(area);
    long compared = 0;
    std::set<long> values;
    for (const auto& [t, population] : seconds) {
      if (t < from || t >= to) continue;
      values.insert(population);
      bool near = false, agrees = false;
      // A scrape can fall just before or after the store's own reading. If the store has 2 at
      // second 100 while Prometheus has 1 at 100 and 2 at 101, the shift of 1 makes them agree.
      for (long shift : {0L, -1L, 1L}) {
        const auto it = other.find(t + shift);
        if (it == other.end()) continue;
        near = true;
        agrees = agrees || it->second == population;
      }
      // A second that Prometheus has no sample near is passed over, not failed. The minimum on
      // `compared` below keeps an almost empty answer from passing that way.
      if (!near) continue;
      ++compared;
      EXPECT_TRUE(agrees) << "area " << area << " second " << t << ": " << population << " in the store, "
                          << (other.count(t) ? std::to_string(other.at(t)) : "nothing") << " in Prometheus";
    }
    EXPECT_GE(compared, 18) << "area " << area << ": " << scraped.dump();
    EXPECT_GE(values.size(), 3u) << "area " << area; // the crowds changed
  }
  // The config says where the history comes from, and no store was opened.
  EXPECT_EQ(getJson(second.port(), "/api/config")["history"], (nlohmann::json{{"prometheus", prometheus.url()}}));
  EXPECT_TRUE(std::filesystem::is_empty(second.state().path()));

  // Buckets, CSV and flows in the store's shapes.
  const nlohmann::json buckets = getJson(second.port(), range + "&step=10&area=10");
  EXPECT_EQ(buckets["columns"], (nlohmann::json{"t", "min", "mean", "max"}));
  ASSERT_EQ(buckets["series"].size(), 1u);
  for (const auto& p : buckets["series"][0]["points"]) {
    // Buckets of 10 s start on multiples of 10, whatever second the range starts on.
    EXPECT_EQ(p[0].get<long>() % 10, 0) << p;
    EXPECT_LE(p[1].get<double>(), p[2].get<double>()) << p;
    EXPECT_LE(p[2].get<double>(), p[3].get<double>()) << p;
  }
  auto csv = get(second.port(), "/api/history.csv?from=" + std::to_string(from) + "&to=" + std::to_string(to));
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->body.substr(0, csv->body.find('\n')), "area,segment,t,min,mean,max,samples");
  EXPECT_GT(std::count(csv->body.begin(), csv->body.end(), '\n'), 20);
  // The minute of the walk, once Prometheus has scraped past its end.
  ASSERT_TRUE(eventually([&] { return std::time(nullptr) >= minute + 63; }, 70s));
  const std::string flows = "/api/flows?from=" + std::to_string(minute) + "&to=" + std::to_string(minute + 60);
  const auto crossed =
    nlohmann::json::array({{{"from", 10}, {"to", 20}, {"count", 1}}, {{"from", 20}, {"to", 10}, {"count", 1}}});
  EXPECT_EQ(getJson(site.port(), flows)["links"], crossed);
  // The whole replies are compared, not just the links, so the other fields must match as well.
  EXPECT_EQ(getJson(second.port(), flows), getJson(site.port(), flows));

  // A query Prometheus refuses, then Prometheus gone: 502 with one line each.
  auto refusedWith = [&](int port, const std::string& path, const std::string& says) {
    auto res = get(port, path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 502) << path << ": " << res->body;
    const std::string error = nlohmann::json::parse(res->body).value("error", "");
    // Finding the text at position 0 tests for a prefix; what follows it is Prometheus's or the
    // connection's own wording and is left open.
    EXPECT_EQ(error.rfind("Prometheus at " + prometheus.url() + ": " + says, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  };
  {
    // The matcher is well formed as an option, so the server starts, but its regular expression
    // has an unclosed group, which Prometheus refuses only when it is queried.
    SecondServer refused(site, {"--history-from", prometheus.url(), "--history-match", "site=~\"(\""});
    refusedWith(refused.port(), range, "it answered 400: ");
  }
  // The second server was started while Prometheus still answered and keeps running, so the 502
  // comes from a request and not from a failed start.
  prometheus.stop();
  const std::string minutes = "/api/flows?from=" + std::to_string(from - 120) + "&to=" + std::to_string(to + 60);
  for (const std::string& path : {range, minutes}) refusedWith(second.port(), path, "no answer (");
}

// Each case pairs the options with a part of the message they must give. Exit code 2 marks a
// mistake in the options, found without any Prometheus running.
TEST(HistoryFromPrometheus, BadOptionsAreRefusedWithOneLine)
{
  webtest::ServedSite site(workedExample(), {"--no-history"});
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
    {{"--history-from", "ftp://127.0.0.1:9090"}, "--history-from ftp://127.0.0.1:9090: give Prometheus as"},
    {{"--history-from", "http://"}, "--history-from http://: give"},
    {{"--history-from", "http://user@127.0.0.1:9090"}, "no user, query or fragment"},
    {{"--history-from", "http://127.0.0.1:9090/?x=1"}, "no user, query or fragment"},
    {{"--history-from", "http://127.0.0.1:99999"}, "the port must be from 1 to 65535"},
    {{"--history-from", "http://127.0.0.1:9090", "--history-match", "site=hall"}, "--history-match site=hall: give"},
    {{"--history-match", "site=\"hall\""}, "--history-match picks series of --history-from; give both"},
  };
  for (const auto& [args, says] : cases) {
    std::vector<std::string> argv{
      "-n", site.naming().hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = tooltest::runTool(argv, site.dir().path(), 30);
    EXPECT_EQ(run.exitCode, 2) << says << ": " << run.out << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// Only the host named is contacted: a redirect elsewhere is a 502, not a visit.
TEST(HistoryFromPrometheus, ARedirectElsewhereIsNotFollowed)
{
  webtest::ServedSite site(workedExample(), {"--no-history"});
  // Atomic because the handler counts on a thread of the HTTP server while the test reads it from
  // its own.
  std::atomic<int> visits{0};
  httplib::Server elsewhere, redirecting;
  // The reply is a valid, empty query result, so a redirect that was followed would look like a
  // success and not like a 502.
  elsewhere.Get(R"(.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++visits;
    res.set_content(R"({"status":"success","data":{"resultType":"matrix","result":[]}})", "application/json");
  });
  // Bound before the redirecting handler is set up, because that handler puts this port into its
  // Location header.
  const int elsewherePort = elsewhere.bind_to_any_port("127.0.0.1");
  redirecting.Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(elsewherePort) + req.target);
  });
  const int redirectingPort = redirecting.bind_to_any_port("127.0.0.1");
  std::thread a([&] { elsewhere.listen_after_bind(); }), b([&] { redirecting.listen_after_bind(); });
  {
    // The inner scope ends the server under test before the two HTTP servers it may talk to are
    // stopped.
    SecondServer server(site, {"--history-from", "http://127.0.0.1:" + std::to_string(redirectingPort)});
    auto res = get(server.port(), "/api/history");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502) << res->body;
    EXPECT_NE(res->body.find("it answered 302 to elsewhere (http://127.0.0.1:" + std::to_string(elsewherePort)),
              std::string::npos)
      << res->body;
  }
  // listen_after_bind() returns only once its server is stopped, so both stops have to come before
  // the joins.
  elsewhere.stop(), redirecting.stop();
  a.join(), b.join();
  EXPECT_EQ(visits, 0);
}

} // namespace
