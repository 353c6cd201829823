// `atlasmind check FILE`: what is wrong in an area-info file, and where.
#include "Check.h"
#include "Command.h"
#include "SiteSource.h"
#include "ToolError.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Reads and checks `path` ("-": the standard input), printing one line per
// problem as "<path>:<line>:<column>: <text>" (or "<path>: <text>"), with
// "warning: " before the text of a warning, and a summary. Returns the exit
// code: 1 when there are errors, or warnings and `strict`; 0 otherwise.
int checkJson(const std::string& shown, const Site& site, const SiteReadReport& report,
              const std::vector<FileProblem>& problems, bool strict)
{
  // Errors and warnings share one array in the order checkSite returned them, told apart by the
  // "warning" flag of each entry. A file without problems gives an empty array, not null, because
  // the value is created as an array.
  nlohmann::json list = nlohmann::json::array();
  std::size_t errors = 0, warnings = 0;
  for (const auto& p : problems) {
    list.push_back({{"line", p.at.line}, {"column", p.at.column}, {"text", p.text}, {"warning", p.warning}});
    // The conditional yields one of the two counters itself, so the increment lands on exactly one
    // of them for each problem.
    ++(p.warning ? warnings : errors);
  }
  const auto& c = site.map.mapconfig;
  // With no errors and two warnings this is exitOk without `strict` and exitFailure with it. "ok"
  // below is derived from this code, so the JSON and the exit status cannot disagree.
  const int exitCode = errors > 0 || (warnings > 0 && strict) ? exitFailure : exitOk;
  const nlohmann::json j{{"file", shown},
                         {"ok", exitCode == exitOk},
                         {"errors", errors},
                         {"warnings", warnings},
                         {"problems", list},
                         {"map",
                          {{"width", c.width},
                           {"height", c.height},
                           {"xScale", c.xScale},
                           {"yScale", c.yScale},
                           {"origin", {{"x", c.origin.position.x}, {"y", c.origin.position.y}}}}},
                         {"unknownCells", report.unknownCells},
                         {"areas", site.areas.data.length()}};
  std::cout << j.dump(2) << '\n';
  return exitCode;
}

// The site is read first and the same report goes on to checkSite, whose list drives both output
// forms. JSON mode leaves before any text is printed, so its output stays one parsable document.
int runCheck(const std::string& path, std::ostream& out, bool strict, bool json)
{
  SiteReadReport report;
  const bool fromStdin = path == "-";
  const std::string shown = fromStdin ? "<stdin>" : path;
  const Site site = readSiteArgument(path, report);
  const auto problems = checkSite(site, report);
  if (json) return checkJson(shown, site, report, problems, strict);
  std::size_t errors = 0, warnings = 0;
  for (const auto& p : problems) {
    out << shown << ':';
    // A line number of 0 means the problem has no position, and the numbers are left out: "a.txt:
    // text" instead of "a.txt:12:3: text". The space after the last colon comes from the strings
    // on the next line.
    if (p.at.line > 0) out << p.at.line << ':' << p.at.column << ':';
    out << (p.warning ? " warning: " : " ") << p.text << '\n';
    ++(p.warning ? warnings : errors);
  }
  const auto& c = site.map.mapconfig;
  // Adds an "s" for every count but 1: "1 error", "2 errors", "0 errors".
  const auto plural = [](std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  // The grid and area figures are printed only without errors, since values read otherwise than
  // meant would make them misleading.
  if (errors == 0) {
    out << shown << ": " << (warnings == 0 ? "clean" : "no errors, " + plural(warnings, "warning")) << ": " << c.width
        << " x " << c.height << " cells of " << formatReal(c.xScale) << " x " << formatReal(c.yScale)
        << " from origin (" << formatReal(c.origin.position.x) << ", " << formatReal(c.origin.position.y) << "), "
        << report.unknownCells << " unknown cells, " << site.areas.data.length() << " areas\n";
    // The extra line explains a failing exit status that would otherwise follow a summary saying
    // "no errors".
    if (warnings > 0 && strict) out << shown << ": --strict: warnings count as errors\n";
    return warnings > 0 && strict ? exitFailure : exitOk;
  }
  out << shown << ": " << plural(errors, "error") << (warnings > 0 ? ", " + plural(warnings, "warning") : "") << '\n';
  return exitFailure;
}

} // namespace

// Registers the options and returns the subcommand with the action to run once the command line
// has been parsed.
Command checkCommand(CLI::App& app)
{
  struct Options
  {
    std::string file;
    bool strict = false, json = false;
  };
  // CLI11 keeps references to these fields and fills them during parsing, after this function has
  // returned. The options therefore live on the heap, and the lambda's copy of the pointer keeps
  // them alive until the action runs.
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand(
    "check", "validate an area-info file; exit 1 with errors (and with warnings under --strict), else 0");
  sub->footer("Errors: what the component would read otherwise than meant (a value that is not a number, a count\n"
              "that does not fit), repeated area ids, links to areas the file does not hold. Warnings: areas the\n"
              "component never counts persons in (fewer than three corners, not convex, or flat).");
  sub->add_option("FILE", o->file, "area-info file, or - for the standard input")->required();
  sub->add_flag("--strict", o->strict, "warnings fail the check too");
  sub->add_flag("--json", o->json, "print the problems and the summary as JSON (same exit status)");
  return {sub, [o](const GlobalOptions&) { return runCheck(o->file, std::cout, o->strict, o->json); }};
}

} // namespace atlasmind::tools
