// The component object as tools see it remotely: its profile and ports, the
// SDO operations, its contexts, and the configuration it was created with
// (override order of the component's configuration, naming names).
#include "RtmTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace rtmtest;

namespace {
// Flattens a CORBA name-value list into a map for lookup by name; should a name occur twice, the
// later value stands. The cast takes the plain C string out of the sequence's string member.
std::map<std::string, std::string> properties(const SDOPackage::NVList& list)
{
  std::map<std::string, std::string> out;
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    out[static_cast<const char*>(list[i].name)] = anyString(list[i].value);
  return out;
}

// One process serves the whole suite, started before its first test and ended after the last.
// Changes a test makes to a component therefore remain for later tests: one below sets a device
// profile on PlainComp0, while the profile test looks only at TestComp0.
class RtObject : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_proc = new ComponentProcess({"-o", "manager.components.precreate:TestComp,PlainComp"});
  }
  static void TearDownTestSuite()
  {
    delete s_proc;
    s_proc = nullptr;
  }
  static ComponentProcess* s_proc;
};

ComponentProcess* RtObject::s_proc = nullptr;

TEST_F(RtObject, ProfileAsListingToolsReadIt)
{
  RTC::RTObject_ptr comp = s_proc->component("TestComp0");
  ASSERT_FALSE(CORBA::is_nil(comp));
  RTC::ComponentProfile_var prof = comp->get_component_profile();
  EXPECT_STREQ(prof->instance_name, "TestComp0");
  EXPECT_STREQ(prof->type_name, "TestComp");
  EXPECT_STREQ(prof->description, "component of the host layer's tests");
  EXPECT_STREQ(prof->version, "2.3.4");
  EXPECT_STREQ(prof->vendor, "tests.example");
  EXPECT_STREQ(prof->category, "test");
  EXPECT_TRUE(CORBA::is_nil(prof->parent));

  ASSERT_EQ(prof->port_profiles.length(), 1u);
  EXPECT_STREQ(prof->port_profiles[0].name, "TestComp0.in");
  // Two references to one remote object need not be equal pointers, so identity is asked through
  // CORBA.
  EXPECT_TRUE(prof->port_profiles[0].owner->_is_equivalent(comp));
  EXPECT_EQ(properties(prof->port_profiles[0].properties).at("port.port_type"), "DataInPort");

  const auto props = properties(prof->properties);
  // A client that extracts a string from a CORBA any gets nothing when the any holds another type,
  // so the kind of every value is checked, not just its text.
  for (CORBA::ULong i = 0; i < prof->properties.length(); ++i) {
    CORBA::TypeCode_var tc = prof->properties[i].value.type();
    EXPECT_EQ(tc->kind(), CORBA::tk_string) << prof->properties[i].name;
  }
  // A subset of the profile; further properties do not fail the test. naming.names is the format
  // above it filled in: %h becomes the host name and %n the instance name.
  const std::map<std::string, std::string> expected = {
    {"instance_name", "TestComp0"},
    {"implementation_id", "TestComp"},
    {"max_instance", "0"},
    {"conf.default.filename", "default.dat"},
    {"conf.__widget__.filename", "text"},
    // A rate in the module spec gives way to the manager's.
    {"exec_cxt.periodic.rate", "1000"},
    {"naming.formats", "%h.host_cxt/%n.rtc"},
    {"naming.names", hostName() + ".host_cxt/TestComp0.rtc"},
    {"os.hostname", hostName()},
  };
  for (const auto& kv : expected) {
    ASSERT_EQ(props.count(kv.first), 1u) << kv.first;
    EXPECT_EQ(props.at(kv.first), kv.second) << kv.first;
  }

  RTC::PortServiceList_var ports = comp->get_ports();
  ASSERT_EQ(ports->length(), 1u);
  RTC::PortProfile_var pp = ports[0]->get_port_profile();
  EXPECT_STREQ(pp->name, "TestComp0.in");
}

