// `atlasmind serve --all` with real processes: three components on two
// naming services, one of them killed and started again, one stopped with
// SIGSTOP, and a peer component that is no Atlasmind beside them.
#include "PeerComponent.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

// Each test starts its own set of real processes: the fixture launches three components, waits
// until each can be activated, adds a peer component and then starts the server, whose port is
// read from its output. The tests act on the fleet through signals and the command line tool, and
// watch the result through the server's HTTP routes. Because the server learns of a change in its
// own time, they poll with eventually() before they compare. A Floor holds what names a component,
// so the same strings serve to start it, to address it with the tool and to check the server's
// answers. FleetHistory runs the same fixture with a history folder.
struct Floor
{
  std::string context;                      // "floor1"
  // Not owned: points at the fixture's a_ or b_, which are declared before floors_ and so outlive
  // it.
  const testsupport::NamingService* naming; // where it binds its name
  // Null until start(), which puts a new process here each time; that is how a killed floor comes
  // back under the same name.
  std::unique_ptr<testsupport::ChildProcess> process;
  // The instance is Atlasmind0 on each floor, so only the context keeps the names apart. Both
  // site() and the /site/NAME/ routes look a floor up by it.
  std::string name() const { return context + "-Atlasmind0"; }
  // Must agree with the naming.formats option in start(): there %n stands for the instance name,
  // so "floor1.host_cxt/%n.rtc" is bound as "floor1.host_cxt/Atlasmind0.rtc".
  std::string path() const { return context + ".host_cxt/Atlasmind0.rtc"; }
  // The path with its naming service in front, which `activate` takes as its argument and /healthz
  // prints for an unreachable site.
  std::string address() const { return "/" + naming->hostPort() + "/" + path(); }
};

class FleetServe : public ::testing::Test
{
protected:
  // The server comes last, when the three components are already active. A fatal failure in
  // start() or startServer() leaves only that helper, but googletest then skips the test body and
  // still runs TearDown().
  void SetUp() override
  {
    // Two floors share a_ and the third is alone on b_, so a test can touch one naming service and
    // look for effects on the other.
    floors_[0].context = "floor1", floors_[0].naming = &a_;
    floors_[1].context = "floor2", floors_[1].naming = &a_;
    floors_[2].context = "floor3", floors_[2].naming = &b_;
    for (auto& f : floors_) start(f);
    tracker_ = std::make_unique<e2e::PeerComponent>(b_, "Tracker0");
    // A derived fixture has filled serveOptions_ in its constructor, which runs before SetUp().
    startServer(serveOptions_);
  }

  void TearDown() override
  {
    // A stopped process would keep a pending SIGTERM for ever.
    for (auto& f : floors_) stop(f);
    // Also a check of its own: a server that outlasts SIGTERM by 20 seconds fails the test,
    // whatever its body found.
    stopServer();
  }

