// `atlasmind check FILE`: what is wrong in an area-info file, and where.
#include "Check.h"
#include "Command.h"

#include <iostream>

namespace atlasmind::tools {

Command checkCommand(CLI::App& app)
{
  auto file = std::make_shared<std::string>();
  auto* sub = app.add_subcommand("check", "validate an area-info file; exit 0 when clean, 1 with problems");
  sub->add_option("FILE", *file, "area-info file")->required();
  return {sub, [file](const GlobalOptions&) { return runCheck(*file, std::cout); }};
}

} // namespace atlasmind::tools
