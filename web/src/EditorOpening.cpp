// Opening a site in the editor: the component's, an area-info file from the
// browser or from DIR, a ROS map; and an opened grid as one picture.
#include "AreasDocument.h"
#include "Editor.h"
#include "Refusal.h"
#include "RosImport.h"
#include "SiteError.h"
#include "SiteFile.h"
#include "Tiles.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace atlasmind::web {

namespace {

// The cells are left out: the page gets the map's measures here and names the grid itself by its
// token.
nlohmann::json mapJson(const RTC::OGMapConfig& c)
{
  return {{"width", c.width},
          {"height", c.height},
          {"xScale", c.xScale},
          {"yScale", c.yScale},
          {"origin", {{"x", c.origin.position.x}, {"y", c.origin.position.y}}}};
}

// Config, areas and cell count are all taken from the one snapshot s, so they describe the same
// moment even if a newer snapshot arrives while the cells are being fetched.
site::Site componentSite(RouteContext& context)
{
  const auto s = context.site.latest();
  if (!s->reachable) throw Refused(503, "the component is not reachable: " + s->problem);
  site::Site site;
  site.map.mapconfig = s->config;
  site.areas = *s->areas;
  const auto& c = s->config;
  // Widened before multiplying: in 32 bits a map of 70000 x 70000 would wrap from 4900000000 to
  // 605032704 and slip under the limit.
  const std::uint64_t cells = static_cast<std::uint64_t>(c.width) * c.height;
  if (cells > maxKeptGridBytes)
    throw Refused(413, "the component's map has " + std::to_string(cells) + " cells, more than the " +
                         std::to_string(maxKeptGridBytes) + " the editor keeps");
  site.map.cells.length(static_cast<CORBA::ULong>(cells));
  // Bands of about a mebibyte, as the tool fetches large maps.
  const unsigned long rowsPerBand = std::max<unsigned long>(1, (1ul << 20) / std::max<unsigned long>(1, c.width));
  // A map 4000 cells wide gives 1048576 / 4000 = 262 rows a band, so 1000 rows come as 262, 262,
  // 262 and 214. A map wider than 1048576 cells still moves one row at a time, and one of width 0
  // fetches nothing.
  for (unsigned long row = 0; row < c.height && c.width > 0; row += rowsPerBand) {
    const unsigned long rows = std::min<unsigned long>(rowsPerBand, c.height - row);
    std::vector<std::uint8_t> band;
    try {
      band = context.site.window(0, static_cast<long>(row), c.width, rows, c);
    } catch (const std::exception& e) {
      throw Refused(502, std::string("cannot fetch the component's map: ") + e.what());
    }
    // Cells lie row after row, so the band starting at row 262 of a map 4000 wide goes to offset
    // 1048000.
    std::copy(band.begin(), band.end(), site.map.cells.get_buffer() + row * c.width);
  }
  return site;
}

// Both sources end in Editor::opened, so the page gets the same answer shape whichever it asked
// for; a request without "source" opens the component's site.
void answerOpen(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  const nlohmann::json request = requestObject(req);
  const std::string source = request.value("source", std::string("component"));
  if (source == "component") {
    sendJson(res, editor.opened(req, componentSite(editor.context), {},
                                "the component " + editor.context.site.componentName()));
  } else if (source == "dir") {
    // Checked here instead of through writableDir(), because that refusal speaks of writing and
    // this request only reads.
    if (!editor.dir) throw Refused(403, "no directory to read from: start atlasmind serve with --allow-write DIR");
    const std::string name = request.value("name", std::string());
    sendJson(res, editor.openText(req, editor.dir->read(name, maxSiteBytes), name));
  } else {
    throw Refused(400, "unknown source '" + source + "' (component or dir; files are sent to /api/editor/upload)");
  }
}

// A scratch directory removed with everything in it.
struct Scratch
{
  // mkdtemp writes the final name over the six X's, so the pattern must be a writable array. If it
  // fails the constructor throws, the destructor does not run, and there is nothing to remove.
  Scratch()
  {
    char pattern[] = "/tmp/atlasmind-ros-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw Refused(500, "cannot make a scratch directory");
    dir = pattern;
  }
  ~Scratch()
  {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do. Pass a Scratch by reference: the destructor of a copy would delete the directory while
    // the first is still using it.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

// A ROS map: the YAML and its image as form fields "yaml" and "image".
void importUpload(Editor& editor, const httplib::Request& req, httplib::Response& res, const Scratch& scratch);

// Errors name the files as they were sent, not the server's scratch copies.
void answerRos(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  // Declared outside the try block so that its path is still known in the handler; the directory
  // goes when this function returns or throws.
  const Scratch scratch;
  try {
    importUpload(editor, req, res, scratch);
  } catch (const site::Error& e) {
    std::string text = e.what();
    const std::string dir = scratch.dir.string() + "/";
    const std::string yamlName = req.has_file("yaml") ? req.get_file_value("yaml").filename : "the YAML";
    // The YAML's path is replaced first, since the loop for the image below takes whatever else
    // lies under the directory. The 8 is the length of "map.yaml":
    // "/tmp/atlasmind-ros-abc123/map.yaml: bad" becomes "office.yaml: bad" if the file was sent as
    // office.yaml.
    for (std::size_t at; (at = text.find(dir + "map.yaml")) != std::string::npos;)
      text.replace(at, dir.size() + 8, yamlName.empty() ? "the YAML" : yamlName);
    const std::string imageName = req.has_file("image") ? req.get_file_value("image").filename : "the image";
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;) {
      // The scratch path is taken to end at a space, colon or comma, or at the end of the text, so
      // the punctuation after it stays in the message.
      const std::size_t end = text.find_first_of(" :,", at + dir.size());
      text.replace(at, (end == std::string::npos ? text.size() : end) - at,
                   imageName.empty() ? "the image" : imageName);
    }
    throw Refused(422, text);
  }
}

// The importer works on paths, so both form fields are first written to the scratch directory, the
// image under the name the YAML gives it. A site::Error thrown on the way is reworded by
// answerRos.
void importUpload(Editor& editor, const httplib::Request& req, httplib::Response& res, const Scratch& scratch)
{
  if (!req.has_file("yaml") || !req.has_file("image"))
    throw Refused(400, "send the map's YAML and its image as the form fields yaml and image");
  const auto yaml = req.get_file_value("yaml");
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // next line reads it.
  std::ofstream(scratch.dir / "map.yaml", std::ios::binary) << yaml.content;
  const site::RosMapMeta meta = site::readRosMapYaml((scratch.dir / "map.yaml").string());
  // The image is the one sent, whatever path the YAML gives it.
  const std::string image = meta.image;
  // The name comes from the sender and is about to be written to. A slash or ".." could lead out
  // of the scratch directory, and "map.yaml" would overwrite the YAML just stored. "floor.pgm"
  // passes, "maps/floor.pgm" is refused.
  if (image.empty() || image.find('/') != std::string::npos || image == "." || image == ".." || image == "map.yaml")
    throw Refused(400, "the YAML's image '" + image + "' must be a plain file name to go with an upload");
  std::ofstream(scratch.dir / image, std::ios::binary) << req.get_file_value("image").content;
  std::vector<std::string> notes;
  site::Site site = site::importRosMap((scratch.dir / "map.yaml").string(), notes);
  // Areas sent along replace those of the imported site; an empty field counts as none sent.
  if (req.has_file("areas") && !req.get_file_value("areas").content.empty())
    site.areas = site::parseAreasDocument(req.get_file_value("areas").content, "the areas file");
  sendJson(res, editor.opened(req, site, notes, "the ROS map " + yaml.filename));
}

// The opened site's grid, one pixel per cell in the tiles' colours, for a
// site whose grid is not the component's.
void answerGridPicture(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  // The query parameter is wrapped as a request object so that gridOf applies the same lookup and
  // refusals as for the posted requests.
  const Grid grid = editor.gridOf(req, {{"grid", req.get_param_value("grid")}});
  const auto& c = grid->mapconfig;
  const std::uint64_t cells = static_cast<std::uint64_t>(c.width) * c.height;
  // An opened grid may declare more cells than it holds, and the loop below reads width x height
  // of them, so the held length is checked too. The side limit also keeps both sizes within the
  // int that encodePng is given.
  if (c.width == 0 || c.height == 0 || c.width > 16384 || c.height > 16384 || cells > grid->cells.length())
    throw Refused(422, "the grid cannot be shown as one picture (" + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + " cells, " + std::to_string(grid->cells.length()) + " values)");
  std::vector<std::uint8_t> index(static_cast<std::size_t>(cells));
  for (CORBA::ULong row = 0; row < c.height; ++row) {
    const CORBA::ULong top = c.height - 1 - row; // y grows upwards, pictures downwards
    for (CORBA::ULong col = 0; col < c.width; ++col) {
      // Values 0 to 100 serve directly as colour indexes; the rest, such as 255, share the colour
      // for unknown.
      const CORBA::Octet v = grid->cells[row * c.width + col];
      index[static_cast<std::size_t>(top) * c.width + col] = v <= 100 ? v : tileUnknown;
    }
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(encodePng(static_cast<int>(c.width), static_cast<int>(c.height), index), "image/png");
}

} // namespace

// The token from store.keep is what later requests send back as "grid", to be resolved by gridOf
// for the same browser. The cells therefore need not travel with each edit.
nlohmann::json Editor::opened(const httplib::Request& req, const site::Site& site,
                              const std::vector<std::string>& problems, const std::string& source)
{
  // A copy of the map, so the kept grid does not depend on the caller's site, which ends with the
  // request.
  auto grid = std::make_shared<ZADU::TimedAbsoluteOGMapData>(site.map);
  return {{"grid", store.keep(browser(req), grid)},
          {"source", source},
          {"map", mapJson(site.map.mapconfig)},
          {"areas", site::areasToJson(site.areas)["areas"]},
          {"problems", problems}};
}

nlohmann::json Editor::openText(const httplib::Request& req, const std::string& text, const std::string& source)
{
  site::SiteReadReport report;
  const site::Site site = site::readSiteText(text, report);
  std::vector<std::string> problems;
  // A problem with a line number gets its place in front; one whose line is 0 has no place to name
  // and is passed on as plain text.
  for (const auto& p : report.problems)
    problems.push_back(p.at.line > 0 ? site::describe(p.at) + ": " + p.text : p.text);
  return opened(req, site, problems, source);
}

// The handlers hold the editor by reference, so it must outlive the routes; installEditorRoutes
// sees to that by handing it to the context first.
void installEditorOpening(Editor& editor)
{
  auto& routes = editor.context.routes;
  routes.post("/api/editor/open",
              [&editor](const httplib::Request& req, httplib::Response& res) { answerOpen(editor, req, res); });
  // An area-info file from the browser, as the request body.
  routes.post("/api/editor/upload", [&editor](const httplib::Request& req, httplib::Response& res) {
    // The name is a label for the answer's "source"; no file is opened by it.
    const std::string name = req.has_param("name") ? req.get_param_value("name") : "uploaded file";
    sendJson(res, editor.openText(req, req.body, name));
  });
  routes.post("/api/editor/ros",
              [&editor](const httplib::Request& req, httplib::Response& res) { answerRos(editor, req, res); });
  routes.get("/api/editor/grid.png",
             [&editor](const httplib::Request& req, httplib::Response& res) { answerGridPicture(editor, req, res); });
}

} // namespace atlasmind::web
