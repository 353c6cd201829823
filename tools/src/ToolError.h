// Errors that end a command, with the exit code the process returns.
#pragma once

#include <client/Error.h>

namespace atlasmind::tools {

enum ExitCode : int {
  exitOk = 0,
  exitFailure = 1, // the command could not do what was asked
  exitUsage = 2,   // the command line itself is wrong
};

// A failure the user can act on: the message names the object and the cause.
// The tool's own errors and the client kit's are one kind, so that a command
// catches both alike.
using ToolError = client::Error;
using UsageError = client::UsageError;

} // namespace atlasmind::tools
