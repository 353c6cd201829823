// The client kit as the online commands use it: the tool's ORB options from
// its command line.
#pragma once

#include "Online.h"

#include <client/Client.h>

namespace atlasmind::tools {

using client::activateAndWait;
using client::activeSetId;
using client::addStringProperty;
using client::anyText;
using client::AreaClient;
using client::catchStopSignals;
using client::clientInstanceName;
using client::Connection;
using client::deactivateAndWait;
using client::defaultBandCells;
using client::describe;
using client::LoadReport;
using client::MapClient;
using client::NamingTree;
using client::Orb;
using client::pauseFor;
using client::PeerPort;
using client::portStatusName;
using client::readLoadReport;
using client::reloadAndWait;
using client::RemoteComponent;
using client::returnCodeName;
using client::setParameter;
using client::splitList;
using client::stateName;
using client::stopRequested;
using client::stringProperty;
using client::waitForLoadAfter;

// Brings the client kit's names into the tools namespace, so commands can use them unqualified,
// and turns the tool's global options into the kit's ORB options. orbOptions() fills in the
// timeout, in seconds for each call, and the -ORB arguments; other fields keep their defaults. The
// naming address is not copied, so it does not travel this way.
inline client::OrbOptions orbOptions(const GlobalOptions& g)
{
  client::OrbOptions options;
  options.timeout = g.timeout;
  options.args = g.orbArgs;
  return options;
}

} // namespace atlasmind::tools
