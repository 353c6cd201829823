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
      ours(orb, toolName + "." + portName, portProperties(dataType), RTC::PortInterfaceProfileList()),
      connection(comp, portName, theirs, ours.ref(), toolName + "_" + portName, connectorProperties(dataType, endian)),
      inport(publishedInPort(orb, comp, connection.profile().properties)),
      little(littleEndian(comp, connection.profile().properties))
  {
  }

  static SDOPackage::NVList portProperties(const std::string& dataType)
  {
    SDOPackage::NVList p;
    addStringProperty(p, "port.port_type", "DataOutPort");
    addStringProperty(p, "dataport.data_type", dataType);
    addStringProperty(p, "dataport.subscription_type", "flush");
    addStringProperty(p, "dataport.dataflow_type", "push");
    addStringProperty(p, "dataport.interface_type", "corba_cdr");
    return p;
  }
  static SDOPackage::NVList connectorProperties(const std::string& dataType, const std::string& endian)
  {
    SDOPackage::NVList p;
    addStringProperty(p, "dataport.dataflow_type", "push");
    addStringProperty(p, "dataport.interface_type", "corba_cdr");
    addStringProperty(p, "dataport.subscription_type", "flush");
    addStringProperty(p, "dataport.data_type", dataType);
    if (!endian.empty()) addStringProperty(p, "dataport.serializer.cdr.endian", endian);
    return p;
  }

  RTC::PortService_var theirs;
  std::string dataType, toolName;
  PeerPort ours;
  Connection connection;
  OpenRTM::InPortCdr_var inport;
  bool little;
};

} // namespace atlasmind::tools
