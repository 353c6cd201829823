// Failures of the site library. Each message names the file or value and the
// cause, so that a command or a route can show it as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace atlasmind::site {

// A site file, an image or a document could not be read, judged or written.
class Error : public std::runtime_error
{
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A value the caller gave is wrong in itself (a negative tolerance, an empty
// file name), whatever the files hold.
class UsageError : public Error
{
public:
  explicit UsageError(const std::string& message) : Error(message) {}
};

} // namespace atlasmind::site
