// The editor's "set the filename, reload, wait for the outcome", through
// the client kit's one way of doing it.
#include "Editor.h"
#include "Refusal.h"

#include <client/Client.h>
#include <client/LoadOutcome.h>

#include <atlasmind/LoadOutcomeKeys.h>

namespace atlasmind::web {

// `atlasmind set filename` and `atlasmind reload` in one, waited for until
// the component says what became of the file.
nlohmann::json setFileAndReload(RouteContext& context, const std::string& path)
{
  nlohmann::json outcome;
  context.site.withComponent([&](client::RemoteComponent& comp) {
    if (comp.state() == RTC::ERROR_STATE) throw Refused(409, comp.name() + " is in the ERROR state; reset it first");
    const client::LoadReport report = client::setFileReloadAndWait(comp, path, 120.0);
    const std::string prefix = loadkeys::prefix;
    const nlohmann::json load = {{prefix + loadkeys::file, report.file},
                                 {prefix + loadkeys::outcome, report.outcome},
                                 {prefix + loadkeys::problem, report.problem},
                                 {prefix + loadkeys::width, report.width},
                                 {prefix + loadkeys::height, report.height},
                                 {prefix + loadkeys::cells, report.cells},
                                 {prefix + loadkeys::areas, report.areas},
                                 {prefix + loadkeys::ended, report.ended},
                                 {prefix + loadkeys::sequence, std::to_string(report.sequence)}};
    outcome = {{"state", client::stateName(comp.state())},
               {"filename", path},
               {"loaded", report.loaded()},
               {"summary", report.summary()},
               {"load", load}};
  });
  return outcome;
}

} // namespace atlasmind::web
