// How the server's routes are put together. Each feature keeps its routes
// in a file of its own with one installer function, listed once in
// Routes.cpp; an installer registers handlers in the site's route table and
// reaches the component only through the context's SiteLink. A new feature
// (the area editor, say) adds EditorRoutes.cpp with installEditorRoutes and
// one line in the list, and the page's matching script under
// static/js/modules/, which the page loads by itself.
#pragma once

#include "Assets.h"
#include "Connections.h"
#include "Metrics.h"
#include "OpenPages.h"
#include "RouteTable.h"
#include "SiteLink.h"
#include "TileCache.h"
#include "WriteSecret.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace atlasmind::site {
class HistoryStore;
} // namespace atlasmind::site

namespace atlasmind::web {

struct ServeOptions
{
  std::string naming;     // host:port of the naming service; empty: the ORB's default
  client::OrbOptions orb; // the server's ORB (call deadline, -ORB options)
  std::string component = "Atlasmind0";
  std::string listen = "127.0.0.1:8080";       // host:port; port 0 picks a free one
  std::string personsFrom;                     // TRACKER.rtc:PORT, or empty
  std::string staticDir, leafletDir, chartDir; // empty: the defaults
  std::string allowWrite;                      // the editor's directory to save into; empty: writing is off
  std::string history;                         // the history store; empty: the default file
  bool noHistory = false;                      // keep no history
  bool historyOptional = false;                // a store that cannot open leaves the site without history
  std::int64_t keepSeconds = 30 * 86400;       // raw seconds kept in the history store
  std::string historyFrom;                     // a Prometheus the history routes read from instead
  std::string historyMatch;                    // label matchers picking this site's series in it
  std::vector<std::string> allowHosts;         // more names the Host header may give
  std::string tokenFile;                       // the token writes need; empty: the page's cookie suffices
  bool all = false; // every Atlasmind of the naming services in `naming` (host:port,host:port), see Fleet.h
};

// Registered by the server, counted in /metrics.
struct RequestCounts
{
  std::uint64_t tiles = 0, tileFailures = 0, events = 0, streams = 0;
  double tileSeconds = 0;
  std::uint64_t tilesAhead = 0; // drawn after a load before any request
  double tileAheadSeconds = 0;
};

struct RouteContext
{
  RouteTable& routes;
  SiteLink& site;
  TileCache& tiles;
  const Assets& assets;
  const ServeOptions& options;
  std::mutex& countsMutex;
  RequestCounts& counts;
  // Handlers of long-lived responses (the event stream) end when this is true.
  std::function<bool()> stopping;
  // Extra fields for /api/config, added by installers (e.g. "editor": {...}).
  std::vector<std::function<void(nlohmann::json&)>> configExtras;
  const WriteSecret& secret;
  OpenPages& pages; // browsers showing the page, by their live streams
  // What installers keep for the server's life.
  std::vector<std::shared_ptr<void>> owned;
  Connections& connections; // the loop that writes the live streams
  // Further families for /metrics, added by installers (the history's flows).
  std::vector<MetricsFamily> metricsFamilies{};
  std::string channel{}; // of this site's live streams: "" but for a site among many (serve --all)
};

void installApiRoutes(RouteContext& context);     // /healthz, /api/areas, /api/config, /metrics
void installTileRoutes(RouteContext& context);    // /tiles/{z}/{x}/{y}.png
void installEventRoutes(RouteContext& context);   // /events (Server-Sent Events)
void installEditorRoutes(RouteContext& context);  // /api/editor/...: verdicts, links, open, download, save
void installStaticRoutes(RouteContext& context);  // the page's files
void installHistoryRoutes(RouteContext& context); // /api/history, /api/history.csv, /api/flows (and the recorder)
// /api/dwell, /api/positions, /heat/{z}/{x}/{y}.png from the history's store
void installLookBackRoutes(RouteContext& context, const std::shared_ptr<site::HistoryStore>& store);
void installPrometheusHistory(RouteContext& context); // the same routes, from a Prometheus (--history-from)

// Every installer, in the order they are run.
void installRoutes(RouteContext& context);

// Helpers shared by the installers.
void sendJson(httplib::Response& res, const nlohmann::json& body, int status = 200);
void sendError(httplib::Response& res, int status, const std::string& message);
nlohmann::json snapshotJson(const Snapshot& snapshot, bool withAreas);
nlohmann::json configJson(RouteContext& context, const Snapshot& snapshot);

} // namespace atlasmind::web
