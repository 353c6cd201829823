// atlasmind: the users' command-line client of the Atlasmind component.
#include <atlasmind/BuildInfo.h>
#include <omniORB4/CORBA.h>

#include "Command.h"
#include "SiteError.h"
#include "Online.h"
#include "OptionChecks.h"
#include "ToolError.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

using namespace atlasmind::tools;

// Every command, in the order --help lists them. A new command is a file in
// commands/ defining `Command NAMECommand(CLI::App&)`, and one line here.
#define ATLASMIND_COMMANDS(X)                                                                                          \
  X(ls)                                                                                                                \
  X(status)                                                                                                            \
  X(activate)                                                                                                          \
  X(deactivate)                                                                                                        \
  X(reload)                                                                                                            \
  X(reset)                                                                                                             \
  X(exit)                                                                                                              \
  X(set)                                                                                                               \
  X(activateSet)                                                                                                       \
  X(connect)                                                                                                           \
  X(disconnect)                                                                                                        \
  X(areas)                                                                                                             \
  X(watch)                                                                                                             \
  X(map)                                                                                                               \
  X(push)                                                                                                              \
  X(render)                                                                                                            \
  X(import)                                                                                                            \
  X(check)                                                                                                             \
  X(links)                                                                                                             \
  X(simulateWalk)                                                                                                      \
  X(record)                                                                                                            \
  X(replay)                                                                                                            \
  X(recording)                                                                                                         \
  X(serve)

namespace atlasmind::tools {
#define ATLASMIND_DECLARE_COMMAND(name) Command name##Command(CLI::App& app);
// Expands to one declaration for each entry: X(ls) becomes "Command lsCommand(CLI::App& app);". An
// entry without a matching definition therefore compiles and fails only when the program is
// linked.
ATLASMIND_COMMANDS(ATLASMIND_DECLARE_COMMAND)
#undef ATLASMIND_DECLARE_COMMAND
} // namespace atlasmind::tools

