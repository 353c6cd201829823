// The tool's options for every command that talks to a running component.
#pragma once

#include <string>
#include <vector>

namespace atlasmind::tools {

struct GlobalOptions
{
  std::string naming;               // host:port of the naming service
  double timeout = 10.0;            // seconds for each remote call
  std::vector<std::string> orbArgs; // -ORB... options from the command line
};

} // namespace atlasmind::tools
