// `atlasmind check FILE`: what is wrong in an area-info file, and where.
#include "Check.h"
#include "Command.h"

#include <iostream>

namespace atlasmind::tools {

Command checkCommand(CLI::App& app)
{
  struct Options
  {
    std::string file;
    bool strict = false;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand(
    "check", "validate an area-info file; exit 1 with errors (and with warnings under --strict), else 0");
  sub->footer("Errors: what the component would read otherwise than meant (a value that is not a number, a count\n"
              "that does not fit), repeated area ids, links to areas the file does not hold. Warnings: areas the\n"
              "component never counts persons in (fewer than three corners, not convex, or flat).");
  sub->add_option("FILE", o->file, "area-info file, or - for the standard input")->required();
  sub->add_flag("--strict", o->strict, "warnings fail the check too");
  return {sub, [o](const GlobalOptions&) { return runCheck(o->file, std::cout, o->strict); }};
}

} // namespace atlasmind::tools
