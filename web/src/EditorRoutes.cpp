// The area editor's API: verdicts and border links computed with the
// component's own geometry, opening a site (the component's, an area-info
// file, a ROS map), and the edited site as a file to download or, with
// --allow-write DIR, saved into DIR and loaded by the component.
#include "AreasDocument.h"
#include "EditedSite.h"
#include "Links.h"
#include "Routes.h"
#include "RosImport.h"
#include "SiteFile.h"
#include "Tiles.h"
#include <client/Error.h>
#include "Verdicts.h"
#include "WritableDir.h"
#include "SiteError.h"

#include <client/Client.h>

#include <atlasmind/LoadOutcomeKeys.h>

#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <random>

namespace atlasmind::web {

namespace {

constexpr std::size_t maxSiteBytes = 512u << 20;
constexpr std::size_t keptGrids = 8;

// A request the editor cannot act on, with the HTTP status to answer.
struct Refused
{
  int status;
  std::string message;
};

using Grid = std::shared_ptr<const ZADU::TimedAbsoluteOGMapData>;

// The grids of the sites being edited, by token: the page sends areas back,
// never the cells. The oldest are dropped first.
class GridStore
{
public:
  std::string keep(Grid grid)
  {
    std::random_device random;
    const std::string token = std::to_string(random()) + "-" + std::to_string(random());
    std::lock_guard<std::mutex> lock(mutex_);
    grids_.push_front({token, std::move(grid)});
    if (grids_.size() > keptGrids) grids_.pop_back();
    return token;
  }
  Grid find(const std::string& token)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [t, g] : grids_)
      if (t == token) return g;
    return nullptr;
  }

private:
  std::mutex mutex_;
  std::list<std::pair<std::string, Grid>> grids_;
};

nlohmann::json mapJson(const RTC::OGMapConfig& c)
{
  return {{"width", c.width},
          {"height", c.height},
          {"xScale", c.xScale},
          {"yScale", c.yScale},
          {"origin", {{"x", c.origin.position.x}, {"y", c.origin.position.y}}}};
}

nlohmann::json body(const httplib::Request& req)
{
  try {
    nlohmann::json j = nlohmann::json::parse(req.body);
    if (!j.is_object()) throw Refused{400, "the request body must be a JSON object"};
    return j;
  } catch (const nlohmann::json::parse_error& e) {
    throw Refused{400, std::string("the request body is not valid JSON: ") + e.what()};
  }
}

VORN::TimedAreaInfo areasOf(const nlohmann::json& request)
{
  if (!request.contains("areas")) throw Refused{400, "the request has no 'areas'"};
  try {
    return site::parseAreasDocument(nlohmann::json{{"areas", request["areas"]}}.dump(), "the edited areas");
  } catch (const site::Error& e) {
    throw Refused{400, e.what()};
  }
}

double toleranceOf(const nlohmann::json& request)
{
  if (!request.contains("tolerance")) return site::defaultLinkTolerance;
  const auto& t = request["tolerance"];
  if (!t.is_number() || !std::isfinite(t.get<double>()) || t.get<double>() < 0)
    throw Refused{400, "the tolerance must be a distance of 0 or more"};
  return t.get<double>();
}

Grid gridOf(GridStore& store, const nlohmann::json& request)
{
  if (!request.contains("grid") || !request["grid"].is_string())
    throw Refused{400, "the request names no grid (open a site first)"};
  Grid grid = store.find(request["grid"].get<std::string>());
  if (!grid) throw Refused{410, "the grid of this edit is no longer kept by the server; open the site again"};
  return grid;
}

// The page's answer to opening a site: its grid by token, its areas, and
// what reading it found.
nlohmann::json opened(GridStore& store, const site::Site& site, const std::vector<std::string>& problems,
                      const std::string& source)
{
  auto grid = std::make_shared<ZADU::TimedAbsoluteOGMapData>(site.map);
  nlohmann::json j{{"grid", store.keep(grid)},
                   {"source", source},
                   {"map", mapJson(site.map.mapconfig)},
                   {"areas", site::areasToJson(site.areas)["areas"]},
                   {"problems", problems}};
  return j;
}

