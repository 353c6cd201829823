// Failures the kit reports. Each message names the object and the cause, so
// that a caller can show it as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace atlasmind::client {

// A peer, the naming service or the ORB could not do what was asked.
class Error : public std::runtime_error
{
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// What the caller gave is wrong in itself (an address, a name, an ORB option),
// whatever state the system is in.
class UsageError : public Error
{
public:
  explicit UsageError(const std::string& message) : Error(message) {}
};

} // namespace atlasmind::client
