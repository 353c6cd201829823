/*
 * Finds one RT component through the naming service and drives it over CORBA. The constructor
 * settles the path and the narrowed reference that later calls go through. State queries go
 * through an execution context fetched on first use and then kept, and waiting is repeated state
 * queries against a deadline. Errors carry the component's name, and some also its path and naming
 * service, so that a message can be understood on its own.
 */
#include <client/RemoteComponent.h>

#include <client/Error.h>
#include <client/Names.h>

#include <chrono>
#include <thread>

namespace atlasmind::client {

RemoteComponent::RemoteComponent(Orb& orb, NamingTree& naming, const std::string& name)
  : name_(name), where_(naming.where()), timeout_(orb.options().timeout > 0 ? orb.options().timeout : 10.0)
{
  CORBA::Object_var obj;
  // A slash marks a full path. The dot is looked for only after the last slash, so
  // "a.host_cxt/Area0" still gets ".rtc" appended, and name_ becomes "Area0".
  if (name.find('/') != std::string::npos) {
    path_ = name;
    const auto slash = path_.rfind('/');
    if (path_.find('.', slash) == std::string::npos) path_ += ".rtc";
    name_ = path_.substr(slash + 1, path_.rfind('.') - slash - 1);
    obj = naming.resolve(path_);
  } else {
    std::vector<NamedObject> matches;
    std::vector<std::string> others;
    for (auto& c : naming.components()) {
      if (c.id == name)
        matches.push_back(std::move(c));
      else
        others.push_back(c.path);
    }
    if (matches.empty()) {
      std::string msg = "no component named " + name + " in the naming service at " + where_;
      if (others.empty()) {
        msg += " (it holds no components)";
      } else {
        msg += " (it holds:";
        for (const auto& o : others) msg += " " + o;
        msg += ")";
      }
      throw Error(msg);
    }
    // Several bindings may name one object, e.g. under two naming formats.
    for (std::size_t i = 1; i < matches.size(); ++i) {
      // A comparison that throws leaves this false, so a binding that cannot be compared counts as
      // a different object and the name as ambiguous.
      bool same = false;
      try {
        same = matches[i].object->_is_equivalent(matches[0].object);
      } catch (const CORBA::Exception&) {
      }
      if (!same) {
        std::string msg =
          name + " is bound " + std::to_string(matches.size()) + " times in the naming service at " + where_ + ":";
        for (const auto& m : matches) msg += " " + m.path;
        throw UsageError(msg + "; give the full path");
      }
    }
    path_ = matches[0].path;
    obj = CORBA::Object::_duplicate(matches[0].object);
  }
  rtc_ = call("reaching the component", [&] { return RTC::RTObject::_narrow(obj); });
  if (CORBA::is_nil(rtc_)) throw Error(path_ + " in the naming service at " + where_ + " is not an RT component");
}

// Never returns: it throws an Error that joins the attempted step, the component and the cause.
void RemoteComponent::failed(const std::string& what, const std::string& cause) const
{
  throw Error(what + " of " + name_ + " (" + path_ + " at " + where_ + ") failed: " + cause);
}

// The pointer returned is still owned by context_, so callers must not release it. The first owned
// context is duplicated because the list releases its own references when it goes out of scope.
RTC::ExecutionContext_ptr RemoteComponent::context()
{
  if (CORBA::is_nil(context_)) {
    RTC::ExecutionContextList_var list = call("get_owned_contexts", [&] { return rtc_->get_owned_contexts(); });
    if (list->length() == 0) throw Error(name_ + " owns no execution context");
    context_ = RTC::ExecutionContext::_duplicate(list[0]);
  }
  return context_.in();
}

RTC::LifeCycleState RemoteComponent::state()
{
  RTC::ExecutionContext_ptr ec = context();
  return call("get_component_state", [&] { return ec->get_component_state(rtc_); });
}

// Polls about every 10 ms. The state is read again after each sleep and before the deadline is
// looked at, so a component that arrives late but is seen in the wanted state still succeeds.
// ERROR ends the wait early unless it is the state waited for.
void RemoteComponent::waitForState(RTC::LifeCycleState wanted, const std::string& after)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_);
  RTC::LifeCycleState now = state();
  while (now != wanted) {
    if (now == RTC::ERROR_STATE && wanted != RTC::ERROR_STATE)
      throw Error(name_ + " went to the ERROR state after " + after);
    if (std::chrono::steady_clock::now() > deadline) {
      RTC::ExecutionContext_ptr ec = context();
      const bool running = call("is_running", [&] { return ec->is_running(); });
      throw Error(name_ + " is still " + stateName(now) + ", not " + stateName(wanted) + ", " +
                  std::to_string(static_cast<int>(timeout_)) + " s after " + after +
                  (running ? "" : "; its execution context is not running"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = state();
  }
}

// Compares only what follows the last dot of the profile name: "Area0.AreaInfoService" is found as
// "AreaInfoService". The reference is duplicated, so the caller owns it and must release it.
RTC::PortService_ptr RemoteComponent::port(const std::string& portName)
{
  RTC::PortServiceList_var ports = call("get_ports", [&] { return rtc_->get_ports(); });
  std::string names;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var profile = call("get_port_profile", [&] { return ports[i]->get_port_profile(); });
    std::string full = profile->name.in();
    const auto dot = full.rfind('.');
    const std::string shortName = dot == std::string::npos ? full : full.substr(dot + 1);
    if (shortName == portName) return RTC::PortService::_duplicate(ports[i]);
    names += (names.empty() ? "" : ", ") + shortName;
  }
  throw Error(name_ + " has no port named " + portName + " (its ports: " + (names.empty() ? "none" : names) + ")");
}

} // namespace atlasmind::client
