// Ports served by this process, so that it joins a connection with a
// component's port the way a peer component's port does.
#pragma once

#include <client/Orb.h>
#include <client/RemoteComponent.h>

#include <RTC.hh>

#include <mutex>
#include <string>

namespace atlasmind::client {

// The instance part of the client's port names, "atlasmind<pid>", so that a
// component's connector list tells one client process from another.
std::string clientInstanceName();

// The properties of a data port of this process ("DataInPort" or
// "DataOutPort") on the one transport it speaks, push over corba_cdr.
SDOPackage::NVList dataPortProperties(const std::string& portType, const std::string& dataType,
                                      const std::string& subscription);
// A data connector's properties on that transport; the byte order only when
// one is asked for.
SDOPackage::NVList pushConnectorProperties(const std::string& dataType, const std::string& subscription,
                                           const std::string& endian = "");

// The interface list of a consumer port: one required interface.
RTC::PortInterfaceProfileList requiredInterface(const std::string& typeName, const std::string& instanceName);

// The port service of a peer port: keeps the connectors it was told of and
// passes each notification on to the port after it in the connector's list.
// Reference counted; once activated the POA holds it.
class PortServant : public virtual POA_RTC::PortService
{
public:
  PortServant(const std::string& name, const SDOPackage::NVList& properties,
              const RTC::PortInterfaceProfileList& interfaces);

  // Activates the servant in `poa`; the caller owns the reference returned.
  RTC::PortService_ptr activate(PortableServer::POA_ptr poa);
  // Drops the caller's reference, then deactivates the servant: the POA then
  // holds the last reference and the servant is deleted once the calls still
  // running on it have returned, by whichever thread ends the last one. The
  // caller must not use the servant afterwards.
  void release();

  // A copy of connector `id` as this port stored it; false when unknown.
  bool find(const std::string& id, RTC::ConnectorProfile& out);
  // The connector stored last (empty when none): what the chain brought back.
  RTC::ConnectorProfile lastStored();
  // Drops connector `id` without telling its other ports.
  void forget(const std::string& id);

  RTC::PortProfile* get_port_profile() override;
  RTC::ConnectorProfileList* get_connector_profiles() override;
  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override;
  RTC::ReturnCode_t connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t disconnect(const char* connector_id) override;
  RTC::ReturnCode_t disconnect_all() override;
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t notify_disconnect(const char* connector_id) override;

protected:
  // The id connect() gives a connector that comes without one.
  virtual std::string newConnectorId();
  // What connect() adds to the profile before the chain starts, such as a
  // data output port's byte-order offer.
  virtual void offer(RTC::ConnectorProfile&) {}
  // Whether this port can serve the connector the rest of the chain agreed
  // on (stored either way).
  virtual RTC::ReturnCode_t accept(const RTC::ConnectorProfile&) { return RTC::RTC_OK; }

private:
  // The port after this one in the connector's list: nil when this one is
  // last; false when this one is not in the list at all.
  bool next(const RTC::ConnectorProfile& profile, RTC::PortService_var& following);

  std::mutex mutex_;
  RTC::PortProfile profile_;
  RTC::PortService_var self_;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
};

// A data output port: when connect() is called on it, it offers both byte
// orders unless the caller asked for one, as a middleware output port does.
class DataOutPortServant : public PortServant
{
public:
  using PortServant::PortServant;

protected:
  void offer(RTC::ConnectorProfile& profile) override;
};

// A port servant activated in the client's POA for as long as the handle lives.
class PeerPort
{
public:
  PeerPort(Orb& orb, const std::string& name, const SDOPackage::NVList& properties,
           const RTC::PortInterfaceProfileList& interfaces);
  // Takes over `servant`, a new one of a kind of its own.
  PeerPort(Orb& orb, PortServant* servant);
  ~PeerPort();
  PeerPort(const PeerPort&) = delete;
  PeerPort& operator=(const PeerPort&) = delete;

  RTC::PortService_ptr ref() const { return ref_.in(); } // borrowed
  PortServant& servant() { return *servant_; }

private:
  PortServant* servant_;
  RTC::PortService_var ref_;
};

// A connection between one of the client's ports and a component's port,
// made with connect on the component's port ([client port, component port],
// as a connecting tool lists source and destination) and undone on
// destruction.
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

} // namespace atlasmind::client
