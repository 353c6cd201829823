#include "HistoryFiles.h"

#include <SiteError.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace atlasmind::web {

namespace {

std::string safe(const std::string& text)
{
  std::string out;
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  return out;
}

// FNV-1a: the same on every machine and every run, unlike std::hash.
std::string digest(const std::string& text)
{
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

} // namespace

std::string stateDir()
{
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path dir;
  if (state && *state)
    dir = state;
  else if (home && *home)
    dir = std::filesystem::path(home) / ".local" / "state";
  else
    throw site::UsageError("neither XDG_STATE_HOME nor HOME is set: give --history or --no-history");
  return (dir / "atlasmind").string();
}

std::string defaultHistoryFile(const std::string& component)
{
  return (std::filesystem::path(stateDir()) / (safe(component) + ".sqlite")).string();
}

std::string siteHistoryFile(const std::string& dir, const std::string& namingService, const std::string& path)
{
  // Both parts are exact in the digest, so the readable part may lose
  // characters: '/' and ':' become '_', and a long path is cut.
  std::string readable = safe(namingService) + "_" + safe(path);
  if (readable.size() > 120) readable.resize(120);
  if (readable.front() == '.') readable.front() = '_';
  const std::string name = readable + "-" + digest(namingService + '\0' + path) + ".sqlite";
  return (std::filesystem::path(dir) / name).string();
}

} // namespace atlasmind::web
