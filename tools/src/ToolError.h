// Errors that end a command, with the exit code the process returns.
#pragma once

#include <stdexcept>
#include <string>

namespace atlasmind::tools {

enum ExitCode : int {
  exitOk = 0,
  exitFailure = 1, // the command could not do what was asked
  exitUsage = 2,   // the command line itself is wrong
};

// A failure the user can act on: the message names the object and the cause.
class ToolError : public std::runtime_error
{
public:
  explicit ToolError(const std::string& message, int code = exitFailure)
    : std::runtime_error(message), code_(code)
  {
  }
  int code() const { return code_; }

private:
  int code_;
};

class UsageError : public ToolError
{
public:
  explicit UsageError(const std::string& message) : ToolError(message, exitUsage) {}
};

} // namespace atlasmind::tools
