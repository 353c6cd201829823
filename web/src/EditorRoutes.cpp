// The area editor's API: verdicts and border links computed with the
// component's own geometry, opening a site (the component's, an area-info
// file, a ROS map), and the edited site as a file to download or, with
// --allow-write DIR, saved into DIR and loaded by the component.
#include "AreasDocument.h"
#include "Editor.h"
#include "Links.h"
#include "Refusal.h"
#include "SiteError.h"
#include "Verdicts.h"

#include <httplib.h>

#include <cmath>

namespace atlasmind::web {

namespace {

// Area index 0 is valid, so a negative index is what marks a finding without another area. Both
// optional fields are sent as null instead of being dropped.
nlohmann::json findingJson(const site::Finding& f)
{
  nlohmann::json j{{"kind", f.kind}, {"text", f.text}, {"corners", f.corners}};
  j["other"] = f.other >= 0 ? nlohmann::json(f.other) : nlohmann::json(nullptr);
  j["point"] = f.hasPoint ? nlohmann::json::array({f.point.x, f.point.y}) : nlohmann::json(nullptr);
  return j;
}

// The limits are passed into the judging itself, and what they cut off is reported through tally,
// which the caller reads after this returns.
nlohmann::json verdictsJson(const VORN::TimedAreaInfo& areas, double tolerance, site::OverlapTally& tally)
{
  const site::OverlapLimits limits{maxListedOverlaps, maxOverlapCornerSteps};
  nlohmann::json out = nlohmann::json::array();
  for (const auto& v : site::judgeAreas(areas, tolerance, limits, tally)) {
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& f : v.findings) findings.push_back(findingJson(f));
    out.push_back({{"id", v.id}, {"counts", v.counts()}, {"note", site::shapeNote(v.shape)}, {"findings", findings}});
  }
  return out;
}

// The verdicts need the areas and the tolerance alone; the grid matters just for the check lines,
// so a request may leave it out.
void answerVerdicts(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  const nlohmann::json request = requestObject(req);
  const VORN::TimedAreaInfo areas = areasOf(request);
  const double tolerance = toleranceOf(request);
  site::OverlapTally tally;
  const nlohmann::json out = verdictsJson(areas, tolerance, tally);
  site::Site site;
  if (request.contains("grid")) {
    // Copies the cells into this request's own site, leaving the kept grid as it was.
    site.map = *editor.gridOf(req, request);
  } else {
    // Without a grid only the areas are checked: a grid of one free cell.
    site.map.mapconfig.width = site.map.mapconfig.height = 1;
    // Size, scale and cell count are set to agree with each other: 1 x 1 cells and one value.
    site.map.mapconfig.xScale = site.map.mapconfig.yScale = 1;
    site.map.cells.length(1);
    site.map.cells[0] = 0;
  }
  site.areas = areas;
  sendJson(res,
           {{"areas", out},
            {"check", site::checkLines(site)},
            {"tolerance", tolerance},
            {"overlaps",
             {{"listed", tally.listed}, {"notListed", tally.notListed}, {"pairsNotExamined", tally.notExamined}}}});
}

// The pairs are counted before any linking, so a request over the limit is refused without that
// work. The links are then written into this function's own copy of the areas, which is why it is
// not const.
void answerLinks(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  const nlohmann::json request = requestObject(req);
  VORN::TimedAreaInfo areas = areasOf(request);
  const double tolerance = toleranceOf(request);
  // The cap is one above the limit: 20000 pairs pass, and a result of 20001 is enough to know that
  // there are too many.
  if (site::meetingPairs(areas, tolerance, maxMeetingPairs + 1) > maxMeetingPairs)
    throw Refused(413, "more than " + std::to_string(maxMeetingPairs) +
                         " pairs of these areas touch or overlap; the editor links at most that many");
  const Grid grid = request.contains("grid") ? editor.gridOf(req, request) : nullptr; // none: walls unknown
  // The named variable grid keeps the cells alive while relinkAreas works through the bare
  // pointer.
  site::relinkAreas(areas, grid.get(), {tolerance});
  sendJson(res, {{"areas", site::areasToJson(areas)["areas"]}, {"tolerance", tolerance}});
}

} // namespace

// A request without a browser yields an empty string instead of an error; refusing it is left to
// the gate.
std::string Editor::browser(const httplib::Request& req) const
{
  return context.secret.browserOf(req).value_or(std::string());
}

// Called before the request is read when saving, so with writing off the answer is 403 whatever
// the body holds.
const WritableDir& Editor::writableDir() const
{
  if (!dir) throw Refused(403, "writing is off: start atlasmind serve with --allow-write DIR");
  return *dir;
}

