// The periodic execution context driven through its remote interface, as
// lifecycle tools and peers' contexts drive it: the state machine, the
// result codes, the error state, and the thread the callbacks run on.
#include "RtmTestSupport.h"

#include <OpenRTM.hh>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <thread>

using namespace rtmtest;

namespace {
// The tests share one child process with two components, so state carries over from test to test:
// logs and counters keep growing, and a changed rate stays changed. A test therefore measures from
// a mark it takes itself and puts the rate back to 500.
class ExecutionContext : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_proc = new ComponentProcess(
      {"-o", "manager.components.precreate:TestComp,TestComp", "-o", "exec_cxt.periodic.rate:500"});
  }
  static void TearDownTestSuite()
  {
    // Nothing of this reaches stderr (sanitizer reports would, too).
    EXPECT_TRUE(WIFEXITED(s_proc->terminate()));
    EXPECT_EQ(s_proc->child().err(), "");
    delete s_proc;
    s_proc = nullptr;
  }
  void SetUp() override
  {
    comp0 = s_proc->component("TestComp0");
    comp1 = s_proc->component("TestComp1");
    ASSERT_FALSE(CORBA::is_nil(comp0));
    ASSERT_FALSE(CORBA::is_nil(comp1));
    // The context belongs to TestComp0, so comp0 is its owner throughout, while comp1 is a
    // stranger to it until a test adds it.
    ec = s_proc->ownedContext("TestComp0");
    ASSERT_FALSE(CORBA::is_nil(ec));
  }
  void TearDown() override
  {
    // Leave both components inactive, without failing callbacks.
    for (RTC::RTObject_ptr c : {comp0, comp1}) {
      // Cleared before the reset below, since a component still told to fail its reset would stay
      // in the error state.
      setParam(c, "fail", "");
      setParam(c, "work_us", "0");
      RTC::ExecutionContextService_var own = s_proc->ownedContext(c == comp0 ? "TestComp0" : "TestComp1");
      // A component can be active in the context under test and in its own. For comp0 both are the
      // same context, so the second pass finds nothing left to do; a comp1 that never joined is in
      // CREATED_STATE there and matches neither branch.
      for (RTC::ExecutionContextService_ptr e : {ec.in(), own.in()}) {
        if (e->get_component_state(c) == RTC::ERROR_STATE) {
          waitFor([&] { return status(c, "fail").empty(); }); // applied after on_error
          e->reset_component(c);
          // reset_component returns before the reset has been carried out, so the state is polled.
          waitFor([&] { return e->get_component_state(c) != RTC::ERROR_STATE; });
        }
        if (e->get_component_state(c) == RTC::ACTIVE_STATE) e->deactivate_component(c);
      }
    }
  }
  // Changes a parameter the way configuration tools do: the whole set back, then
  // activate it again.
  static void setParam(RTC::RTObject_ptr comp, const char* name, const char* value)
  {
    // Activation hands the new values over, but the component may apply them later, so a caller
    // that depends on a value waits until the status shows it.
    SDOPackage::Configuration_var conf = comp->get_configuration();
    SDOPackage::ConfigurationSet_var set = conf->get_configuration_set("default");
    bool found = false;
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
      if (std::string(set->configuration_data[i].name) != name) continue;
      set->configuration_data[i].value <<= value;
      found = true;
    }
    // A failed ASSERT returns from this helper only; the calling test goes on with the parameter
    // unchanged.
    ASSERT_TRUE(found) << name;
    conf->set_configuration_set_values(set.in());
    conf->activate_configuration_set("default");
  }
  // Entries are written with a leading comma, as in ",activated,deactivated". The size of this
  // string, taken before an action, is the character offset that since() cuts at.
  std::string logOf(RTC::RTObject_ptr comp) { return status(comp, "log"); }
  long executions(RTC::RTObject_ptr comp) { return std::stol(status(comp, "executions")); }
  bool reaches(RTC::LifeCycleState state, RTC::RTObject_ptr comp)
  {
    return waitFor([&] { return ec->get_component_state(comp) == state; });
  }
  // The part of the log after its first len entries.
  static std::string since(const std::string& log, size_t len) { return log.substr(std::min(len, log.size())); }

  static ComponentProcess* s_proc;
  RTC::RTObject_ptr comp0 = RTC::RTObject::_nil();
  RTC::RTObject_ptr comp1 = RTC::RTObject::_nil();
  RTC::ExecutionContextService_var ec;
};

