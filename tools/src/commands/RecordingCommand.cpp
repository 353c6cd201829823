// `atlasmind recording info|export|count FILE`: what a recording holds, its
// rows as CSV or JSON lines, and its samples counted into another layout
// with the component's own counting rule.
#include "Command.h"
#include "OptionChecks.h"
#include "RecordingReader.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <countPersons.h>
#include <makeSubAreas.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Reads a recording back in three ways, all through RecordingReader. The info path condenses the
// summary into one JSON object that serves both the JSON and the text output. The export path
// streams samples, populations or events row by row, as CSV or JSON lines. The count path feeds
// the recorded positions to countPersons with the areas of a given site file and prints a row of
// tallies per sample. The row callbacks return whether standard output still accepts data.
// recordingCommand fills one options object and picks the path by the subcommand that was parsed.
std::string utc(std::int64_t ns)
{
  // Integer division drops the fraction; the milliseconds are added separately below, because
  // strftime knows only whole seconds.
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  char millis[8];
  // Cut, not rounded: 1234567890 ns gives second 1 and ".234".
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>((ns / 1000000) % 1000));
  return std::string(text) + millis + " UTC";
}

// Builds the figures once for both output forms, so the text in info cannot disagree with the
// JSON.
nlohmann::json infoJson(RecordingReader& reader)
{
  const RecordingSummary s = reader.summary();
  const double duration = static_cast<double>(s.lastNs - s.firstNs) / 1e9;
  nlohmann::json j;
  j["file"] = reader.path();
  j["schema"] = reader.version();
  j["recorded"] = reader.about();
  j["start_ns"] = s.firstNs;
  j["end_ns"] = s.lastNs;
  j["duration_s"] = duration;
  j["samples"] = s.samples;
  j["persons"] = {{"min", s.minPersons}, {"median", s.medianPersons}, {"max", s.maxPersons}};
  // Counts the intervals between samples, not the samples: 101 samples over 10 s make 100 / 10 =
  // 10 per second. A duration of zero, as with a single sample, gives 0 instead of a division by
  // zero.
  j["sample_rate_hz"] = duration > 0 ? static_cast<double>(s.samples - 1) / duration : 0.0;
  j["sites"] = s.sites;
  j["reloads"] = s.reloads;
  j["areas"] = s.areas;
  j["population_changes"] = s.populationChanges;
  j["events"] = s.events;
  return j;
}

int info(const std::string& file, bool json)
{
  RecordingReader reader(file);
  const nlohmann::json j = infoJson(reader);
  if (json) {
    std::cout << j.dump(2) << "\n";
    return exitOk;
  }
  const auto about = reader.about();
  // A key that the recording does not carry prints as a dash, where at alone would throw.
  const auto get = [&](const char* key) { return about.count(key) ? about.at(key) : std::string("-"); };
  // Collected in a stream of its own, so that std::fixed and the precision set below do not stick
  // to std::cout.
  std::ostringstream out;
  out << "recording " << file << " (schema " << reader.version() << ")\n"
      << "  component           " << get("component") << "\n";
  // Without samples there is no first or last time to show, so both lines are left out.
  if (j["samples"].get<std::int64_t>() > 0)
    out << "  start               " << utc(j["start_ns"]) << "\n"
        << "  end                 " << utc(j["end_ns"]) << "\n";
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.3f", j["duration_s"].get<double>());
  out << "  duration            " << duration << " s\n"
      << "  samples             " << j["samples"] << "\n"
      << "  persons per sample  " << j["persons"]["min"] << " / " << j["persons"]["median"] << " / "
      << j["persons"]["max"] << " (min / median / max)\n"
      << "  sample rate         " << std::fixed << std::setprecision(2) << j["sample_rate_hz"].get<double>()
      << " per second\n"
      << "  sites               " << j["sites"] << " (" << j["reloads"] << " reloads)\n"
      << "  areas               " << j["areas"] << "\n"
      << "  population changes  " << j["population_changes"] << "\n"
      << "  events              " << j["events"] << "\n";
  std::cout << out.str();
  return exitOk;
}

