// Process entry of TrackerComp: hosts one simulated person tracker in the
// manager. `atlasmind simulate-walk --as NAME` starts it; its own options
// come first, every other argument goes to the manager (-o key:value, -f).
#include "Tracker.h"

#include <SiteError.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// After parse() returns, exactly one of site and samples is non-empty, and main() chooses the
// source by that.
struct Options
{
  std::string name = "Tracker0";
  std::string site;    // walk through this area-info file
  std::string samples; // or publish these lines ("-": standard input)
  int persons = 6;
  double step = 0;
  unsigned seed = 1;
  double rate = 10;
  std::vector<std::string> managerArgs;
};

const char* const usage =
  "usage: TrackerComp [--name NAME] (--site FILE [--persons N] [--step D] [--seed K] | --samples FILE|-)\n"
  "                   [--rate HZ] [manager options: -o key:value, -f rtc.conf]\n"
  "A simulated person tracker: the component NAME (default Tracker0) with a data output port 'out' of\n"
  "TimedPersonsGlobalPosition, publishing one sample per cycle at HZ (default 10). With --samples it\n"
  "publishes one line each (push's format), from the port's first connection on, and ends after the last.\n";

// Exit status 2 marks a wrong command line; failures after parsing exit with 1.
[[noreturn]] void bad(const std::string& message)
{
  std::cerr << "TrackerComp: " << message << " (TrackerComp --help)\n";
  std::exit(2);
}

double number(const std::string& option, const char* text)
{
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // end == text catches text with no number at all, *end catches a tail as in "10x", and the
  // negated comparison also catches NaN. The upper limit rejects infinity and keeps the casts to
  // int and unsigned in parse() within range.
  if (end == text || *end != '\0' || !(value >= 0) || value > 1e9)
    bad(option + " needs a number from 0 to 1e9, not '" + text + "'");
  return value;
}

Options parse(int argc, char** argv)
{
  Options o;
  // The manager reads its arguments like a main(), so the program name has to stay first.
  o.managerArgs.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop does not take it for an option of its own.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) bad(a + " needs a value");
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      std::exit(0);
    } else if (a == "--name") {
      o.name = value();
    } else if (a == "--site") {
      o.site = value();
    } else if (a == "--samples") {
      o.samples = value();
    } else if (a == "--persons") {
      o.persons = static_cast<int>(number(a, value()));
    } else if (a == "--step") {
      o.step = number(a, value());
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(number(a, value()));
    } else if (a == "--rate") {
      o.rate = number(a, value());
    } else {
      // An option such as -o and its value arrive here one after the other and keep their order,
      // so the pair reaches the manager intact.
      o.managerArgs.push_back(a);
    }
  }
  // The two are equal when both are given and when neither is, so one test refuses both cases.
  if (o.site.empty() == o.samples.empty()) bad("give either --site FILE or --samples FILE|-");
  if (!(o.rate > 0)) bad("--rate must be above 0");
  // ModuleInit() puts the name into a string of the form type?key=value, where a ? or & would be
  // read as structure.
  if (o.name.empty() || o.name.find_first_of("/.:?&") != std::string::npos)
    bad("--name '" + o.name + "' must be a plain instance name (no / . : ? &)");
  return o;
}

// Ends the manager from a thread of its own once the source has ended, after
// a pause in which the peers' execution contexts take the last samples from
// their buffers (a closing connection drops what it still holds).
class EndWatch
{
public:
  void ended()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    wake_.notify_one();
  }
  void start(RTC::Manager* manager)
  {
    thread_ = std::thread([this, manager] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The source may end before this thread runs, since the component is activated before
      // start() is called. The flag remembers that, and the predicate is checked before any
      // waiting.
      wake_.wait(lock, [&] { return ended_ || stopping_; });
      // stop() is called once the manager has stopped, so there is nothing left to shut down.
      if (stopping_) return;
      // Without the unlock, stop() would wait for the mutex through the whole pause.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      manager->shutdown();
    });
  }
  // After the manager has stopped, for whatever reason.
  void stop()
  {
    {
      // The inner block frees the mutex before the join; the woken thread needs it to return from
      // its wait, so joining under the lock would never finish.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false, stopping_ = false;
  std::thread thread_;
};

// At file level because the manager calls ModuleInit() as a plain function with no argument for
// them.
Options options;
EndWatch endWatch;

// Called by the manager during activateManager(). The factory must be registered before
// createComponent() can find the type, and creating the component uses up what prepare() left.
void ModuleInit(RTC::Manager* manager)
{
  atlasmind::tracker::registerTracker(manager);
  RTC::RTObject_impl* component = manager->createComponent(("AtlasmindTracker?instance_name=" + options.name).c_str());
  if (component == nullptr) {
    std::cerr << "TrackerComp: the component " << options.name << " could not be created\n";
    std::exit(1);
  }
  RTC::RTObject_var self = component->getObjRef();
  RTC::ExecutionContext_var ec = component->getExecutionContext(0);
  if (CORBA::is_nil(ec) || ec->activate_component(self.in()) != RTC::RTC_OK) {
    std::cerr << "TrackerComp: " << options.name << " could not be activated\n";
    std::exit(1);
  }
}

} // namespace

int main(int argc, char** argv)
{
  options = parse(argc, argv);
  try {
    // The source is opened before the manager starts, so an unreadable file ends the process
    // early. A walk never ends and needs no callback; lines get the callback that wakes endWatch,
    // and are held until the port is connected.
    if (!options.site.empty())
      atlasmind::tracker::Tracker::prepare(
        atlasmind::tracker::walkSource(options.site, options.persons, options.step, options.seed), nullptr);
    else
      atlasmind::tracker::Tracker::prepare(
        atlasmind::tracker::lineSource(options.samples), [] { endWatch.ended(); }, true);
  } catch (const atlasmind::site::Error& e) {
    std::cerr << "TrackerComp: " << e.what() << "\n";
    return 1;
  }
  std::vector<std::string> args = options.managerArgs;
  args.push_back("-o");
  args.push_back("exec_cxt.periodic.rate:" + std::to_string(options.rate));
  std::vector<char*> argvOut;
  // These pointers lead into the strings of args, so args must not change from here on. The
  // closing null pointer is not part of the count passed to init().
  for (std::string& a : args) argvOut.push_back(&a[0]);
  argvOut.push_back(nullptr);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argvOut.data());
  manager->setModuleInitProc(ModuleInit);
  manager->activateManager();
  endWatch.start(manager);
  // Blocks until the manager is shut down, by endWatch or otherwise; stop() then releases the
  // watching thread, which in a walk is still waiting.
  manager->runManager(false);
  endWatch.stop();
  return 0;
}
