// Components for the host layer's tests.
//
// TestComp records what the host does to it: the order of its lifecycle
// callbacks (executions only counted), the threads the execution context's
// callbacks ran on, whether any two callbacks overlapped, and the value of
// its bound parameters at the moments the configuration is applied. It
// reports them through its SDO status (get_status_list / get_status). Its
// parameter "fail" names callbacks (activated, execute, state_update, reset,
// error) that return RTC_ERROR, "work_us" makes every callback take that long;
// the property test.fail_initialize=YES makes onInitialize fail, and
// test.block_in=<callback> (e.g. "activated") makes that callback never return.
// Lifecycle events (created, finalize, destroyed) are also appended to the
// file named by $RTM_TEST_EVENTS_FILE, if set.
//
// PlainComp overrides nothing.
#ifndef RTM_TEST_COMPONENT_H
#define RTM_TEST_COMPONENT_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/Manager.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rtmtest {
class TestComp : public RTC::DataFlowComponentBase
{
public:
  explicit TestComp(RTC::Manager* manager);
  ~TestComp() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onStartup(RTC::UniqueId id) override;
  RTC::ReturnCode_t onShutdown(RTC::UniqueId id) override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId id) override;
  RTC::ReturnCode_t onAborting(RTC::UniqueId id) override;
  RTC::ReturnCode_t onError(RTC::UniqueId id) override;
  RTC::ReturnCode_t onReset(RTC::UniqueId id) override;
  RTC::ReturnCode_t onStateUpdate(RTC::UniqueId id) override;
  RTC::ReturnCode_t onRateChanged(RTC::UniqueId id) override;

  SDOPackage::NVList* get_status_list() override;
  CORBA::Any* get_status(const char* name) override;

  // The bound variables, for in-process tests.
  std::string filename;
  long count = 0;
  std::string fail;
  long work_us = 0;

private:
  // Records a callback; ec_thread: it must run on the context's thread.
  RTC::ReturnCode_t record(const char* name, bool ec_thread, bool log = true);
  std::vector<std::pair<std::string, std::string>> snapshot();

  RTC::TimedLong m_inData;
  RTC::InPort<RTC::TimedLong> m_in;

  std::mutex m_mutex;
  std::vector<std::string> m_log;
  std::set<std::thread::id> m_ecThreads;
  std::atomic<int> m_inside{0};
  std::atomic<int> m_overlaps{0};
  long m_executions = 0;
  long m_stateUpdates = 0;
  long m_errors = 0;
  std::string m_atInitialize, m_atActivated, m_atExecute;
  // The bound variables as the last callback saw them. The variables are
  // written on the context's thread between callbacks; remote status calls
  // read these copies instead.
  std::string m_seenFilename, m_seenFail;
  long m_seenCount = 0, m_seenWorkUs = 0;
  std::string m_blockIn;
};

class PlainComp : public RTC::DataFlowComponentBase
{
public:
  explicit PlainComp(RTC::Manager* manager);
  ~PlainComp() override;
};

// Registers the factories of TestComp and PlainComp.
void registerTestComponents(RTC::Manager* manager);
extern const char* const testcomp_spec[];
extern std::atomic<int> g_destroyed; // components deleted through a factory
} // namespace rtmtest

#endif
