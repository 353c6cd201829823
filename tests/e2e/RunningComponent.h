// The real AtlasmindComp as a child process, registered with a private
// naming service and reached through it the way tools and peers reach it.
#pragma once

#include "Peer.h"
#include "Process.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Starts AtlasmindComp in `workDir` with `naming` as its name server, a
// loopback endpoint and a 200 Hz execution context (plus `extraArgs`), and
// waits until its name resolves. The destructor sends SIGTERM and waits.
class RunningComponent
{
public:
  RunningComponent(const std::string& workDir, const testsupport::NamingService& naming,
                   const std::vector<std::string>& extraArgs = {}, const std::map<std::string, std::string>& env = {});
  // Starts AtlasmindComp the same way with `nameServers` ("host:port", where
  // nothing need listen yet) as its name servers, and returns at once:
  // attach() finds it later.
  struct Unattached
  {
    std::string nameServers;
  };
  RunningComponent(const std::string& workDir, const Unattached& unattached,
                   const std::vector<std::string>& extraArgs = {}, const std::map<std::string, std::string>& env = {});
  ~RunningComponent();
  RunningComponent(const RunningComponent&) = delete;
  RunningComponent& operator=(const RunningComponent&) = delete;

  // Waits up to `timeout` for the component's name in `naming` (throws
  // std::runtime_error if it does not resolve), then takes its object and
  // execution context; false (and a test failure) if either is missing.
  bool attach(const testsupport::NamingService& naming, std::chrono::milliseconds timeout);

  testsupport::ChildProcess& process() { return *process_; }
  RTC::RTObject_ptr rtc() const { return rtc_.in(); }
  RTC::ExecutionContext_ptr ec() const { return ec_.in(); }

  // The port named "Atlasmind0.<name>"; nil (and a test failure) if none.
  RTC::PortService_ptr port(const std::string& name);
  RTC::LifeCycleState state();
  // Each asserts that the call returns RTC_OK and the state is reached.
  void activate();
  void deactivate();
  // Sets "filename" in the active configuration set (read at the next activation).
  void setFilename(const std::string& name);

  // The provided services, each obtained through a consumer port of our own.
  VORN::AreaInfoService_ptr areaService();
  ZADU::AbsoluteMapService_ptr mapService();

  // The populations of a fresh snapshot, in list order.
  std::vector<long> populations();

  // Sends SIGTERM (or `sig`) and returns the wait status, -1 on time-out.
  int stop(int sig, std::chrono::milliseconds timeout);
  // SIGTERM, then expectCleanExit.
  void stopCleanly(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
  CORBA::Object_ptr consume(const std::string& portName, const std::string& type);

  std::unique_ptr<testsupport::ChildProcess> process_;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var ec_;
  VORN::AreaInfoService_var areaService_;
  ZADU::AbsoluteMapService_var mapService_;
  std::vector<std::unique_ptr<peer::PeerPort>> consumers_;
};

// Exit status 0 (`status` as ChildProcess::wait gives it, -1 if still
// running) and no report, on the standard error, of a sanitizer the process
// was built with. Sanitizer reports also turn the status non-zero, so this
// catches what no other assertion looked at.
void expectCleanExit(int status, testsupport::ChildProcess& process);

} // namespace e2e
