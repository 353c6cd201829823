// `atlasmind serve --persons-from`: the server joins a tracker's output port
// beside the component's own connection, and the samples the tracker sends
// reach the page's API and live events as well as the component.
#include "PeerComponent.h"
#include "ServedSite.h"
#include "ToolRun.h"

#include <client/DataSamples.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <mutex>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

CORBA::ULong connections(peer::PeerPort& port)
{
  RTC::ConnectorProfileList_var list = port.servant().get_connector_profiles();
  return list->length();
}

nlohmann::json getJson(webtest::ServedSite& site, const std::string& path)
{
  auto res = site.client().Get(path);
  if (!res || res->status != 200) return nullptr;
  return nlohmann::json::parse(res->body);
}

// Trackers of either announcement: the server's connection carries the type
// as the tracker spells it, the component's connection stands beside it, a
// sample reaches both, and the tracker going away leaves the map served.
TEST(PersonsFrom, TheServerJoinsTheTrackersPortBesideTheComponent)
{
  for (const char* announces : {atlasmind::client::personsRepositoryId, atlasmind::client::personsTypeName}) {
    SCOPED_TRACE(announces);
    std::unique_ptr<e2e::PeerComponent> tracker;
    peer::PeerPort* out = nullptr;
    webtest::ServedSite site(webtest::workedExample(), {"--persons-from", "Tracker0.rtc:out"},
                             [&](const testsupport::NamingService& naming) {
                               tracker = std::make_unique<e2e::PeerComponent>(naming, "Tracker0");
                               out = &tracker->addOutPort("out", announces);
                             });
    // The server joined when it started; the component is joined as a user does.
    ASSERT_EQ(connections(*out), 1u);
    EXPECT_EQ(peer::property(out->servant().lastStored().properties, "dataport.data_type"), announces);
    const auto run =
      tooltest::runTool({"-n", site.naming().hostPort(), "connect", "Tracker0.rtc:out"}, site.dir().path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(connections(*out), 2u);

    // Two in area 10, none in area 20; the points exactly as sent.
    e2e::writeToAll(*out, peer::persons({{0.5, 0.5}, {1.5, 1.0}}));
    const auto wanted = nlohmann::json::array({{0.5, 0.5}, {1.5, 1.0}});
    EXPECT_TRUE(eventually([&] {
      const auto p = getJson(site, "/api/persons");
      return p != nullptr && p["positions"] == wanted;
    }));
    // The live events carry the snapshot /api/status shows: both the
    // component's count and the tracker's points.
    EXPECT_TRUE(eventually([&] {
      const auto s = getJson(site, "/api/status");
      return s != nullptr && s["positions"] == wanted && s["persons"] == 2;
    }));
    EXPECT_EQ(getJson(site, "/api/config")["personsFrom"], "Tracker0.rtc:out");

    // A point the page cannot place is left out.
    e2e::writeToAll(*out, peer::persons({{std::nan(""), 1.0}, {2.0, 0.25}}));
    EXPECT_TRUE(eventually([&] {
      const auto p = getJson(site, "/api/persons");
      return p != nullptr && p["positions"] == nlohmann::json::array({{2.0, 0.25}});
    }));

    tracker.reset();
    auto health = site.client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_FALSE(getJson(site, "/api/areas").is_null());
    const int zoom = getJson(site, "/api/config")["tiles"]["minZoom"];
    auto tile = site.client().Get("/tiles/" + std::to_string(zoom) + "/0/-1.png");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->status, 200);
    site.stopServer();
  }
}

