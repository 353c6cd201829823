/*
 * Builds the manager's properties from built-in defaults, a configuration file, facts about the
 * host and process, and the command line. init() has to run before configure() for options to
 * count: it parses them into a file name, a master flag and a list of overrides, without touching
 * any property. configure() then writes the sources in rising order of precedence, a later
 * setProperty replacing what an earlier source gave for the same key. findConfigFile() picks a
 * single file for it, so several configuration files are never merged.
 */
#include <rtm/ManagerConfig.h>
#include <rtm/SystemLogger.h>
#include <coil/stringutil.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace RTC {
// Keys and values alternate in one flat list, so entries are added or removed in pairs; one
// missing string would turn the values after it into keys. The last pair closes the list, and new
// entries go before it.
const char* const ManagerConfig::default_config[] = {"corba.args",
                                                     "",
                                                     "corba.endpoint",
                                                     "",
                                                     "corba.id",
                                                     "omniORB",
                                                     "corba.nameservers",
                                                     "localhost",
                                                     "corba.master_manager",
                                                     "localhost:2810",
                                                     "corba.nameservice.replace_endpoint",
                                                     "NO",
                                                     "corba.peer_connection_limit",
                                                     "256",
                                                     "naming.enable",
                                                     "YES",
                                                     "naming.type",
                                                     "corba",
                                                     "naming.formats",
                                                     "%h.host_cxt/%n.rtc",
                                                     "naming.update.enable",
                                                     "YES",
                                                     "naming.update.interval",
                                                     "10.0",
                                                     "naming.update.rebind",
                                                     "NO",
                                                     "timer.enable",
                                                     "YES",
                                                     "timer.tick",
                                                     "0.1",
                                                     "exec_cxt.periodic.type",
                                                     "PeriodicExecutionContext",
                                                     "exec_cxt.periodic.rate",
                                                     "1000",
                                                     "exec_cxt.evdriven.type",
                                                     "EventDrivenExecutionContext",
                                                     "logger.enable",
                                                     "YES",
                                                     "logger.file_name",
                                                     "./rtc%p.log",
                                                     "logger.log_level",
                                                     "INFO",
                                                     "openrtm.version",
                                                     "1.1.2",
                                                     "manager.name",
                                                     "manager",
                                                     "manager.instance_name",
                                                     "manager",
                                                     "manager.naming_formats",
                                                     "%h.host_cxt/%n.mgr",
                                                     "manager.is_master",
                                                     "NO",
                                                     "manager.corba_servant",
                                                     "YES",
                                                     "manager.shutdown_on_nortcs",
                                                     "YES",
                                                     "manager.shutdown.limit",
                                                     "15",
                                                     "manager.shutdown_auto",
                                                     "YES",
                                                     "manager.auto_shutdown_duration",
                                                     "10.0",
                                                     "sdo.service.provider.enabled_services",
                                                     "ALL",
                                                     "sdo.service.consumer.enabled_services",
                                                     "ALL",
                                                     "",
                                                     ""};

// Searched from first to last, so ./rtc.conf in the working directory hides the system-wide ones.
// The nullptr ends the loop in findConfigFile() and must stay last.
const char* const ManagerConfig::config_file_path[] = {
  "./rtc.conf", "/etc/rtc.conf", "/etc/rtc/rtc.conf", "/usr/local/etc/rtc.conf", "/usr/local/etc/rtc/rtc.conf",
  nullptr};

namespace {
// Tests by opening for reading, so a file this process may not read counts as missing and the
// search goes on.
bool fileExists(const std::string& path)
{
  if (path.empty()) return false;
  std::ifstream f(path);
  return f.good();
}
} // namespace

