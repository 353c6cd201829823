// The manager's component bookkeeping, driven in this process: factories,
// instance numbering, creation failures, and a synchronous shutdown that
// destroys every component it created.
#include "TestComponent.h"

#include <rtm/Manager.h>

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(ManagerInProcess, FactoriesNumberingFailuresAndShutdown)
{
  const char* argv[] = {"test",
                        "-o",
                        "naming.enable:NO",
                        "-o",
                        "manager.shutdown_on_nortcs:NO",
                        "-o",
                        "exec_cxt.periodic.rate:200",
                        "-f",
                        "/nonexistent/rtc.conf",
                        nullptr};
  RTC::Manager* manager = RTC::Manager::init(9, const_cast<char**>(argv));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(&RTC::Manager::instance(), manager);
  EXPECT_EQ(RTC::Manager::init(0, nullptr), manager);
  manager->setModuleInitProc(rtmtest::registerTestComponents);
  ASSERT_TRUE(manager->activateManager());

  coil::Properties again(rtmtest::testcomp_spec);
  EXPECT_FALSE(manager->registerFactory(
    again, [](RTC::Manager*) -> RTC::RTObject_impl* { return nullptr; }, [](RTC::RTObject_impl*) {}));
  coil::Properties nameless;
  EXPECT_FALSE(manager->registerFactory(
    nameless, [](RTC::Manager*) -> RTC::RTObject_impl* { return nullptr; }, [](RTC::RTObject_impl*) {}));

  auto name = [](RTC::RTObject_impl* c) { return c == nullptr ? std::string("null") : c->getInstanceName(); };
  RTC::RTObject_impl* a = manager->createComponent("TestComp");
  RTC::RTObject_impl* b = manager->createComponent("TestComp");
  RTC::RTObject_impl* c = manager->createComponent("TestComp");
  EXPECT_EQ(name(a), "TestComp0");
  EXPECT_EQ(name(b), "TestComp1");
  EXPECT_EQ(name(c), "TestComp2");

  // The lowest free number is reused after an exit.
  ASSERT_EQ(b->exit(), RTC::RTC_OK);
  EXPECT_EQ(b->exit(), RTC::RTC_OK); // exiting again is harmless
  EXPECT_EQ(manager->getComponent("TestComp1"), nullptr);
  EXPECT_EQ(name(manager->createComponent("TestComp")), "TestComp1");

  // Failures give nullptr and leave no component and no number behind.
  const int destroyed_before = rtmtest::g_destroyed;
  EXPECT_EQ(manager->createComponent("TestComp?test.fail_initialize=YES"), nullptr);
  EXPECT_EQ(rtmtest::g_destroyed, destroyed_before + 1);
  EXPECT_EQ(manager->createComponent("NoSuchType"), nullptr);
  EXPECT_EQ(manager->createComponent(""), nullptr);
  EXPECT_EQ(manager->createComponent("TestComp?instance_name=TestComp0"), nullptr);
  EXPECT_EQ(name(manager->createComponent("TestComp")), "TestComp3");
  EXPECT_EQ(name(manager->createComponent("TestComp?instance_name=named")), "named");

  // max_instance of PlainComp is 2.
  EXPECT_EQ(name(manager->createComponent("PlainComp")), "PlainComp0");
  EXPECT_EQ(name(manager->createComponent("PlainComp")), "PlainComp1");
  EXPECT_EQ(manager->createComponent("PlainComp"), nullptr);

  // bindParameter reports a name bound twice.
  auto* test_comp = dynamic_cast<rtmtest::TestComp*>(a);
  ASSERT_NE(test_comp, nullptr);
  std::string other;
  EXPECT_FALSE(test_comp->bindParameter("filename", other, "x"));
  long number = 0;
  EXPECT_FALSE(test_comp->bindParameter("fresh", number, "not a number"));
  EXPECT_TRUE(test_comp->bindParameter("fresh", number, "5"));
  EXPECT_EQ(number, 5);

  const size_t live = manager->getComponents().size();
  EXPECT_EQ(live, 7u); // TestComp0..3, named, PlainComp0..1
  const int before_shutdown = rtmtest::g_destroyed;
  manager->shutdown();                                  // from the initialising thread: at once
  EXPECT_EQ(rtmtest::g_destroyed, before_shutdown + 8); // the exited TestComp1 as well
  EXPECT_TRUE(manager->getComponents().empty());
  manager->runManager(false); // returns: the manager has shut down
}
} // namespace
