// The tool's own data output port joined to a component's persons port
// (push, corba_cdr, flush), putting samples straight into the port's
// InPortCdr as a person tracker's output port does: push and replay.
#pragma once

#include "Remote.h"

#include <DataPort.hh>

#include <string>

namespace atlasmind::tools {

// The data type the persons port takes, spelt the way it announces it.
std::string personsDataType(RemoteComponent& comp, RTC::PortService_ptr theirs);
// The input port's InPortCdr, as its connector profile publishes it.
OpenRTM::InPortCdr_ptr publishedInPort(Orb& orb, RemoteComponent& comp, const SDOPackage::NVList& published);
// The byte order the connection settled on.
bool littleEndian(RemoteComponent& comp, const SDOPackage::NVList& published);
// The component's execution cycle in seconds, with a word from `command`
// on the standard error when the component will not count.
double cyclePeriod(RemoteComponent& comp, const std::string& command);

// The tool's own output port, joined to the component's persons port with
// the connector the port asks for.
struct PersonsLink
{
  PersonsLink(Orb& orb, RemoteComponent& comp, const std::string& portName, const std::string& endian)
    : theirs(comp.port(portName)),
      dataType(personsDataType(comp, theirs)),
      toolName(clientInstanceName()),
      ours(orb, toolName + "." + portName, client::dataPortProperties("DataOutPort", dataType, "flush"),
           RTC::PortInterfaceProfileList()),
      connection(comp, portName, theirs, ours.ref(), toolName + "_" + portName,
                 client::pushConnectorProperties(dataType, "flush", endian)),
      inport(publishedInPort(orb, comp, connection.profile().properties)),
      little(littleEndian(comp, connection.profile().properties))
  {
  }

  RTC::PortService_var theirs;
  std::string dataType, toolName;
  PeerPort ours;
  Connection connection;
  OpenRTM::InPortCdr_var inport;
  bool little;
};

} // namespace atlasmind::tools