// On exit the server takes its connection back and leaves the component's.
TEST(PersonsFrom, TheServerDisconnectsWhenItStops)
{
  std::unique_ptr<e2e::PeerComponent> tracker;
  peer::PeerPort* out = nullptr;
  webtest::ServedSite site(webtest::workedExample(), {"--persons-from", "Tracker0.rtc:out"},
                           [&](const testsupport::NamingService& naming) {
                             tracker = std::make_unique<e2e::PeerComponent>(naming, "Tracker0");
                             out = &tracker->addOutPort("out", atlasmind::client::personsRepositoryId);
                           });
  const auto run =
    tooltest::runTool({"-n", site.naming().hostPort(), "connect", "Tracker0.rtc:out"}, site.dir().path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(connections(*out), 2u);
  site.stopServer();
  EXPECT_EQ(connections(*out), 1u);
  RTC::ConnectorProfileList_var left = out->servant().get_connector_profiles();
  EXPECT_NE(std::string(left[0].name.in()).find("Atlasmind0"), std::string::npos) << left[0].name.in();
}

// A tracker faster than the page: the events keep to the poller's rate, and
// the last sample of a burst still reaches the stream.
TEST(PersonsFrom, TheLiveEventsEndOnTheLastSampleOfABurst)
{
  std::unique_ptr<e2e::PeerComponent> tracker;
  peer::PeerPort* out = nullptr;
  webtest::ServedSite site(webtest::workedExample(), {"--persons-from", "Tracker0.rtc:out"},
                           [&](const testsupport::NamingService& naming) {
                             tracker = std::make_unique<e2e::PeerComponent>(naming, "Tracker0");
                             out = &tracker->addOutPort("out", atlasmind::client::personsTypeName);
                           });
  webtest::LiveEvents stream(site);
  auto events = [&] { return stream.events(); };
  ASSERT_TRUE(eventually([&] { return !events().empty(); }));
  const std::size_t before = events().size();
  for (int i = 1; i <= 30; ++i) e2e::writeToAll(*out, peer::persons({{0.1 * i, 1.0}}));
  const auto last = nlohmann::json::array({{0.1 * 30, 1.0}});
  const bool seen = eventually([&] {
    const auto all = events();
    return all.back()["positions"] == last;
  });
  stream.finish();
  site.stopServer();
  stream.join();
  EXPECT_TRUE(seen) << stream.text();
  // Thirty samples in a few milliseconds make a handful of events, not thirty.
  EXPECT_LT(events().size() - before, 30u);
}

// A tracker or port that is not there, or a port of the wrong kind or type:
// one line naming it, exit 1, before the server listens.
TEST(PersonsFrom, ATrackerOrPortThatCannotBeJoinedIsOneLineAndExitOne)
{
  testsupport::TempDir dir;
  testsupport::NamingService naming;
  e2e::PeerComponent tracker(naming, "Tracker0");
  tracker.addOutPort("out", atlasmind::client::personsRepositoryId);
  tracker.addOutPort("odometry", "IDL:RTC/TimedLong:1.0");
  tracker.addConsumerPort("service", "AreaInfoService", "AreaInfoService");
  struct Case
  {
    std::string from, says; // says: in the one line of the error
    int exitCode;
  };
  const Case cases[] = {
    {"Nobody0.rtc:out", "Nobody0", 1},
    {"Tracker0.rtc:nope", "nope", 1},
    {"Tracker0.rtc:odometry", "sends IDL:RTC/TimedLong:1.0", 1},
    {"Tracker0.rtc:service", "not a data output port", 1},
    {"Tracker0.rtc", "TRACKER.rtc:PORT", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const auto run = tooltest::runTool({"-n", naming.hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve",
                                        "--listen", "127.0.0.1:0", "--persons-from", c.from},
                                       dir.path(), 30);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(run.err.rfind("atlasmind: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out.find("at http://"), std::string::npos) << run.out;
  }
}

TEST(PersonsSamples, DecodeWhatIsEncodedInEitherByteOrderAndRefuseAShortSample)
{
  const auto sample = peer::persons({{1.25, -3.5}, {1e9, 0.0}});
  for (bool little : {true, false}) {
    const auto data = atlasmind::client::encodePersons(sample, little);
    const auto back = atlasmind::client::decodePersons(data, little);
    ASSERT_EQ(back.data.length(), 2u);
    EXPECT_EQ(back.data[0].x, 1.25);
    EXPECT_EQ(back.data[0].y, -3.5);
    EXPECT_EQ(back.data[1].x, 1e9);
    OpenRTM::CdrData shortened(data);
    shortened.length(data.length() - 4);
    EXPECT_THROW(atlasmind::client::decodePersons(shortened, little), CORBA::MARSHAL);
  }
  // A peer's count of persons far beyond the bytes it sent is refused, not allocated.
  auto claims = atlasmind::client::encodePersons(peer::persons({}), true);
  ASSERT_EQ(claims.length(), 12u); // sec, nsec, count
  for (CORBA::ULong i = 8; i < 12; ++i) claims[i] = 0xff;
  EXPECT_THROW(atlasmind::client::decodePersons(claims, true), CORBA::MARSHAL);
}

} // namespace
