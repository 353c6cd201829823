/*
 * Runs the tool through ChildProcess and returns its exit code and captured output; a child still
 * running at the time-out is killed when the local object goes out of scope.
 */
#include "ToolRun.h"

#include <sys/wait.h>

#include <chrono>

namespace tooltest {

Run runTool(const std::vector<std::string>& args, const std::string& workDir, int timeoutSeconds)
{
  std::vector<std::string> argv{ATLASMIND_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess child(argv, workDir);
  Run run;
  const int status = child.wait(std::chrono::seconds(timeoutSeconds));
  if (status >= 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = child.out();
  run.err = child.err();
  return run;
}

Run runToolWithInput(const std::vector<std::string>& args, const std::string& workDir, const std::string& input)
{
  // The shell takes the tool's path as $0 and the arguments as $@, so nothing needs escaping. exec
  // keeps the pid, so signals and the exit status belong to the tool.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$TOOL_INPUT\"", ATLASMIND_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess child(argv, workDir, {{"TOOL_INPUT", input}});
  Run run;
  const int status = child.wait(std::chrono::seconds(60));
  if (status >= 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = child.out();
  run.err = child.err();
  return run;
}

std::string fixture(const std::string& name)
{
  return std::string(TOOLS_FIXTURE_DIR) + "/" + name;
}

} // namespace tooltest
