// `atlasmind links FILE`: the border links of an area-info file, from its areas' edges and its grid.
#include "Command.h"
#include "SiteSource.h"
#include "OptionChecks.h"
#include "Links.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

namespace atlasmind::tools {

namespace {

// An empty `out` means that no output file was named. runLinks works on its own copy of these
// options and may fill `out` in.
struct LinksOptions
{
  std::string file, out;
  LinkRules rules;
  bool ignoreGrid = false, inPlace = false, diff = false;
};

// Reads the site and refuses one that was not read completely. Writing such a site back would lose
// whatever had not been understood.
Site readWhole(const std::string& path, const std::string& shown)
{
  SiteReadReport read;
  Site site = readSiteArgument(path, read);
  if (!read.complete) {
    // Relies on an incomplete read having recorded at least one problem. The position is added
    // only when the line number is above 0.
    const FileProblem& first = read.problems.front();
    throw ToolError(shown +
                    (first.at.line > 0 ? ":" + std::to_string(first.at.line) + ":" + std::to_string(first.at.column)
                                       : std::string()) +
                    ": " + first.text + "; nothing written (`atlasmind check " + path + "` lists every problem)");
  }
  return site;
}

// "101 -> 1 (1.5,6)-(2.5,6)", one line per link, areas in file order.
std::vector<std::string> linkLines(const VORN::TimedAreaInfo& areas)
{
  std::vector<std::string> lines;
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    for (CORBA::ULong k = 0; k < areas.data[i].links.length(); ++k) {
      const auto& l = areas.data[i].links[k];
      lines.push_back(std::to_string(areas.data[i].id) + " -> " + std::to_string(l.id) + " (" +
                      formatReal(l.boder.p1.x) + "," + formatReal(l.boder.p1.y) + ")-(" + formatReal(l.boder.p2.x) +
                      "," + formatReal(l.boder.p2.y) + ")");
    }
  }
  return lines;
}

// The links only one side has: "-" the file's, "+" the computed ones.
void printDiff(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
  // Links are compared by their printed text, so two links are the same when ids and formatted
  // coordinates agree. The sets serve for lookup, and the loops run over the lists to keep file
  // order.
  const std::multiset<std::string> was(before.begin(), before.end()), is(after.begin(), after.end());
  std::size_t removed = 0, added = 0;
  for (const std::string& l : before) {
    // The increment in the condition is always true, as the counter is then at least 1, and it
    // runs only when the link is absent from the other side. With A and B before and B and C
    // after, this prints "- A" and "+ C", then 1 removed, 1 added, 1 unchanged.
    if (is.count(l) == 0 && ++removed) std::cout << "- " << l << '\n';
  }
  for (const std::string& l : after) {
    if (was.count(l) == 0 && ++added) std::cout << "+ " << l << '\n';
  }
  std::cout << removed << " removed, " << added << " added, " << (after.size() - added) << " unchanged\n";
}

// Writes the finished text to standard output, to the --out file, or over the input file. Any
// failure throws, so the caller's "wrote" message appears only after success.
void writeResult(const LinksOptions& o, const std::string& text)
{
  if (o.out == "-") {
    std::cout << text << std::flush;
    // The flush before this test matters: without it a failed write could go unnoticed in the
    // buffer.
    if (!std::cout) throw ToolError("cannot write the file to standard output");
    return;
  }
  const std::string target = o.inPlace ? o.file : o.out;
  if (o.inPlace) {
    std::error_code error;
    // The copy is made before the file is replaced, and a failed copy stops the command with the
    // original in place. An earlier .bak is overwritten, so only the latest previous state is
    // kept.
    std::filesystem::copy_file(o.file, o.file + ".bak", std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw ToolError("cannot keep " + o.file + ".bak: " + error.message() + "; nothing written");
  }
  replaceFile(target, text);
}

// Takes the options by value because it may set `out` itself. The order is fixed: read, note the
// old links, relink, print, and write last.
int runLinks(LinksOptions o)
{
  if (o.inPlace && !o.out.empty()) throw UsageError("--in-place and --out both say where to write; give one");
  if (o.inPlace && o.file == "-") throw UsageError("--in-place needs a FILE, not the standard input");
  if (o.file == "-" && o.out.empty()) o.out = "-"; // a pipe gives the file on, as before
  const std::string shown = o.file == "-" ? "<stdin>" : o.file;
  Site site = readWhole(o.file, shown);
  // Must be taken before relinkAreas, which changes the links of this same site in place.
  const std::vector<std::string> before = linkLines(site.areas);
  // A null grid turns off the passability test, so every shared piece of edge gives links.
  relinkAreas(site.areas, o.ignoreGrid ? nullptr : &site.map, o.rules);
  const std::vector<std::string> after = linkLines(site.areas);
  const bool writes = o.inPlace || !o.out.empty();
  if (o.diff) {
    printDiff(before, after);
  } else if (!writes) {
    for (const std::string& l : after) std::cout << l << '\n';
  }
  if (writes) {
    // The whole text is built in memory before any output is touched, so a failure while
    // formatting cannot leave a half-written file.
    std::ostringstream text;
    writeSite(text, site);
    writeResult(o, text.str());
  }
  // The summary goes to standard error when the file itself goes to standard output, so that a
  // pipe receives the file alone.
  std::ostream& report = o.out == "-" ? std::cerr : std::cout;
  report << shown << ": " << site.areas.data.length() << " areas, " << after.size()
         << " links from edges shared within " << formatReal(o.rules.tolerance);
  // The grid limits are named only when they were applied.
  if (!o.ignoreGrid)
    report << ", passable below " << o.rules.freeBelow << "% for at least " << formatReal(o.rules.minWidth) << " m";
  report << " (the file had " << before.size() << ")";
  if (writes && o.out != "-")
    report << "; wrote " << (o.inPlace ? o.file + ", the old one kept as " + o.file + ".bak" : o.out);
  report << '\n';
  return exitOk;
}

} // namespace

Command linksCommand(CLI::App& app)
{
  auto o = std::make_shared<LinksOptions>();
  auto* sub = app.add_subcommand("links", "work out the border links of an area-info file from its areas and grid");
  sub->footer("Where two areas share a piece of edge, each gets a link to the other for every stretch of that piece\n"
              "along which a person can pass: the grid cells on both sides are below --free-below percent occupied\n"
              "(unknown cells and the world off the grid never are), over at least --min-width metres. A link runs\n"
              "along the area's own edge; an area's links follow its edges in order. Edges count as shared when each\n"
              "one's ends lie within the tolerance of the other's line and they overlap by more than the tolerance,\n"
              "so areas that touch at a corner only are not linked. A link the file already has whose ends lie within\n"
              "two and a half cells of a computed one is kept as written.\n"
              "Prints the links (or, with --diff, what changes); writes only with --out or --in-place, keeping every\n"
              "other value of the file as the component reads it. With FILE -, the file goes to standard output.");
  sub->add_option("FILE", o->file, "area-info file, or - for the standard input (written to standard output)")
    ->required();
  // The option writes straight into the rules, so its default is whatever LinkRules starts with,
  // and the help text has to be kept in step with that.
  sub->add_option("-t,--tolerance", o->rules.tolerance, "distance within which edges count as shared (default 0.001)")
    ->check(nonNegativeNumber(1e6));
  sub->add_option("--min-width", o->rules.minWidth, "narrowest passage that is a link, in metres (default 0.5)")
    ->check(nonNegativeNumber(1e6));
  sub
    ->add_option("--free-below", o->rules.freeBelow, "occupancy percentage below which a cell is passable (default 50)")
    ->check(CLI::Range(0, 101));
  sub->add_flag("--ignore-grid", o->ignoreGrid, "link every shared piece of edge, walls or not");
  sub->add_flag("--diff", o->diff, "print the links that change instead of all of them");
  auto* out = sub->add_option("-o,--out", o->out, "file to write the relinked site to, or - for standard output");
  // CLI11 rejects --in-place together with --out during parsing, and runLinks tests for the pair
  // again itself.
  sub->add_flag("-i,--in-place", o->inPlace, "replace FILE, keeping the old one as FILE.bak")->excludes(out);
  return {sub, [o](const GlobalOptions&) { return runLinks(*o); }};
}

} // namespace atlasmind::tools
