// Areas as a readable document: the JSON that `atlasmind areas --json`
// prints, and the YAML or JSON files that `atlasmind import --areas` reads.
//
// Document shape (YAML shown; JSON is the same structure):
//   areas:
//     - id: 10
//       population: 0
//       vertices: [[0, 0], [2, 0], [2, 1.5], [0, 1.5]]
//       links:
//         - id: 20
//           border: [[2, 0], [2, 1.5]]
// A bare list of areas is accepted too; a point may also be {x: .., y: ..};
// a link's neighbour may be given as `to`, and its border as p1 and p2.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <nlohmann/json.hpp>

#include <string>

namespace atlasmind::site {

nlohmann::json areasToJson(const VORN::TimedAreaInfo& info);

// Throws Error naming the file, the area and the line on any problem.
VORN::TimedAreaInfo readAreasDocument(const std::string& path);
VORN::TimedAreaInfo parseAreasDocument(const std::string& text, const std::string& sourceName);
// A document already parsed as JSON, with the same checks and messages. Its
// areas are walked recursively: its depth must have been bounded when it
// was parsed.
VORN::TimedAreaInfo areasFromJson(const nlohmann::json& document, const std::string& sourceName);

} // namespace atlasmind::site
