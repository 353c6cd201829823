/*
 * Works out which component a user's text means and connects to it. parseTarget splits the text
 * into naming service, name and port without any remote call. findComponent then picks the naming
 * service, and when several are configured holderOf lists them all to find the one that holds the
 * name. A name bound in two services is refused, not guessed at.
 */
#include "Target.h"

#include "ToolError.h"

#include <client/Discovery.h>
#include <client/Naming.h>

namespace atlasmind::tools {

Target parseTarget(const GlobalOptions& g, const std::string& text)
{
  Target t;
  // An address brings its own naming service, so g.naming is used only for the other forms.
  if (client::isComponentAddress(text)) {
    const client::ComponentAddress a = client::parseComponentAddress(text);
    return Target{a.namingService, a.path, a.port};
  }
  if (text.empty()) throw UsageError("an empty component name");
  t.naming = g.naming;
  t.name = text;
  // Only the last part of a path can name a port.
  const std::size_t slash = text.rfind('/');
  // The search starts at the last slash, so a colon in an earlier part is left alone:
  // "a:b/Tracker0.rtc:out" gives the name "a:b/Tracker0.rtc" and the port "out".
  const std::size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
  // The port has to come off before the suffix test below: "Tracker0.rtc:out" first becomes
  // "Tracker0.rtc" and only then "Tracker0".
  if (colon != std::string::npos) {
    t.port = text.substr(colon + 1);
    t.name = text.substr(0, colon);
    if (t.port.empty() || t.name.empty())
      throw UsageError("'" + text + "' names no " + (t.name.empty() ? "component" : "port") +
                       " (write NAME:PORT, e.g. Atlasmind0:persons)");
  }
  // "Tracker0.rtc" is the instance Tracker0.
  if (slash == std::string::npos && t.name.size() > 4 && t.name.compare(t.name.size() - 4, 4, ".rtc") == 0)
    t.name.resize(t.name.size() - 4);
  return t;
}

namespace {

// Whether the binding `c` is what the user named: an instance name, or a
// path with or without its kind.
bool names(const client::FoundComponent& c, const std::string& name)
{
  if (name.find('/') == std::string::npos) return c.id == name;
  return c.path == name || c.path == name + ".rtc";
}

// The one naming service of `services` in which `name` is bound.
std::string holderOf(client::Orb& orb, const std::vector<std::string>& services, const std::string& name)
{
  const double deadline = orb.options().timeout;
  std::vector<std::string> found, holders, unreachable;
  for (const auto& listing : client::listNamingServices(orb, services, deadline)) {
    if (!listing.reachable) unreachable.push_back(listing.namingService);
    for (const auto& c : listing.components) {
      if (!names(c, name)) continue;
      found.push_back(c.address());
      // Matches from one listing follow each other, so a look at the last holder is enough: two
      // bindings in one service give two entries in found but one holder.
      if (holders.empty() || holders.back() != c.namingService) holders.push_back(c.namingService);
    }
  }
  std::string all;
  for (const auto& s : services) all += (all.empty() ? "" : ",") + s;
  // Two bindings in one naming service are that service's to tell apart.
  if (holders.size() == 1) return holders.front();
  // Services that didn't answer are named only here, as the component may be bound in one of them.
  // A single match elsewhere is accepted without mentioning them.
  if (found.empty()) {
    std::string msg = "no component named " + name + " in the naming services at " + all;
    if (!unreachable.empty()) {
      msg += " (not answering:";
      for (const auto& u : unreachable) msg += " " + u;
      msg += ")";
    }
    throw ToolError(msg);
  }
  std::string msg = name + " is bound in more than one of the naming services at " + all + ":";
  for (const auto& f : found) msg += " " + f;
  throw UsageError(msg + "; give the address");
}

} // namespace

client::RemoteComponent findComponent(client::Orb& orb, const Target& target)
{
  const auto services = client::namingServiceList(target.naming);
  // With one service the name goes straight to it; only a list costs the extra round of listings.
  client::NamingTree naming(orb, services.size() == 1 ? services.front() : holderOf(orb, services, target.name));
  return client::RemoteComponent(orb, naming, target.name);
}

client::RemoteComponent findComponent(client::Orb& orb, const GlobalOptions& g, const std::string& text)
{
  const Target t = parseTarget(g, text);
  if (!t.port.empty())
    throw UsageError("'" + text + "' names the port " + t.port + "; this command takes a component (" + t.name + ")");
  return findComponent(orb, t);
}

} // namespace atlasmind::tools
