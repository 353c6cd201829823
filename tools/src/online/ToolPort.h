// A port of the tool's own, served by the tool, so that it joins a
// connection with a component's port the way a peer component's port does.
#pragma once

#include "Component.h"

#include <RTC.hh>

#include <mutex>
#include <string>

namespace atlasmind::tools {

class ToolPort : public POA_RTC::PortService
{
public:
  ToolPort(const std::string& name, const SDOPackage::NVList& properties,
           const RTC::PortInterfaceProfileList& interfaces);

  // Activates the servant in `poa` and returns its reference.
  RTC::PortService_ptr activate(PortableServer::POA_ptr poa);
  void deactivate();

  RTC::PortProfile* get_port_profile() override;
  RTC::ConnectorProfileList* get_connector_profiles() override;
  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override;
  RTC::ReturnCode_t connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t disconnect(const char* connector_id) override;
  RTC::ReturnCode_t disconnect_all() override;
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t notify_disconnect(const char* connector_id) override;

private:
  bool find(const std::string& id, RTC::ConnectorProfile& out);
  void erase(const std::string& id);
  // The port after this one in the connector's list, if any.
  RTC::PortService_ptr next(const RTC::ConnectorProfile& profile);

  std::mutex mutex_;
  RTC::PortProfile profile_;
  RTC::PortService_var self_;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
};

// A connection between one of the tool's ports and a component's port, made
// with connect on the component's port ([tool port, component port], as a
// connecting tool lists source and destination) and undone on destruction.
class Connection
{
public:
  Connection(RemoteComponent& component, const std::string& portName, RTC::PortService_ptr theirs,
             RTC::PortService_ptr ours, const std::string& connectorName, const SDOPackage::NVList& properties);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connector profile as connect returned it, with both ports' properties.
  const RTC::ConnectorProfile& profile() const { return profile_; }
  // Disconnects now; reports a failure instead of hiding it.
  void close();

private:
  RemoteComponent& component_;
  std::string portName_;
  RTC::PortService_var theirs_;
  RTC::ConnectorProfile profile_;
  bool open_ = false;
};

} // namespace atlasmind::tools
