#include <rtm/Manager.h>
#include "DescriptorLimits.h"
#include "MemoryKeeper.h"
#include "OrbEndpoints.h"
#include "PeerConnectionLimit.h"
#include <rtm/ManagerConfig.h>
#include <rtm/NamingManager.h>
#include <rtm/SystemLogger.h>
#include <coil/stringutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <utility>

namespace RTC {
// How long the shutdown lets calls still in progress finish once the
// components have stopped.
static const auto kCallsGrace = std::chrono::seconds(2);

// SIGINT and SIGTERM request the manager's shutdown. The handler only
// writes a byte into a pipe; a thread of its own reads it and calls
// Manager::shutdown(), so no ORB call ever runs in signal context.
class SignalWatcher
{
public:
  explicit SignalWatcher(Manager& manager) : m_manager(manager)
  {
    if (::pipe(m_pipe) != 0) return;
    for (int fd : m_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    s_writeFd = m_pipe[1];
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = &SignalWatcher::handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &m_oldInt);
    ::sigaction(SIGTERM, &sa, &m_oldTerm);
    m_installed = true;
    m_thread = std::thread(&SignalWatcher::run, this);
  }

  ~SignalWatcher()
  {
    if (!m_installed) return;
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    s_writeFd = -1;
    const char quit = 'q';
    while (::write(m_pipe[1], &quit, 1) < 0 && errno == EINTR) {}
    if (m_thread.joinable()) {
      if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // the shutdown was started from this watcher itself
      else
        m_thread.join();
    }
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
  }

private:
  static void handler(int)
  {
    const int saved = errno;
    const int fd = s_writeFd;
    if (fd >= 0) {
      const char sig = 's';
      ssize_t ignored = ::write(fd, &sig, 1);
      (void)ignored;
    }
    errno = saved;
  }

  void run()
  {
    while (true) {
      char c = 0;
      const ssize_t n = ::read(m_pipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == 'q') return;
      m_manager.requestShutdown();
    }
  }

  Manager& m_manager;
  int m_pipe[2] = {-1, -1};
  bool m_installed = false;
  struct sigaction m_oldInt;
  struct sigaction m_oldTerm;
  std::thread m_thread;
  static volatile sig_atomic_t s_writeFd;
};

volatile sig_atomic_t SignalWatcher::s_writeFd = -1;

std::mutex Manager::s_instanceMutex;
Manager* Manager::s_instance = nullptr;

// The largest GIOP message omniORB accepts unless told otherwise is 2 MiB,
// which refuses an occupancy map of more than about 1400 x 1400 cells. The
// host raises the limit to 1 GiB (a byte map of about 32000 x 32000 cells,
// a float window of about 16000 x 16000) unless corba.args or the ORB's own
// configuration (ORBgiopMaxMsgSize in the environment) sets it. The limit
// applies to each message in both directions: peers must accept messages
// that large too.
//
// An incoming connection is never closed for being idle (omniORB: after
// 180 s): a peer whose call meets a connection that the server is closing
// gets COMM_FAILURE, and some peers then drop their connector instead of
// calling again. Descriptors are bounded by a limit on the connections of
// each peer address instead (corba.peer_connection_limit). A connection
// whose request does not arrive in full within 60 s is closed (omniORB:
// never).
//
// An outgoing connection goes after 1-2 s idle (omniORB: 120 s). The host
// calls out only to join or leave connections and to ping ports, often to
// short-lived tools; nobody reads an idle outgoing connection, so one whose
// peer has gone would sit in CLOSE-WAIT, holding a descriptor, until then.
static const std::pair<const char*, const char*> kDefaultOrbOptions[] = {
  {"ORBgiopMaxMsgSize", "1073741824"},
  {"ORBinConScanPeriod", "0"},
  {"ORBoutConScanPeriod", "2"},
  {"ORBscanGranularity", "1"},
  {"ORBserverCallTimeOutPeriod", "60000"},
};

// omniORB writes why it could not start on lines of its own. While the ORB
// starts they are kept, so that a failure is told on one line naming the
// option it came from; on success they are written as omniORB would.
class OrbStartLog
{
public:
  OrbStartLog()
  {
    s_lines.clear();
    omniORB::setLogFunction(&OrbStartLog::keep);
  }
  ~OrbStartLog() { omniORB::setLogFunction(nullptr); }

