// `atlasmind links FILE`: the border links of an area-info file, from its areas' edges.
#include "Command.h"
#include "OptionChecks.h"
#include "Links.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Rewrites the links of the file at `path` ("-": the standard input) and
// writes the file to `out` ("-" for standard output; `path` itself, replaced
// whole, when empty). Reports what changed on `report`. Returns the exit code.
int runLinks(const std::string& path, double tolerance, const std::string& out, std::ostream& report)
{
  if (!(tolerance >= 0.0)) throw UsageError("--tolerance must be a distance of 0 or more");
  SiteReadReport read;
  const bool fromStdin = path == "-";
  const std::string shown = fromStdin ? "<stdin>" : path;
  Site site;
  if (fromStdin) {
    std::ostringstream in;
    in << std::cin.rdbuf();
    site = readSiteText(in.str(), read);
  } else {
    site = readSiteFile(path, read);
  }
  if (!read.complete) {
    const FileProblem& first = read.problems.front();
    throw ToolError(shown +
                    (first.at.line > 0 ? ":" + std::to_string(first.at.line) + ":" + std::to_string(first.at.column)
                                       : std::string()) +
                    ": " + first.text + "; nothing written (`atlasmind check " + path + "` lists every problem)");
  }
  const CORBA::ULong before = linkCount(site.areas);
  relinkAreas(site.areas, tolerance);
  std::ostringstream text;
  writeSite(text, site);
  const std::string target = out.empty() ? path : out; // standard input gives standard output
  if (target == "-") {
    std::cout << text.str() << std::flush;
    if (!std::cout) throw ToolError("cannot write the file to standard output");
  } else {
    replaceFile(target, text.str());
  }
  report << shown << ": " << site.areas.data.length() << " areas, " << linkCount(site.areas) << " links from "
         << "edges shared within " << formatReal(tolerance) << " (the file had " << before << ")";
  if (target != "-") report << "; wrote " << target;
  report << '\n';
  return exitOk;
}

} // namespace

Command linksCommand(CLI::App& app)
{
  struct Options
  {
    std::string file, out;
    double tolerance = defaultLinkTolerance;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("links", "rewrite the border links of an area-info file from its areas' edges");
  sub->footer("Where two areas share a piece of edge, each gets a link to the other whose border is that piece,\n"
              "running along its own edge; an area's links follow its edges in order. Edges count as shared\n"
              "when each one's ends lie within the tolerance of the other's line and they overlap by more\n"
              "than the tolerance, so areas that touch at a corner only are not linked. Every other value of\n"
              "the file as the component reads it (grid, ids, populations, corners) is kept. Without --out the file\n"
              "is replaced.");
  sub->add_option("FILE", o->file, "area-info file, or - for the standard input (written to standard output)")
    ->required();
  sub->add_option("-t,--tolerance", o->tolerance, "distance within which edges count as shared (default 0.001)")
    ->check(nonNegativeNumber(1e6));
  sub->add_option("-o,--out", o->out, "file to write instead of FILE, or - for standard output");
  return {sub, [o](const GlobalOptions&) {
            const bool toStdout = o->out == "-" || (o->out.empty() && o->file == "-");
            return runLinks(o->file, o->tolerance, o->out, toStdout ? std::cerr : std::cout);
          }};
}

} // namespace atlasmind::tools