void ManagerConfig::init(int argc, char** argv)
{
  // Resetting first lets a second call replace the earlier options instead of adding to them.
  m_argFile.clear();
  m_isMaster = false;
  m_overrides.clear();
  if (argv == nullptr) return;
  // Options may carry their argument attached ("-fFILE") or as the next
  // word ("-f FILE"). Anything else on the command line is left alone.
  auto optionArg = [&](int& i, const char* arg) -> const char* {
    // For "-fa.conf" the argument starts at index 2; for "-f a.conf" the caller's index moves on,
    // so that the loop does not examine a.conf as well. The next word is taken even if it begins
    // with a dash. An option that ends the command line yields nullptr and is then skipped.
    if (arg[2] != '\0') return arg + 2;
    if (i + 1 < argc) return argv[++i];
    return nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Passing over a lone "-" also guarantees that optionArg may read arg[2]: at worst it is the
    // terminating zero.
    if (arg == nullptr || arg[0] != '-' || arg[1] == '\0') continue;
    switch (arg[1]) {
    case 'f':
      if (const char* v = optionArg(i, arg)) m_argFile = v;
      break;
    case 'o':
      if (const char* v = optionArg(i, arg)) {
        const std::string opt(v);
        // The first colon splits, so a value may hold colons itself:
        // "corba.master_manager:localhost:2810" gives the key corba.master_manager and the value
        // localhost:2810.
        const size_t pos = opt.find(':');
        if (pos == std::string::npos) {
          Logger::problem("option -o " + opt + " ignored: expected key:value");
          break;
        }
        m_overrides.emplace_back(coil::eraseBothEndsBlank(opt.substr(0, pos)),
                                 coil::eraseBothEndsBlank(opt.substr(pos + 1)));
      }
      break;
    case 'p':
      if (const char* v = optionArg(i, arg)) {
        int port = 0;
        // Accepts 1 to 65535 and stores the port with no host before the colon: "-p 2810" becomes
        // ":2810".
        if (coil::stringTo(port, v) && port > 0 && port < 65536)
          m_overrides.emplace_back("corba.endpoints", ":" + std::string(v));
        else
          Logger::problem(std::string("option -p ") + v + " ignored: not a port number");
      }
      break;
    case 'a': m_overrides.emplace_back("manager.corba_servant", "NO"); break;
    case 'd': m_isMaster = true; break;
    // The argument is dropped but has to be consumed, or the word after -l could be taken for an
    // option of its own.
    case 'l': optionArg(i, arg); break;
    default: break;
    }
  }
}

// Tries the -f file, then RTC_MANAGER_CONFIG, then config_file_path, and returns the first that
// opens. A missing -f file is reported, a missing one from the environment is not. An empty result
// makes configure() go on without a file.
std::string ManagerConfig::findConfigFile()
{
  if (!m_argFile.empty()) {
    if (fileExists(m_argFile)) return m_argFile;
    Logger::problem("configuration file " + m_argFile + " (option -f) not found; searching the usual places");
  }
  if (const char* env = std::getenv("RTC_MANAGER_CONFIG")) {
    if (fileExists(env)) return env;
  }
  for (int i = 0; config_file_path[i] != nullptr; ++i)
    if (fileExists(config_file_path[i])) return config_file_path[i];
  return std::string();
}

void ManagerConfig::configure(coil::Properties& prop)
{
  prop.setDefaults(default_config);

  m_configFile = findConfigFile();
  if (!m_configFile.empty()) {
    std::ifstream in(m_configFile);
    // A failed load is reported but not undone: configure() carries on with the properties set by
    // then.
    if (!prop.load(in)) Logger::problem("configuration file " + m_configFile + " could not be read completely");
  }

  struct utsname info;
  // Done after the file was loaded, so os.* entries in the file give way to what the system
  // reports. If uname fails, they stay.
  if (::uname(&info) == 0) {
    prop.setProperty("os.name", info.sysname);
    prop.setProperty("os.release", info.release);
    prop.setProperty("os.version", info.version);
    prop.setProperty("os.arch", info.machine);
    prop.setProperty("os.hostname", info.nodename);
  }
  prop.setProperty("manager.pid", coil::otos(::getpid()));

  if (m_isMaster) prop.setProperty("manager.is_master", "YES");

  // Applied in command-line order, so of two -o options with the same key the last wins. Coming
  // after the -d line, "-o manager.is_master:NO" also beats -d.
  for (const auto& kv : m_overrides) prop.setProperty(kv.first, kv.second);
  // Written after the overrides, so that it names the file really used even if -o set config_file.
  if (!m_configFile.empty()) prop.setProperty("config_file", m_configFile);
}
} // namespace RTC
