/*
 * Records how a load of the area-info file ended and turns the record into string properties under
 * a common key prefix. The snapshot is taken from the loader once it is done and holds copies, so
 * it can be published without the loader. The helpers for directory and time also serve the
 * properties that describe the process.
 */
#include "LoadOutcome.h"

#include "AreaMapLoader.h"

#include <atlasmind/LoadOutcomeKeys.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace atlasmind {

LoadOutcome LoadOutcome::of(const AreaMapLoader& loader, const std::string& fileName)
{
  LoadOutcome o;
  o.ended = std::chrono::system_clock::now();
  o.file = fileName;
  // The order matters: a complete load is tested first, so partial means that the file was opened
  // but loading did not complete.
  o.outcome = loader.loaded() ? loadkeys::loaded : loader.opened() ? loadkeys::partial : loadkeys::notOpened;
  o.problem = loader.problem();
  o.cause = loader.cause();
  o.directory = workingDirectory();
  o.width = loader.gridMap().mapconfig.width;
  o.height = loader.gridMap().mapconfig.height;
  o.cells = loader.gridMap().cells.length();
  o.areas = loader.areaInfo().data.length();
  return o;
}

// The sequence number comes from the caller, as the record itself does not count loads.
coil::Properties LoadOutcome::properties(std::uint64_t sequence) const
{
  coil::Properties p;
  const auto set = [&p](const char* key, const std::string& value) {
    p.setProperty(std::string(loadkeys::prefix) + key, value);
  };
  set(loadkeys::file, file);
  set(loadkeys::outcome, outcome);
  set(loadkeys::problem, problem);
  set(loadkeys::cause, cause);
  set(loadkeys::directory, directory);
  set(loadkeys::width, std::to_string(width));
  set(loadkeys::height, std::to_string(height));
  set(loadkeys::cells, std::to_string(cells));
  set(loadkeys::areas, std::to_string(areas));
  set(loadkeys::ended, isoUtc(ended));
  set(loadkeys::sequence, std::to_string(sequence));
  return p;
}

std::string workingDirectory()
{
  std::string path(4096, '\0');
  // Fails also when the path does not fit the buffer; the result is then empty, not cut short.
  if (::getcwd(path.data(), path.size()) == nullptr) return {};
  // Drops the padding nulls, which would otherwise stay part of the string.
  path.resize(std::strlen(path.c_str()));
  return path;
}

coil::Properties processProperties()
{
  char host[256] = {};
  // The last byte is held back and stays zero, because a truncated host name need not be
  // terminated.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  coil::Properties p;
  p.setProperty(std::string(processkeys::prefix) + processkeys::host, host);
  p.setProperty(std::string(processkeys::prefix) + processkeys::directory, workingDirectory());
  return p;
}

std::string isoUtc(std::chrono::system_clock::time_point when)
{
  using namespace std::chrono;
  // Whole seconds and the remainder are split from one count: 1500 ms gives
  // "1970-01-01T00:00:01.500Z".
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

} // namespace atlasmind
