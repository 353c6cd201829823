// The component as middleware tools and peer components meet it: found in
// the naming service, described, driven through its execution context,
// connected to a tracker's output port and to consumer service ports, and
// reconfigured through its configuration interface.
#include "Ior.h"
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// A second site: one square area 30 with population 9.
const char* const kSiteB = "2 2 1.0 1.0 0 0\n"
                           "4\n"
                           "0 0.5 0.5 1\n"
                           "1\n"
                           "30 9 4   0 0   2 0   2 2   0 2\n"
                           "0\n";

using testsupport::eventually;

// Gives each test its own directory, naming service and component process, so a changed
// configuration or a stopped component does not reach the next test.
class Acceptance : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The copy takes the name areainfo.dat because that is the default of the "filename"
    // parameter, and the component runs in this directory.
    std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir_.file("areainfo.dat"));
    dir_.write("site-b.dat", kSiteB);
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
    // The RunningComponent constructor does not report a failed attach(), so it is caught here. A
    // fatal failure in SetUp keeps the test body from running with nil references.
    ASSERT_FALSE(CORBA::is_nil(comp_->ec()));
    // rtc() and ec() only lend their references, so the fixture takes duplicates for its own _var
    // members.
    rtc_ = RTC::RTObject::_duplicate(comp_->rtc());
    ec_ = RTC::ExecutionContext::_duplicate(comp_->ec());
  }

  RTC::PortService_ptr port(const std::string& name) { return comp_->port(name); }
  RTC::LifeCycleState state() { return comp_->state(); }
  void activate() { comp_->activate(); }
  void deactivate() { comp_->deactivate(); }
  testsupport::ChildProcess& process() { return comp_->process(); }

  // Makes a new connection on each call and lets the test choose the instance name, whereas the
  // services of comp_ are connected once and reused.
  CORBA::Object_ptr consume(const std::string& portName, const std::string& instance, const std::string& type)
  {
    RTC::PortService_var provider = port(portName);
    return peer::consume(provider, "Atlasmind0", instance, type, consumers_);
  }

  // The caller owns the snapshot and should put it into a _var.
  VORN::TimedAreaInfo* areas() { return comp_->areaService()->getAreaInfo(); }
  std::vector<long> populations() { return comp_->populations(); }

  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  // Members are destroyed in reverse order, so the component is stopped while its naming service
  // and its directory still exist. Keep it declared after both.
  std::unique_ptr<e2e::RunningComponent> comp_;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var ec_;
  std::vector<std::unique_ptr<peer::PeerPort>> consumers_;
};

