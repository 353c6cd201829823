// The page's files, read once at start-up into memory: the server answers
// from this table only, so no request path ever reaches the file system.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace atlasmind::web {

struct Asset
{
  std::string body;
  std::string type; // MIME type
};

class Assets
{
public:
  // Our own files from `staticDir` (every regular file below it, as
  // /relative/path), Leaflet under /vendor/leaflet/ and Chart.js under
  // /vendor/chart.js/ from their installed directories. Throws
  // std::runtime_error naming what is missing.
  Assets(const std::string& staticDir, const std::string& leafletDir, const std::string& chartDir);
  const Asset* find(const std::string& path) const;
  // The page's modules (/js/modules/*.js), in name order.
  std::vector<std::string> modules() const;
  std::size_t size() const { return files_.size(); }

  // Where the assets are when none are given: the build's source tree, the
  // installed share directory beside the program, or $ATLASMIND_WEB_ASSETS.
  static std::string defaultStaticDir();
  static std::string defaultLeafletDir();
  static std::string defaultChartDir();

private:
  void add(const std::string& urlPath, const std::string& file);
  std::map<std::string, Asset> files_;
};

} // namespace atlasmind::web
