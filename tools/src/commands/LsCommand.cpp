// `atlasmind ls`: the components bound in the naming services, with their states.
#include "Command.h"
#include "Remote.h"
#include "TextTable.h"
#include "ToolError.h"

#include <client/Discovery.h>

#include <nlohmann/json.hpp>

#include <iostream>

namespace atlasmind::tools {

namespace {

// Components of every naming service go into one flat array, so each carries the service it was
// found in. An unreachable component has an empty state, told apart by its reachable and problem
// fields; services that did not answer are entered too.
nlohmann::json listingJson(const std::vector<client::NamingListing>& listings)
{
  nlohmann::json components = nlohmann::json::array(), services = nlohmann::json::array();
  for (const auto& listing : listings) {
    services.push_back(
      {{"naming", listing.namingService}, {"reachable", listing.reachable}, {"problem", listing.problem}});
    for (const auto& c : listing.components)
      components.push_back({{"name", c.id},
                            {"state", c.reachable ? c.facts.state : ""},
                            {"reachable", c.reachable},
                            {"problem", c.problem},
                            {"path", c.path},
                            {"naming", c.namingService}});
  }
  return {{"components", components}, {"namingServices", services}};
}

int run(const GlobalOptions& g, bool json)
{
  const auto services = client::namingServiceList(g.naming);
  Orb orb(orbOptions(g));
  // Each naming service and each component has the whole time-out to itself.
  const auto listings = client::discover(orb, services, g.timeout);
  // The document is printed in full before the exit status is chosen: one unreachable naming
  // service gives exitFailure, an unreachable component alone does not.
  if (json) {
    std::cout << listingJson(listings).dump(2) << '\n';
    for (const auto& listing : listings)
      if (!listing.reachable) return exitFailure;
    return exitOk;
  }
  // The heading counts as a row, so a size of 1 further down means that no component was found.
  std::vector<std::vector<std::string>> rows{{"NAME", "STATE", "PATH", "NAMING"}};
  std::vector<std::string> problems;
  for (const auto& listing : listings) {
    if (!listing.reachable) problems.push_back(listing.problem);
    for (const auto& c : listing.components)
      rows.push_back({c.id, c.reachable ? c.facts.state : "unreachable: " + c.problem, c.path, c.namingService});
  }
  // With a single naming service that is down there is nothing to list, so the error ends the
  // command. With several, the problems go to standard error and the rest is still printed: of two
  // services with one down, the other's components are shown and the status is exitFailure.
  if (services.size() == 1 && !problems.empty()) throw ToolError(problems.front());
  for (const auto& p : problems) std::cerr << "atlasmind: " << p << "\n";
  if (rows.size() == 1) {
    for (const auto& listing : listings)
      if (listing.reachable) std::cout << "no components in the naming service at " << listing.namingService << "\n";
  } else {
    std::cout << table(rows);
  }
  return problems.empty() ? exitOk : exitFailure;
}

} // namespace

Command lsCommand(CLI::App& app)
{
  auto* sub = app.add_subcommand("ls", "list the components bound in the naming services, with their states");
  sub->footer("-n takes several naming services, HOST:PORT,HOST:PORT; each is listed, with its nested contexts, and\n"
              "each component asked, at once, so one that does not answer holds up only its own line (for at most\n"
              "--timeout). A naming service that does not answer is named on the standard error, and the exit\n"
              "status is then 1.");
  // The parser writes this flag after this function has returned, so the callback shares its
  // ownership.
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "print the components and naming services as JSON");
  return {sub, [json](const GlobalOptions& g) { return run(g, *json); }};
}

} // namespace atlasmind::tools