ComponentProcess* ExecutionContext::s_proc = nullptr;

TEST_F(ExecutionContext, DescribesItselfAsDescribingToolsSeeIt)
{
  OpenRTM::ExtTrigExecutionContextService_var ext = OpenRTM::ExtTrigExecutionContextService::_narrow(ec);
  EXPECT_FALSE(CORBA::is_nil(ext));
  EXPECT_EQ(ec->get_kind(), RTC::PERIODIC);
  EXPECT_DOUBLE_EQ(ec->get_rate(), 500.0);
  EXPECT_TRUE(ec->is_running());
  RTC::ExecutionContextProfile_var prof = ec->get_profile();
  EXPECT_EQ(prof->kind, RTC::PERIODIC);
  EXPECT_DOUBLE_EQ(prof->rate, 500.0);
  EXPECT_TRUE(prof->owner->_is_equivalent(comp0));
  EXPECT_EQ(prof->participants.length(), 0u); // the owner is not listed
  // Handles tell the relation apart: 0 is the owned context, -1 one the component has no part in,
  // and 1000 the first one it joins as a participant.
  EXPECT_EQ(comp0->get_context_handle(ec), 0);
  EXPECT_TRUE(comp0->is_alive(ec));
  EXPECT_FALSE(comp1->is_alive(ec));
  EXPECT_EQ(comp1->get_context_handle(ec), -1);
  RTC::ExecutionContext_var by_handle = comp0->get_context(0);
  EXPECT_TRUE(by_handle->_is_equivalent(ec));
  // Nothing is checked after the call; the test fails only if ticking a periodic context raises an
  // exception.
  ext->tick();
}

