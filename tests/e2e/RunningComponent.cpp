/*
 * Runs the component as a child process and drives it over CORBA from the test process. One
 * constructor starts the process and waits for its name, the other only starts it; calls that use
 * the object or its execution context have to wait until attach() has succeeded. Service
 * references are obtained through consumer ports on first use and then kept. Ending goes through
 * stop(), to which stopCleanly() adds the check of the exit status and the error output.
 */
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace e2e {

RunningComponent::RunningComponent(const std::string& workDir, const testsupport::NamingService& naming,
                                   const std::vector<std::string>& extraArgs,
                                   const std::map<std::string, std::string>& env)
  : RunningComponent(workDir, Unattached{naming.hostPort()}, extraArgs, env)
{
  // The delegated constructor has finished by now, so if attach() throws, the destructor still
  // runs and stops the child. A false result is not passed on: a test that needs the context has
  // to check ec() for nil.
  attach(naming, 20s);
}

RunningComponent::RunningComponent(const std::string& workDir, const Unattached& unattached,
                                   const std::vector<std::string>& extraArgs,
                                   const std::map<std::string, std::string>& env)
{
  std::vector<std::string> argv{ATLASMIND_COMP,
                                "-o",
                                "corba.nameservers:" + unattached.nameServers,
                                "-o",
                                "corba.endpoint:127.0.0.1:",
                                "-o",
                                "exec_cxt.periodic.rate:200"};
  // The extra arguments follow the defaults, so a test can give a key such as corba.endpoint a
  // second time.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<testsupport::ChildProcess>(argv, workDir, env);
}

bool RunningComponent::attach(const testsupport::NamingService& naming, std::chrono::milliseconds timeout)
{
  CORBA::Object_var obj =
    peer::resolve(naming.corbaloc(), testsupport::hostName() + ".host_cxt/Atlasmind0.rtc", timeout);
  rtc_ = RTC::RTObject::_narrow(obj);
  if (CORBA::is_nil(rtc_)) {
    ADD_FAILURE() << "Atlasmind0 did not appear in the naming service; stderr:\n" << process_->err();
    return false;
  }
  RTC::ExecutionContextList_var ecs = rtc_->get_owned_contexts();
  if (ecs->length() != 1u) {
    ADD_FAILURE() << "expected one owned execution context, got " << ecs->length();
    return false;
  }
  // The list releases its references when this function returns, so the member needs one of its
  // own.
  ec_ = RTC::ExecutionContext::_duplicate(ecs[0]);
  return true;
}

RunningComponent::~RunningComponent()
{
  // A component still running at the end of a test must stop cleanly too.
  if (process_ && process_->running()) stopCleanly(10s);
}

void RunningComponent::stopCleanly(std::chrono::milliseconds timeout)
{
  // The wait is finished before expectCleanExit reads the error output, so text written during
  // shutdown is included.
  expectCleanExit(stop(SIGTERM, timeout), *process_);
}

void expectCleanExit(int status, testsupport::ChildProcess& process)
{
  const std::string err = process.err();
  // Leaves only this function, and does so before the wait macros are applied to -1, which is no
  // wait status.
  ASSERT_NE(status, -1) << "still running; stderr:\n" << err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
    << "wait status " << status << (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "")
    << "; stderr:\n"
    << err;
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error", "ThreadSanitizer"})
    EXPECT_EQ(err.find(report), std::string::npos) << report << " in stderr:\n" << err;
}

int RunningComponent::stop(int sig, std::chrono::milliseconds timeout)
{
  process_->signal(sig);
  return process_->wait(timeout);
}

// The caller owns the returned reference. Port names carry the instance as a prefix, so "persons"
// finds "Atlasmind0.persons".
RTC::PortService_ptr RunningComponent::port(const std::string& name)
{
  RTC::PortServiceList_var ports = rtc_->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var prof = ports[i]->get_port_profile();
    if (std::string(prof->name) == "Atlasmind0." + name) return RTC::PortService::_duplicate(ports[i]);
  }
  ADD_FAILURE() << "no port " << name;
  return RTC::PortService::_nil();
}

RTC::LifeCycleState RunningComponent::state()
{
  return ec_->get_component_state(rtc_);
}

void RunningComponent::activate()
{
  ASSERT_EQ(ec_->activate_component(rtc_), RTC::RTC_OK);
  // The request can be accepted before the state has changed, so the state is polled. A failed
  // assertion ends this function only, and the calling test carries on.
  ASSERT_TRUE(testsupport::eventually([&] { return state() == RTC::ACTIVE_STATE; }));
}

void RunningComponent::deactivate()
{
  ASSERT_EQ(ec_->deactivate_component(rtc_), RTC::RTC_OK);
  ASSERT_EQ(state(), RTC::INACTIVE_STATE);
}

// Two steps: the first stores the new value in the set, the second makes the set the active one
// again.
void RunningComponent::setFilename(const std::string& name)
{
  SDOPackage::Configuration_var conf = rtc_->get_configuration();
  ASSERT_TRUE(conf->set_configuration_set_values(peer::defaultSetWith("filename", name)));
  ASSERT_TRUE(conf->activate_configuration_set("default"));
}

// The port name doubles as the interface's instance name, as the two are equal for this
// component's services. The consumer port goes into consumers_ and so outlives the call.
CORBA::Object_ptr RunningComponent::consume(const std::string& portName, const std::string& type)
{
  RTC::PortService_var provider = port(portName);
  return peer::consume(provider, "Atlasmind0", portName, type, consumers_);
}

// Returns a borrowed reference that the member keeps, so the caller must not release it. If the
// narrow gives nil, the next call connects again.
VORN::AreaInfoService_ptr RunningComponent::areaService()
{
  if (CORBA::is_nil(areaService_)) {
    CORBA::Object_var obj = consume("AreaInfoService", "VORN::AreaInfoService");
    areaService_ = VORN::AreaInfoService::_narrow(obj);
  }
  return areaService_.in();
}

ZADU::AbsoluteMapService_ptr RunningComponent::mapService()
{
  if (CORBA::is_nil(mapService_)) {
    CORBA::Object_var obj = consume("AbsoluteMapService", "ZADU::AbsoluteMapService");
    mapService_ = ZADU::AbsoluteMapService::_narrow(obj);
  }
  return mapService_.in();
}

// Holds one entry for each area, so the index of a number is the area's place in the list and not
// its id.
std::vector<long> RunningComponent::populations()
{
  VORN::TimedAreaInfo_var info = areaService()->getAreaInfo();
  std::vector<long> out;
  for (CORBA::ULong i = 0; i < info->data.length(); ++i) out.push_back(info->data[i].population);
  return out;
}

} // namespace e2e