  // Can be called again after stopServer(): it replaces the old process and sets port_ anew. It
  // returns void because the ASSERT inside needs that.
  void startServer(const std::vector<std::string>& options)
  {
    std::vector<std::string> argv{ATLASMIND_TOOL,
                                  "-n",
                                  a_.hostPort() + "," + b_.hostPort(),
                                  "--timeout",
                                  "2",
                                  "-ORBendPoint",
                                  "giop:tcp:127.0.0.1:",
                                  "serve",
                                  "--all",
                                  "--listen",
                                  "127.0.0.1:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<testsupport::ChildProcess>(argv, dir_.path());
    const std::regex announced(R"(at http://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    // Declared outside the lambda because m keeps iterators into the string it searched; out must
    // live unchanged until m[1] is read below.
    std::string out;
    ASSERT_TRUE(eventually([&] { return std::regex_search(out = server_->out(), m, announced); }, 30s))
      << out << server_->err();
    port_ = std::stoi(m[1]);
  }

  // The raw wait status of the server, -1 when it did not end on SIGTERM.
  int stopServer()
  {
    // No signal for a server that has already ended: its status is asked for without waiting. With
    // no server at all the answer is 0.
    if (!server_ || !server_->running()) return server_ ? server_->wait(0s) : 0;
    server_->signal(SIGTERM);
    // Being the raw status, 0 means a normal exit with code 0; an end by a signal gives another
    // value.
    const int status = server_->wait(20s);
    EXPECT_GE(status, 0) << "serve --all did not end on SIGTERM";
    return status;
  }

  // Serves the first start and a later restart alike, and returns once the component is active or
  // the 30 seconds are over.
  void start(Floor& f)
  {
    f.process = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{
        ATLASMIND_COMP, "-o", "corba.nameservers:" + f.naming->hostPort(), "-o", "corba.endpoint:127.0.0.1:", "-o",
        "exec_cxt.periodic.rate:50", "-o", "naming.formats:" + f.context + ".host_cxt/%n.rtc", "-o",
        std::string("Atlasmin.Atlasmind.conf.default.filename:") + ATLASMIND_EXAMPLES_DIR + "/worked-example.dat"},
      dir_.path());
    // Activation doubles as the test for readiness: it fails until the component has bound its
    // name and answers, so the tool is run again until it exits with 0.
    ASSERT_TRUE(eventually([&] { return tool({"activate", f.address()}).exitCode == 0; }, 30s)) << f.process->err();
  }

  // Does nothing for a floor that was not started or has already ended. SIGCONT goes first, so a
  // floor still frozen by its test can act on the SIGTERM; one that takes longer than 10 seconds
  // is killed.
  static void stop(Floor& f)
  {
    if (!f.process || !f.process->running()) return;
    f.process->signal(SIGCONT);
    f.process->signal(SIGTERM);
    if (f.process->wait(10s) < 0) f.process->signal(SIGKILL);
  }

  tooltest::Run tool(const std::vector<std::string>& args) { return tooltest::runTool(args, dir_.path()); }

  // Made anew for each request, so that after a restart of the server the current port_ is used
  // and no old connection is kept.
  httplib::Client client() const
  {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20, 0);
    return c;
  }

  // The site called `name` in /api/components; null when not listed.
  nlohmann::json site(const std::string& name)
  {
    // Each call asks the server again, so two fields read through two calls may come from
    // different moments.
    auto res = client().Get("/api/components");
    // A failed request looks like a site that is not listed; callers inside eventually() then
    // simply try again.
    if (!res || res->status != 200) return nullptr;
    const auto body = nlohmann::json::parse(res->body);
    for (const auto& c : body["components"])
      if (c["name"] == name) return c;
    return nullptr;
  }

  // False for a site that is not listed as well as for one listed as unreachable. The null check
  // has to come first, since indexing a const null value throws.
  bool answering(const Floor& f)
  {
    const auto s = site(f.name());
    return !s.is_null() && s["reachable"] == true;
  }

  // The tests wait for this first, because startServer() waits only for the address to be
  // announced, not for the sites to have been polled.
  bool allAnswering()
  {
    return std::all_of(floors_.begin(), floors_.end(), [&](const Floor& f) { return answering(f); });
  }

  std::vector<std::string> serveOptions_; // after serve --all
  // Declared first and so removed last, after the processes that have it as their working
  // directory are gone.
  testsupport::TempDir dir_;
  testsupport::NamingService a_, b_;
  std::array<Floor, 3> floors_;
  std::unique_ptr<e2e::PeerComponent> tracker_;
  std::unique_ptr<testsupport::ChildProcess> server_;
  int port_ = 0;
};

TEST_F(FleetServe, EveryAtlasmindOfBothNamingServicesHasItsCardMetricsAndPage)
{
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s)) << client().Get("/api/components")->body;
  auto res = client().Get("/api/components");
  const auto body = nlohmann::json::parse(res->body);
  ASSERT_EQ(body["components"].size(), 3u) << body.dump(2); // the tracker is no Atlasmind
  for (const auto& f : floors_) {
    SCOPED_TRACE(f.name());
    const auto s = site(f.name());
    EXPECT_EQ(s["namingService"], f.naming->hostPort());
    EXPECT_EQ(s["path"], f.path());
    // The context without its ending: "floor1.host_cxt" is shown as "floor1".
    EXPECT_EQ(s["host"], f.context);
    EXPECT_EQ(s["state"], "ACTIVE");
    EXPECT_EQ(s["load"]["outcome"], "loaded");
    EXPECT_EQ(s["persons"], 3);
    // All three persons of the loaded example stand in area 20. The whole object is compared, so a
    // further key in it would fail too.
    EXPECT_EQ(s["busiest"], nlohmann::json({{"id", 20}, {"population", 3}}));
    // The site's own routes, under its own place.
    auto areas = client().Get(("/site/" + f.name() + "/api/areas").c_str());
    ASSERT_TRUE(areas && areas->status == 200);
    EXPECT_EQ(nlohmann::json::parse(areas->body)["areas"].size(), 2u);
    auto page = client().Get(("/site/" + f.name() + "/").c_str());
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find("/js/main.js"), std::string::npos);
  }
  auto metrics = client().Get("/metrics");
  ASSERT_TRUE(metrics && metrics->status == 200);
  // Matched as plain text, so the order of the labels counts: component, naming, then id.
  EXPECT_NE(metrics->body.find("atlasmind_area_population{component=\"floor3.host_cxt/Atlasmind0.rtc\",naming=\"" +
                               b_.hostPort() + "\",id=\"20\"} 3"),
            std::string::npos)
    << metrics->body;
  auto health = client().Get("/healthz");
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok: 3 components\n");
  // The client does not follow redirects unless told to, so the 301 for the address without its
  // final slash is seen as such.
  const struct
  {
    std::string path;
    int status;
  } others[] = {
    {"/site/" + floors_[0].name(), 301}, {"/site/nobody/", 404}, {"/", 200}, {"/js/fleet/overview.js", 200}};
  for (const auto& o : others) EXPECT_EQ(client().Get(o.path.c_str())->status, o.status) << o.path;
}

