// Runs the atlasmind tool as a child process and collects what it said.
#pragma once

#include "Process.h"

#include <string>
#include <vector>

namespace tooltest {

struct Run
{
  int exitCode = -1; // -1: killed or timed out
  std::string out, err;
};

// `args` follow the program name; the tool runs in `workDir`.
Run runTool(const std::vector<std::string>& args, const std::string& workDir, int timeoutSeconds = 60);
// The same with the file `input` as the tool's standard input.
Run runToolWithInput(const std::vector<std::string>& args, const std::string& workDir, const std::string& input);

std::string fixture(const std::string& name); // path of tests/tools/fixtures/<name>

} // namespace tooltest
