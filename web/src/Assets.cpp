/*
 * Loads the page's files and the two vendor libraries into a map from URL path to body and MIME
 * type. The constructor does all the loading through add() and throws at the first thing missing,
 * so an Assets that exists has an index page and every listed vendor file. After that, find() and
 * modules() just read the map. The default directories are worked out separately, for a caller to
 * pass to the constructor.
 */
#include "Assets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace atlasmind::web {

namespace fs = std::filesystem;

namespace {

std::string mimeType(const std::string& path)
{
  static const std::map<std::string, std::string> types{{".html", "text/html; charset=utf-8"},
                                                        {".css", "text/css; charset=utf-8"},
                                                        {".js", "text/javascript; charset=utf-8"},
                                                        {".mjs", "text/javascript; charset=utf-8"},
                                                        {".png", "image/png"},
                                                        {".svg", "image/svg+xml"},
                                                        {".json", "application/json"},
                                                        {".ico", "image/x-icon"},
                                                        {".txt", "text/plain; charset=utf-8"}};
  // The match is on the last extension and is case-sensitive: "chart.min.js" gives ".js", while
  // "A.PNG" falls through to application/octet-stream.
  const auto it = types.find(fs::path(path).extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Follows Linux's /proc link to the running program, so the result doesn't depend on the working
// directory. Empty if the link can't be read.
std::string programDir()
{
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

} // namespace

Assets::Assets(const std::string& staticDir, const std::string& leafletDir, const std::string& chartDir)
{
  std::error_code ec;
  if (!fs::is_directory(staticDir, ec)) throw std::runtime_error("the page's directory " + staticDir + " is missing");
  // With the error_code forms a failure ends the loop instead of throwing; `ec` keeps it for the
  // check after the loop.
  for (auto it = fs::recursive_directory_iterator(staticDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_regular_file() follows links, so the second test is what keeps a link to a file elsewhere
    // out of the table.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    // With `staticDir` "/srv/web", the file /srv/web/js/a.js is stored as "/js/a.js".
    const std::string rel = fs::relative(it->path(), staticDir).generic_string();
    add("/" + rel, it->path().string());
  }
  if (ec) throw std::runtime_error("cannot list the page's directory " + staticDir + ": " + ec.message());
  // Must come before the next step, where operator[] would quietly create an empty page for a
  // missing key.
  if (find("/index.html") == nullptr)
    throw std::runtime_error("the page's directory " + staticDir + " has no index.html");
  files_["/"] = files_["/index.html"];
  // Added after our own files, so on an equal path the vendor file replaces ours.
  for (const char* name : {"leaflet.js", "leaflet.css", "images/layers.png", "images/layers-2x.png",
                           "images/marker-icon.png", "images/marker-icon-2x.png", "images/marker-shadow.png"})
    add(std::string("/vendor/leaflet/") + name, leafletDir + "/" + name);
  add("/vendor/chart.js/chart.min.js", chartDir + "/chart.min.js");
}

// The type comes from the file's name, not from the URL path. An empty file is stored with an
// empty body.
void Assets::add(const std::string& urlPath, const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + file + " (is its Debian package installed? scripts/setup installs it)");
  std::ostringstream body;
  body << in.rdbuf();
  files_[urlPath] = Asset{body.str(), mimeType(file)};
}

// Matches the path exactly, with no decoding or clean-up of "..". The pointer refers into the map,
// so it is good only as long as this object lives.
const Asset* Assets::find(const std::string& path) const
{
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> Assets::modules() const
{
  std::vector<std::string> out;
  const std::string prefix = "/js/modules/";
  // Takes files directly in the modules directory: "/js/modules/a.js" is listed,
  // "/js/modules/x/b.js" is not, because of the further slash. The map's order gives the name
  // order.
  for (const auto& [path, asset] : files_)
    if (path.rfind(prefix, 0) == 0 && path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0 &&
        path.find('/', prefix.size()) == std::string::npos)
      out.push_back(path);
  return out;
}

std::string Assets::defaultStaticDir()
{
  // The variable wins without a check here; the constructor reports a wrong directory. Set but
  // empty counts as unset.
  if (const char* env = std::getenv("ATLASMIND_WEB_ASSETS"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const std::string installed = programDir() + "/../share/atlasmind/web";
  // An installed tree is recognised by its index.html; without one, the directory fixed at build
  // time is used.
  if (fs::is_regular_file(installed + "/index.html", ec)) return installed;
  return ATLASMIND_WEB_STATIC_DIR;
}

std::string Assets::defaultLeafletDir()
{
  return "/usr/share/javascript/leaflet";
}

std::string Assets::defaultChartDir()
{
  return "/usr/share/javascript/chart.js";
}

} // namespace atlasmind::web
