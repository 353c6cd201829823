/*
 * Reads the command line by the same rules for help, version and warnings, without changing it.
 * One walker pairs each option with its value, and the queries and warning builders are visitors
 * passed to it, so they agree on which words are values. The general warnings need only argv,
 * whereas the check of component overrides also needs the names of the components, so it can run
 * only once these have been created. Texts go to the stream given or back to the caller as lines.
 */
#include "CommandLine.h"

#include <atlasmind/BuildInfo.h>
#include <omniORB4/CORBA.h>

#include <cstring>
#include <ostream>

namespace atlasmind {

namespace {

// The manager's options; those in kWithArgument take the next word unless
// the value is attached ("-fFILE").
constexpr const char* kOptions = "foplad";
// Each letter here has to be in kOptions as well, or an option with a value would be reported as
// unknown.
constexpr const char* kWithArgument = "fopl";

// Calls visit(arg, value) once per option or stray word, skipping argv[0] and null entries. "-f
// a.conf" gives ("-f", "a.conf"), "-fa.conf" gives ("-fa.conf", "a.conf"), and "-d" gives ("-d",
// null).
template <typename Visit>
void forEachWord(int argc, char** argv, Visit visit)
{
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    // The test of arg[1] for the end of the string is needed because strchr also finds the
    // terminating null: a lone "-" would match, and arg[2] would lie past its end.
    if (arg[0] == '-' && arg[1] != '\0' && std::strchr(kWithArgument, arg[1]) != nullptr && arg[2] == '\0') {
      // An option that is the last word gets a null value, which commandLineWarnings reports as
      // missing.
      visit(arg, i + 1 < argc ? argv[i + 1] : nullptr);
      // Steps over the value, so that it is not visited as a word of its own: in "-o --help" the
      // second word does not ask for help.
      ++i;
    } else if (arg[0] == '-' && arg[1] != '\0' && std::strchr(kWithArgument, arg[1]) != nullptr) {
      visit(arg, arg + 2);
    } else {
      visit(arg, nullptr);
    }
  }
}

std::string joined(const std::vector<std::string>& names)
{
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

} // namespace

bool wantsHelp(int argc, char** argv)
{
  bool help = false;
  forEachWord(argc, argv, [&](const char* arg, const char* value) {
    if (value == nullptr && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) help = true;
  });
  return help;
}

bool wantsVersion(int argc, char** argv)
{
  bool version = false;
  forEachWord(argc, argv, [&](const char* arg, const char* value) {
    if (value == nullptr && std::strcmp(arg, "--version") == 0) version = true;
  });
  return version;
}

void printVersion(std::ostream& out)
{
  out << "AtlasmindComp " << ATLASMIND_VERSION << " (commit " << ATLASMIND_GIT_COMMIT << "), omniORB "
      << omniORB::versionString() << '\n';
}

// The keys and defaults named here repeat what the component profile declares, so the two have to
// be changed together.
void printHelp(std::ostream& out)
{
  out << "Usage: AtlasmindComp [-f FILE] [-o KEY:VALUE]... [-p PORT] [-a] [-d]\n"
         "\n"
         "Hosts one Atlasmind component: the site's grid map and areas, served on the\n"
         "AbsoluteMapService and AreaInfoService ports, and the tracked persons of the\n"
         "persons port counted into the areas. It runs until the manager shuts down\n"
         "(SIGINT, SIGTERM, or an exit of the component).\n"
         "\n"
         "Options:\n"
         "  -f FILE         manager configuration file (otherwise $RTC_MANAGER_CONFIG,\n"
         "                  ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf, ...)\n"
         "  -o KEY:VALUE    set one configuration key; wins over the file; may repeat\n"
         "  -p PORT         listen on this TCP port (corba.endpoints :PORT)\n"
         "  -a              do not offer the manager's own CORBA object\n"
         "  -d              run as the master manager\n"
         "  -h, --help      print this and exit\n"
         "  --version       print the version, the commit and the ORB's version, and exit\n"
         "\n"
         "Keys that matter most:\n"
         "  corba.nameservers                      naming services, host[:port][,...] (localhost)\n"
         "  corba.endpoint                         ORB endpoint, e.g. 127.0.0.1: for loopback only\n"
         "  corba.args                             more ORB options, e.g. -ORBgiopMaxMsgSize BYTES\n"
         "  naming.formats                         name in the naming service (%h.host_cxt/%n.rtc)\n"
         "  exec_cxt.periodic.rate                 counting cycles per second (1000)\n"
         "  Atlasmin.Atlasmind.config_file         the component's configuration file\n"
         "  Atlasmin.Atlasmind.conf.default.filename\n"
         "                                         the area-info file, read at each activation\n"
         "                                         (areainfo.dat, relative to the working directory)\n"
         "\n"
         "After each activation the component's profile properties atlasmind.load.*\n"
         "say what became of the file (atlasmind status shows them).\n";
}

// An option is judged by its first letter only. "-h" would count as unknown here, but main has
// answered it and returned before asking for warnings.
std::vector<std::string> commandLineWarnings(int argc, char** argv)
{
  std::vector<std::string> out;
  forEachWord(argc, argv, [&](const char* arg, const char* value) {
    // A lone "-" is not an option and is reported as a stray argument.
    const bool option = arg[0] == '-' && arg[1] != '\0';
    if (option && std::strchr(kWithArgument, arg[1]) != nullptr && value == nullptr)
      out.push_back(std::string("option ") + arg + " ignored: it needs a value");
    else if (option && std::strchr(kOptions, arg[1]) == nullptr && std::strcmp(arg, "--help") != 0 &&
             std::strcmp(arg, "--version") != 0)
      out.push_back(std::string("unknown option ") + arg + " ignored (AtlasmindComp --help lists the options)");
    else if (!option)
      out.push_back(std::string("argument ") + arg + " ignored: AtlasmindComp takes options only");
  });
  return out;
}

std::vector<std::string> overrideWarnings(int argc, char** argv, const std::vector<std::string>& components)
{
  std::vector<std::string> out;
  forEachWord(argc, argv, [&](const char* arg, const char* value) {
    if (arg[1] != 'o' || value == nullptr) return;
    const std::string setting(value);
    // Without a colon the whole setting is taken as the key.
    const std::string key = setting.substr(0, setting.find(':'));
    const std::size_t first = key.find('.');
    // The second dot ends the owner: "Atlasmin.Atlasmind.conf.default.filename" splits at 8 and 18
    // into "Atlasmin.Atlasmind" and "conf.default.filename". A key with fewer than two dots, such
    // as "corba.nameservers", cannot name a component and is passed over.
    const std::size_t second = first == std::string::npos ? first : key.find('.', first + 1);
    if (second == std::string::npos) return;
    const std::string rest = key.substr(second + 1);
    // Manager keys can have two dots as well: "exec_cxt.periodic.rate" leaves "rate" and is
    // dropped here without a warning.
    if (rest.rfind("conf.", 0) != 0 && rest != "config_file") return;
    const std::string owner = key.substr(0, second);
    // The return on a match leaves only the visitor, so the walk goes on with the next word.
    for (const std::string& c : components)
      if (c == owner) return;
    out.push_back("option -o " + key + " names no component here: " + owner + " is none of " + joined(components));
  });
  return out;
}

} // namespace atlasmind
