/*
 * Reads the outcome of a component's last load from string properties of its profile and polls for
 * the outcome of a new one. readLoadReport takes a fresh profile on each call, and
 * waitForLoadAfter repeats it until the sequence number passes the one the caller noted. That
 * number must therefore be read before the activation that causes the load. Apart from the
 * sequence, the values stay text as the component wrote them, and summary joins them into one
 * line.
 */
#include "LoadReport.h"

#include "ToolError.h"

#include <client/Names.h>
#include <client/NameValue.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace atlasmind::tools {

std::string LoadReport::summary() const
{
  // The count is text, so the singular is chosen by comparing with "1".
  const std::string what = width + " x " + height + " cells, " + areas + (areas == "1" ? " area" : " areas");
  if (loaded()) return "loaded " + what + " from " + file;
  if (outcome == "partial") return problem + " (serving what was read before it: " + what + ")";
  return problem.empty() ? "file " + file + ": " + outcome : problem;
}

LoadReport readLoadReport(client::RemoteComponent& component)
{
  RTC::RTObject_ptr rtc = component.object();
  RTC::ComponentProfile_var profile =
    component.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  const auto get = [&](const char* key) {
    return client::stringProperty(profile->properties, std::string("atlasmind.load.") + key).value_or("");
  };
  LoadReport r;
  // A missing property comes back as "" and stoull throws on it, as it does on text that is no
  // number; both end as 0, no load reported yet.
  try {
    r.sequence = std::stoull(get("sequence"));
  } catch (const std::exception&) {
    r.sequence = 0;
  }
  r.file = get("file");
  r.outcome = get("outcome");
  r.problem = get("problem");
  r.width = get("width");
  r.height = get("height");
  r.cells = get("cells");
  r.areas = get("areas");
  r.ended = get("ended");
  return r;
}

LoadReport waitForLoadAfter(client::RemoteComponent& component, std::uint64_t before, double timeout)
{
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto deadline = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout));
  bool told = false;
  // The pause doubles from 2 ms to 64 ms and then stays at 100 ms, so a small file is answered
  // quickly and a large one causes few requests.
  for (auto pause = std::chrono::milliseconds(2);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
    LoadReport r = readLoadReport(component);
    // Looked at before state and deadline, so a report that has arrived is returned even if the
    // component has since left ACTIVE or the time is up.
    if (r.sequence > before) return r;
    const RTC::LifeCycleState state = component.state();
    if (state != RTC::ACTIVE_STATE)
      throw ToolError(component.name() + " is " + client::stateName(state) +
                      " again before it said what became of its file");
    if (clock::now() > deadline)
      throw ToolError(component.name() + " has not said within " + std::to_string(static_cast<long>(timeout)) +
                      " s what became of its file (no new atlasmind.load.* properties: is it an Atlasmind "
                      "component of this version?)");
    // Said once, and only after two seconds, so quick loads stay silent.
    if (!told && clock::now() - start > std::chrono::seconds(2)) {
      std::cerr << "atlasmind: " << component.name() << " is still reading its file...\n";
      told = true;
    }
    std::this_thread::sleep_for(pause);
  }
}

} // namespace atlasmind::tools