  std::string take()
  {
    omniORB::setLogFunction(nullptr);
    std::string lines;
    lines.swap(s_lines);
    return lines;
  }

  void release()
  {
    const std::string lines = take();
    if (!lines.empty()) std::cerr << lines << std::flush;
  }

private:
  static void keep(const char* text) { s_lines += text; }
  static std::string s_lines; // the ORB starts on one thread, before any other runs
};

std::string OrbStartLog::s_lines;

namespace {
// "omniORB: (0) 2026-01-01 10:00:00.000000: Error: Unable to ..." gives
// "Unable to ...".
std::string orbCause(const std::string& lines)
{
  std::string cause;
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const size_t stamp = line.find(": ");
    if (line.compare(0, 8, "omniORB:") == 0 && stamp != std::string::npos) {
      // Skip the thread number and the time stamp, up to the last ": "
      // before the text (the time holds colons but no ": ").
      size_t text = line.find(": ", stamp + 2);
      line = text == std::string::npos ? line.substr(stamp + 2) : line.substr(text + 2);
    }
    if (line.compare(0, 7, "Error: ") == 0) line = line.substr(7);
    if (!cause.empty()) cause += "; ";
    cause += line;
  }
  return cause;
}

bool mentions(const std::string& text, const std::string& word)
{
  return !word.empty() && text.find(word) != std::string::npos;
}
} // namespace

std::string Manager::describeOrbStartFailure(const CORBA::SystemException& e, const std::string& lines,
                                             coil::Properties& config)
{
  std::string cause = orbCause(lines);
  const char* minor = e.NP_minorString();
  std::string what = std::string("CORBA::") + e._name();
  if (minor != nullptr) what += std::string(" (") + minor + ")";
  if (cause.empty()) cause = what;

  // The option the ORB refused: an endpoint it could not make, or a word
  // of corba.args.
  std::string option;
  for (const char* key : {"corba.endpoints", "corba.endpoint"})
    for (const std::string& ep : coil::split(config[key], ",", true))
      if (option.empty() && mentions(cause, "giop:tcp:" + ep)) {
        option = std::string(key) + " \"" + ep + "\"";
        if (coil::toLower(ep).compare(0, 5, "giop:") == 0) option += " (host:port; giop:tcp: is added)";
      }
  if (option.empty())
    for (const std::string& word : coil::split(config["corba.args"], " ", true))
      if (word.size() > 4 && mentions(cause, word)) option = "corba.args \"" + config["corba.args"] + "\"";
  if (option.empty()) {
    option = "corba.args \"" + config["corba.args"] + "\", corba.endpoints \"" + config["corba.endpoints"] + "\"";
    if (!config["corba.endpoint"].empty()) option += ", corba.endpoint \"" + config["corba.endpoint"] + "\"";
  }
  return "the ORB could not start with " + option + ": " + cause;
}

Manager::Manager() = default;

Manager::~Manager()
{
  disarmShutdownLimit();
  if (m_runner.joinable()) {
    if (m_runner.get_id() == std::this_thread::get_id())
      m_runner.detach();
    else
      m_runner.join();
  }
}

Manager* Manager::init(int argc, char** argv)
{
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  if (s_instance != nullptr) return s_instance;
  Manager* manager = new Manager();
  manager->initManager(argc, argv);
  s_instance = manager;
  return manager;
}

Manager& Manager::instance()
{
  {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (s_instance != nullptr) return *s_instance;
  }
  return *init(0, nullptr);
}