// Wraps the text in quotes and doubles those inside, so a"b becomes "a""b". Commas and line breaks
// need no escape within the quotes.
std::string csvQuoted(const std::string& text)
{
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void exportSamples(RecordingReader& reader, bool csv)
{
  if (csv) std::cout << "id,received_ns,tm_sec,tm_nsec,persons,positions\n";
  // Rows are printed as the reader hands them over; nothing is gathered here, so the length of the
  // recording does not matter to this function's memory.
  reader.samples([&](const RecordedSample& s) {
    if (csv) {
      // All positions share one quoted column, with their number in the column before it, so a
      // sample stays one CSV record however many persons it has.
      std::cout << s.id << ',' << s.receivedNs << ',' << s.tmSec << ',' << s.tmNsec << ',' << s.positions.size() << ','
                << csvQuoted(positionsText(s.positions)) << '\n';
    } else {
      // Made an array explicitly: a default json value is null, and a sample without persons would
      // print null instead of [].
      nlohmann::json positions = nlohmann::json::array();
      // Two numbers in braces become a nested array, so a person is written as [x,y].
      for (const Point& p : s.positions) positions.push_back({p.x, p.y});
      std::cout << nlohmann::json{{"id", s.id},
                                  {"received_ns", s.receivedNs},
                                  {"tm", {{"sec", s.tmSec}, {"nsec", s.tmNsec}}},
                                  {"positions", positions}}
                     .dump()
                << '\n';
    }
    // The stream's conversion to bool is explicit, hence the cast. It turns false once a write has
    // failed.
    return bool(std::cout);
  });
}

// In CSV a change spreads over one line per area, all with the same change_id: three areas give
// three lines, and a change without areas gives none. In JSON it stays one object, with an empty
// list in that case. The loops index areaIds by the size of populations, so both must have the
// same length.
void exportPopulations(RecordingReader& reader, bool csv)
{
  if (csv) std::cout << "change_id,seen_ns,site_id,area_id,population\n";
  reader.populations([&](const RecordedPopulations& c) {
    if (csv) {
      for (std::size_t i = 0; i < c.populations.size(); ++i)
        std::cout << c.id << ',' << c.seenNs << ',' << c.siteId << ',' << c.areaIds[i] << ',' << c.populations[i]
                  << '\n';
    } else {
      nlohmann::json areas = nlohmann::json::array();
      for (std::size_t i = 0; i < c.populations.size(); ++i)
        areas.push_back({{"id", c.areaIds[i]}, {"population", c.populations[i]}});
      std::cout << nlohmann::json{{"id", c.id}, {"seen_ns", c.seenNs}, {"site_id", c.siteId}, {"areas", areas}}.dump()
                << '\n';
    }
    return bool(std::cout);
  });
}

void exportEvents(RecordingReader& reader, bool csv)
{
  if (csv) std::cout << "seen_ns,kind,detail\n";
  reader.events([&](const RecordedEvent& e) {
    // Only detail is quoted: the kinds that the recorder writes are single plain words, while
    // details include error messages that may hold commas or quotes.
    if (csv)
      std::cout << e.seenNs << ',' << e.kind << ',' << csvQuoted(e.detail) << '\n';
    else
      std::cout << nlohmann::json{{"seen_ns", e.seenNs}, {"kind", e.kind}, {"detail", e.detail}}.dump() << '\n';
    return bool(std::cout);
  });
}

// The option check admits just the three names tested here, so one branch runs. With csv false the
// rows are JSON lines.
int exportRows(const std::string& file, bool csv, const std::string& what)
{
  RecordingReader reader(file);
  if (what == "samples") exportSamples(reader, csv);
  if (what == "populations") exportPopulations(reader, csv);
  if (what == "events") exportEvents(reader, csv);
  std::cout.flush();
  return exitOk;
}

// The populations the component would publish for each sample with the
// areas of `siteFile`: the component's polygons, index and tally.
int count(const std::string& file, const std::string& siteFile, bool csv)
{
  RecordingReader reader(file);
  SiteReadReport report;
  const Site site = readSiteFile(siteFile, report);
  // Problems in the site file do not stop the count; the warning goes to standard error and leaves
  // the table on standard output intact.
  if (!report.problems.empty())
    std::cerr << "atlasmind recording count: " << siteFile << " has " << report.problems.size()
              << " problem(s); `atlasmind check " << siteFile << "` lists them. Counting with what could be read.\n";
  atlasmind::SubAreaList areas(atlasmind::makeSubAreas(site.areas));
  const RecordingSummary summary = reader.summary();
  std::cout << (csv ? "sample,received_ns" : "SAMPLE TIME_S");
  // The header takes its ids from site.areas but the rows take their counts from areas, so the
  // columns match only as long as makeSubAreas gives one entry per area in the same order.
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i) std::cout << (csv ? "," : " ") << site.areas.data[i].id;
  std::cout << '\n';
  VORN::TimedPersonsGlobalPosition persons;
  reader.samples([&](const RecordedSample& s) {
    // The sequence is reused, so its length is set for each sample: after five persons, a sample
    // of three must not keep the last two.
    persons.data.length(static_cast<CORBA::ULong>(s.positions.size()));
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
      persons.data[static_cast<CORBA::ULong>(i)].x = s.positions[i].x;
      persons.data[static_cast<CORBA::ULong>(i)].y = s.positions[i].y;
    }
    // The areas are reused as well, so personCount has to come out of this call as the tally of
    // this sample alone, not as a running sum.
    atlasmind::countPersons(persons, areas);
    if (csv) {
      std::cout << s.id << ',' << s.receivedNs;
    } else {
      char seconds[32];
      // Time since the first sample: 2500000000 ns after it prints as 2.500. The CSV form keeps
      // the absolute nanoseconds instead.
      std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(s.receivedNs - summary.firstNs) / 1e9);
      std::cout << s.id << ' ' << seconds;
    }
    for (const SubArea& a : areas) std::cout << (csv ? "," : " ") << a.personCount;
    std::cout << '\n';
    return bool(std::cout);
  });
  std::cout.flush();
  return exitOk;
}

} // namespace

