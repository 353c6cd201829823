/*
 * Writes the state of one or more sites as Prometheus text. writeSiteMetrics walks a constant
 * table of families and, inside each family, the sites, so that a family's header stands once
 * ahead of all its series. Each table row has a function that reads a site's snapshot or, through
 * its context, the link's timings, the tile cache and the request counts. The row's Of value
 * decides which sites are asked, and this keeps a null context from being dereferenced. Families
 * added by installers follow the table, merged across sites by name.
 */
#include "Metrics.h"

#include "Routes.h"

#include <atlasmind/BuildInfo.h>
#include <atlasmind/LoadOutcomeKeys.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <ostream>
#include <set>
#include <sstream>

namespace atlasmind::web {

namespace {

// Unix seconds of "2026-01-31T12:00:00.250Z", NaN for anything else.
double utcSeconds(const std::string& text)
{
  std::tm t{};
  double seconds = 0;
  char zone = 0;
  // All seven conversions must succeed, the last being the zone letter. An empty text, as from a
  // load property that is absent, converts nothing and so gives NaN. The seconds are read as a
  // double, so tm_sec stays 0 and the fraction is added after timegm.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &seconds, &zone) != 7 ||
      zone != 'Z')
    return std::nan("");
  // A tm counts years from 1900 and months from 0: January 2026 becomes 126 and 0. timegm then
  // reads the fields as UTC, where mktime would apply the server's own time zone.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<double>(::timegm(&t)) + seconds;
}

// The first pair with the key wins. A missing key gives an empty string, which the callers turn
// into an outcome that matches nothing, an empty label or a NaN time.
std::string loadProperty(const Snapshot& s, const char* key)
{
  for (const auto& [k, v] : s.loadProperties)
    if (k == key) return v;
  return {};
}

std::string quoted(const char* name, const std::string& value)
{
  return std::string(name) + "=\"" + metricLabel(value) + "\"";
}

// Copies the counts under the lock, so the text is written without holding up the threads that
// count.
RequestCounts countsOf(RouteContext& context)
{
  std::lock_guard<std::mutex> lock(context.countsMutex);
  return context.counts;
}

using Series = void (*)(std::ostream&, const SiteMetrics&, const std::string& name);

void populations(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  const auto& areas = m.snapshot->areas->data;
  for (CORBA::ULong i = 0; i < areas.length(); ++i)
    writeSeries(out, name, m.labels, quoted("id", std::to_string(areas[i].id)), std::to_string(areas[i].population));
}

// Sums in a long, and a component without areas gives 0 rather than no series.
void personsCounted(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  long persons = 0;
  const auto& areas = m.snapshot->areas->data;
  for (CORBA::ULong i = 0; i < areas.length(); ++i) persons += areas[i].population;
  writeSeries(out, name, m.labels, "", std::to_string(persons));
}

void states(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  // Every state gets a series, so a change of state moves the 1 from one series to another instead
  // of ending one. A site that is not up shows 0 for all four, whatever state its snapshot still
  // holds.
  for (const char* state : {"CREATED", "INACTIVE", "ACTIVE", "ERROR"})
    writeSeries(out, name, m.labels, quoted("state", state), m.up && m.snapshot->state == state ? "1" : "0");
}

void outcomes(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  // Without an outcome property all three series are 0.
  const std::string outcome = loadProperty(*m.snapshot, loadkeys::outcome);
  for (const char* o : {loadkeys::loaded, loadkeys::partial, loadkeys::notOpened})
    writeSeries(out, name, m.labels, quoted("outcome", o), outcome == o ? "1" : "0");
}

// What the component says of its loads, each fact in a series of its own:
// a label that changed with every load would start a new series each time.
void loadInfo(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  writeSeries(
    out, name, m.labels,
    quoted("configured_file", m.snapshot->file) + "," + quoted("file", loadProperty(*m.snapshot, loadkeys::file)), "1");
}

void loadsSeen(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  // An outcome not seen yet is written as 0, so that the counter exists before its first increment
  // and rate() or increase() can notice it.
  for (const char* o : {loadkeys::loaded, loadkeys::partial, loadkeys::notOpened}) {
    const auto seen = m.snapshot->loadsSeen.find(o);
    writeSeries(out, name, m.labels, quoted("outcome", o),
                std::to_string(seen == m.snapshot->loadsSeen.end() ? 0 : seen->second));
  }
}

// A summary without quantiles: the mean time of a call over a period is the increase of _sum
// divided by that of _count. Both are taken from one copy of the timings.
void fetchSeconds(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  const LinkTimings t = m.context->site.timings();
  writeSeries(out, name + "_sum", m.labels, quoted("call", "getAreaInfo"), metricNumber(t.areaSeconds));
  writeSeries(out, name + "_count", m.labels, quoted("call", "getAreaInfo"), std::to_string(t.areaCalls));
  writeSeries(out, name + "_sum", m.labels, quoted("call", "getAbsoluteOGMap"), metricNumber(t.mapSeconds));
  writeSeries(out, name + "_count", m.labels, quoted("call", "getAbsoluteOGMap"), std::to_string(t.mapCalls));
}

void tileSeconds(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  // One copy serves both lines. Calling countsOf twice could let a tile finish in between and put
  // its time in the sum but not in the count.
  const RequestCounts counts = countsOf(*m.context);
  writeSeries(out, name + "_sum", m.labels, "", metricNumber(counts.tileSeconds));
  writeSeries(out, name + "_count", m.labels, "", std::to_string(counts.tiles));
}

void tileAheadSeconds(std::ostream& out, const SiteMetrics& m, const std::string& name)
{
  const RequestCounts counts = countsOf(*m.context);
  writeSeries(out, name + "_sum", m.labels, "", metricNumber(counts.tileAheadSeconds));
  writeSeries(out, name + "_count", m.labels, "", std::to_string(counts.tilesAhead));
}

// A family whose series is one number of the site.
template <typename Value>
Series one()
{
  // A lambda that captures nothing converts to the plain function pointer Series. That is why the
  // number's source is a type to be constructed here, not an object to be captured.
  return [](std::ostream& out, const SiteMetrics& m, const std::string& name) {
    writeSeries(out, name, m.labels, "", Value()(m));
  };
}

struct Up
{
  std::string operator()(const SiteMetrics& m) const { return m.up ? "1" : "0"; }
};
struct Areas
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(m.snapshot->areas->data.length()); }
};
struct CountedAt
{
  std::string operator()(const SiteMetrics& m) const { return metricNumber(m.snapshot->updatedAt); }
};
struct LoadEnded
{
  std::string operator()(const SiteMetrics& m) const
  {
    // The time passes through utcSeconds, so a component that names no end of a load shows NaN
    // rather than 1970.
    return metricNumber(utcSeconds(loadProperty(*m.snapshot, loadkeys::ended)));
  }
};
struct PersonsReceived
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(m.snapshot->personsReceived); }
};
struct FetchFailures
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(m.context->site.timings().failures); }
};
struct CacheHits
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(m.context->tiles.counts().hits); }
};
struct CacheBytes
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(m.context->tiles.counts().bytes); }
};
struct Streams
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(countsOf(*m.context).streams); }
};
struct EventsSent
{
  std::string operator()(const SiteMetrics& m) const { return std::to_string(countsOf(*m.context).events); }
};