void Manager::initManager(int argc, char** argv)
{
  m_mainThread = std::this_thread::get_id();
  ManagerConfig config(argc, argv);
  config.configure(m_config);
  Logger::setEnabled(coil::toBool(m_config["logger.enable"], true));
  // Every connection takes a descriptor; the soft limit is often far
  // below what the system allows.
  raiseDescriptorLimit();
  reserveDescriptorForRefusals();
  long perPeer = 0;
  if (!coil::stringTo(perPeer, m_config["corba.peer_connection_limit"].c_str())) {
    Logger::problem("corba.peer_connection_limit \"" + m_config["corba.peer_connection_limit"] +
                    "\" is not a number; using 256");
    perPeer = 256;
  }
  limitConnectionsPerPeer(perPeer);
  initORB();
  m_signals.reset(new SignalWatcher(*this));
  m_memory.reset(new MemoryKeeper);
}

std::vector<std::string> Manager::createORBOptions()
{
  std::vector<std::string> opts = coil::split(m_config["corba.args"], " ", true);
  // Tabs separate too.
  std::vector<std::string> words;
  for (const std::string& o : opts)
    for (const std::string& w : coil::split(o, "\t", true)) words.push_back(w);

  std::vector<std::string> endpoints = coil::split(m_config["corba.endpoint"], ",", true);
  for (const std::string& ep : coil::split(m_config["corba.endpoints"], ",", true))
    if (!coil::includes(endpoints, ep, false)) endpoints.push_back(ep);
  for (const std::string& ep : endpoints) {
    if (coil::toLower(ep) == "all") {
      words.push_back("-ORBendPointPublish");
      words.push_back("all(addr)");
      continue;
    }
    words.push_back("-ORBendPoint");
    words.push_back("giop:tcp:" + ep);
  }

  // Defaults of the host, each unless corba.args or the ORB's environment
  // variable sets it.
  for (const auto& option : kDefaultOrbOptions) {
    bool given = std::getenv(option.first) != nullptr;
    for (const std::string& w : words)
      if (coil::toLower(w) == coil::toLower(std::string("-") + option.first)) given = true;
    if (given) continue;
    words.push_back(std::string("-") + option.first);
    words.push_back(option.second);
  }
  return words;
}

void Manager::initORB()
{
  std::vector<std::string> words = createORBOptions();
  std::vector<char*> argv;
  std::string prog = "rtm";
  argv.push_back(&prog[0]);
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  OrbStartLog log;
  try {
    m_orb = CORBA::ORB_init(argc, argv.data(), "omniORB4");
    CORBA::Object_var obj = m_orb->resolve_initial_references("RootPOA");
    m_poa = PortableServer::POA::_narrow(obj);
    m_poaManager = m_poa->the_POAManager();
  } catch (const CORBA::SystemException& e) {
    // Nothing can run without the ORB; the caller of init() has no way to
    // learn of it, so the process ends here with the cause on one line.
    Logger::problem(describeOrbStartFailure(e, log.take(), m_config));
    std::fflush(nullptr);
    ::_exit(1);
  }
  log.release();
  // What the ORB listens on, ports chosen by the system included, is what
  // the components' profiles report.
  const std::vector<std::string> endpoints = publishedEndpoints(m_orb.in(), m_poa.in());
  if (!endpoints.empty()) {
    m_config.setProperty("corba.endpoints", coil::flatten(endpoints, ","));
    m_config.setProperty("corba.endpoint", endpoints.front());
  }
  try {
    CORBA::Object_var current = m_orb->resolve_initial_references("POACurrent");
    m_poaCurrent = PortableServer::Current::_narrow(current);
  } catch (const CORBA::Exception&) {
    m_poaCurrent = PortableServer::Current::_nil();
  }
}

CORBA::ORB_ptr Manager::getORB()
{
  return m_orb.in();
}
PortableServer::POA_ptr Manager::getPOA()
{
  return m_poa.in();
}
PortableServer::POAManager_ptr Manager::getPOAManager()
{
  return m_poaManager.in();
}
coil::Properties& Manager::getConfig()
{
  return m_config;
}

void Manager::setModuleInitProc(ModuleInitProc proc)
{
  m_initProc = proc;
}

