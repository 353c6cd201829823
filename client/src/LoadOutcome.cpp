/*
 * Changes a component's parameters, restarts it and learns from its profile properties what became
 * of the file it loads. A load counter among those properties ties the steps together:
 * reloadAndWait notes the count, takes the component through INACTIVE to ACTIVE and polls
 * readLoadReport until the count has grown. setFileReloadAndWait puts a parameter change in front
 * of that. Refusals, a lost ACTIVE state and timeouts are thrown as Error, while a load that
 * failed is an ordinary LoadReport.
 */
#include "client/LoadOutcome.h"

#include "client/Error.h"
#include "client/NameValue.h"
#include "client/Names.h"

#include <atlasmind/LoadOutcomeKeys.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace atlasmind::client {

bool LoadReport::loaded() const
{
  return outcome == loadkeys::loaded;
}

std::string LoadReport::summary() const
{
  const std::string what = width + " x " + height + " cells, " + areas + (areas == "1" ? " area" : " areas");
  if (loaded()) return "loaded " + what + " from " + file;
  // A partial load is not `loaded`, yet the component serves the data, so both the problem and the
  // sizes are told.
  if (outcome == loadkeys::partial) return problem + " (serving what was read before it: " + what + ")";
  std::string line = problem.empty() ? "file " + file + ": " + outcome : problem;
  // The cause is added unless the line already holds it. "Cannot read x." with the cause "no such
  // file" becomes "Cannot read x: no such file".
  if (!cause.empty() && line.find(cause) == std::string::npos) {
    if (!line.empty() && line.back() == '.') line.pop_back();
    line += ": " + cause;
  }
  // A relative name such as "map.yaml" depends on the component's directory, not the client's, so
  // a failed opening names that directory. Absolute names need no such hint.
  if (outcome == loadkeys::notOpened && !file.empty() && file[0] != '/' && !directory.empty())
    line += " (" + file + " is read from the component's working directory " + directory + ")";
  return line;
}

LoadReport readLoadReport(RemoteComponent& component)
{
  RTC::RTObject_ptr rtc = component.object();
  RTC::ComponentProfile_var profile =
    component.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  const auto get = [&](const char* key) {
    return stringProperty(profile->properties, std::string(loadkeys::prefix) + key).value_or("");
  };
  LoadReport r;
  try {
    // stoull throws on an empty or non-numeric value. A component without the property thus counts
    // as 0, and its first report numbered 1 or higher is seen as new.
    r.sequence = std::stoull(get(loadkeys::sequence));
  } catch (const std::exception&) {
    r.sequence = 0;
  }
  r.file = get(loadkeys::file);
  r.outcome = get(loadkeys::outcome);
  r.problem = get(loadkeys::problem);
  r.width = get(loadkeys::width);
  r.height = get(loadkeys::height);
  r.cells = get(loadkeys::cells);
  r.areas = get(loadkeys::areas);
  r.ended = get(loadkeys::ended);
  r.cause = get(loadkeys::cause);
  r.directory = get(loadkeys::directory);
  return r;
}

LoadReport waitForLoadAfter(RemoteComponent& component, std::uint64_t before, double timeout,
                            const SlowLoadNotice& slow)
{
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto deadline = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout));
  bool told = false;
  // The pauses run 2, 4, 8, 16, 32, 64 and then 100 ms, so a quick load is noticed at once and a
  // long one costs few calls.
  for (auto pause = std::chrono::milliseconds(2);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
    // Read before the state: a component that has reported and then left ACTIVE still yields its
    // report. The deadline is also checked after this, so even a timeout of 0 gets one reading.
    LoadReport r = readLoadReport(component);
    if (r.sequence > before) return r;
    const RTC::LifeCycleState state = component.state();
    if (state != RTC::ACTIVE_STATE)
      throw Error(component.name() + " is " + stateName(state) + " again before it said what became of its file");
    if (clock::now() > deadline)
      throw Error(component.name() + " has not said within " + std::to_string(static_cast<long>(timeout)) +
                  " s what became of its file (no new " + loadkeys::prefix +
                  "* properties: is it an Atlasmind component of this version?)");
    // The notice is given at most once, after more than 2 s; `slow` may be empty.
    if (!told && slow && clock::now() - start > std::chrono::seconds(2)) {
      slow();
      told = true;
    }
    std::this_thread::sleep_for(pause);
  }
}