// Which sites a family tells of.
enum class Of {
  every,  // every site
  served, // a site whose routes are known (its calls, tiles)
  alone   // the server's only site (its streams and tracker are the server's)
};

struct Family
{
  const char* name;
  const char* type;
  const char* help;
  Of of;
  Series series;
};

// The null check comes first because the functions behind `served` and most behind `alone` go
// through the context. Among many sites, one with a context passes `every` and `served` but not
// `alone`.
bool tells(Of of, const SiteMetrics& m)
{
  return of == Of::every || (m.context != nullptr && (of == Of::served || m.alone));
}

// The order here is the order of the output. A row marked Of::every may use only the snapshot, as
// its site's context can be null; a function that needs the context belongs under `served` or
// `alone`.
const Family families[] = {
  {"atlasmind_up", "gauge", "1 when the server's recent polls reached the component.", Of::every, one<Up>()},
  {"atlasmind_area_population", "gauge", "Persons the component counted in the area in its last cycle.", Of::every,
   populations},
  {"atlasmind_persons_counted", "gauge", "Persons counted in all areas together.", Of::every, personsCounted},
  {"atlasmind_areas", "gauge", "Areas the component holds.", Of::every, one<Areas>()},
  {"atlasmind_last_count_timestamp_seconds", "gauge",
   "Unix time at which the server last saw the populations or areas change.", Of::every, one<CountedAt>()},
  {"atlasmind_component_state", "gauge", "1 for the component's current lifecycle state.", Of::every, states},
  {"atlasmind_load_outcome", "gauge", "1 for the outcome of the component's last load of its area-info file.",
   Of::every, outcomes},
  {"atlasmind_load_info", "gauge", "The file configured and the file the component last read, as labels.", Of::every,
   loadInfo},
  {"atlasmind_last_load_timestamp_seconds", "gauge", "Unix time at which the component's last load ended.", Of::every,
   one<LoadEnded>()},
  {"atlasmind_loads_total", "counter", "Loads of the area-info file this server saw end, by outcome.", Of::every,
   loadsSeen},
  {"atlasmind_persons_received_total", "counter", "Persons in all samples received from --persons-from.", Of::alone,
   one<PersonsReceived>()},
  {"atlasmind_fetch_seconds", "summary", "Time spent in calls to the component, by operation.", Of::served,
   fetchSeconds},
  {"atlasmind_fetch_failures_total", "counter", "Calls to the component that failed.", Of::served,
   one<FetchFailures>()},
  {"atlasmind_tile_seconds", "summary", "Time to build tiles that were not cached.", Of::served, tileSeconds},
  {"atlasmind_tile_ahead_seconds", "summary", "Time to draw tiles ahead of requests after a load.", Of::served,
   tileAheadSeconds},
  {"atlasmind_tile_cache_hits_total", "counter", "Tiles answered from the cache.", Of::served, one<CacheHits>()},
  {"atlasmind_tile_cache_bytes", "gauge", "Bytes of encoded tiles in the cache.", Of::served, one<CacheBytes>()},
  {"atlasmind_event_streams", "gauge", "Open live event streams.", Of::alone, one<Streams>()},
  {"atlasmind_events_sent_total", "counter", "Live events sent, over all streams.", Of::alone, one<EventsSent>()},
};

