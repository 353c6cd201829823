// A component, and perhaps one of its ports, as the user named it: an
// instance name ("Atlasmind0", "Tracker0.rtc"), a path in the naming service
// ("myhost.host_cxt/Atlasmind0.rtc"), or an address with its naming service
// ("/127.0.0.1:2809/myhost.host_cxt/Atlasmind0.rtc"); any of them followed by
// ":port".
#pragma once

#include "Online.h"

#include <client/Orb.h>
#include <client/RemoteComponent.h>

#include <string>

namespace atlasmind::tools {

struct Target
{
  std::string naming; // host:port of the naming service to look in
  std::string name;   // instance name or path
  std::string port;   // empty when none was named
};

// Throws UsageError for a text that names no component.
Target parseTarget(const GlobalOptions& g, const std::string& text);

// The component of `text`; a port part is refused (UsageError) for commands
// that act on the whole component.
client::RemoteComponent findComponent(client::Orb& orb, const GlobalOptions& g, const std::string& text);
client::RemoteComponent findComponent(client::Orb& orb, const Target& target);

} // namespace atlasmind::tools