TEST_F(ExecutionContext, ActivateExecuteDeactivate)
{
  ASSERT_EQ(ec->get_component_state(comp0), RTC::INACTIVE_STATE);
  setParam(comp0, "work_us", "20000"); // a slow on_activated
  const size_t before = logOf(comp0).size();
  EXPECT_EQ(ec->activate_component(comp0), RTC::RTC_OK);
  ASSERT_TRUE(reaches(RTC::ACTIVE_STATE, comp0));
  // ACTIVE shows once on_activated has returned.
  EXPECT_EQ(since(logOf(comp0), before), ",activated");
  setParam(comp0, "work_us", "0");
  const long start = executions(comp0);
  // The rise is measured from start because the counter also holds the runs of earlier tests.
  ASSERT_TRUE(waitFor([&] { return executions(comp0) > start + 5; }));

  // Refused requests must not reach the callbacks either: the log compared below holds one
  // activation and one deactivation, and no reset.
  EXPECT_EQ(ec->activate_component(comp0), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(ec->reset_component(comp0), RTC::PRECONDITION_NOT_MET);
  // deactivate_component returns once the component is inactive.
  EXPECT_EQ(ec->deactivate_component(comp0), RTC::RTC_OK);
  EXPECT_EQ(ec->get_component_state(comp0), RTC::INACTIVE_STATE);
  EXPECT_EQ(ec->deactivate_component(comp0), RTC::PRECONDITION_NOT_MET);

  EXPECT_EQ(since(logOf(comp0), before), ",activated,deactivated");
  const long stopped = executions(comp0);
  // At 500 Hz a period is 2 ms, so this pause spans about 25 periods in which a stray execution
  // would show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(executions(comp0), stopped); // nothing runs while inactive
  // Compared only once the component is inactive, as a reading between the two callbacks of a
  // cycle could find the counts one apart.
  EXPECT_EQ(status(comp0, "state_updates"), status(comp0, "executions"));
}

TEST_F(ExecutionContext, ResultCodesForNonParticipantsAndBadArguments)
{
  struct Case
  {
    const char* what;
    RTC::ReturnCode_t actual;
    RTC::ReturnCode_t expected;
  };
  // The calls run in this order while the array is being built, before the first comparison. Each
  // one should be refused, so no row changes what the next one meets.
  const Case cases[] = {
    {"activate stranger", ec->activate_component(comp1), RTC::BAD_PARAMETER},
    {"deactivate stranger", ec->deactivate_component(comp1), RTC::BAD_PARAMETER},
    {"reset stranger", ec->reset_component(comp1), RTC::BAD_PARAMETER},
    {"activate nil", ec->activate_component(RTC::RTObject::_nil()), RTC::BAD_PARAMETER},
    {"remove stranger", ec->remove_component(comp1), RTC::BAD_PARAMETER},
    {"add nil", ec->add_component(RTC::RTObject::_nil()), RTC::BAD_PARAMETER},
    {"remove owner", ec->remove_component(comp0), RTC::PRECONDITION_NOT_MET},
    {"rate 0", ec->set_rate(0.0), RTC::BAD_PARAMETER},
    {"rate -1", ec->set_rate(-1.0), RTC::BAD_PARAMETER},
    {"start running", ec->start(), RTC::PRECONDITION_NOT_MET},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
  EXPECT_EQ(ec->get_component_state(comp1), RTC::CREATED_STATE);
  EXPECT_EQ(comp0->detach_context(0), RTC::BAD_PARAMETER); // owned contexts stay
  EXPECT_EQ(comp0->detach_context(1000), RTC::BAD_PARAMETER);
  EXPECT_DOUBLE_EQ(ec->get_rate(), 500.0);
}

TEST_F(ExecutionContext, RateStopAndStartCallTheirCallbacks)
{
  // The component is inactive throughout, yet it still receives the rate, shutdown and startup
  // callbacks.
  const size_t before = logOf(comp0).size();
  EXPECT_EQ(ec->set_rate(250.0), RTC::RTC_OK);
  EXPECT_DOUBLE_EQ(ec->get_rate(), 250.0);
  EXPECT_EQ(ec->stop(), RTC::RTC_OK);
  EXPECT_FALSE(ec->is_running());
  EXPECT_EQ(ec->stop(), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(ec->start(), RTC::RTC_OK);
  EXPECT_TRUE(ec->is_running());
  EXPECT_EQ(ec->set_rate(500.0), RTC::RTC_OK);
  EXPECT_EQ(since(logOf(comp0), before), ",rate_changed,shutdown,startup,rate_changed");
}

TEST_F(ExecutionContext, FailingCallbacksLeadToTheErrorStateAndResetLeavesIt)
{
  struct Case
  {
    const char* fail;
    const char* log; // from activation to the first on_error
  };
  // The three cases share one sequence: even when on_activated itself fails, its entry is logged
  // and the component passes through deactivated and aborting before error.
  const Case cases[] = {
    {"execute", ",activated,deactivated,aborting,error"},
    {"state_update", ",activated,deactivated,aborting,error"},
    {"activated", ",activated,deactivated,aborting,error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    setParam(comp0, "fail", c.fail); // applied at the activation
    const size_t before = logOf(comp0).size();
    ASSERT_EQ(ec->activate_component(comp0), RTC::RTC_OK);
    ASSERT_TRUE(reaches(RTC::ERROR_STATE, comp0));
    // Polled, because the error state can be visible before on_error has added its entry.
    ASSERT_TRUE(waitFor([&] { return since(logOf(comp0), before) == c.log; })) << since(logOf(comp0), before);
    EXPECT_EQ(ec->activate_component(comp0), RTC::PRECONDITION_NOT_MET);
    EXPECT_EQ(ec->deactivate_component(comp0), RTC::PRECONDITION_NOT_MET);

    setParam(comp0, "fail", "");
    ASSERT_TRUE(waitFor([&] { return status(comp0, "fail").empty(); })); // applied after on_error
    const size_t reset_at = logOf(comp0).size();
    EXPECT_EQ(ec->reset_component(comp0), RTC::RTC_OK);
    ASSERT_TRUE(reaches(RTC::INACTIVE_STATE, comp0));
    EXPECT_EQ(since(logOf(comp0), reset_at), ",reset");
  }
}

TEST_F(ExecutionContext, AFailingResetStaysInError)
{
  setParam(comp0, "fail", "execute,reset");
  ASSERT_EQ(ec->activate_component(comp0), RTC::RTC_OK);
  ASSERT_TRUE(reaches(RTC::ERROR_STATE, comp0));
  // RTC_OK means only that the request was accepted; the failing on_reset runs later and does not
  // change this result.
  EXPECT_EQ(ec->reset_component(comp0), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return logOf(comp0).find("reset") != std::string::npos; }));
  // About ten periods at 500 Hz, time enough for a wrong change to INACTIVE to show. TearDown then
  // clears the parameter and resets the component.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ec->get_component_state(comp0), RTC::ERROR_STATE);
}

TEST_F(ExecutionContext, ParticipantsRunOnTheContextThreadWithoutOverlap)
{
  ASSERT_EQ(ec->add_component(comp1), RTC::RTC_OK);
  EXPECT_EQ(ec->add_component(comp1), RTC::PRECONDITION_NOT_MET);
  RTC::ExecutionContextList_var others = comp1->get_participating_contexts();
  ASSERT_EQ(others->length(), 1u);
  EXPECT_TRUE(others[0]->_is_equivalent(ec));
  EXPECT_EQ(comp1->get_context_handle(ec), 1000);
  EXPECT_TRUE(comp1->is_alive(ec));
  RTC::ExecutionContextProfile_var prof = ec->get_profile();
  ASSERT_EQ(prof->participants.length(), 1u);
  EXPECT_TRUE(prof->participants[0]->_is_equivalent(comp1));
  EXPECT_EQ(ec->get_component_state(comp1), RTC::INACTIVE_STATE);

  // Callbacks that take some time make an overlap between the two components likelier to be
  // caught.
  setParam(comp0, "work_us", "200");
  setParam(comp1, "work_us", "200");
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (RTC::RTObject_ptr c : {comp0, comp1}) {
    // c is captured by value because the loop variable changes while the thread runs. The rest is
    // captured by reference, so the threads must be joined before those locals go away.
    clients.emplace_back([&, c] {
      while (!stop) {
        // Result codes are ignored here: at 400 Hz a period is 2.5 ms, longer than the 2 ms pause,
        // so a deactivation can arrive before the activation has taken effect and be refused.
        ec->activate_component(c);
        std::this_thread::sleep_for(2ms);
        ec->deactivate_component(c);
      }
    });
  }
  clients.emplace_back([&] {
    double rate = 400;
    while (!stop) {
      ec->set_rate(rate);
      rate = rate == 400 ? 900 : 400;
      ec->get_component_state(comp0);
    }
  });
  std::this_thread::sleep_for(800ms);
  stop = true;
  for (std::thread& t : clients) t.join();
  ec->set_rate(500);

  for (RTC::RTObject_ptr c : {comp0, comp1}) {
    EXPECT_EQ(status(c, "ec_threads"), "1");
    EXPECT_EQ(status(c, "overlaps"), "0");
    EXPECT_GT(executions(c), 0);
  }
  setParam(comp0, "work_us", "0");
  setParam(comp1, "work_us", "0");

  // The clients stop at an arbitrary point, so comp1 may still be active, and activating it again
  // would give PRECONDITION_NOT_MET.
  if (ec->get_component_state(comp1) != RTC::ACTIVE_STATE) {
    ASSERT_EQ(ec->activate_component(comp1), RTC::RTC_OK);
  }
  ASSERT_TRUE(reaches(RTC::ACTIVE_STATE, comp1));
  EXPECT_EQ(ec->remove_component(comp1), RTC::PRECONDITION_NOT_MET); // active participants stay
  EXPECT_EQ(ec->deactivate_component(comp1), RTC::RTC_OK);
  EXPECT_EQ(ec->remove_component(comp1), RTC::RTC_OK);
  others = comp1->get_participating_contexts();
  EXPECT_EQ(others->length(), 0u);
  // Leaving takes the component back to the state a stranger has, not to INACTIVE, and a second
  // removal is answered as for a stranger.
  EXPECT_EQ(ec->get_component_state(comp1), RTC::CREATED_STATE);
  EXPECT_EQ(ec->remove_component(comp1), RTC::BAD_PARAMETER);
}
} // namespace