// The families a server of one site writes, for every site, each series
// labelled with its site; what belongs to the server alone once.
TEST_F(FleetServe, MetricsTellOfEverySiteAsAServerOfOneDoesAndPromtoolAgrees)
{
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  auto res = client().Get("/metrics");
  ASSERT_TRUE(res && res->status == 200);
  std::map<std::string, double> values;
  std::istringstream lines(res->body);
  // Name, optional labels in braces, value. The whole line has to match, so a timestamp after the
  // value would be refused.
  const std::regex sample(R"(([a-z_]+)(\{[^}]*\})? (\S+))");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) continue;
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    // The key is the name with its labels exactly as written, so the lookups below must spell them
    // in the same order.
    values[m[1].str() + m[2].str()] = std::stod(m[3]);
    const bool server = m[1] == "atlasmind_build_info" || m[1] == "atlasmind_naming_up";
    // Compares two truths: the labels begin with component exactly when the family is not one of
    // the server's own two.
    EXPECT_EQ(m[2].str().rfind("{component=\"", 0) == 0, !server) << "labelled as it should be: " << line;
  }
  for (const auto& f : floors_) {
    SCOPED_TRACE(f.name());
    const std::string site = "component=\"" + f.path() + "\",naming=\"" + f.naming->hostPort() + "\"";
    EXPECT_EQ(values["atlasmind_up{" + site + "}"], 1);
    EXPECT_EQ(values["atlasmind_loads_total{" + site + ",outcome=\"loaded\"}"], 1);
    EXPECT_EQ(values["atlasmind_loads_total{" + site + ",outcome=\"partial\"}"], 0);
    // 1.7e9 Unix seconds fall in November 2023, so neither an unset 0 nor a time counted from the
    // start of the process gets past this.
    EXPECT_GT(values["atlasmind_last_load_timestamp_seconds{" + site + "}"], 1.7e9);
    EXPECT_GE(values["atlasmind_fetch_seconds_count{" + site + ",call=\"getAreaInfo\"}"], 1);
    // Only its presence is asked for, with count(), since values[...] would give 0 for an absent
    // series too.
    EXPECT_EQ(values.count("atlasmind_tile_cache_bytes{" + site + "}"), 1u);
  }
  std::size_t builds = 0;
  // Adds 1 for each series of the family, whatever its labels: three sites must still give one.
  for (const auto& [series, value] : values) builds += series.rfind("atlasmind_build_info{", 0) == 0;
  EXPECT_EQ(builds, 1u);
  // No tracker is joined under --all: nothing is said of persons received.
  EXPECT_EQ(res->body.find("atlasmind_persons_received_total"), std::string::npos);

  dir_.write("metrics.txt", res->body);
  // The shell is there for the redirection; exec puts promtool in its place, so the status waited
  // for is promtool's own.
  testsupport::ChildProcess promtool({"/bin/sh", "-c", "exec promtool check metrics < metrics.txt"}, dir_.path());
  EXPECT_EQ(promtool.wait(60s), 0) << promtool.out() << promtool.err();
  EXPECT_EQ(promtool.out() + promtool.err(), "") << res->body;
}