Command recordingCommand(CLI::App& app)
{
  // One set of fields serves the three subcommands; since exactly one of them is required, they
  // cannot overwrite each other's values.
  struct Options
  {
    std::string file, site, what = "samples";
    bool json = false, csv = false, jsonl = false;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("recording", "look into a recording: info, export, count");
  sub->require_subcommand(1);
  auto* infoSub = sub->add_subcommand("info", "start, end, samples, persons per sample, rate, sites, areas");
  infoSub->add_option("FILE", o->file, "the recording")->required();
  infoSub->add_flag("--json", o->json, "as JSON");
  auto* exportSub = sub->add_subcommand("export", "rows of a recording on standard output");
  exportSub->add_option("FILE", o->file, "the recording")->required();
  auto* format = exportSub->add_option_group("format");
  format->add_flag("--csv", o->csv, "comma-separated values with a header row");
  format->add_flag("--jsonl", o->jsonl, "one JSON object per line");
  // Exactly one of the two flags must be given, which is why exportRows needs csv alone to know
  // the format.
  format->require_option(1);
  exportSub->add_option("--what", o->what, "samples (default), populations or events")
    ->check(CLI::IsMember({"samples", "populations", "events"}));
  auto* countSub = sub->add_subcommand("count", "the populations each sample gives with the areas of another site");
  countSub->footer("Counts with the component's own rule (its polygons, spatial index and tally): with the\n"
                   "recording's own site it gives the populations the component published.");
  countSub->add_option("FILE", o->file, "the recording")->required();
  countSub->add_option("--site", o->site, "the area-info file to count with")->required();
  countSub->add_flag("--csv", o->csv, "comma-separated values");
  // The subcommand pointers belong to the CLI app, so it must still exist when this runs. The
  // shared options are kept alive by the capture.
  return {sub, [o, infoSub, exportSub](const GlobalOptions&) {
            if (infoSub->parsed()) return info(o->file, o->json);
            if (exportSub->parsed()) return exportRows(o->file, o->csv, o->what);
            // Neither info nor export was parsed, and a subcommand is required, so this is count.
            return count(o->file, o->site, o->csv);
          }};
}

} // namespace atlasmind::tools
