// The Prometheus text of /metrics, one writer for a server of one site and
// for a server of many: every family once, with the series of each site in
// turn, told apart by the site's labels.
#pragma once

#include "SiteLink.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace atlasmind::web {

struct RouteContext;

// A family that only some sites have (the history's flows), added to the
// site's RouteContext by its installer.
struct MetricsFamily
{
  std::string name, type, help;
  // Writes the site's series, each with `labels` (the site's, maybe "")
  // before its own.
  std::function<void(std::ostream& out, const std::string& labels)> series;
};

// One site as /metrics tells of it.
struct SiteMetrics
{
  std::string labels; // component="...",naming="..." among many; "" for a server's only site
  std::shared_ptr<const Snapshot> snapshot;
  bool up = false;            // reached by the server's recent polls
  RouteContext* context = {}; // its calls, tiles and further families; null: none known yet
  bool alone = true;          // the server's only site: its live streams and --persons-from are the site's own
};

// Every family of the sites, each site's series in turn.
void writeSiteMetrics(std::ostream& out, const std::vector<SiteMetrics>& sites);
// atlasmind_build_info: the server's version and commit.
void writeBuildInfo(std::ostream& out);

// For families of the caller's own.
void writeFamilyHeader(std::ostream& out, const std::string& name, const char* type, const char* help);
// `name{labels,own} value`, leaving out the braces or the comma where a part is empty.
void writeSeries(std::ostream& out, const std::string& name, const std::string& labels, const std::string& own,
                 const std::string& value);
std::string metricLabel(const std::string& value); // escaped for a label's quotes
std::string metricNumber(double value);            // NaN, +Inf and -Inf as the format spells them
std::string siteLabels(const std::string& component, const std::string& naming);

} // namespace atlasmind::web