TEST_F(FleetServe, AKilledComponentGoesGreyAndComesBackWhenStartedAgain)
{
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  Floor& gone = floors_[2];
  // SIGKILL cannot be caught, so the component has no chance to take its name out of the naming
  // service: the site stays listed but no longer answers.
  gone.process->signal(SIGKILL);
  gone.process->wait(10s);
  EXPECT_TRUE(eventually([&] { return !answering(gone); }, 5s)) << site(gone.name()).dump(2);
  // answering() is false for a vanished site too; reading these fields shows that it is still
  // listed, with the time it was last seen and a reason.
  const auto grey = site(gone.name());
  EXPECT_GT(grey["lastSeen"].get<double>(), 0) << grey.dump(2);
  EXPECT_NE(grey["problem"], "");
  auto health = client().Get("/healthz");
  EXPECT_EQ(health->status, 503);
  EXPECT_NE(health->body.find("unreachable: " + gone.address() + " (last seen "), std::string::npos) << health->body;
  EXPECT_TRUE(answering(floors_[0]) && answering(floors_[1]));

  start(gone);
  EXPECT_TRUE(eventually([&] { return answering(gone); }, 30s)) << site(gone.name()).dump(2);
  EXPECT_EQ(site(gone.name())["state"], "ACTIVE");
}

TEST_F(FleetServe, AStoppedComponentHoldsUpNoOtherSite)
{
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  Floor& frozen = floors_[0];
  // Unlike a killed process, a stopped one keeps its sockets open and does not reply, so a call to
  // it hangs until a timeout instead of failing at once.
  frozen.process->signal(SIGSTOP);
  EXPECT_TRUE(eventually([&] { return !answering(frozen); }, 30s));
  // Meanwhile the other sites are polled as before: a push shows at once.
  const auto push = tool({"-n", b_.hostPort(), "push", floors_[2].path(), "1,0.5", "1,0.6", "3,0.5"});
  ASSERT_EQ(push.exitCode, 0) << push.err;
  // The push puts two persons in area 10 and one in area 20. The total stays 3 as in the loaded
  // example, so it is the busiest area, 10 instead of 20, that shows the new state.
  EXPECT_TRUE(eventually(
    [&] { return site(floors_[2].name())["persons"] == 3 && site(floors_[2].name())["busiest"]["id"] == 10; }, 10s))
    << site(floors_[2].name()).dump(2);
  // Watched for about five seconds, as one good answer could fall between two calls that wait for
  // the frozen floor.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(answering(floors_[1]) && answering(floors_[2])) << client().Get("/api/components")->body;
    std::this_thread::sleep_for(1s);
  }
  frozen.process->signal(SIGCONT);
  EXPECT_TRUE(eventually([&] { return answering(frozen); }, 30s));
}

// Each site's history in a store of its own, in the folder --history names.
class FleetHistory : public FleetServe
{
protected:
  // dir_ belongs to the base class and is already built here, and SetUp() has not yet started the
  // server.
  FleetHistory() { serveOptions_ = {"--history", dir_.file("history")}; }

  // Every population the site's history holds since `from`, by area.
  std::map<long, std::set<long>> populations(const Floor& f, long from)
  {
    std::map<long, std::set<long>> out;
    auto res = client().Get(("/site/" + f.name() + "/api/history?from=" + std::to_string(from)).c_str());
    if (!res || res->status != 200) return out;
    const auto history = nlohmann::json::parse(res->body);
    // A point is an array with the second at [0] and the population at [1]. The set drops order
    // and repeats: area 10 at 0, 0, 4, 4 becomes {0, 4}.
    for (const auto& s : history["series"])
      for (const auto& p : s["points"]) out[s["area"].get<long>()].insert(p[1].get<long>());
    return out;
  }