// (a) what tools that list and describe components see
TEST_F(Acceptance, ListedAndDescribedAsToolsExpect)
{
  EXPECT_TRUE(rtc_->_is_a("IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0"));
  RTC::ComponentProfile_var prof = rtc_->get_component_profile();
  EXPECT_STREQ(prof->instance_name, "Atlasmind0");
  EXPECT_STREQ(prof->type_name, "Atlasmind");
  EXPECT_STREQ(prof->description, "manage and output global map and area info data");
  EXPECT_STREQ(prof->version, "1.0.0");
  EXPECT_STREQ(prof->category, "Atlasmin");
  // The vendor's exact text is left open; it only has to contain a dot, as a domain name does.
  EXPECT_NE(std::string(prof->vendor).find('.'), std::string::npos);
  // Properties travel as strings, so numbers such as max_instance are compared as text. The conf.
  // entries show the configuration defaults before anything has been changed.
  const std::pair<const char*, const char*> expected[] = {
    {"implementation_id", "Atlasmind"},
    {"activity_type", "PERIODIC"},
    {"kind", "DataFlowComponent"},
    {"max_instance", "0"},
    {"language", "C++"},
    {"lang_type", "compile"},
    {"conf.default.filename", "areainfo.dat"},
    {"conf.__widget__.filename", "text"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(peer::property(prof->properties, key), value) << key;

  // The component's own context has handle 0. It counts as owned and not as participating, which
  // is why the list below is empty.
  EXPECT_EQ(rtc_->get_context_handle(ec_), 0);
  EXPECT_TRUE(rtc_->is_alive(ec_));
  RTC::ExecutionContextList_var participating = rtc_->get_participating_contexts();
  EXPECT_EQ(participating->length(), 0u);
  SDOPackage::OrganizationList_var owned = rtc_->get_owned_organizations();
  SDOPackage::OrganizationList_var orgs = rtc_->get_organizations();
  EXPECT_EQ(owned->length(), 0u);
  EXPECT_EQ(orgs->length(), 0u);

  EXPECT_TRUE(ec_->_is_a("IDL:openrtm.aist.go.jp/OpenRTM/ExtTrigExecutionContextService:1.0"));
  // The profile is an operation of the extended service interface and not of the plain
  // ExecutionContext, hence the narrow.
  RTC::ExecutionContextService_var ecs = RTC::ExecutionContextService::_narrow(ec_);
  RTC::ExecutionContextProfile_var ecp = ecs->get_profile();
  EXPECT_EQ(ecp->kind, RTC::PERIODIC);
  // Two references can denote one object without being the same pointer, so they are compared with
  // _is_equivalent.
  EXPECT_TRUE(ecp->owner->_is_equivalent(rtc_));
  EXPECT_EQ(ec_->get_kind(), RTC::PERIODIC);
  // The rate comes from the exec_cxt.periodic.rate option that RunningComponent puts on the
  // command line.
  EXPECT_DOUBLE_EQ(ec_->get_rate(), 200.0);
  EXPECT_TRUE(ec_->is_running());
  // The context is already running, yet the component stays inactive until a tool activates it.
  EXPECT_EQ(state(), RTC::INACTIVE_STATE);

  RTC::PortServiceList_var ports = rtc_->get_ports();
  // Fatal on a mismatch, because the indexes 0 to 2 used below rely on it. The ports are also
  // expected in this fixed order.
  ASSERT_EQ(ports->length(), 3u);
  const char* names[] = {"Atlasmind0.persons", "Atlasmind0.AbsoluteMapService", "Atlasmind0.AreaInfoService"};
  for (CORBA::ULong i = 0; i < 3; ++i) {
    RTC::PortProfile_var pp = ports[i]->get_port_profile();
    EXPECT_STREQ(pp->name, names[i]);
    EXPECT_TRUE(pp->owner->_is_equivalent(rtc_));
  }
  RTC::PortProfile_var persons = ports[0]->get_port_profile();
  EXPECT_EQ(peer::property(persons->properties, "port.port_type"), "DataInPort");
  const std::string dataType = peer::property(persons->properties, "dataport.data_type");
  EXPECT_NE(dataType.find("TimedPersonsGlobalPosition"), std::string::npos) << dataType;
  EXPECT_NE(dataType.find("IDL:VORN/TimedPersonsGlobalPosition:1.0"), std::string::npos) << dataType;
  // These properties may list several alternatives, so each check looks for the one a tracker
  // needs and does not compare the whole value.
  EXPECT_NE(peer::property(persons->properties, "dataport.subscription_type").find("Any"), std::string::npos);
  EXPECT_NE(peer::property(persons->properties, "dataport.dataflow_type").find("push"), std::string::npos);
  EXPECT_NE(peer::property(persons->properties, "dataport.interface_type").find("corba_cdr"), std::string::npos);

  const std::pair<const char*, const char*> services[] = {{"AbsoluteMapService", "ZADU::AbsoluteMapService"},
                                                          {"AreaInfoService", "VORN::AreaInfoService"}};
  // Port 0 is the data input, so the services start at 1 and services[i - 1] is the matching row.
  for (CORBA::ULong i = 1; i < 3; ++i) {
    RTC::PortProfile_var pp = ports[i]->get_port_profile();
    EXPECT_EQ(peer::property(pp->properties, "port.port_type"), "CorbaPort");
    // Fatal, since the following lines read interfaces[0].
    ASSERT_EQ(pp->interfaces.length(), 1u);
    EXPECT_STREQ(pp->interfaces[0].instance_name, services[i - 1].first);
    EXPECT_STREQ(pp->interfaces[0].type_name, services[i - 1].second);
    EXPECT_EQ(pp->interfaces[0].polarity, RTC::PROVIDED);
    RTC::ConnectorProfileList_var none = ports[i]->get_connector_profiles();
    EXPECT_EQ(none->length(), 0u);
  }
  EXPECT_TRUE(process().err().find(" Atlasmind Component (Ver. 8th February 2012)\n") != std::string::npos);
}

// (b) what tools that activate and deactivate components do
TEST_F(Acceptance, ActivatedAndDeactivatedThroughItsExecutionContext)
{
  // A request that does not fit the current state is refused and leaves the state alone: here the
  // component is still inactive.
  EXPECT_EQ(ec_->deactivate_component(rtc_), RTC::PRECONDITION_NOT_MET);
  activate();
  // The message on the standard error is the evidence that activation opened the file named by the
  // configuration.
  EXPECT_TRUE(process().waitForErr("File areainfo.dat is opened.\n", 5s)) << process().err();
  EXPECT_EQ(ec_->activate_component(rtc_), RTC::PRECONDITION_NOT_MET);
  // Reset applies to a component in the error state, so an active one refuses it.
  EXPECT_EQ(ec_->reset_component(rtc_), RTC::PRECONDITION_NOT_MET);
  deactivate();
  // A second round shows that deactivation leaves the component ready to be activated again.
  activate();
  deactivate();
}

// (c) a tracker's output port connected to "persons", in both byte orders
TEST_F(Acceptance, TrackerSamplesAreCountedInBothByteOrders)
{
  activate();
  ASSERT_EQ(populations(), (std::vector<long>{0, 3})); // the file's values

  RTC::PortService_var in = port("persons");
  {
    peer::PersonsWriter writer;
    // Of the two orders offered, the first one is agreed on, so the samples of this connection are
    // written in big endian.
    ASSERT_EQ(writer.connect(in, "big,little", /*theirsFirst=*/false), RTC::RTC_OK);
    EXPECT_FALSE(writer.littleEndian());
    RTC::ConnectorProfileList_var list = in->get_connector_profiles();
    EXPECT_EQ(list->length(), 1u);
    // The first two points lie in the first area and (3.9, 0.5) lies in neither, which gives 2 and
    // 0. The second area loses the 3 it had from the file, so a sample replaces the counts and
    // does not add to them.
    EXPECT_EQ(writer.write(peer::persons({{1.0, 0.75}, {1.0, 0.5}, {3.9, 0.5}})), OpenRTM::PORT_OK);
    // An accepted put() does not mean that the sample has been counted yet, so the result is
    // polled.
    EXPECT_TRUE(eventually([&] { return populations() == std::vector<long>{2, 0}; }));
    EXPECT_EQ(writer.disconnect(), RTC::RTC_OK);
    list = in->get_connector_profiles();
    EXPECT_EQ(list->length(), 0u);
  }
  {
    // A new connection with an empty endian setting, which ends up as little endian.
    peer::PersonsWriter writer;
    ASSERT_EQ(writer.connect(in, "", /*theirsFirst=*/true), RTC::RTC_OK);
    EXPECT_TRUE(writer.littleEndian());
    // The point lies in the second area, and the first area falls from 2 back to 0, so nothing is
    // left over from the previous connection.
    EXPECT_EQ(writer.write(peer::persons({{2.5, 0.5}})), OpenRTM::PORT_OK);
    EXPECT_TRUE(eventually([&] { return populations() == std::vector<long>{0, 1}; }));

    // A sample that does not decode is refused and changes nothing; the
    // next good one is counted.
    EXPECT_NE(writer.writeRaw({1, 2, 3}), OpenRTM::PORT_OK);
    EXPECT_NE(writer.writeRaw({0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}), OpenRTM::PORT_OK);
    // At 200 Hz this spans about 20 cycles, time enough for a sample taken in by mistake to change
    // the counts.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(populations(), (std::vector<long>{0, 1}));
    // A sample without persons is valid and sets both areas to 0. That differs from the refused
    // samples, after which the counts stayed at 0 and 1.
    EXPECT_EQ(writer.write(peer::persons({})), OpenRTM::PORT_OK);
    EXPECT_TRUE(eventually([&] { return populations() == std::vector<long>{0, 0}; }));
    EXPECT_EQ(process().running(), true);
    EXPECT_EQ(writer.disconnect(), RTC::RTC_OK);
  }
}

// (d) consumer service ports of a planner obtain both services
TEST_F(Acceptance, ConsumerPortsObtainTheServices)
{
  activate();
  VORN::TimedAreaInfo_var info = areas();
  // Fatal, because the lines below index both areas.
  ASSERT_EQ(info->data.length(), 2u);
  EXPECT_EQ(info->data[0].id, 10);
  EXPECT_EQ(info->data[0].vertexes.length(), 4u);
  EXPECT_EQ(info->data[0].links[0].id, 20);
  EXPECT_EQ(info->data[1].id, 20);
  // No tracker is connected in this test, so the population is still the one given in the file.
  EXPECT_EQ(info->data[1].population, 3);
  // The exact comparison holds because 1.5 has an exact binary form. The same goes for the map
  // values below, such as 0.5 and -0.75.
  EXPECT_EQ(info->data[1].links[0].boder.p1.y, 1.5);

  CORBA::Object_var obj = consume("AbsoluteMapService", "AbsoluteMapService", "ZADU::AbsoluteMapService");
  ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_narrow(obj);
  ASSERT_FALSE(CORBA::is_nil(map));
  RTC::OGMapConfig config = map->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.width, 4u);
  EXPECT_EQ(config.height, 3u);
  EXPECT_EQ(config.xScale, 0.5);
  EXPECT_EQ(config.origin.position.x, -1.0);
  EXPECT_EQ(config.origin.position.y, -0.75);

  // Asks for the whole map: it starts at the map's own origin and takes 4 by 3 cells, hence the 12
  // values.
  ZADU::TimedAbsoluteOGMapData_var bytes = map->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  const int expected[] = {0, 0, 20, 100, 0, 69, 255, 255, 0, 0, 0, 0};
  ASSERT_EQ(bytes->cells.length(), 12u);
  for (CORBA::ULong i = 0; i < 12; ++i) EXPECT_EQ(bytes->cells[i], expected[i]) << i;

  // The start lies one cell to the left of the map: (-1.5 - -1.0) / 0.5 = -1. The two cells asked
  // for are therefore column -1, outside, and column 0, inside.
  ZADU::TimedFloatAbsoluteOGMapData_var floats = map->getFloatAbsoluteOGMap(-1.5, -0.75, 2, 1);
  ASSERT_EQ(floats->cells.length(), 2u);
  EXPECT_EQ(floats->cells[0], -1.0f); // column -1 lies outside the map
  EXPECT_EQ(floats->cells[1], 0.0f);
  // The reply carries the origin that was asked for and not the map's own origin of -1.0.
  EXPECT_EQ(floats->mapconfig.origin.position.x, -1.5);

  // Disconnecting removes the connector from the provider's port.
  RTC::PortService_var provider = port("AbsoluteMapService");
  RTC::ConnectorProfileList_var list = provider->get_connector_profiles();
  // The one connector is the one consume() made above. The area service was reached through
  // another port and does not count here.
  ASSERT_EQ(list->length(), 1u);
  // The connection is ended from the provider's side, by its id, while the consumer port still
  // exists in the fixture.
  EXPECT_EQ(provider->disconnect(list[0].connector_id), RTC::RTC_OK);
  list = provider->get_connector_profiles();
  EXPECT_EQ(list->length(), 0u);
}

// (e) a configuration tool changes "filename"; the new file is read at the next activation
TEST_F(Acceptance, ConfigurationChangeSwitchesTheSiteAtReactivation)
{
  activate();
  SDOPackage::Configuration_var conf = rtc_->get_configuration();
  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_STREQ(active->id, "default");
  EXPECT_EQ(peer::property(active->configuration_data, "filename"), "areainfo.dat");
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  bool sawDefault = false;
  for (CORBA::ULong i = 0; i < sets->length(); ++i) sawDefault |= std::string(sets[i].id) == "default";
  EXPECT_TRUE(sawDefault);

  // Only stores the value. Until the set is activated again there is no valid active set to
  // report, which the next line checks.
  EXPECT_TRUE(conf->set_configuration_set_values(peer::defaultSetWith("filename", "site-b.dat")));
  EXPECT_THROW(conf->get_active_configuration_set(), SDOPackage::NotAvailable);
  EXPECT_TRUE(conf->activate_configuration_set("default"));
  EXPECT_THROW(conf->activate_configuration_set("no-such-set"), SDOPackage::InvalidParameter);
  // The name occurs in the component's properties as conf.__widget__.filename, yet it is refused
  // just like a set that does not exist.
  EXPECT_THROW(conf->activate_configuration_set("__widget__"), SDOPackage::InvalidParameter);
  // Reads the set by its id, to show that the stored value survived the two refused activations.
  SDOPackage::ConfigurationSet_var now = conf->get_configuration_set("default");
  EXPECT_EQ(peer::property(now->configuration_data, "filename"), "site-b.dat");

  // The component has been active with the first file up to here. Only the step through the
  // inactive state makes it read the new name.
  deactivate();
  activate();
  EXPECT_TRUE(process().waitForErr("File site-b.dat is opened.\n", 5s)) << process().err();
  VORN::TimedAreaInfo_var info = areas();
  // One area where the first site had two, so the new site has replaced the old one and not been
  // added to it.
  ASSERT_EQ(info->data.length(), 1u);
  EXPECT_EQ(info->data[0].id, 30);
  EXPECT_EQ(info->data[0].population, 9);
}

// exit(): the component ends, and with it the process, cleanly
TEST_F(Acceptance, ExitEndsTheProcessWithStatusZero)
{
  activate();
  // The caller must still get its reply, so the call has to return before the process ends.
  EXPECT_EQ(rtc_->exit(), RTC::RTC_OK);
  // Once this has seen the process end, the fixture's destructor finds nothing running and sends
  // no signal.
  const int status = process().wait(20s);
  ASSERT_NE(status, -1) << "still running after exit()";
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

namespace {

// The profiles say what the process runs with: the addresses its ORB
// listens on however they were given, the manager's name, the middleware
// version the host follows, and the execution context's settings as they
// are now.
TEST(Profiles, SayTheConfigurationInUse)
{
  struct Case
  {
    // Holds at least two entries, as args[1] is used to label the case in failure messages.
    std::vector<std::string> args;
  };
  // The first case keeps the corba.endpoint that RunningComponent passes. The second empties that
  // key and gives the address through corba.endpoints, and both must lead to the same profile.
  const Case cases[] = {
    {{"-o", "manager.instance_name:manager7"}},
    {{"-o", "corba.endpoint:", "-o", "corba.endpoints:127.0.0.1:", "-o", "manager.instance_name:manager7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    e2e::RunningComponent comp(dir.path(), naming, c.args);
    // The options leave the port open, so the real one is known only from the component's object
    // reference.
    CORBA::String_var ior = peer::orb()->object_to_string(comp.rtc());
    const std::string listening = "127.0.0.1:" + std::to_string(peer::iiopPort(ior.in()));
    RTC::ComponentProfile_var prof = comp.rtc()->get_component_profile();
    // Both endpoint keys are expected to show the real address, whichever of them was given on the
    // command line.
    const std::pair<const char*, std::string> component[] = {
      {"corba.endpoint", listening},
      {"corba.endpoints", listening},
      {"manager.instance_name", "manager7"},
      {"openrtm.version", "1.1.2"},
    };
    for (const auto& [key, value] : component) EXPECT_EQ(peer::property(prof->properties, key), value) << key;

    RTC::ExecutionContextService_var ecs = RTC::ExecutionContextService::_narrow(comp.ec());
    // Changes the rate from the 200 Hz of the command line, so a profile that merely repeated the
    // start-up options would fail below.
    ASSERT_EQ(ecs->set_rate(50.0), RTC::RTC_OK);
    RTC::ExecutionContextProfile_var ecp = ecs->get_profile();
    EXPECT_EQ(ecp->rate, 50.0);
    // The properties follow the new rate too: at 50 Hz a period lasts 0.02 s, and 10000 of them
    // make the 200 s given as the time-out.
    const std::pair<const char*, const char*> context[] = {
      {"type", "PeriodicExecutionContext"},
      {"rate", "50"},
      {"sync_transition", "NO"},
      {"transition_timeout", "200"}, // deactivation waits up to 10000 periods
    };
    for (const auto& [key, value] : context) EXPECT_EQ(peer::property(ecp->properties, key), value) << key;
    // Stops this case's process inside the loop with the 30 s default, where the destructor would
    // allow 10 s.
    comp.stopCleanly();
  }
}

} // namespace
