// Components used through object references from their own process (calls
// that omniORB makes directly, in the caller's thread), the way an
// in-process peer or test drives them, and the manager's shutdown after it:
// the shutdown requested from inside such a call waits for the call to end,
// and completes even when the application leaves a servant behind.
#include "TestComponent.h"

#include <rtm/Manager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
template <typename Pred>
bool eventually(Pred pred)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ManagerCollocated, RemoteStyleUseThenExitAndShutdown)
{
  const char* argv[] = {"test", "-o", "naming.enable:NO", "-o", "exec_cxt.periodic.rate:500", nullptr};
  RTC::Manager* manager = RTC::Manager::init(5, const_cast<char**>(argv));
  manager->setModuleInitProc(rtmtest::registerTestComponents);
  ASSERT_TRUE(manager->activateManager());
  manager->runManager(true);

  // A port the application never destroys keeps a reference to itself; at
  // the end the ORB objects to that, and the shutdown must still complete.
  static RTC::TimedLong leaked_data;
  new RTC::InPort<RTC::TimedLong>("leaked", leaked_data);
  RTC::RTObject_impl* comp = manager->createComponent("TestComp");
  ASSERT_NE(comp, nullptr);
  RTC::RTObject_var rtc = comp->getObjRef();
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  ASSERT_EQ(ecs->length(), 1u);
  RTC::ExecutionContext_var ec = RTC::ExecutionContext::_duplicate(ecs[0]);
  RTC::ExecutionContextService_var ecs_ref = RTC::ExecutionContextService::_narrow(ec);
  RTC::ExecutionContextProfile_var ec_prof = ecs_ref->get_profile();
  EXPECT_TRUE(ec_prof->owner->_is_equivalent(rtc));
  EXPECT_EQ(rtc->get_context_handle(ec), 0);
  RTC::ExecutionContext_var by_handle = rtc->get_context(0);
  EXPECT_TRUE(rtc->is_alive(by_handle));
  RTC::ComponentProfile_var prof = rtc->get_component_profile();
  RTC::PortServiceList_var ports = rtc->get_ports();
  ASSERT_EQ(ports->length(), 1u);
  RTC::PortProfile_var pp = ports[0]->get_port_profile();
  SDOPackage::Configuration_var conf = rtc->get_configuration();
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_TRUE(conf->set_configuration_set_values(active.in()));
  EXPECT_TRUE(conf->activate_configuration_set("default"));
  SDOPackage::NVList_var status = rtc->get_status_list();

  ASSERT_EQ(ec->activate_component(rtc), RTC::RTC_OK);
  ASSERT_TRUE(eventually([&] { return ec->get_component_state(rtc) == RTC::ACTIVE_STATE; }));
  EXPECT_EQ(ec->deactivate_component(rtc), RTC::RTC_OK);
  ASSERT_EQ(ec->activate_component(rtc), RTC::RTC_OK);
  ASSERT_TRUE(eventually([&] { return ec->get_component_state(rtc) == RTC::ACTIVE_STATE; }));

  // The last component's exit, made from this thread through the
  // reference, requests the shutdown (manager.shutdown_on_nortcs); it runs
  // on the manager's thread once the call has returned.
  EXPECT_EQ(rtc->exit(), RTC::RTC_OK);
  EXPECT_TRUE(manager->isShuttingDown());
  manager->shutdown(); // waits for the manager's thread
  EXPECT_EQ(rtmtest::g_destroyed, 1);
}
} // namespace
