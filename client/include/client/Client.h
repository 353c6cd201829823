// The peer-side kit: what a process needs to reach an Atlasmind component (or
// any other component) over CORBA the way another component or tool does.
// It links only the generated stubs, never the host layer or the component.
//
// Link the CMake target `atlasmind_client` and include the headers as
// <client/NAME.h>; this one includes them all:
//   DataSamples.h     data types two ports announce; persons samples in plain CDR
//   Error.h           Error and UsageError, with messages that name the object and the cause
//   Orb.h             the client ORB (call time-out, loopback endpoint, message limit), describe()
//   Naming.h          the naming tree, name paths, resolveWhenBound, /host:port/ctx/Name.rtc:port addresses
//   Discovery.h       every component of several naming services at once, each under its own deadline
//   RemoteComponent.h a component found by name: state, execution context, ports, guarded calls
//   PeerPort.h        a port of the client's own that joins a connection chain; a Connection to a component's port
//   PersonsFeed.h     a data input port of the client's own on a tracker's output port
//   Populations.h     ids and populations of getAreaInfo, read without the shapes
//   ServiceClient.h   a provided service reached through a connection: area and map clients
//   LoadOutcome.h     what became of the last load; set the file, reload, wait for the outcome
//   StopSignals.h     Ctrl-C and SIGTERM noted, for loops that end cleanly
//   Names.h           names of lifecycle states, return codes and port statuses
//   NameValue.h       name/value list helpers
// Functions returning a CORBA _ptr hand over ownership unless declared `// borrowed`.
#pragma once

#include <client/DataSamples.h>
#include <client/Discovery.h>
#include <client/Error.h>
#include <client/LoadOutcome.h>
#include <client/NameValue.h>
#include <client/Names.h>
#include <client/StopSignals.h>
#include <client/Naming.h>
#include <client/Orb.h>
#include <client/PeerPort.h>
#include <client/PersonsFeed.h>
#include <client/Populations.h>
#include <client/RemoteComponent.h>
#include <client/ServiceClient.h>