  // Store files in the history folder, without their write-ahead logs.
  std::set<std::string> stores() const
  {
    std::set<std::string> out;
    // The extension of "x.sqlite-wal" is ".sqlite-wal", so comparing the whole extension leaves
    // the logs out.
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("history")))
      if (e.path().extension() == ".sqlite") out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(FleetHistory, EachSiteKeepsItsOwnPopulationsAcrossARestartOfTheServer)
{
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  // Kept for both runs of the server, so that the histories before and after the restart cover the
  // same beginning.
  const long from = static_cast<long>(std::time(nullptr)) - 5;
  // Before: area 20 holds 3 on every floor (0 before the first count). After:
  // floor1 has 4 in area 10, floor3 (the other naming service) 1 in area 20;
  // neither value may show in the other's history.
  const Floor &one = floors_[0], &three = floors_[2];
  ASSERT_EQ(tool({"-n", a_.hostPort(), "push", one.path(), "1,0.5", "1,0.6", "0.5,0.5", "1.5,1"}).exitCode, 0);
  ASSERT_EQ(tool({"-n", b_.hostPort(), "push", three.path(), "3,0.5"}).exitCode, 0);
  const auto settled = [&] { return populations(one, from)[10].count(4) && populations(three, from)[20].count(1); };
  ASSERT_TRUE(eventually(settled, 30s)) << client().Get(("/site/" + one.name() + "/api/history").c_str())->body
                                        << client().Get(("/site/" + three.name() + "/api/history").c_str())->body;
  // What each floor may show: floor1 goes from 0 to 4 in area 10 and from 3 to 0 in area 20,
  // floor3 keeps area 10 empty and goes from 3 to 1 in area 20. A 4 under floor3 or a 1 under
  // floor1 would be the other's.
  const std::map<long, std::set<long>> oneMay{{10, {0, 4}}, {20, {0, 3}}}, threeMay{{10, {0}}, {20, {0, 1, 3}}};
  // Each value seen must be allowed, but not each allowed one seen: the 0 before the first count
  // may be missed. As each area seen is in `may`, equal sizes mean the same areas.
  const auto within = [](const std::map<long, std::set<long>>& seen, const std::map<long, std::set<long>>& may) {
    for (const auto& [area, values] : seen)
      for (long v : values)
        if (!may.count(area) || !may.at(area).count(v)) return false;
    return seen.size() == may.size();
  };
  EXPECT_TRUE(within(populations(one, from), oneMay));
  EXPECT_TRUE(within(populations(three, from), threeMay));
  EXPECT_EQ(stores().size(), 3u) << "one store per site";

  for (const std::string route : {"/api/history.csv?area=10", "/api/flows"}) {
    auto res = client().Get(("/site/" + one.name() + route).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << route << ": " << res->body;
  }
  auto bad = client().Get(("/site/" + one.name() + "/api/history?step=x").c_str());
  EXPECT_EQ(bad->status, 400) << bad->body;

  // Started again on the same folder, each site goes on in its own store.
  const auto seconds = [&](const Floor& f) {
    auto res = client().Get(("/site/" + f.name() + "/api/history?area=10&from=" + std::to_string(from)).c_str());
    std::set<long> t;
    if (!res || res->status != 200) return t;
    const auto history = nlohmann::json::parse(res->body);
    for (const auto& s : history["series"])
      for (const auto& p : s["points"]) t.insert(p[0].get<long>());
    return t;
  };
  // Taken while the first server still records, so it may lack that run's last seconds; hence the
  // later test for inclusion, not equality.
  const std::set<long> firstRun = seconds(one);
  ASSERT_FALSE(firstRun.empty());
  ASSERT_EQ(stopServer(), 0) << server_->err();
  startServer(serveOptions_);
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  std::set<long> both;
  // Two seconds more than before show that the second run writes to the store and does not only
  // read it. The last answer stays in `both` for the next check.
  EXPECT_TRUE(eventually([&] { return (both = seconds(one)).size() >= firstRun.size() + 2; }, 30s));
  EXPECT_TRUE(std::includes(both.begin(), both.end(), firstRun.begin(), firstRun.end())) << server_->err();
  EXPECT_TRUE(within(populations(one, from), oneMay));
  EXPECT_TRUE(within(populations(three, from), threeMay));
  EXPECT_EQ(stores().size(), 3u) << "the same stores";
}

TEST_F(FleetServe, NoHistoryLeavesTheSitesWithoutHistoryRoutes)
{
  // SetUp() has already started a server with the default options; it has to go before one with
  // --no-history takes its place.
  stopServer();
  startServer({"--no-history"});
  ASSERT_TRUE(eventually([&] { return allAnswering(); }, 30s));
  auto res = client().Get(("/site/" + floors_[0].name() + "/api/history").c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

// Needs no fleet: the expected message is about the folder alone, so no naming service is started
// for the address given.
TEST(FleetServeOptions, AFileWhereTheHistoryFolderShouldBeIsRefusedInOneLine)
{
  testsupport::TempDir dir;
  const std::string file = dir.write("history.sqlite", "");
  const auto run = tooltest::runTool({"-n", "127.0.0.1:1", "serve", "--all", "--history", file}, dir.path());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("--history " + file + ": with --all it names a folder"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

} // namespace
