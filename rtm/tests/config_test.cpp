// Configuration sets through the remote SDO Configuration interface, as
// configuration tools use it, and the moments at which a changed value reaches the
// component's bound variable.
#include "RtmTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

using namespace rtmtest;

namespace {
std::map<std::string, std::string> values(const SDOPackage::ConfigurationSet& set)
{
  std::map<std::string, std::string> out;
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i)
    out[static_cast<const char*>(set.configuration_data[i].name)] = anyString(set.configuration_data[i].value);
  return out;
}

SDOPackage::ConfigurationSet makeSet(const char* id, const std::map<std::string, std::string>& data)
{
  SDOPackage::ConfigurationSet set;
  set.id = CORBA::string_dup(id);
  set.description = CORBA::string_dup("");
  set.configuration_data.length(static_cast<CORBA::ULong>(data.size()));
  CORBA::ULong i = 0;
  for (const auto& kv : data) {
    set.configuration_data[i].name = CORBA::string_dup(kv.first.c_str());
    set.configuration_data[i].value <<= kv.second.c_str();
    ++i;
  }
  return set;
}

class Configuration : public ::testing::Test
{
protected:
  void start(std::vector<std::string> args = {})
  {
    args.push_back("-o");
    args.push_back("exec_cxt.periodic.rate:500");
    proc.reset(new ComponentProcess(args));
    comp = proc->first();
    conf = comp->get_configuration();
    ec = proc->ownedContext("TestComp0");
  }
  std::unique_ptr<ComponentProcess> proc;
  RTC::RTObject_ptr comp = RTC::RTObject::_nil();
  SDOPackage::Configuration_var conf;
  RTC::ExecutionContextService_var ec;
};

TEST_F(Configuration, SetsAsToolsListThem)
{
  start();
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < sets->length(); ++i) ids.push_back(static_cast<const char*>(sets[i].id));
  EXPECT_EQ(ids, (std::vector<std::string>{"default", "mode2", "__widget__"}));
  const std::map<std::string, std::string> expected = {
    {"filename", "default.dat"}, {"count", "1"}, {"fail", ""}, {"work_us", "0"}};
  EXPECT_EQ(values(sets[0]), expected);
  for (CORBA::ULong i = 0; i < sets->length(); ++i)
    for (CORBA::ULong k = 0; k < sets[i].configuration_data.length(); ++k) {
      CORBA::TypeCode_var tc = sets[i].configuration_data[k].value.type();
      EXPECT_EQ(tc->kind(), CORBA::tk_string);
    }

  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_STREQ(active->id, "default");
  SDOPackage::ConfigurationSet_var mode2 = conf->get_configuration_set("mode2");
  EXPECT_EQ(values(mode2.in()).at("filename"), "mode2.dat");
  EXPECT_THROW(conf->get_configuration_set("nosuch"), SDOPackage::InternalError);

  // Configured values are in place after onInitialize, not during it.
  EXPECT_EQ(status(comp, "filename_at_initialize"), "bound.dat");
  EXPECT_EQ(status(comp, "filename"), "default.dat");
  EXPECT_EQ(profileProperty(comp, "conf.default.filename"), "default.dat");
}

TEST_F(Configuration, OperationResultsAndExceptions)
{
  start();
  struct Case
  {
    const char* what;
    std::function<bool()> call;
    const char* raises; // "" when it returns
    bool result;
  };
  const Case cases[] = {
    {"activate unknown", [&] { return conf->activate_configuration_set("nosuch"); }, "InvalidParameter", false},
    {"activate hidden", [&] { return conf->activate_configuration_set("__widget__"); }, "InvalidParameter", false},
    {"activate empty", [&] { return conf->activate_configuration_set(""); }, "InvalidParameter", false},
    {"set values without id",
     [&] {
       return conf->set_configuration_set_values(makeSet("", {{"a", "1"}}));
     },
     "InvalidParameter", false},
    {"add existing", [&] { return conf->add_configuration_set(makeSet("mode2", {})); }, "", false},
    {"add new",
     [&] {
       return conf->add_configuration_set(makeSet("extra", {{"filename", "x.dat"}}));
     },
     "", true},
    {"remove default", [&] { return conf->remove_configuration_set("default"); }, "", false},
    {"remove active", [&] { return conf->remove_configuration_set("default"); }, "", false},
    {"remove built-in", [&] { return conf->remove_configuration_set("mode2"); }, "", false},
    {"remove added", [&] { return conf->remove_configuration_set("extra"); }, "", true},
    {"remove again", [&] { return conf->remove_configuration_set("extra"); }, "", false},
    {"activate mode2", [&] { return conf->activate_configuration_set("mode2"); }, "", true},
    {"parameter value",
     [&] {
       conf->get_configuration_parameter_value("");
       return true;
     },
     "InvalidParameter", false},
  };
  for (const Case& c : cases) {
    std::string raised;
    bool result = false;
    try {
      result = c.call();
    } catch (const CORBA::UserException& e) {
      raised = e._name();
    }
    EXPECT_EQ(raised, c.raises) << c.what;
    if (raised.empty()) {
      EXPECT_EQ(result, c.result) << c.what;
    }
  }
  SDOPackage::ParameterList_var params = conf->get_configuration_parameters();
  EXPECT_EQ(params->length(), 0u);
}