namespace {

void changeState(RemoteComponent& component, bool activate)
{
  RTC::ExecutionContext_ptr ec = component.context();
  RTC::RTObject_ptr rtc = component.object();
  const char* call = activate ? "activate_component" : "deactivate_component";
  const auto rc =
    component.call(call, [&] { return activate ? ec->activate_component(rtc) : ec->deactivate_component(rtc); });
  if (rc != RTC::RTC_OK)
    throw Error(std::string(call) + " on " + component.name() + " returned " + returnCodeName(rc) + " (it was " +
                stateName(component.state()) + ")");
  // RTC_OK tells that the request was taken; the wait covers the time until the component is in
  // the new state.
  component.waitForState(activate ? RTC::ACTIVE_STATE : RTC::INACTIVE_STATE, call);
}

} // namespace

void deactivateAndWait(RemoteComponent& component)
{
  changeState(component, false);
}

void activateAndWait(RemoteComponent& component)
{
  changeState(component, true);
}

LoadReport reloadAndWait(RemoteComponent& component, double timeout, const SlowLoadNotice& slow)
{
  const RTC::LifeCycleState before = component.state();
  if (before == RTC::ERROR_STATE)
    throw Error(component.name() + " is in the ERROR state; `atlasmind reset " + component.name() +
                "` brings it back to INACTIVE");
  // Must be read before the activation. If the count is 4 here, a report numbered 5 or higher is
  // accepted, even when the load ends before the first poll; read later, that load would go
  // unnoticed until the timeout.
  const std::uint64_t loadsBefore = readLoadReport(component).sequence;
  if (before == RTC::ACTIVE_STATE) deactivateAndWait(component);
  activateAndWait(component);
  return waitForLoadAfter(component, loadsBefore, timeout, slow);
}

std::string activeSetId(SDOPackage::Configuration_ptr config, bool& pending)
{
  pending = false;
  try {
    SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
    return active->id.in();
  } catch (const SDOPackage::NotAvailable&) {
    pending = true; // values were set since the last activate_configuration_set
    return "";
  }
}

namespace {

std::string joined(const std::string& list, const std::string& item)
{
  return list.empty() ? item : list + ", " + item;
}

// The set `target` of the component's sets; throws naming the sets it has.
SDOPackage::ConfigurationSet findSet(RemoteComponent& component, SDOPackage::Configuration_ptr config,
                                     const std::string& target)
{
  SDOPackage::ConfigurationSetList_var sets =
    component.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::string ids;
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    const std::string id = sets[s].id.in();
    // The comparison comes before the filter on "__", so a hidden set can still be chosen by its
    // exact name. The set is returned as a copy, which the caller may change.
    if (target == id) return sets[s];
    if (id.rfind("__", 0) != 0) ids = joined(ids, id); // the middleware's hidden sets are no choice to offer
  }
  throw Error(component.name() + " has no configuration set " + target + " (its sets: " + ids + ")");
}

} // namespace

// Fetches a whole configuration set, changes one value in it and sends the set back. It is
// activated just when it is the active one: with "default" active, an empty `setId` changes and
// activates "default", while another set's id stores the value there without putting it into
// effect.
ParameterChange setParameter(RemoteComponent& component, const std::string& param, const std::string& value,
                             const std::string& setId)
{
  RTC::RTObject_ptr rtc = component.object();
  SDOPackage::Configuration_var config = component.call("get_configuration", [&] { return rtc->get_configuration(); });
  bool pending = false;
  ParameterChange change;
  change.active = component.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  if (pending || change.active.empty()) change.active = "default";
  change.set = setId.empty() ? change.active : setId;

  SDOPackage::ConfigurationSet set = findSet(component, config, change.set);
  bool hasParam = false;
  std::string params;
  for (CORBA::ULong k = 0; k < set.configuration_data.length(); ++k) {
    params = joined(params, set.configuration_data[k].name.in());
    if (param == set.configuration_data[k].name.in()) {
      // The value goes in as a string, whatever type the entry held before. The loop runs on so
      // that the error below can list the names; nothing has been sent when that error is thrown.
      set.configuration_data[k].value <<= value.c_str();
      hasParam = true;
    }
  }
  if (!hasParam)
    throw Error("configuration set " + change.set + " of " + component.name() + " has no parameter " + param +
                " (it has: " + (params.empty() ? "none" : params) + ")");
  if (!component.call("set_configuration_set_values", [&] { return config->set_configuration_set_values(set); }))
    throw Error(component.name() + " refused the new values of configuration set " + change.set);
  if (change.set == change.active && !component.call("activate_configuration_set", [&] {
        return config->activate_configuration_set(change.set.c_str());
      }))
    throw Error(component.name() + " refused to activate configuration set " + change.set);
  return change;
}

LoadReport setFileReloadAndWait(RemoteComponent& component, const std::string& file, double timeout,
                                const SlowLoadNotice& slow)
{
  // The empty set id selects the active set. The name must be in place before the restart; if the
  // component is in ERROR, it keeps the new name although reloadAndWait then throws.
  setParameter(component, "filename", file);
  return reloadAndWait(component, timeout, slow);
}

} // namespace atlasmind::client
