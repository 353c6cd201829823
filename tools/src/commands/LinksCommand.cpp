// `atlasmind links FILE`: the border links of an area-info file, from its areas' edges.
#include "Command.h"
#include "OptionChecks.h"
#include "Links.h"

#include <iostream>

namespace atlasmind::tools {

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
