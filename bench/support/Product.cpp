/*
 * Runs the component as a child process and drives it over CORBA. A reader thread stamps each line
 * of the child's standard error with its arrival time; those lines and the end flag are shared
 * with waiting callers under linesLock_. Construction goes from fork through the naming service to
 * the execution context, ports and services, and ends by setting the file name; activation is a
 * separate, later step. Destruction must stop the child before joining the reader, which runs
 * until the pipe closes.
 */
#include "Product.h"

#include <csignal>
#include <fstream>
#include <string>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

Product::Product(const std::string& workDir, const std::string& filename, const std::vector<std::string>& extraOptions)
{
  std::vector<std::string> args{ATLASMIND_COMP, "-o", "corba.nameservers:" + naming_.hostPort(), "-o",
                                "corba.endpoint:127.0.0.1:"};
  args.insert(args.end(), extraOptions.begin(), extraOptions.end());
  int err[2];
  if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A benchmark that dies must not leave the component running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, 1);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    // The child leaves with _exit, so it neither runs the parent's exit handlers nor flushes
    // copied stdio buffers.
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    // These pointers borrow the characters of args, which therefore must stay unchanged until
    // execv.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  // Started before the long wait for the naming service, so that a full pipe cannot block the
  // component while it starts. The parent's write end is already closed; otherwise the reader
  // would never see the end of the stream.
  reader_ = std::thread([this, fd = err[0]] { readErrors(fd); });

  CORBA::Object_var obj = peer::resolve(naming_.corbaloc(), testsupport::hostName() + ".host_cxt/Atlasmind0.rtc", 30s);
  rtc_ = RTC::RTObject::_narrow(obj);
  if (CORBA::is_nil(rtc_)) throw std::runtime_error("Atlasmind0 did not appear in the naming service");
  RTC::ExecutionContextList_var ecs = rtc_->get_owned_contexts();
  if (ecs->length() != 1) throw std::runtime_error("expected one execution context");
  // ecs releases its references at the end of the constructor, so the member needs one of its own.
  ec_ = RTC::ExecutionContext::_duplicate(ecs[0]);
  ports_ = rtc_->get_ports();
  CORBA::Object_var area =
    peer::consume(port("AreaInfoService"), "Atlasmind0", "AreaInfoService", "VORN::AreaInfoService", consumers_);
  areaService_ = VORN::AreaInfoService::_narrow(area);
  CORBA::Object_var map = peer::consume(port("AbsoluteMapService"), "Atlasmind0", "AbsoluteMapService",
                                        "ZADU::AbsoluteMapService", consumers_);
  mapService_ = ZADU::AbsoluteMapService::_narrow(map);
  setFilename(filename);
}

// The field includes its colon. A line "VmRSS: 20480 kB" leaves " 20480 kB"; stoull skips the
// blank and stops at the unit, and 20480 / 1024 gives 20 MiB.
double Product::statusMiB(const std::string& field) const
{
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return static_cast<double>(std::stoull(line.substr(field.size()))) / 1024.0;
  throw std::runtime_error("the component's " + field + " cannot be read");
}

// On Linux, writing 5 to clear_refs sets the peak resident size back to the current one.
void Product::resetPeak() const
{
  std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
}

Product::~Product()
{
  // The consumer ports go first, while the component is still running.
  consumers_.clear();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
}

// A line may be split over several reads: "load" followed by "ed\n" is stored once as "loaded",
// with the time of the second read. Lines completed by the same read share one time.
void Product::readErrors(int fd)
{
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Taken before the lock, so that waiting for it does not delay the recorded time.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(linesLock_);
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        partial += buffer[i];
        continue;
      }
      lines_.emplace_back(partial, now);
      partial.clear();
    }
    linesChanged_.notify_all();
  }
  ::close(fd);
  // The flag changes under the lock so that a waiter cannot miss it between its test and its
  // sleep.
  std::lock_guard<std::mutex> guard(linesLock_);
  ended_ = true;
  linesChanged_.notify_all();
}

// Each wake-up scans from the first line, so lines that arrived before the call count as well: nth
// = 2 means the second since the component started, not since the call.
Product::Clock::time_point Product::waitForLine(const std::string& line, int nth, std::chrono::seconds timeout)
{
  std::unique_lock<std::mutex> lock(linesLock_);
  Clock::time_point at{};
  const bool found = linesChanged_.wait_for(lock, timeout, [&] {
    int seen = 0;
    for (const auto& [text, when] : lines_)
      if (text == line && ++seen == nth) {
        at = when;
        return true;
      }
    return ended_;
  });
  // The wait also succeeds when the output has ended, so an unset time is what tells that no line
  // matched.
  if (!found || at == Clock::time_point{}) {
    std::string seen;
    for (const auto& entry : lines_) seen += "\n  " + entry.first;
    throw std::runtime_error("the component did not write \"" + line + "\"; it wrote:" + seen);
  }
  return at;
}

RTC::PortService_ptr Product::port(const std::string& name)
{
  for (CORBA::ULong i = 0; i < ports_->length(); ++i) {
    RTC::PortProfile_var profile = ports_[i]->get_port_profile();
    // Profile names carry the instance name, as in "Atlasmind0.AreaInfoService". The result is
    // owned by ports_ and must not be released by the caller.
    if (std::string(profile->name) == "Atlasmind0." + name) return ports_[i].in();
  }
  throw std::runtime_error("no port " + name);
}

RTC::LifeCycleState Product::state()
{
  return ec_->get_component_state(rtc_);
}

void Product::startActivation()
{
  if (ec_->activate_component(rtc_) != RTC::RTC_OK) throw std::runtime_error("activation refused");
}

void Product::activate()
{
  startActivation();
  waitForActive();
}

void Product::waitForActive()
{
  // Only the active state ends the wait with success; a component in its error state is still
  // asked again until the time is up.
  if (!testsupport::eventually([&] { return state() == RTC::ACTIVE_STATE; }, 300s))
    throw std::runtime_error("the component did not become active");
}

void Product::reload(const std::string& name)
{
  startReload(name);
  waitForActive();
}

void Product::deactivate()
{
  if (ec_->deactivate_component(rtc_) != RTC::RTC_OK) throw std::runtime_error("deactivation failed");
}

void Product::setFilename(const std::string& name)
{
  SDOPackage::Configuration_var conf = rtc_->get_configuration();
  // Storing the values is not enough: the set is then activated to put them into effect, and
  // failure of either step throws.
  if (!conf->set_configuration_set_values(peer::defaultSetWith("filename", name)) ||
      !conf->activate_configuration_set("default"))
    throw std::runtime_error("cannot set filename");
}

void Product::startReload(const std::string& name)
{
  // The name is changed while the component is inactive, so that the following activation loads
  // the new file.
  if (state() == RTC::ACTIVE_STATE) deactivate();
  setFilename(name);
  startActivation();
}

} // namespace bench