bool Manager::activateManager()
{
  if (CORBA::is_nil(m_poaManager)) return false;
  try {
    m_poaManager->activate();
  } catch (const CORBA::Exception& e) {
    Logger::problem(std::string("could not activate the POA manager: ") + e._name());
    return false;
  }
  if (coil::toBool(m_config["naming.enable"], true) && !m_naming) {
    std::vector<std::string> servers = coil::split(m_config["corba.nameservers"], ",", true);
    double interval = 10.0;
    if (!coil::stringTo(interval, m_config["naming.update.interval"].c_str()) || interval <= 0.0) {
      Logger::problem("naming.update.interval " + m_config["naming.update.interval"] +
                      " is not a positive number; using 10");
      interval = 10.0;
    }
    m_naming.reset(new NamingManager(m_orb, servers, interval, coil::toBool(m_config["naming.update.enable"], true),
                                     coil::toBool(m_config["naming.update.rebind"], false)));
  }
  if (m_initProc != nullptr) m_initProc(this);
  precreateComponents();
  preconnectComponents();
  preactivateComponents();
  return true;
}

void Manager::runManager(bool no_block)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdownDone) return;
    if (no_block) {
      if (m_runnerActive) return;
      m_runnerActive = true;
      m_runner = std::thread(&Manager::waitAndShutdown, this);
      return;
    }
    m_runnerActive = true;
  }
  waitAndShutdown();
  if (m_runner.joinable() && m_runner.get_id() != std::this_thread::get_id()) m_runner.join();
  bool abandoned = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    abandoned = m_abandoned;
  }
  if (abandoned) {
    // This loop owns the process. Returning would run its static
    // destructors while a thread is still inside the ORB; everything
    // peers can see has been done, so the process ends here.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(0);
  }
}

void Manager::waitAndShutdown()
{
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_shutdownRequested || m_shutdownDone; });
  }
  doShutdown();
}

bool Manager::inUpcall()
{
  if (CORBA::is_nil(m_poaCurrent)) return false;
  try {
    PortableServer::POA_var poa = m_poaCurrent->get_POA();
    return true;
  } catch (const CORBA::Exception&) {
    return false; // NoContext: not inside a call
  }
}

void Manager::requestShutdown()
{
  armShutdownLimit();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_shutdownRequested = true;
  m_cond.notify_all();
}

struct Manager::ShutdownWatch
{
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
};

// A callback that never returns (a component stuck in a read, a loop)
// holds its context's thread, and with it every step of the shutdown that
// waits for that context. Nothing can stop such a thread; rather than run
// on half shut down for good, the process ends: by then the steps that
// could be done, names and connections included, have been done.
void Manager::armShutdownLimit()
{
  double seconds = 15.0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdownWatch || m_shutdownDone) return;
    const std::string text = m_config["manager.shutdown.limit"];
    if (!coil::stringTo(seconds, text.c_str()) || !(seconds > 0.0) || seconds > 86400.0) {
      Logger::problem("manager.shutdown.limit " + text + " is not a number of seconds above 0; using 15");
      seconds = 15.0;
    }
    m_shutdownWatch = std::make_shared<ShutdownWatch>();
    std::shared_ptr<ShutdownWatch> watch = m_shutdownWatch;
    m_shutdownWatcher = std::thread([watch, seconds] {
      std::unique_lock<std::mutex> waiting(watch->mutex);
      if (watch->cond.wait_for(waiting, std::chrono::duration<double>(seconds), [&] { return watch->done; })) return;
      Logger::problem("the shutdown did not end within " + coil::otos(seconds) +
                      " s (manager.shutdown.limit; a component callback that does not return?); "
                      "ending the process");
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      ::_exit(1);
    });
  }
}

void Manager::disarmShutdownLimit()
{
  std::shared_ptr<ShutdownWatch> watch;
  std::thread watcher;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    watch = m_shutdownWatch;
    if (m_shutdownWatcher.joinable() && m_shutdownWatcher.get_id() != std::this_thread::get_id())
      watcher = std::move(m_shutdownWatcher);
  }
  if (!watch) return;
  {
    std::lock_guard<std::mutex> lock(watch->mutex);
    watch->done = true;
    watch->cond.notify_all();
  }
  if (watcher.joinable()) watcher.join();
}

