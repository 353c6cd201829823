// What the editor's routes share: the kept grids, the writable directory,
// and the reading of the page's requests, each bounded in size and depth.
#pragma once

#include "GridStore.h"
#include "Routes.h"
#include "WritableDir.h"

#include <KoruGlobalPlanning.hh>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace atlasmind::site {
struct Site;
}

namespace atlasmind::web {

// What one request may ask of the editor.
constexpr std::size_t maxSiteBytes = 512u << 20;
constexpr std::size_t maxKeptGridBytes = 1u << 30;
constexpr std::size_t gridsPerBrowser = 4;
constexpr int maxJsonDepth = 32;
constexpr std::size_t maxEditAreas = 2000;
constexpr std::size_t maxEditCorners = 100000;
constexpr std::size_t maxMeetingPairs = 20000; // pairs of areas whose boxes meet, for links
constexpr std::size_t maxListedOverlaps = 1000;
constexpr std::uint64_t maxOverlapCornerSteps = 50000000;

struct Editor
{
  RouteContext& context;
  GridStore store;
  std::shared_ptr<const WritableDir> dir; // null: writing is off

  // The browser a request speaks for (the gate has checked it carries one).
  std::string browser(const httplib::Request& req) const;
  Grid gridOf(const httplib::Request& req, const nlohmann::json& request);
  // The page's answer to opening a site: its grid by token, its areas, and
  // what reading it found.
  nlohmann::json opened(const httplib::Request& req, const site::Site& site, const std::vector<std::string>& problems,
                        const std::string& source);
  nlohmann::json openText(const httplib::Request& req, const std::string& text, const std::string& source);
  const WritableDir& writableDir() const;
};

// The body as a JSON object, refused (400) past maxJsonDepth levels before
// anything deeper is built.
nlohmann::json requestObject(const httplib::Request& req);
// The request's areas, refused (413) past maxEditAreas or maxEditCorners.
VORN::TimedAreaInfo areasOf(const nlohmann::json& request);
double toleranceOf(const nlohmann::json& request);

// Sets the component's filename and reloads it; what the component
// published of the load.
nlohmann::json setFileAndReload(RouteContext& context, const std::string& path);

void installEditorJudging(Editor& editor); // verdicts, links
void installEditorOpening(Editor& editor); // open, upload, ros, grid.png
void installEditorSaving(Editor& editor);  // files, file, save

} // namespace atlasmind::web
