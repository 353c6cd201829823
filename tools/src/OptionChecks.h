// Checks of numeric options that say the rule in words, refuse NaN and the
// infinities, and never print a bound such as the largest double.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace atlasmind::tools {

namespace optionchecks {

inline bool readReal(const std::string& text, double& value)
{
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

inline std::string words(double v)
{
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

} // namespace optionchecks

// A finite number > 0, and at most `max`.
inline CLI::Validator positiveNumber(double max)
{
  const std::string rule = "must be a number greater than 0 and at most " + optionchecks::words(max);
  return CLI::Validator(
    [rule, max](std::string& text) -> std::string {
      double v = 0;
      if (!optionchecks::readReal(text, v) || !(v > 0) || v > max) return rule + ", not '" + text + "'";
      return "";
    },
    "NUMBER > 0");
}

// A finite number >= 0, and at most `max`.
inline CLI::Validator nonNegativeNumber(double max)
{
  const std::string rule = "must be a number from 0 to " + optionchecks::words(max);
  return CLI::Validator(
    [rule, max](std::string& text) -> std::string {
      double v = 0;
      if (!optionchecks::readReal(text, v) || !(v >= 0) || v > max) return rule + ", not '" + text + "'";
      return "";
    },
    "NUMBER >= 0");
}

// A whole number from `min` to `max`.
inline CLI::Validator wholeNumber(long long min, long long max)
{
  const std::string rule = "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
    [rule, min, max](std::string& text) -> std::string {
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno == ERANGE || v < min || v > max) return rule + ", not '" + text + "'";
      return "";
    },
    "INTEGER");
}

} // namespace atlasmind::tools