TEST_F(RtObject, SdoOperationsAnswerAsTheMiddlewareDoes)
{
  RTC::RTObject_ptr plain = s_proc->component("PlainComp0");
  ASSERT_FALSE(CORBA::is_nil(plain));
  CORBA::String_var id = plain->get_sdo_id();
  EXPECT_STREQ(id, "PlainComp0");
  CORBA::String_var type = plain->get_sdo_type();
  EXPECT_STREQ(type, "component without callbacks");
  SDOPackage::OrganizationList_var owned = plain->get_owned_organizations();
  SDOPackage::OrganizationList_var orgs = plain->get_organizations();
  EXPECT_EQ(owned->length(), 0u);
  EXPECT_EQ(orgs->length(), 0u);
  SDOPackage::NVList_var status_list = plain->get_status_list();
  EXPECT_EQ(status_list->length(), 0u);
  SDOPackage::ServiceProfileList_var services = plain->get_service_profiles();
  EXPECT_EQ(services->length(), 0u);
  EXPECT_THROW(plain->get_monitoring(), SDOPackage::InterfaceNotImplemented);
  // The list operations above answer with empty lists, but asking for a single entry by an unknown
  // name throws InvalidParameter.
  EXPECT_THROW(plain->get_status("anything"), SDOPackage::InvalidParameter);
  EXPECT_THROW(plain->get_service_profile("x"), SDOPackage::InvalidParameter);
  EXPECT_THROW(plain->get_sdo_service("x"), SDOPackage::InvalidParameter);

  SDOPackage::Configuration_var conf = plain->get_configuration();
  ASSERT_FALSE(CORBA::is_nil(conf));
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  EXPECT_EQ(sets->length(), 0u); // no conf.* in its profile
  SDOPackage::DeviceProfile device;
  device.device_type = CORBA::string_dup("robot");
  device.manufacturer = CORBA::string_dup("m");
  device.model = CORBA::string_dup("x");
  device.version = CORBA::string_dup("1");
  // Set through the configuration object and read back through the component, which shows that
  // both work on the same profile.
  EXPECT_TRUE(conf->set_device_profile(device));
  SDOPackage::DeviceProfile_var got = plain->get_device_profile();
  EXPECT_STREQ(got->device_type, "robot");

  // An initialised component cannot be initialised again.
  EXPECT_EQ(plain->initialize(), RTC::PRECONDITION_NOT_MET);
  RTC::ExecutionContextList_var mine = plain->get_owned_contexts();
  RTC::ExecutionContextList_var others = plain->get_participating_contexts();
  EXPECT_EQ(mine->length(), 1u);
  EXPECT_EQ(others->length(), 0u);
  // A handle with no context behind it gives a nil reference, not an exception.
  RTC::ExecutionContext_var none = plain->get_context(5);
  EXPECT_TRUE(CORBA::is_nil(none));
}

// Each key from k3 to k7 is set by one source more than the key before, and the last source wins:
// creation arguments, the type's file, the type's direct keys, the instance's file, the instance's
// direct keys. So k6 appears in the first four and ends as instfile, although the type also sets
// it directly.
TEST(ComponentConfiguration, OverrideOrderFromSpecToInstanceKeys)
{
  // Declared before the process and so destroyed after it, which keeps the directory object alive
  // while the component may read its files.
  TempDir files;
  const std::string type_file = files.write("type.conf", "k4: typefile\nk5: typefile\nk6: typefile\nk7: typefile\n"
                                                         "exec_cxt.periodic.rate: 40\n");
  const std::string inst_file = files.write("inst.conf", "k6: instfile\nk7: instfile\n");
  const std::string rtc_conf = files.write(
    "rtc.conf", "manager.components.precreate: TestComp?k3=args&k4=args&k5=args&k6=args&k7=args&version=args\n"
                "test.TestComp.config_file: " +
                  type_file +
                  "\n"
                  "test.TestComp.k5: typedirect\n"
                  "test.TestComp.k6: typedirect\n"
                  "test.TestComp.k7: typedirect\n"
                  "test.TestComp0.config_file: " +
                  inst_file +
                  "\n"
                  "test.TestComp0.k7: instdirect\n"
                  "naming.enable: NO\n");
  ComponentProcess proc({"-f", rtc_conf});
  RTC::RTObject_ptr comp = proc.first();
  ASSERT_FALSE(CORBA::is_nil(comp));
  const std::map<std::string, std::string> expected = {
    {"version", "args"}, // creation arguments over the module spec
    {"k3", "args"},
    {"k4", "typefile"},
    {"k5", "typedirect"},
    {"k6", "instfile"},
    {"k7", "instdirect"},
    {"exec_cxt.periodic.rate", "40"},
    {"config_file", inst_file},
    {"instance_name", "TestComp0"},
  };
  for (const auto& kv : expected) EXPECT_EQ(profileProperty(comp, kv.first), kv.second) << kv.first;
  // Confirms that the rate from the type's file reached the component's own context, not just the
  // listed property.
  RTC::ExecutionContextService_var ec = proc.ownedContext("TestComp0");
  EXPECT_DOUBLE_EQ(ec->get_rate(), 40.0);
}

TEST(ComponentConfiguration, InstanceNamesAndNamingFormats)
{
  ComponentProcess proc(
    {"-o", "manager.components.precreate:TestComp,TestComp,TestComp?instance_name=chosen", "-o",
     "naming.formats:%h.host_cxt/%n.rtc, %c/%t/%v/%V/%i/%N/%M/%p/%%/${RTM_NAME_VAR}/$(RTM_NAME_VAR).x"},
    {{"RTM_NAME_VAR", "env1"}});
  // Instances without a given name are numbered from 0, so two come out as TestComp0 and
  // TestComp1, while instance_name replaces the generated name of the third.
  ASSERT_FALSE(CORBA::is_nil(proc.component("TestComp0")));
  ASSERT_FALSE(CORBA::is_nil(proc.component("TestComp1")));
  ASSERT_FALSE(CORBA::is_nil(proc.component("chosen")));
  const std::string pid = std::to_string(proc.child().pid());
  // Traced for the second instance: %c/%t/%v/%V becomes test/TestComp/2.3.4/tests.example, %i
  // gives TestComp, %N the number 1, %M manager, %p the child's process id and %% a single percent
  // sign. Both spellings of the variable expand to env1, and the blank after the comma between the
  // formats is dropped.
  EXPECT_EQ(profileProperty(proc.component("TestComp1"), "naming.names"),
            hostName() + ".host_cxt/TestComp1.rtc,test/TestComp/2.3.4/tests.example/TestComp/1/manager/" + pid +
              "/%/env1/env1.x");
}
} // namespace