namespace {

using DeclareCommand = Command (*)(CLI::App&);

#define ATLASMIND_COMMAND_ENTRY(name) &name##Command,
// The same list now gives the table: X(ls) becomes "&lsCommand,". As declarations and table come
// from one list, they can't drift apart.
const DeclareCommand commands[] = {ATLASMIND_COMMANDS(ATLASMIND_COMMAND_ENTRY)};
#undef ATLASMIND_COMMAND_ENTRY

// -ORB options go to the ORB, each with its value; the rest to the parser.
std::vector<std::string> takeOrbOptions(int& argc, char** argv)
{
  std::vector<std::string> orb;
  // Starts at 1 to leave the program name in place. kept never overtakes i, so the words can be
  // moved up within argv without overwriting one that is still to be read.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // For "atlasmind -ORBtraceLevel 5 ls" the pair goes to orb and argv is left with "atlasmind
    // ls", argc 2. The word after the option is taken as its value whatever it looks like. An -ORB
    // option at the very end has no value and stays for the parser.
    if (a.rfind("-ORB", 0) == 0 && i + 1 < argc) {
      orb.push_back(a);
      orb.push_back(argv[++i]);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return orb;
}

std::string defaultNaming()
{
  const char* env = std::getenv("ATLASMIND_NAMING");
  // A variable that is set but empty counts as not set.
  return env != nullptr && *env != '\0' ? env : "localhost:2809";
}

// The first word that is no option of the tool itself and no command, if
// any: CLI11 would only say that a command is required.
std::string unknownCommand(CLI::App& app, int argc, char** argv)
{
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // These options take their value as a separate word, which must be skipped: in "-n host:2809
    // ls" the address would otherwise be reported as an unknown command. A new global option with
    // a value has to be added here. The form "--naming=host:2809" is a single word and is passed
    // over by the dash test below.
    if (a == "-n" || a == "--naming" || a == "--timeout") {
      ++i;
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    try {
      // CLI11 throws OptionNotFound for a name it has no subcommand for. The first word that is a
      // command ends the search, since the words after it are that command's own arguments.
      app.get_subcommand(a);
      return "";
    } catch (const CLI::OptionNotFound&) {
      return a;
    }
  }
  return "";
}

} // namespace

int main(int argc, char** argv)
{
  GlobalOptions g;
  // Has to come before all parsing, as neither unknownCommand nor CLI11 knows the ORB's options.
  // It shortens argc and argv in place, and both are used again below.
  g.orbArgs = takeOrbOptions(argc, argv);
  // Set before the parser runs, so the environment gives the default and -n overrides it.
  g.naming = defaultNaming();

  CLI::App app{"atlasmind: inspect, drive and feed an Atlasmind component; check, import and draw area-info "
               "files.\nNAME is a component instance name (default Atlasmind0), looked up as "
               "<any host>.host_cxt/NAME.rtc in the naming service, a full path such as "
               "myhost.host_cxt/Atlasmind0.rtc, or an address with its naming service such as "
               "/127.0.0.1:2809/myhost.host_cxt/Atlasmind0.rtc; NAME:PORT where a port is meant."};
  app.require_subcommand(1);
  // Lets the global options stand after the command as well, as in "atlasmind status --timeout 5".
  // Subcommands take this setting over when they are created, so it must come before the commands
  // are declared.
  app.fallthrough();
  app.footer("ORB options: every -ORB<option> VALUE pair, anywhere on the line, goes to the ORB. The largest message\n"
             "the tool accepts (a map window reply, mostly) is 1 GiB, as in the component; -ORBgiopMaxMsgSize BYTES\n"
             "or ORBgiopMaxMsgSize=BYTES in the environment sets it (at least 8192).");
  app.add_option("-n,--naming", g.naming,
                 "naming service as host:port, or several as host:port,host:port (default $ATLASMIND_NAMING or "
                 "localhost:2809)");
  app.set_version_flag("--version", std::string("atlasmind ") + ATLASMIND_VERSION + " (commit " + ATLASMIND_GIT_COMMIT +
                                      "), omniORB " + omniORB::versionString());
  app.add_option("--timeout", g.timeout, "seconds to wait for each remote call (default 10)")
    ->check(positiveNumber(86400));

  std::vector<Command> declared;
  // Each call adds its subcommand to app and returns it together with the function that runs it.
  // This must be done before unknownCommand and parse, which both look commands up in app.
  for (const DeclareCommand declare : commands) declared.push_back(declare(app));

  if (const std::string unknown = unknownCommand(app, argc, argv); !unknown.empty()) {
    std::cerr << "atlasmind: unknown command '" << unknown << "' (`atlasmind --help` lists the commands)\n";
    return exitUsage;
  }
  // CLI11 reports requests for help and the version by throwing, and these types derive from
  // ParseError. They are caught first so that app.exit prints the text and gives the exit code;
  // the general handler would treat them as mistakes on the command line.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line: what was wrong, and where to read more.
    std::string command;
    // Points to the help that fits: a bad option of status gives "atlasmind status --help". If no
    // command had been recognised yet, the name stays empty and the general help is named.
    for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name() + " ";
    std::cerr << "atlasmind: " << e.what() << " (`atlasmind " << command << "--help`)\n";
    return exitUsage;
  }

  // Every failure of a command ends here as a message on standard error and an exit code:
  // exitUsage for what the user wrote wrongly, exitFailure for the rest. The handlers are tried in
  // order, so bad_alloc must stay above std::exception, its base class, or its advice would never
  // be printed.
  try {
    // The parser has made sure that exactly one command was given, so the first one marked as
    // parsed is the one to run, and its result is the exit code.
    for (const Command& command : declared)
      if (command.subcommand->parsed()) return command.run(g);
  } catch (const atlasmind::tools::UsageError& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitUsage;
  } catch (const atlasmind::site::UsageError& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitUsage;
  } catch (const atlasmind::tools::ToolError& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitFailure;
  } catch (const std::bad_alloc&) {
    std::cerr << "atlasmind: out of memory: the command needed more than this machine gives it (a smaller "
                 "--window, --scale or --persons needs less)\n";
    return exitFailure;
  } catch (const std::exception& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitFailure;
  }
  return exitUsage;
}