TEST_F(Configuration, ValuesMergeAndNonStringsAreIgnored)
{
  start();
  SDOPackage::ConfigurationSet set = makeSet("mode2", {{"filename", "merged.dat"}, {"newkey", "v"}});
  const CORBA::ULong n = set.configuration_data.length();
  set.configuration_data.length(n + 1);
  set.configuration_data[n].name = CORBA::string_dup("count");
  set.configuration_data[n].value <<= static_cast<CORBA::Long>(99);
  EXPECT_TRUE(conf->set_configuration_set_values(set));
  // After a change and before the next activation no set is active.
  EXPECT_THROW(conf->get_active_configuration_set(), SDOPackage::NotAvailable);
  SDOPackage::ConfigurationSet_var got = conf->get_configuration_set("mode2");
  const auto v = values(got.in());
  EXPECT_EQ(v.at("filename"), "merged.dat");
  EXPECT_EQ(v.at("count"), "2");
  EXPECT_EQ(v.at("newkey"), "v");
  EXPECT_TRUE(conf->set_configuration_set_values(makeSet("created", {{"filename", "c.dat"}})));
  SDOPackage::ConfigurationSet_var created = conf->get_configuration_set("created");
  EXPECT_EQ(values(created.in()).at("filename"), "c.dat");
  EXPECT_TRUE(conf->activate_configuration_set("mode2"));
  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_STREQ(active->id, "mode2");
}

TEST_F(Configuration, ChangesReachTheVariableAtActivationAndAfterStateUpdates)
{
  start();
  // While inactive, a change waits for the activation.
  SDOPackage::ConfigurationSet_var set = conf->get_configuration_set("default");
  for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i)
    if (std::string(set->configuration_data[i].name) == "filename") set->configuration_data[i].value <<= "next.dat";
  ASSERT_TRUE(conf->set_configuration_set_values(set.in()));
  ASSERT_TRUE(conf->activate_configuration_set("default"));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(status(comp, "filename"), "default.dat");
  ASSERT_EQ(ec->activate_component(comp), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return !status(comp, "filename_at_activated").empty(); }));
  EXPECT_EQ(status(comp, "filename_at_activated"), "next.dat");

  // While active, a change is seen by a following on_execute.
  ASSERT_TRUE(conf->set_configuration_set_values(makeSet("default", {{"filename", "live.dat"}})));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(status(comp, "filename_at_execute"), "next.dat"); // not before the activation of the set
  ASSERT_TRUE(conf->activate_configuration_set("default"));
  EXPECT_TRUE(waitFor([&] { return status(comp, "filename_at_execute") == "live.dat"; }));

  // Switching sets applies the other set's values.
  ASSERT_TRUE(conf->activate_configuration_set("mode2"));
  EXPECT_TRUE(waitFor([&] { return status(comp, "filename_at_execute") == "mode2.dat"; }));
  EXPECT_EQ(status(comp, "count"), "2");
  EXPECT_EQ(ec->deactivate_component(comp), RTC::RTC_OK);
}

TEST_F(Configuration, InvalidValuesFallBackToTheBoundDefault)
{
  start();
  ASSERT_TRUE(conf->set_configuration_set_values(makeSet("default", {{"count", "12"}})));
  ASSERT_TRUE(conf->activate_configuration_set("default"));
  ASSERT_EQ(ec->activate_component(comp), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return status(comp, "count") == "12"; }));
  ASSERT_TRUE(conf->set_configuration_set_values(makeSet("default", {{"count", "twelve"}})));
  ASSERT_TRUE(conf->activate_configuration_set("default"));
  EXPECT_TRUE(waitFor([&] { return status(comp, "count") == "0"; })); // bindParameter's default
}

TEST_F(Configuration, InitialSetFromActiveConfigAppliesValuesOnly)
{
  start({"-o", "test.TestComp.configuration.active_config:mode2"});
  EXPECT_EQ(status(comp, "filename"), "mode2.dat");
  // The reported active set stays "default" until a tool activates one.
  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_STREQ(active->id, "default");
}
} // namespace
