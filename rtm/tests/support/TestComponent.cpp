/*
 * Provides components that leave a trace of what their host does to them. The callbacks of
 * TestComp pass through record(), which notes the call, copies the bound parameters and picks the
 * return code; some first store a value or counter of their own. snapshot() turns that state into
 * name and value pairs, from which both status calls answer. m_mutex guards the recorded data,
 * since status calls may arrive while a callback runs. A second trace goes to the events file,
 * which can still be read after the component is gone.
 */
#include "TestComponent.h"

#include <coil/stringutil.h>
#include <rtm/PortNVList.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace rtmtest {
const char* const testcomp_spec[] = {"implementation_id",
                                     "TestComp",
                                     "type_name",
                                     "TestComp",
                                     "description",
                                     "component of the host layer's tests",
                                     "version",
                                     "2.3.4",
                                     "vendor",
                                     "tests.example",
                                     "category",
                                     "test",
                                     "activity_type",
                                     "PERIODIC",
                                     "kind",
                                     "DataFlowComponent",
                                     "max_instance",
                                     "0",
                                     "language",
                                     "C++",
                                     "lang_type",
                                     "compile",
                                     "exec_cxt.periodic.rate",
                                     "77",
                                     "conf.default.filename",
                                     "default.dat",
                                     "conf.default.count",
                                     "1",
                                     "conf.default.fail",
                                     "",
                                     "conf.default.work_us",
                                     "0",
                                     "conf.mode2.filename",
                                     "mode2.dat",
                                     "conf.mode2.count",
                                     "2",
                                     "conf.__widget__.filename",
                                     "text",
                                     ""};

static const char* const plaincomp_spec[] = {
  "implementation_id", "PlainComp", "type_name", "PlainComp",     "description", "component without callbacks",
  "version",           "1.0.0",     "vendor",    "tests.example", "category",    "test",
  "max_instance",      "2",         ""};

std::atomic<int> g_destroyed{0};

namespace {
// Opens and closes the file on each call, so a line has been handed to the system when this
// returns and survives a later kill of the process. Does nothing when the variable is unset.
void event(const std::string& text)
{
  const char* path = std::getenv("RTM_TEST_EVENTS_FILE");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::app);
  out << text << "\n";
}

RTC::RTObject_impl* createTestComp(RTC::Manager* manager)
{
  return new TestComp(manager);
}
RTC::RTObject_impl* createPlainComp(RTC::Manager* manager)
{
  return new PlainComp(manager);
}
// Both factories share this function, so g_destroyed counts components of either type; a null
// pointer is not counted.
void destroyComp(RTC::RTObject_impl* comp)
{
  if (comp == nullptr) return;
  delete comp;
  ++g_destroyed;
}
} // namespace

TestComp::TestComp(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), m_in("in", m_inData)
{
  event("created");
}

TestComp::~TestComp()
{
  event(std::string("destroyed ") + getInstanceName());
}

// Callbacks passing ec_thread = false (initialize, finalize, startup, shutdown, rate_changed)
// leave their thread out of the ec_threads count. The result is RTC_ERROR exactly when the
// parameter "fail" includes the name.
RTC::ReturnCode_t TestComp::record(const char* name, bool ec_thread, bool log)
{
  // A blocked callback stops here, before it is logged or counted as inside; its line in the
  // events file is the only trace that record() leaves of it.
  if (m_blockIn == name) {
    event(std::string("blocked in ") + name);
    while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // fetch_add returns the previous value: a lone callback sees 0, while one that enters during
  // another sees 1 and raises m_overlaps. The matching decrement comes after the sleep, so work_us
  // widens the window in which an overlap is noticed.
  if (m_inside.fetch_add(1) != 0) ++m_overlaps;
  const bool failing = coil::includes(fail, name);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (log) m_log.push_back(name);
    if (ec_thread) m_ecThreads.insert(std::this_thread::get_id());
    m_seenFilename = filename;
    m_seenCount = count;
    m_seenFail = fail;
    m_seenWorkUs = work_us;
  }
  // Sleeps with the mutex released, so status calls are not held up for the length of work_us.
  if (work_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(work_us));
  --m_inside;
  return failing ? RTC::RTC_ERROR : RTC::RTC_OK;
}

