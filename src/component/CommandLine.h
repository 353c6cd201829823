// What AtlasmindComp itself makes of its command line: help, and warnings
// for what the manager would silently ignore. The manager still gets the
// command line unchanged.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace atlasmind {

bool wantsHelp(int argc, char** argv);
void printHelp(std::ostream& out);
bool wantsVersion(int argc, char** argv);
// "AtlasmindComp 1.0.0 (commit 0123abcd4567), omniORB 4.2.5"
void printVersion(std::ostream& out);

// One line for each option the manager does not know and each word that is
// no option's argument.
std::vector<std::string> commandLineWarnings(int argc, char** argv);

// One line for each -o key of a component's configuration
// ("<category>.<name>.conf..." or "<category>.<name>.config_file") whose
// "<category>.<name>" is none of `components`.
std::vector<std::string> overrideWarnings(int argc, char** argv, const std::vector<std::string>& components);

} // namespace atlasmind