nlohmann::json openText(GridStore& store, const std::string& text, const std::string& source)
{
  site::SiteReadReport report;
  const site::Site site = site::readSiteText(text, report);
  std::vector<std::string> problems;
  for (const auto& p : report.problems)
    problems.push_back(p.at.line > 0 ? site::describe(p.at) + ": " + p.text : p.text);
  return opened(store, site, problems, source);
}

site::Site componentSite(RouteContext& context)
{
  const auto s = context.site.latest();
  if (!s->reachable) throw Refused{503, "the component is not reachable: " + s->problem};
  site::Site site;
  site.map.mapconfig = s->config;
  site.areas = *s->areas;
  const auto& c = s->config;
  const std::uint64_t cells = static_cast<std::uint64_t>(c.width) * c.height;
  if (cells > 0xffffffffu) throw Refused{413, "the component's map is too large to edit here"};
  site.map.cells.length(static_cast<CORBA::ULong>(cells));
  // Bands of about a mebibyte, as the tool fetches large maps.
  const unsigned long rowsPerBand = std::max<unsigned long>(1, (1ul << 20) / std::max<unsigned long>(1, c.width));
  for (unsigned long row = 0; row < c.height && c.width > 0; row += rowsPerBand) {
    const unsigned long rows = std::min<unsigned long>(rowsPerBand, c.height - row);
    std::vector<std::uint8_t> band;
    try {
      band = context.site.window(0, static_cast<long>(row), c.width, rows, c);
    } catch (const std::exception& e) {
      throw Refused{502, std::string("cannot fetch the component's map: ") + e.what()};
    }
    std::copy(band.begin(), band.end(), site.map.cells.get_buffer() + row * c.width);
  }
  return site;
}

nlohmann::json findingJson(const site::Finding& f)
{
  nlohmann::json j{{"kind", f.kind}, {"text", f.text}, {"corners", f.corners}};
  j["other"] = f.other >= 0 ? nlohmann::json(f.other) : nlohmann::json(nullptr);
  j["point"] = f.hasPoint ? nlohmann::json::array({f.point.x, f.point.y}) : nlohmann::json(nullptr);
  return j;
}

// A name for a downloaded file: letters, digits, dot, dash and underscore.
std::string downloadName(const nlohmann::json& request)
{
  std::string name = request.contains("name") && request["name"].is_string() ? request["name"].get<std::string>() : "";
  name = std::filesystem::path(name).filename().string();
  std::string clean;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') clean += c;
  if (clean.empty() || clean.front() == '.') clean = "areainfo.dat";
  return clean;
}

// `atlasmind set filename` and `atlasmind reload` in one, waited for until
// the component says what became of the file.
nlohmann::json setFileAndReload(RouteContext& context, const std::string& path)
{
  nlohmann::json outcome;
  context.site.withComponent([&](client::RemoteComponent& comp) {
    if (comp.state() == RTC::ERROR_STATE) throw Refused{409, comp.name() + " is in the ERROR state; reset it first"};
    const client::LoadReport report = client::setFileReloadAndWait(comp, path, 120.0);
    const std::string prefix = loadkeys::prefix;
    const nlohmann::json load = {{prefix + loadkeys::file, report.file},
                                 {prefix + loadkeys::outcome, report.outcome},
                                 {prefix + loadkeys::problem, report.problem},
                                 {prefix + loadkeys::width, report.width},
                                 {prefix + loadkeys::height, report.height},
                                 {prefix + loadkeys::cells, report.cells},
                                 {prefix + loadkeys::areas, report.areas},
                                 {prefix + loadkeys::ended, report.ended},
                                 {prefix + loadkeys::sequence, std::to_string(report.sequence)}};
    outcome = {{"state", client::stateName(comp.state())},
               {"filename", path},
               {"loaded", report.loaded()},
               {"summary", report.summary()},
               {"load", load}};
  });
  return outcome;
}

