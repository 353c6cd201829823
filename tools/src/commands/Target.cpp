/*
 * Resolves the text a user types for a component into a naming service, a name and an optional
 * port, then connects to it. The overload taking text parses it and refuses a port; the one taking
 * a Target only looks it up.
 */
#include "Target.h"

#include "ToolError.h"

#include <client/Naming.h>

namespace atlasmind::tools {

Target parseTarget(const GlobalOptions& g, const std::string& text)
{
  Target t;
  if (client::isComponentAddress(text)) {
    const client::ComponentAddress a = client::parseComponentAddress(text);
    // A full address brings its own naming service, so the global one is not used.
    return Target{a.namingService, a.path, a.port};
  }
  if (text.empty()) throw UsageError("an empty component name");
  t.naming = g.naming;
  t.name = text;
  // Only the last part of a path can name a port.
  const std::size_t slash = text.rfind('/');
  // Searching from the last slash leaves earlier colons in the name. "ctx/Atlasmind0:persons"
  // splits at index 14 into "ctx/Atlasmind0" and "persons".
  const std::size_t colon = text.find(':', slash == std::string::npos ? 0 : slash);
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
  // "Tracker0.rtc:out" has become Tracker0 with port out, while "ctx/Tracker0.rtc" keeps its
  // ending.
  return t;
}

client::RemoteComponent findComponent(client::Orb& orb, const Target& target)
{
  client::NamingTree naming(orb, target.naming);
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
