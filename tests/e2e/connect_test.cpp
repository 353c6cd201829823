// `atlasmind connect` and `disconnect` between the real component and peer
// components of this process, bound in the same private naming service.
#include "PeerComponent.h"
#include "RunningComponent.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

using testsupport::eventually;

// Runs the command-line tool against a live component and checks each result from both sides: what
// the tool prints and returns, and what the ports then hold. Every test gets a fresh fixture with
// its own directory, naming service and activated component, so no connection carries over from
// one test to the next. A test adds peer ports under the same naming service, runs the tool on
// their names, and reads the connector profile the peer stored or the count of connections at the
// component's port. Where data or a service is involved, it is also used once, since a listed
// connection alone does not show that it works.
const char* const kRepositoryId = "IDL:VORN/TimedPersonsGlobalPosition:1.0";
const char* const kTypeName = "TimedPersonsGlobalPosition";

class Connect : public ::testing::Test
{
protected:
  // The area file has to be in place before activation, which is when the component reads it.
  void SetUp() override
  {
    std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir_.file("areainfo.dat"));
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
    comp_->activate();
  }

  // Puts the naming service option ahead of the command, so that names without an address are
  // looked up in this test's private service.
  tooltest::Run tool(std::vector<std::string> args)
  {
    args.insert(args.begin(), {"-n", naming_.hostPort()});
    return tooltest::runTool(args, dir_.path());
  }

  // Asks the component's own port rather than the tool, so a wrong report by the tool cannot hide
  // a connection left behind.
  CORBA::ULong connections(const std::string& port)
  {
    RTC::PortService_var p = comp_->port(port);
    RTC::ConnectorProfileList_var list = p->get_connector_profiles();
    return list->length();
  }

  // Members are destroyed in reverse order: the component goes first, while its naming service and
  // directory still exist.
  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

// Trackers of both middleware generations, named in each order and form:
// the connection carries the type as the tracker announces it, and the
// samples it then sends are counted into the areas.
TEST_F(Connect, TrackersOfEitherAnnouncementInEitherOrderAreCounted)
{
  const std::string address = "/" + naming_.hostPort() + "/" + testsupport::hostName() + ".host_cxt/";
  struct Case
  {
    const char* tracker;
    const char* announces;
    std::vector<std::string> connect, disconnect; // arguments after the command
    const char* endian;                           // what the connector ends up with
  };
  // The cases leave out different parts: Tracker0 names no component end when connecting, Tracker2
  // gives the component without a port, and Tracker3 uses full naming paths. Only Tracker1 asks
  // for an endian; the others expect little.
  const Case cases[] = {
    {"Tracker0", kRepositoryId, {"Tracker0.rtc:out"}, {"Atlasmind0:persons", "Tracker0:out"}, "little"},
    {"Tracker1", kTypeName, {"Atlasmind0:persons", "Tracker1:out", "--endian", "big"}, {"Tracker1.rtc:out"}, "big"},
    {"Tracker2", kTypeName, {"Tracker2:out", "Atlasmind0"}, {"Atlasmind0", "Tracker2:out"}, "little"},
    {"Tracker3",
     kRepositoryId,
     {address + "Atlasmind0.rtc", address + "Tracker3.rtc:out"},
     {address + "Tracker3.rtc:out"},
     "little"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracker);
    e2e::PeerComponent tracker(naming_, c.tracker);
    peer::PeerPort& out = tracker.addOutPort("out", c.announces);
    std::vector<std::string> args = {"connect"};
    args.insert(args.end(), c.connect.begin(), c.connect.end());
    const auto run = tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("data type ") + c.announces + ", " + c.endian + " endian"), std::string::npos)
      << run.out;
    // This is the profile as the tracker's port received it, so it shows the settings that reached
    // the peer and not just what was printed.
    const RTC::ConnectorProfile stored = out.servant().lastStored();
    EXPECT_EQ(peer::property(stored.properties, "dataport.data_type"), c.announces);
    // Only the start of the value is compared, so further text after the expected endian is
    // accepted.
    EXPECT_EQ(peer::property(stored.properties, "dataport.serializer.cdr.endian").rfind(c.endian, 0), 0u);
    EXPECT_EQ(connections("persons"), 1u);

    // Two persons in area 10 and one (then `round` more) in area 20.
    ++round;
    VORN::TimedPersonsGlobalPosition sample = peer::persons({{1, 0.5}, {0.5, 1}, {2.5, 0.3}});
    // Each round sends one more person than the last, so populations left from the round before
    // cannot satisfy the wait. In round 3 the length is 5, elements 3 and 4 are copies of element
    // 2, and the expected populations are {2, 3}.
    sample.data.length(3 + round - 1);
    for (int k = 3; k < 3 + round - 1; ++k) sample.data[k] = sample.data[2];
    EXPECT_EQ(e2e::writeOn(out, sample), OpenRTM::PORT_OK);
    const std::vector<long> want = {2, round};
    // A successful write does not show that the sample has been counted yet, so the populations
    // are polled.
    EXPECT_TRUE(eventually([&] { return comp_->populations() == want; }, 10s))
      << comp_->populations()[0] << " " << comp_->populations()[1];

    std::vector<std::string> off = {"disconnect"};
    off.insert(off.end(), c.disconnect.begin(), c.disconnect.end());
    const auto gone = tool(off);
    EXPECT_EQ(gone.exitCode, 0) << gone.err;
    EXPECT_EQ(gone.out.rfind("disconnected ", 0), 0u) << gone.out;
    EXPECT_EQ(connections("persons"), 0u);
  }
}

