// The manager's configuration: built-in defaults, the configuration file,
// system information and the command line, in that order of precedence.
#ifndef RTM_MANAGER_CONFIG_H
#define RTM_MANAGER_CONFIG_H

#include <coil/Properties.h>

#include <string>
#include <vector>

namespace RTC {
class ManagerConfig
{
public:
  // The built-in defaults, key/value pairs ending with an empty key.
  static const char* const default_config[];
  // Where a configuration file is looked for when -f names none (or a
  // missing one) and RTC_MANAGER_CONFIG is unset.
  static const char* const config_file_path[];

  ManagerConfig() = default;
  ManagerConfig(int argc, char** argv) { init(argc, argv); }

  // Reads the command line: -f file, -o key:value, -p port, -a, -d; -l and
  // its argument and every other option are ignored.
  void init(int argc, char** argv);
  // Fills prop: defaults < file < system information < -d < -o/-p/-a.
  void configure(coil::Properties& prop);
  // The configuration file used by configure(), "" when none was found.
  const std::string& configFile() const { return m_configFile; }

private:
  std::string findConfigFile();

  std::string m_argFile;
  bool m_isMaster = false;
  std::vector<std::pair<std::string, std::string>> m_overrides; // -o, -p, -a in order
  std::string m_configFile;
};
} // namespace RTC

#endif