// A token is looked up under the browser that sends it, so one browser's token does not open
// another's grid. The 400 means that no grid was named, the 410 that the store no longer has it
// and the site must be opened again.
Grid Editor::gridOf(const httplib::Request& req, const nlohmann::json& request)
{
  if (!request.contains("grid") || !request["grid"].is_string())
    throw Refused(400, "the request names no grid (open a site first)");
  Grid grid = store.find(browser(req), request["grid"].get<std::string>());
  if (!grid) throw Refused(410, "the grid of this edit is no longer kept by the server; open the site again");
  return grid;
}

nlohmann::json requestObject(const httplib::Request& req)
{
  const auto within = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens =
      event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    // The parser passes depth 0 for the outermost value, so level 32 arrives as depth 31 and is
    // taken, while level 33 arrives as depth 32 and is refused. Throwing here ends the parse at
    // once; the handler below catches parse errors alone, so this refusal keeps its own text.
    if (opens && depth >= maxJsonDepth)
      throw Refused(400, "the request nests arrays and objects deeper than " + std::to_string(maxJsonDepth) +
                           " levels, the most the editor takes");
    return true;
  };
  try {
    nlohmann::json j = nlohmann::json::parse(req.body, within);
    if (!j.is_object()) throw Refused(400, "the request body must be a JSON object");
    return j;
  } catch (const nlohmann::json::parse_error& e) {
    throw Refused(400, std::string("the request body is not valid JSON: ") + e.what());
  }
}

// The number of areas is checked before they are converted, the number of corners after, when they
// can be counted from the typed data.
VORN::TimedAreaInfo areasOf(const nlohmann::json& request)
{
  if (!request.contains("areas")) throw Refused(400, "the request has no 'areas'");
  const auto& areas = request["areas"];
  if (areas.is_array() && areas.size() > maxEditAreas)
    throw Refused(413, "the edit has " + std::to_string(areas.size()) + " areas; the editor takes at most " +
                         std::to_string(maxEditAreas));
  VORN::TimedAreaInfo info;
  try {
    // Read in place, as a list: not copied, written out and parsed again.
    if (!areas.is_array() && !areas.is_null()) throw Refused(400, "the edited areas: 'areas' must be a list of areas");
    info = site::areasFromJson(areas, "the edited areas");
  } catch (const site::Error& e) {
    // What the reader rejects is the sender's mistake, hence a 400.
    throw Refused(400, e.what());
  }
  // Summed over all the areas: 2000 areas of 50 corners make exactly 100000 and pass, one corner
  // more is refused.
  std::size_t corners = 0;
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) corners += info.data[i].vertexes.length();
  if (corners > maxEditCorners)
    throw Refused(413, "the edit has " + std::to_string(corners) + " corners; the editor takes at most " +
                         std::to_string(maxEditCorners));
  return info;
}

double toleranceOf(const nlohmann::json& request)
{
  if (!request.contains("tolerance")) return site::defaultLinkTolerance;
  const auto& t = request["tolerance"];
  // The type is tested first because get<double>() throws on a string or a list. A tolerance of 0
  // is allowed.
  if (!t.is_number() || !std::isfinite(t.get<double>()) || t.get<double>() < 0)
    throw Refused(400, "the tolerance must be a distance of 0 or more");
  return t.get<double>();
}

void installEditorJudging(Editor& editor)
{
  editor.context.routes.post("/api/editor/verdicts", [&editor](const httplib::Request& req, httplib::Response& res) {
    answerVerdicts(editor, req, res);
  });
  editor.context.routes.post("/api/editor/links", [&editor](const httplib::Request& req, httplib::Response& res) {
    answerLinks(editor, req, res);
  });
}

void installEditorRoutes(RouteContext& context)
{
  std::shared_ptr<const WritableDir> dir;
  // Stays null without --allow-write, which is what the editor's checks and the "allowWrite"
  // setting below go by.
  if (!context.options.allowWrite.empty()) dir = std::make_shared<WritableDir>(context.options.allowWrite);
  // Routes hold the editor by reference; the context keeps it for the server's life.
  auto editor = std::shared_ptr<Editor>(
    new Editor{context,
               GridStore(maxKeptGridBytes, gridsPerBrowser,
                         [&pages = context.pages](const std::string& b) { return pages.isOpen(b); }),
               dir});
  // The handlers and the local pointer do not keep the editor alive past this function; this entry
  // does.
  context.owned.push_back(editor);
  // Captures dir by value, so the settings can be built without going through the editor.
  context.configExtras.push_back([dir](nlohmann::json& j) {
    j["editor"] = {{"allowWrite", dir != nullptr},
                   {"dir", dir ? dir->path() : std::string()},
                   {"tolerance", site::defaultLinkTolerance}};
  });
  installEditorJudging(*editor);
  installEditorOpening(*editor);
  installEditorSaving(*editor);
}

} // namespace atlasmind::web
