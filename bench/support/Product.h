// AtlasmindComp started as a user starts it (its manager, a private naming
// service, a loopback endpoint), reached from this process the way tools and
// peers reach it: through the naming service, its execution context and
// consumer ports of our own.
#pragma once

#include "Peer.h"
#include "Process.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class Product
{
public:
  using Clock = std::chrono::steady_clock;

  // Starts the component in `workDir` with `filename` as its site file (not
  // loaded until activate) and `extraOptions` ("-o key:value" pairs).
  Product(const std::string& workDir, const std::string& filename, const std::vector<std::string>& extraOptions = {});
  ~Product();
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  // Each waits until the transition shows; throws when it does not.
  void activate();
  void deactivate();
  // Starts an activation and returns at once.
  void startActivation();
  void setFilename(const std::string& name);
  // Deactivates if active, sets the file name and starts an activation.
  void startReload(const std::string& name);
  // The same, and waits until the component is active again.
  void reload(const std::string& name);
  void waitForActive();

  RTC::LifeCycleState state();
  VORN::AreaInfoService_ptr areaService() { return areaService_.in(); }  // borrowed
  ZADU::AbsoluteMapService_ptr mapService() { return mapService_.in(); } // borrowed
  RTC::PortService_ptr port(const std::string& name);                    // borrowed
  // The component's resident memory now, and its peak since resetPeak (or
  // since it started), in MiB.
  double residentMiB() const { return statusMiB("VmRSS:"); }
  double peakMiB() const { return statusMiB("VmHWM:"); }
  void resetPeak() const;

  // When `line` (without its line end) arrived on the component's standard
  // error for the `nth` time (1 = first), waiting for it up to `timeout`.
  Clock::time_point waitForLine(const std::string& line, int nth, std::chrono::seconds timeout);

private:
  void readErrors(int fd);
  double statusMiB(const std::string& field) const;

  testsupport::NamingService naming_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex linesLock_;
  std::condition_variable linesChanged_;
  std::vector<std::pair<std::string, Clock::time_point>> lines_;
  bool ended_ = false;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var ec_;
  RTC::PortServiceList_var ports_;
  std::vector<std::unique_ptr<peer::PeerPort>> consumers_;
  VORN::AreaInfoService_var areaService_;
  ZADU::AbsoluteMapService_var mapService_;
};

} // namespace bench