template <class F>
void answer(httplib::Response& res, F&& f)
{
  try {
    f();
  } catch (const Refused& r) {
    sendError(res, r.status, r.message);
  } catch (const RefusedName& e) {
    sendError(res, 403, e.what());
  } catch (const site::Error& e) {
    sendError(res, 422, e.what());
  } catch (const nlohmann::json::exception& e) {
    sendError(res, 400, std::string("the request is not as the editor sends it: ") + e.what());
  } catch (const std::exception& e) {
    sendError(res, 502, e.what());
  }
}

} // namespace

void installEditorRoutes(RouteContext& context)
{
  auto& http = context.http;
  auto store = std::make_shared<GridStore>();
  // Uploaded sites are the largest bodies; nothing else is bigger.
  http.set_payload_max_length(maxSiteBytes);
  std::shared_ptr<const WritableDir> dir;
  if (!context.options.allowWrite.empty()) dir = std::make_shared<WritableDir>(context.options.allowWrite);

  context.configExtras.push_back([dir](nlohmann::json& j) {
    j["editor"] = {{"allowWrite", dir != nullptr},
                   {"dir", dir ? dir->path() : std::string()},
                   {"tolerance", site::defaultLinkTolerance}};
  });

  http.Post("/api/editor/verdicts", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const nlohmann::json request = body(req);
      const VORN::TimedAreaInfo areas = areasOf(request);
      const double tolerance = toleranceOf(request);
      nlohmann::json out = nlohmann::json::array();
      for (const auto& v : site::judgeAreas(areas, tolerance)) {
        nlohmann::json findings = nlohmann::json::array();
        for (const auto& f : v.findings) findings.push_back(findingJson(f));
        out.push_back(
          {{"id", v.id}, {"counts", v.counts()}, {"note", site::shapeNote(v.shape)}, {"findings", findings}});
      }
      site::Site site;
      if (request.contains("grid")) {
        site.map = *gridOf(*store, request);
      } else {
        // Without a grid only the areas are checked: a grid of one free cell.
        site.map.mapconfig.width = site.map.mapconfig.height = 1;
        site.map.mapconfig.xScale = site.map.mapconfig.yScale = 1;
        site.map.cells.length(1);
        site.map.cells[0] = 0;
      }
      site.areas = areas;
      sendJson(res, {{"areas", out}, {"check", site::checkLines(site)}, {"tolerance", tolerance}});
    });
  });

  http.Post("/api/editor/links", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const nlohmann::json request = body(req);
      VORN::TimedAreaInfo areas = areasOf(request);
      const double tolerance = toleranceOf(request);
      const Grid grid = request.contains("grid") ? gridOf(*store, request) : nullptr; // none: walls unknown
      site::relinkAreas(areas, grid.get(), {tolerance});
      sendJson(res, {{"areas", site::areasToJson(areas)["areas"]}, {"tolerance", tolerance}});
    });
  });

  http.Post("/api/editor/open", [&context, store, dir](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const nlohmann::json request = body(req);
      const std::string source = request.value("source", std::string("component"));
      if (source == "component") {
        sendJson(res, opened(*store, componentSite(context), {}, "the component " + context.site.componentName()));
      } else if (source == "dir") {
        if (!dir) throw Refused{403, "no directory to read from: start atlasmind serve with --allow-write DIR"};
        const std::string name = request.value("name", std::string());
        sendJson(res, openText(*store, dir->read(name, maxSiteBytes), name));
      } else {
        throw Refused{400, "unknown source '" + source + "' (component or dir; files are sent to /api/editor/upload)"};
      }
    });
  });

  // An area-info file from the browser, as the request body.
  http.Post("/api/editor/upload", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const std::string name = req.has_param("name") ? req.get_param_value("name") : "uploaded file";
      sendJson(res, openText(*store, req.body, name));
    });
  });

  // A ROS map: the YAML and its image as form fields "yaml" and "image".
  http.Post("/api/editor/ros", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      if (!req.has_file("yaml") || !req.has_file("image"))
        throw Refused{400, "send the map's YAML and its image as the form fields yaml and image"};
      char pattern[] = "/tmp/atlasmind-ros-XXXXXX";
      if (::mkdtemp(pattern) == nullptr) throw Refused{500, "cannot make a scratch directory"};
      const std::filesystem::path scratch(pattern);
      struct Cleanup
      {
        std::filesystem::path dir;
        ~Cleanup()
        {
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);
        }
      } cleanup{scratch};
      const auto yaml = req.get_file_value("yaml");
      std::ofstream(scratch / "map.yaml", std::ios::binary) << yaml.content;
      const site::RosMapMeta meta = site::readRosMapYaml((scratch / "map.yaml").string());
      // The image is the one sent, whatever path the YAML gives it.
      const std::string image = meta.image;
      if (image.empty() || image.find('/') != std::string::npos || image == "." || image == ".." || image == "map.yaml")
        throw Refused{400, "the YAML's image '" + image + "' must be a plain file name to go with an upload"};
      std::ofstream(scratch / image, std::ios::binary) << req.get_file_value("image").content;
      std::vector<std::string> notes;
      site::Site site = site::importRosMap((scratch / "map.yaml").string(), notes);
      if (req.has_file("areas") && !req.get_file_value("areas").content.empty())
        site.areas = site::parseAreasDocument(req.get_file_value("areas").content, "the areas file");
      sendJson(res, opened(*store, site, notes, "the ROS map " + yaml.filename));
    });
  });

  // The opened site's grid, one pixel per cell in the tiles' colours, for a
  // site whose grid is not the component's.
  http.Get("/api/editor/grid.png", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const Grid grid = gridOf(*store, {{"grid", req.get_param_value("grid")}});
      const auto& c = grid->mapconfig;
      const std::uint64_t cells = static_cast<std::uint64_t>(c.width) * c.height;
      if (c.width == 0 || c.height == 0 || c.width > 16384 || c.height > 16384 || cells > grid->cells.length())
        throw Refused{422, "the grid cannot be shown as one picture (" + std::to_string(c.width) + " x " +
                             std::to_string(c.height) + " cells, " + std::to_string(grid->cells.length()) + " values)"};
      std::vector<std::uint8_t> index(static_cast<std::size_t>(cells));
      for (CORBA::ULong row = 0; row < c.height; ++row) {
        const CORBA::ULong top = c.height - 1 - row; // y grows upwards, pictures downwards
        for (CORBA::ULong col = 0; col < c.width; ++col) {
          const CORBA::Octet v = grid->cells[row * c.width + col];
          index[static_cast<std::size_t>(top) * c.width + col] = v <= 100 ? v : tileUnknown;
        }
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(encodePng(static_cast<int>(c.width), static_cast<int>(c.height), index), "image/png");
    });
  });

  http.Get("/api/editor/files", [dir](const httplib::Request&, httplib::Response& res) {
    if (!dir) return sendError(res, 403, "writing is off: start atlasmind serve with --allow-write DIR");
    sendJson(res, {{"dir", dir->path()}, {"files", dir->list()}});
  });

  http.Post("/api/editor/file", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      const nlohmann::json request = body(req);
      const Grid grid = gridOf(*store, request);
      const std::string text = site::editedSiteText(*grid, areasOf(request));
      res.set_header("Content-Disposition", "attachment; filename=\"" + downloadName(request) + "\"");
      res.set_header("Cache-Control", "no-store");
      res.set_content(text, "text/plain; charset=utf-8");
    });
  });

  http.Post("/api/editor/save", [&context, store, dir](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] {
      if (!dir) throw Refused{403, "writing is off: start atlasmind serve with --allow-write DIR"};
      const nlohmann::json request = body(req);
      const Grid grid = gridOf(*store, request);
      const VORN::TimedAreaInfo areas = areasOf(request);
      const std::string name = request.value("name", std::string());
      const std::string path = dir->write(name, site::editedSiteText(*grid, areas));
      nlohmann::json out{{"saved", path}, {"areas", areas.data.length()}};
      if (request.value("reload", false)) out["reload"] = setFileAndReload(context, path);
      sendJson(res, out);
    });
  });
}

} // namespace atlasmind::web