void Manager::shutdown()
{
  // Inside a call on one of our servants (also a call from this process
  // through a reference) the shutdown cannot run: it waits for exactly
  // such calls to end. It is only requested then; the thread in
  // runManager carries it out.
  if (inUpcall()) {
    requestShutdown();
    return;
  }
  armShutdownLimit();
  bool do_now = false;
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdownDone) return;
    m_shutdownRequested = true;
    m_cond.notify_all();
    do_now = !m_runnerActive && std::this_thread::get_id() == m_mainThread;
    // With runManager(true) the caller waits until the manager's thread is done.
    wait = m_runner.joinable() && m_runner.get_id() != std::this_thread::get_id();
  }
  if (do_now) {
    doShutdown();
    return;
  }
  if (wait) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cond.wait(lock, [this] { return m_shutdownDone; });
    }
    if (std::this_thread::get_id() == m_mainThread && m_runner.joinable()) m_runner.join();
  }
}

bool Manager::isShuttingDown()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shutdownRequested;
}

bool Manager::waitForCalls()
{
  // The state outlives this call: a waiter that is given up on keeps it.
  struct Wait
  {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  PortableServer::POAManager_var poaManager = PortableServer::POAManager::_duplicate(m_poaManager);
  std::thread waiter([wait, poaManager] {
    try {
      poaManager->deactivate(false, true);
    } catch (const CORBA::Exception& e) {
      Logger::problem(std::string("deactivating the POA manager failed: ") + e._name());
    }
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->done = true;
    wait->cond.notify_all();
  });
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(wait->mutex);
    done = wait->cond.wait_for(lock, kCallsGrace, [&] { return wait->done; });
  }
  if (done)
    waiter.join();
  else
    waiter.detach();
  return done;
}

void Manager::doShutdown()
{
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_shutdownStarted) {
      m_cond.wait(lock, [this] { return m_shutdownDone; });
      return;
    }
    m_shutdownStarted = true;
    m_shutdownRequested = true;
  }
  armShutdownLimit();

  // 1. Components leave their execution contexts and are finalized; each
  //    one removes its names and deactivates its servants on the way.
  shutdownComponents();

  // 2. Whatever names are left go too, and the naming thread stops.
  if (m_naming) m_naming->shutdown();

  // 3. No new requests; wait for those in progress, but not for good: a
  //    call whose client stopped taking its reply (a frozen process, a
  //    lost network) blocks in the socket for as long as the connection
  //    lives, and the ORB has no way to end it. Such a call may still be
  //    inside a component, so then neither the components nor the ORB are
  //    destroyed: everything peers can see (names, connections, the
  //    components' finalization) is done already, and the process's own
  //    loop ends the process (runManager). Otherwise destroying the root
  //    POA drops every servant it still knows of (member servants are
  //    never deleted by that: each keeps the reference its constructor
  //    counted), so nothing can reach a component after this point.
  if (!waitForCalls()) {
    Logger::problem("calls still in progress " + coil::otos(kCallsGrace.count()) +
                    " s after the components stopped (a client that does not take its reply?); "
                    "ending without waiting for them");
    m_naming.reset();
    m_signals.reset();
    m_memory.reset();
    disarmShutdownLimit();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned = true;
    m_shutdownDone = true;
    m_cond.notify_all();
    return;
  }
  try {
    m_poa->destroy(false, true);
  } catch (const CORBA::Exception& e) {
    Logger::problem(std::string("destroying the root POA failed: ") + e._name());
  }

  // 4. The components are destroyed through their factories.
  destroyComponents();
  m_naming.reset();

  // 5. The ORB.
  try {
    m_orb->destroy();
  } catch (const CORBA::Exception& e) {
    Logger::problem(std::string("destroying the ORB failed: ") + e._name());
  } catch (const omniORB::fatalException&) {
    // omniORB refuses to finish while an object it knows of is still
    // referenced, e.g. a servant the application never destroyed that
    // holds its own reference. The process is ending: say so and go on
    // rather than abort.
    Logger::problem("the ORB was destroyed while objects of this process were still referenced");
  }

  m_signals.reset();
  m_memory.reset();
  disarmShutdownLimit();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdownDone = true;
    m_cond.notify_all();
  }
}
} // namespace RTC
