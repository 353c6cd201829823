// The edited site as a file: downloaded, or with --allow-write DIR saved
// into DIR and, when asked, loaded by the component.
#include "EditedSite.h"
#include "Editor.h"
#include "Refusal.h"

#include <httplib.h>

#include <filesystem>

namespace atlasmind::web {

namespace {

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

void answerFile(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  const nlohmann::json request = requestObject(req);
  const Grid grid = editor.gridOf(req, request);
  const std::string text = site::editedSiteText(*grid, areasOf(request));
  res.set_header("Content-Disposition", "attachment; filename=\"" + downloadName(request) + "\"");
  res.set_header("Cache-Control", "no-store");
  res.set_content(text, "text/plain; charset=utf-8");
}

// Everything of the request is checked before the file is written, so a
// refusal never leaves a file behind.
void answerSave(Editor& editor, const httplib::Request& req, httplib::Response& res)
{
  const WritableDir& dir = editor.writableDir();
  const nlohmann::json request = requestObject(req);
  const Grid grid = editor.gridOf(req, request);
  const VORN::TimedAreaInfo areas = areasOf(request);
  if (request.contains("name") && !request["name"].is_string()) throw Refused(400, "the name must be a string");
  if (request.contains("reload") && !request["reload"].is_boolean()) throw Refused(400, "reload must be true or false");
  const std::string name = request.value("name", std::string());
  const bool reload = request.value("reload", false);
  const std::string path = dir.write(name, site::editedSiteText(*grid, areas));
  nlohmann::json out{{"saved", path}, {"areas", areas.data.length()}};
  if (reload) out["reload"] = setFileAndReload(editor.context, path);
  sendJson(res, out);
}

} // namespace

void installEditorSaving(Editor& editor)
{
  auto& routes = editor.context.routes;
  routes.get("/api/editor/files", [&editor](const httplib::Request&, httplib::Response& res) {
    const WritableDir& dir = editor.writableDir();
    sendJson(res, {{"dir", dir.path()}, {"files", dir.list()}});
  });
  routes.post("/api/editor/file",
              [&editor](const httplib::Request& req, httplib::Response& res) { answerFile(editor, req, res); });
  routes.post("/api/editor/save",
              [&editor](const httplib::Request& req, httplib::Response& res) { answerSave(editor, req, res); });
}

} // namespace atlasmind::web