// Runs the cases in order against one component and one peer. Exit status 2 goes with commands
// that are ambiguous or malformed, 1 with ends that are understood but cannot be connected or
// disconnected.
TEST_F(Connect, MismatchesAndRepeatsAreRefusedByName)
{
  e2e::PeerComponent tracker(naming_, "Odometry0");
  tracker.addOutPort("out", "IDL:RTC/TimedLong:1.0");
  tracker.addOutPort("pose", kRepositoryId);
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  // The order matters at the end: the disconnect must find nothing, which also shows that the
  // refused attempts on pose left no connection. Then one connect succeeds, and its repeat with
  // the ends swapped must be recognised as the same pair.
  const Case cases[] = {
    {{"connect", "Odometry0:out"},
     1,
     "the data types do not match: Odometry0.out sends IDL:RTC/TimedLong:1.0, Atlasmind0.persons takes "},
    {{"connect", "Odometry0", "Atlasmind0:persons"}, 2, "several ports of Odometry0 fit Atlasmind0.persons"},
    {{"connect", "Odometry0:pose", "--property", "dataport.dataflow_type=pull"},
     1,
     "Atlasmind0.persons does not offer dataflow_type pull"},
    {{"connect", "Odometry0:pose", "--property", "novalue"}, 2, "--property 'novalue' is not key=value"},
    {{"connect", "Atlasmind0:persons", "Atlasmind0:AreaInfoService"},
     1,
     "cannot connect Atlasmind0.persons (DataInPort) with Atlasmind0.AreaInfoService (CorbaPort)"},
    {{"connect", "Odometry0:nowhere"}, 1, "Odometry0 has no port named nowhere (its ports: out, pose)"},
    {{"connect", "Atlasmind0", "Odometry0"}, 2, "name the port of at least one end"},
    {{"disconnect", "Odometry0:pose"}, 1, "no connection between Odometry0.pose and Atlasmind0.persons"},
    {{"connect", "Odometry0:pose"}, 0, ""},
    {{"connect", "Atlasmind0:persons", "Odometry0:pose"},
     1,
     "Atlasmind0.persons and Odometry0.pose are already connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto run = tool(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // The message is matched from its start only, which lets the first case stop before the type
    // the component takes.
    if (c.exitCode != 0) {
      EXPECT_EQ(run.err.rfind("atlasmind: " + c.says, 0), 0u) << run.err;
    }
  }
}

// A planner's consumer ports: one with the provider's instance name, one
// with a name of its own, each given the provider's reference.
TEST_F(Connect, ServicePortsGiveConsumersTheService)
{
  e2e::PeerComponent planner(naming_, "Planner0");
  peer::PeerPort& same = planner.addConsumerPort("AreaInfoService", "VORN::AreaInfoService", "AreaInfoService");
  peer::PeerPort& own = planner.addConsumerPort("areas", "VORN::AreaInfoService", "areas");
  for (const auto& [args, port] : {std::pair<std::vector<std::string>, peer::PeerPort*>{
                                     {"connect", "Planner0:AreaInfoService", "Atlasmind0"}, &same},
                                   {{"connect", "Atlasmind0:AreaInfoService", "Planner0:areas"}, &own}}) {
    const auto run = tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("service VORN::AreaInfoService"), std::string::npos) << run.out;
    const RTC::ConnectorProfile seen = port->servant().lastStored();
    // How a consumer finds its provider: its own required key names the
    // provider's key, or else the key of its own type and instance name.
    RTC::PortProfile_var pp = port->ref()->get_port_profile();
    // Drops the instance name up to the first dot: "Planner0.areas" gives "areas".
    const std::string portName = std::string(pp->name.in()).substr(std::string(pp->name.in()).find('.') + 1);
    // For the port areas this gives "Planner0.port.areas.required.VORN::AreaInfoService.areas".
    const std::string required = "Planner0.port." + portName + ".required.VORN::AreaInfoService." +
                                 std::string(pp->interfaces[0].instance_name.in());
    // Two lookups: the value stored under the required key is itself a key, and that one holds the
    // reference.
    std::string ior = peer::property(seen.properties, peer::property(seen.properties, required));
    if (ior.empty())
      ior = peer::property(seen.properties,
                           "port.VORN::AreaInfoService." + std::string(pp->interfaces[0].instance_name.in()));
    ASSERT_EQ(ior.rfind("IOR:", 0), 0u) << portName;
    CORBA::Object_var obj = peer::orb()->string_to_object(ior.c_str());
    VORN::AreaInfoService_var service = VORN::AreaInfoService::_narrow(obj);
    // Calling through the reference shows that it leads to the running service; the example site
    // has two areas.
    VORN::TimedAreaInfo_var info = service->getAreaInfo();
    EXPECT_EQ(info->data.length(), 2u);
  }
  // Nothing was disconnected in the loop, so the provider must hold both connections at once.
  RTC::PortService_var provider = comp_->port("AreaInfoService");
  RTC::ConnectorProfileList_var list = provider->get_connector_profiles();
  EXPECT_EQ(list->length(), 2u);
}

} // namespace