// The families some sites' installers added, each once, in the order found.
void writeFurtherFamilies(std::ostream& out, const std::vector<SiteMetrics>& sites)
{
  // Names already written. With sites A and B both holding family f, f is written in full when A
  // is reached, and B's entry is then skipped.
  std::set<std::string> written;
  for (const SiteMetrics& first : sites) {
    if (first.context == nullptr) continue;
    for (const MetricsFamily& family : first.context->metricsFamilies) {
      if (!written.insert(family.name).second) continue;
      // Type and help come from the first site that has the family; those of later sites with the
      // same name are not looked at.
      writeFamilyHeader(out, family.name, family.type.c_str(), family.help.c_str());
      // Starts again from the first site, to gather every site's series under the one header,
      // since the format wants a family's lines in one group.
      for (const SiteMetrics& m : sites) {
        if (m.context == nullptr) continue;
        for (const MetricsFamily& f : m.context->metricsFamilies)
          if (f.name == family.name) f.series(out, m.labels);
      }
    }
  }
}

} // namespace

// Escapes the three characters that the text format reserves inside a label's quotes. A backslash
// is doubled, so that one already in the value is not read as the start of an escape: a\b goes out
// as a\\b.
std::string metricLabel(const std::string& v)
{
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string metricNumber(double v)
{
  // A stream would spell these values its own way, such as "nan" or "inf", so they are handled
  // before it.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::ostringstream out;
  // 17 significant digits bring any double back exactly. With the stream's default of six, the
  // time 1769860800.25 would go out as 1.76986e+09 and lose its minutes and seconds.
  out << std::setprecision(17) << v;
  return out.str();
}

// Gives the labels without braces, ready to be passed as `labels` to writeSeries, which adds the
// braces and the comma before a series' own labels.
std::string siteLabels(const std::string& component, const std::string& naming)
{
  return quoted("component", component) + "," + quoted("naming", naming);
}

// `help` goes out as given, without escaping, so it must not hold a line break. Call this once for
// a name, before its series.
void writeFamilyHeader(std::ostream& out, const std::string& name, const char* type, const char* help)
{
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

void writeSeries(std::ostream& out, const std::string& name, const std::string& labels, const std::string& own,
                 const std::string& value)
{
  out << name;
  // With component="a" and id="3" this gives {component="a",id="3"}; with one part empty the other
  // stands alone in the braces, and with both empty the name is followed directly by its value.
  if (!labels.empty() || !own.empty()) out << '{' << labels << (labels.empty() || own.empty() ? "" : ",") << own << '}';
  out << ' ' << value << '\n';
}

void writeSiteMetrics(std::ostream& out, const std::vector<SiteMetrics>& sites)
{
  for (const Family& family : families) {
    // The header waits for the first site that the family tells of, so a family without such a
    // site leaves no trace. On a server of many sites, where `alone` is false,
    // atlasmind_event_streams is left out entirely.
    bool header = false;
    for (const SiteMetrics& m : sites) {
      if (!tells(family.of, m)) continue;
      if (!header) writeFamilyHeader(out, family.name, family.type, family.help);
      header = true;
      family.series(out, m, family.name);
    }
  }
  writeFurtherFamilies(out, sites);
}

// The facts are in the labels and the value is a constant 1. It carries no site labels because it
// describes the server.
void writeBuildInfo(std::ostream& out)
{
  writeFamilyHeader(out, "atlasmind_build_info", "gauge", "The version and commit of this server, as labels.");
  writeSeries(out, "atlasmind_build_info", "",
              quoted("version", ATLASMIND_VERSION) + "," + quoted("commit", ATLASMIND_GIT_COMMIT), "1");
}

} // namespace atlasmind::web
