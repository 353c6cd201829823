/*
 * Turns the state a loader is left in into a small record and then into string properties under
 * one prefix. The record copies the texts and sizes it needs, so it stays valid after the loader's
 * data is moved elsewhere, but it has to be taken before that happens. The caller supplies the
 * sequence number when it asks for the properties.
 */
#include "LoadOutcome.h"

#include "AreaMapLoader.h"

#include <cstdio>
#include <ctime>

namespace atlasmind {

LoadOutcome LoadOutcome::of(const AreaMapLoader& loader, const std::string& fileName)
{
  LoadOutcome o;
  o.ended = std::chrono::system_clock::now();
  o.file = fileName;
  // The order matters: "partial" is reached only when the file was opened but not fully loaded.
  o.outcome = loader.loaded ? "loaded" : loader.opened ? "partial" : "not opened";
  o.problem = loader.problem;
  o.width = loader.gridMap.mapconfig.width;
  o.height = loader.gridMap.mapconfig.height;
  o.cells = loader.gridMap.cells.length();
  o.areas = loader.areaInfo.data.length();
  return o;
}

coil::Properties LoadOutcome::properties(std::uint64_t sequence) const
{
  coil::Properties p;
  const std::string k(kPrefix);
  p.setProperty(k + "file", file);
  p.setProperty(k + "outcome", outcome);
  p.setProperty(k + "problem", problem);
  p.setProperty(k + "width", std::to_string(width));
  p.setProperty(k + "height", std::to_string(height));
  p.setProperty(k + "cells", std::to_string(cells));
  p.setProperty(k + "areas", std::to_string(areas));
  p.setProperty(k + "ended", isoUtc(ended));
  p.setProperty(k + "sequence", std::to_string(sequence));
  return p;
}

std::string isoUtc(std::chrono::system_clock::time_point when)
{
  using namespace std::chrono;
  // One millisecond count feeds both parts, so they cannot disagree: 1500 ms gives second 1 and
  // ".500".
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // std::tm counts years from 1900 and months from 0, so 126 and 0 print as 2026-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

} // namespace atlasmind
