// Recordings: what a site's tracker sent and what the component made of it,
// in one SQLite file that the sqlite3 command reads with plain SQL.
//
// Schema, version 1 (README.md shows it with example queries):
//   recording_schema(version)             one row: the schema the file was written with
//   recording(key, value)                 what was recorded: component, tracker, started, tool
//   samples(id, received_ns, tm_sec, tm_nsec, persons, positions, positions_text)
//       one row per persons sample, in arrival order; positions is x then y
//       of each person as little-endian IEEE 754 doubles (16 bytes a person,
//       bit-exact), positions_text the same as "x,y x,y ..." in the shortest
//       digits that read back to the same doubles
//   sites(id, seen_ns, component, map_identity, area_file)
//       the site at the start and after each reload, as an area-info file
//   population_changes(id, seen_ns, site_id, total)
//   populations(change_id, area_index, area_id, population)
//       the component's populations each time they changed
//   events(id, seen_ns, kind, detail)     load outcomes, states, lost and found peers
// Times are nanoseconds since 1970 by the recorder's clock.
#pragma once

#include "Render.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace atlasmind::site {

constexpr int recordingSchemaVersion = 1;

struct RecordedSample
{
  std::int64_t id = 0; // 1, 2, ... in arrival order (set by the file)
  std::int64_t receivedNs = 0;
  std::uint32_t tmSec = 0, tmNsec = 0; // the sample's own timestamp
  std::vector<Point> positions;
};

struct RecordedSite
{
  std::int64_t id = 0;
  std::int64_t seenNs = 0;
  std::string component;
  std::string mapIdentity; // "WIDTHxHEIGHT cells of XSCALE x YSCALE at X,Y"
  std::string areaFile;    // the site as an area-info file
};

struct RecordedPopulations
{
  std::int64_t id = 0;
  std::int64_t seenNs = 0;
  std::int64_t siteId = 0;
  std::vector<std::int32_t> areaIds;
  std::vector<std::int32_t> populations;
};

struct RecordedEvent
{
  std::int64_t seenNs = 0;
  std::string kind; // state, load, tracker, component, note
  std::string detail;
};

// x then y of each position as little-endian doubles, and back.
std::string packPositions(const std::vector<Point>& positions);
std::vector<Point> unpackPositions(const void* data, std::size_t bytes);
// "x,y x,y ..." in the shortest digits that read back to the same doubles.
std::string positionsText(const std::vector<Point>& positions);

// The current time in the file's unit.
std::int64_t nowNs();

} // namespace atlasmind::site
