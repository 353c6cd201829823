// The manager as a process: quiet start, shutdown by signal or by the last
// component's exit, with the order of the component's last callbacks and an
// exit status of 0.
#include "RtmTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <sys/wait.h>

using namespace rtmtest;

namespace {
// Splits at newlines, so "a\nb\n" gives two entries and not a third empty one. Empty text gives an
// empty vector, and a blank line in the middle stays as an empty string.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A status of -1 stands for a process that was still running when the wait gave up, so it is ruled
// out before the macros read it. WIFEXITED also turns away a process that the signal itself
// killed.
bool exitedWithZero(int status)
{
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SignalShutdown : public ::testing::TestWithParam<int>
{};

TEST_P(SignalShutdown, StopsActiveComponentsInOrderAndExitsWithZero)
{
  // Two components are created and only TestComp0 is activated, so the log can show that
  // deactivation is reported for the active one alone.
  ComponentProcess proc({"-o", "manager.components.precreate:TestComp,TestComp"});
  RTC::RTObject_ptr comp = proc.component("TestComp0");
  RTC::ExecutionContextService_var ec = proc.ownedContext("TestComp0");
  ASSERT_EQ(ec->activate_component(comp), RTC::RTC_OK);
  // The state is polled before the signal is sent; a signal that came before activation would
  // leave no "deactivated" line to compare.
  ASSERT_TRUE(waitFor([&] { return ec->get_component_state(comp) == RTC::ACTIVE_STATE; }));

  proc.child().signal(GetParam());
  const int status = proc.child().wait(20s);
  EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status;
  // Each component goes through shutdown and finalize before the next one starts, and both are
  // destroyed only after the last finalize. The comparison is exact, so an extra, missing or
  // swapped line fails.
  const std::vector<std::string> expected = {"created",
                                             "created",
                                             "deactivated TestComp0",
                                             "shutdown TestComp0",
                                             "finalize TestComp0",
                                             "shutdown TestComp1",
                                             "finalize TestComp1",
                                             "destroyed TestComp0",
                                             "destroyed TestComp1"};
  EXPECT_EQ(lines(proc.events()), expected);
  // A normal start and shutdown print nothing.
  EXPECT_EQ(proc.child().err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalShutdown, ::testing::Values(SIGTERM, SIGINT));

TEST(ExitShutdown, TheLastComponentsExitEndsTheProcess)
{
  ComponentProcess proc;
  RTC::RTObject_ptr comp = proc.first();
  // No signal is sent here: the exit of the only component is what has to end the process.
  EXPECT_EQ(comp->exit(), RTC::RTC_OK);
  const int status = proc.child().wait(20s);
  EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status;
  // There is no "deactivated" line because the component was not activated.
  EXPECT_EQ(lines(proc.events()),
            (std::vector<std::string>{"created", "shutdown TestComp0", "finalize TestComp0", "destroyed TestComp0"}));
}

TEST(ExitShutdown, WithoutShutdownOnNoRtcsTheProcessStays)
{
  // The same exits as in the test above, with two components, but the option must keep the process
  // up once both have gone.
  ComponentProcess proc(
    {"-o", "manager.components.precreate:TestComp,TestComp", "-o", "manager.shutdown_on_nortcs:NO"});
  RTC::RTObject_ptr comp0 = proc.component("TestComp0");
  RTC::RTObject_ptr comp1 = proc.component("TestComp1");
  RTC::ExecutionContextService_var ec = proc.ownedContext("TestComp0");
  ASSERT_EQ(ec->activate_component(comp0), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return ec->get_component_state(comp0) == RTC::ACTIVE_STATE; }));

  EXPECT_EQ(comp0->exit(), RTC::RTC_OK);
  // The component is gone for its peers, its context too.
  EXPECT_THROW(comp0->get_component_profile(), CORBA::OBJECT_NOT_EXIST);
  // The context was fetched while the component lived; calling it now shows that the exit took the
  // context away too.
  EXPECT_THROW(ec->get_rate(), CORBA::OBJECT_NOT_EXIST);
  EXPECT_EQ(comp1->exit(), RTC::RTC_OK);
  // Gives a wrongly triggered shutdown time to happen; checked at once, the process would look
  // alive either way.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(proc.child().running());

  const int status = proc.terminate();
  EXPECT_TRUE(exitedWithZero(status)) << "wait status " << status;
  // TestComp0 exited first, yet its "destroyed" line follows the finalize of TestComp1: an exit
  // finalizes a component and leaves its destruction for later.
  EXPECT_EQ(lines(proc.events()),
            (std::vector<std::string>{"created", "created", "deactivated TestComp0", "shutdown TestComp0",
                                      "finalize TestComp0", "shutdown TestComp1", "finalize TestComp1",
                                      "destroyed TestComp0", "destroyed TestComp1"}));
}

// A stop request (a signal, or the last component's exit) ends the process
// within manager.shutdown.limit even while a callback never returns, with
// status 1 and a line that says so.
TEST(StuckCallback, AStopRequestEndsTheProcessWithinTheLimit)
{
  // The 0 is no signal but marks the round in which the component's exit() is the stop request.
  for (const int request : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(request == 0 ? "exit()" : strsignal(request));
    ComponentProcess proc(
      {"-o", "manager.components.precreate:TestComp?test.block_in=activated", "-o", "manager.shutdown.limit:1.5"});
    // The _var releases its reference at the end of the round, so it is given a duplicate of its
    // own.
    RTC::RTObject_var comp = RTC::RTObject::_duplicate(proc.first());
    RTC::ExecutionContextService_var ec = proc.ownedContext("TestComp0");
    // The activation may not return while the callback blocks, so it runs in its own thread. The
    // exception is caught there because one that leaves a thread function ends the test program.
    std::thread activating([&] {
      try {
        ec->activate_component(comp);
      } catch (const CORBA::Exception&) {
      }
    });
    // The stop request must come after the callback has blocked, otherwise an ordinary shutdown
    // could win and give status 0.
    ASSERT_TRUE(waitFor([&] { return proc.events().find("blocked in activated") != std::string::npos; }));
    const auto asked = std::chrono::steady_clock::now();
    std::thread exiting;
    // exit() can hang on the stuck component just as the activation does, so it gets a thread too
    // and the time is still measured here.
    if (request == 0)
      exiting = std::thread([&] {
        try {
          comp->exit();
        } catch (const CORBA::Exception&) {
        }
      });
    else
      proc.child().signal(request);
    const int status = proc.child().wait(20s);
    const auto took = std::chrono::steady_clock::now() - asked;
    // Joined after the wait, since the calls in these threads may only come back once the process
    // serving them has gone.
    activating.join();
    if (exiting.joinable()) exiting.join();
    ASSERT_NE(status, -1) << "still running 20 s after the stop request";
    // Well above the limit of 1.5 s to allow for a slow machine, and well below the 20 s wait.
    EXPECT_LT(took, 8s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_NE(proc.child().err().find("rtm: the shutdown did not end within 1.5 s"), std::string::npos)
      << proc.child().err();
  }
}

TEST(StartLists, PreconnectAndPreactivation)
{
  // Each list holds one good entry and one that names something absent: the port Nope.x and the
  // component Ghost.
  ComponentProcess proc(
    {"-o", "manager.components.precreate:TestComp,TestComp", "-o",
     "manager.components.preconnect:TestComp0.in:TestComp1.in(buffer.length=3),TestComp0.in:Nope.x()", "-o",
     "manager.components.preactivation:TestComp1,Ghost"});
  RTC::RTObject_ptr comp0 = proc.component("TestComp0");
  RTC::RTObject_ptr comp1 = proc.component("TestComp1");
  RTC::PortServiceList_var ports0 = comp0->get_ports();
  RTC::PortServiceList_var ports1 = comp1->get_ports();
  RTC::ConnectorProfileList_var cons = ports0[0]->get_connector_profiles();
  ASSERT_EQ(cons->length(), 1u);
  EXPECT_STREQ(cons[0].name, "TestComp0.in:TestComp1.in");
  ASSERT_EQ(cons[0].ports.length(), 2u);
  // The ports stand in the profile in the order in which the entry names them.
  EXPECT_TRUE(cons[0].ports[1]->_is_equivalent(ports1[0]));
  std::map<std::string, std::string> props;
  for (CORBA::ULong i = 0; i < cons[0].properties.length(); ++i) {
    const char* v = nullptr;
    // The extraction fails for a value that is not a string, and such properties are skipped. The
    // Any keeps the string, so the map stores a copy.
    if (cons[0].properties[i].value >>= v) props[static_cast<const char*>(cons[0].properties[i].name)] = v;
  }
  // The entry said buffer.length=3 and the profile carries it with the "dataport." prefix. The
  // next two properties were not in the entry and are filled in.
  EXPECT_EQ(props["dataport.buffer.length"], "3");
  EXPECT_EQ(props["dataport.dataflow_type"], "push");
  EXPECT_EQ(props["dataport.interface_type"], "corba_cdr");
  RTC::ConnectorProfileList_var cons1 = ports1[0]->get_connector_profiles();
  EXPECT_EQ(cons1->length(), 1u);

  RTC::ExecutionContextService_var ec1 = proc.ownedContext("TestComp1");
  EXPECT_TRUE(waitFor([&] { return ec1->get_component_state(comp1) == RTC::ACTIVE_STATE; }));
  RTC::ExecutionContextService_var ec0 = proc.ownedContext("TestComp0");
  // TestComp0 is not in the preactivation list and must stay inactive, even though its peer is
  // active by now.
  EXPECT_EQ(ec0->get_component_state(comp0), RTC::INACTIVE_STATE);
  // One line for each entry that could not be carried out.
  const std::vector<std::string> err = lines(proc.child().err());
  ASSERT_EQ(err.size(), 2u) << proc.child().err();
  // The order of the lines shows that connections are tried before activations.
  EXPECT_NE(err[0].find("Nope.x"), std::string::npos);
  EXPECT_NE(err[1].find("Ghost"), std::string::npos);
}

// corba.endpoint(s) and -p become the ORB's endpoints.
TEST(Endpoints, ComeFromTheEndpointKeysAndOptionP)
{
  const int p1 = freeLoopbackPort(), p2 = freeLoopbackPort(), p3 = freeLoopbackPort();
  struct Case
  {
    std::vector<std::string> args;
    std::vector<int> ports;
  };
  // In the last case the single key and the list add up to three endpoints, and the blank after
  // the comma does no harm.
  const Case cases[] = {
    {{"-o", "corba.endpoint:127.0.0.1:" + std::to_string(p1)}, {p1}},
    {{"-p", std::to_string(p2)}, {p2}},
    {{"-o", "corba.endpoint:127.0.0.1:" + std::to_string(p1), "-o",
      "corba.endpoints:127.0.0.1:" + std::to_string(p2) + ", 127.0.0.1:" + std::to_string(p3)},
     {p1, p2, p3}},
  };
  // The process of one round is gone before the next starts, so p1 and p2 can be used again.
  for (const Case& c : cases) {
    ComponentProcess proc(c.args);
    for (int port : c.ports) EXPECT_TRUE(acceptsConnections(port)) << c.args.back() << " port " << port;
    // The component is reachable through the IOR it publishes.
    RTC::ComponentProfile_var prof = proc.first()->get_component_profile();
    EXPECT_STREQ(prof->instance_name, "TestComp0");
  }
}

// The ORB's limit on message sizes is raised unless corba.args sets one.
TEST(MessageSize, LargeValuesPassUnlessCorbaArgsLimitThem)
{
  struct Case
  {
    std::vector<std::string> args;
    bool passes;
  };
  const Case cases[] = {
    {{}, true},
    {{"-o", "corba.args:-ORBgiopMaxMsgSize 2097152"}, false},
  };
  // 6 MiB is three times the 2097152 bytes (2 MiB) that the second case sets as the limit.
  const std::string big(6 * 1024 * 1024, 'x');
  for (const Case& c : cases) {
    ComponentProcess proc(c.args);
    SDOPackage::Configuration_var conf = proc.first()->get_configuration();
    SDOPackage::ConfigurationSet set;
    set.id = CORBA::string_dup("default");
    set.description = CORBA::string_dup("");
    set.configuration_data.length(1);
    set.configuration_data[0].name = CORBA::string_dup("filename");
    set.configuration_data[0].value <<= big.c_str();
    bool passed = false;
    try {
      // A plain false and a system exception both count as not passed, as an oversized message may
      // surface as an exception.
      passed = conf->set_configuration_set_values(set);
    } catch (const CORBA::SystemException&) {
      passed = false;
    }
    EXPECT_EQ(passed, c.passes) << (c.args.empty() ? "default" : c.args[1]);
  }
}
} // namespace