RTC::ReturnCode_t TestComp::onInitialize()
{
  addInPort("in", m_in);
  // The fallback differs from "default.dat" and "mode2.dat" in the profile, so a recorded filename
  // shows which source supplied it.
  bindParameter("filename", filename, "bound.dat");
  bindParameter("count", count, "0");
  bindParameter("fail", fail, "");
  bindParameter("work_us", work_us, "0");
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_atInitialize = filename;
  }
  // Fails before record() is reached, so the log then has no "initialize" entry.
  if (coil::isTrue(getProperties()["test.fail_initialize"])) return RTC::RTC_ERROR;
  // Must be set before the record() call below, or test.block_in=initialize would have no effect.
  m_blockIn = getProperties()["test.block_in"];
  return record("initialize", false);
}

RTC::ReturnCode_t TestComp::onFinalize()
{
  event(std::string("finalize ") + getInstanceName());
  return record("finalize", false);
}

RTC::ReturnCode_t TestComp::onStartup(RTC::UniqueId)
{
  return record("startup", false);
}
RTC::ReturnCode_t TestComp::onShutdown(RTC::UniqueId)
{
  event(std::string("shutdown ") + getInstanceName());
  return record("shutdown", false);
}

RTC::ReturnCode_t TestComp::onActivated(RTC::UniqueId)
{
  {
    // Stored ahead of record(), so filename_at_activated is available even when this callback is
    // made to block or fail.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_atActivated = filename;
  }
  return record("activated", true);
}

RTC::ReturnCode_t TestComp::onDeactivated(RTC::UniqueId)
{
  event(std::string("deactivated ") + getInstanceName());
  return record("deactivated", true);
}

RTC::ReturnCode_t TestComp::onExecute(RTC::UniqueId)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_executions;
    m_atExecute = filename;
  }
  // Not logged, because periodic calls would make the log grow without end; m_executions carries
  // the number instead.
  return record("execute", true, false);
}

RTC::ReturnCode_t TestComp::onStateUpdate(RTC::UniqueId)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_stateUpdates;
  }
  return record("state_update", true, false);
}

RTC::ReturnCode_t TestComp::onAborting(RTC::UniqueId)
{
  return record("aborting", true);
}

RTC::ReturnCode_t TestComp::onError(RTC::UniqueId)
{
  bool first;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first error since the last reset is logged: three onError calls in a row add one
    // "error" entry, and after onReset the next call adds another.
    first = m_errors++ == 0;
  }
  return record("error", true, first);
}

RTC::ReturnCode_t TestComp::onReset(RTC::UniqueId)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors = 0;
  }
  return record("reset", true);
}

RTC::ReturnCode_t TestComp::onRateChanged(RTC::UniqueId)
{
  return record("rate_changed", false);
}

std::vector<std::pair<std::string, std::string>> TestComp::snapshot()
{
  // One lock covers the whole list, so the values it guards all belong to the same moment.
  std::lock_guard<std::mutex> lock(m_mutex);
  return {
    {"log", coil::flatten(m_log, ",")},
    {"executions", coil::otos(m_executions)},
    {"state_updates", coil::otos(m_stateUpdates)},
    {"ec_threads", coil::otos(m_ecThreads.size())},
    {"overlaps", coil::otos(m_overlaps.load())},
    {"filename", m_seenFilename},
    {"count", coil::otos(m_seenCount)},
    {"fail", m_seenFail},
    {"work_us", coil::otos(m_seenWorkUs)},
    {"filename_at_initialize", m_atInitialize},
    {"filename_at_activated", m_atActivated},
    {"filename_at_execute", m_atExecute},
  };
}

SDOPackage::NVList* TestComp::get_status_list()
{
  SDOPackage::NVList* list = new SDOPackage::NVList();
  for (const auto& e : snapshot()) RTC::PortNV::appendString(*list, e.first, e.second);
  return list;
}

CORBA::Any* TestComp::get_status(const char* name)
{
  for (const auto& e : snapshot()) {
    if (e.first != name) continue;
    // The caller takes ownership of the returned Any. A name that snapshot() does not list falls
    // through to the base class.
    CORBA::Any* any = new CORBA::Any();
    *any <<= e.second.c_str();
    return any;
  }
  return RTC::DataFlowComponentBase::get_status(name);
}

PlainComp::PlainComp(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
PlainComp::~PlainComp() = default;

void registerTestComponents(RTC::Manager* manager)
{
  coil::Properties test_profile(testcomp_spec);
  manager->registerFactory(test_profile, createTestComp, destroyComp);
  coil::Properties plain_profile(plaincomp_spec);
  manager->registerFactory(plain_profile, createPlainComp, destroyComp);
}
} // namespace rtmtest
