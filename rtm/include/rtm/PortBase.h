// The port service common to every port: the port profile, the connection
// protocol (connect, notify_connect along the list of ports, disconnect) and
// the list of connector profiles. Port kinds add what they publish to and
// read from a connector profile through the three protocol hooks.
#ifndef RTM_PORTBASE_H
#define RTM_PORTBASE_H

#include <mutex>
#include <string>

#include <coil/Properties.h>
#include <rtm/RTC.h>

namespace RTC {

class PortBase : public virtual POA_RTC::PortService, public virtual PortableServer::RefCountServantBase
{
public:
  // The servant is activated in the manager's POA at once; its reference is
  // the profile's port_ref. The profile name is "unknown.<name>" until the
  // port gets an owner.
  explicit PortBase(const char* name = "");
  ~PortBase() override;
  PortBase(const PortBase&) = delete;
  PortBase& operator=(const PortBase&) = delete;

  // Remote operations of RTC::PortService.
  PortProfile* get_port_profile() override;
  ConnectorProfileList* get_connector_profiles() override;
  ConnectorProfile* get_connector_profile(const char* connector_id) override;
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t disconnect(const char* connector_id) override;
  ReturnCode_t disconnect_all() override;
  ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t notify_disconnect(const char* connector_id) override;

  // "<instance>.<port>" once owned.
  const char* getName() const;
  // The port's own name: the part of the profile name after the last '.'.
  std::string getPortName() const;
  // Asks the owner for its instance name (a local call when the owner lives
  // in this process).
  void setOwner(RTObject_ptr owner);
  // Sets the profile's owner and renames the port "<instanceName>.<port>".
  void setOwner(RTObject_ptr owner, const std::string& instanceName);
  PortService_ptr getPortRef() const; // borrowed
  // The profile itself, for the thread that sets the port up. Other threads
  // change its connector list; use copyPortProfile() for a consistent copy.
  const PortProfile& getPortProfile() const;
  // A copy of the profile taken under the port's lock (caller owns it).
  // Unlike get_port_profile() it does not check the peers first.
  PortProfile* copyPortProfile() const;
  // The port's configuration ("connection_limit", and for data ports the
  // defaults of the connector properties).
  coil::Properties& getProperties();
  // Appends key = value (a string) to the profile's properties.
  void appendProperty(const char* key, const char* value);

  // Called when the owner becomes or stops being ACTIVE. Servants of this
  // layer stay reachable in every state, so these do nothing by default.
  virtual void activateInterfaces();
  virtual void deactivateInterfaces();

  // Deactivates every servant of the port (the port service and whatever the
  // port kind added) and waits, up to a few seconds, for calls already in
  // progress on them to return. Idempotent. After it no call reaches them.
  void deactivate();

  // Upper bound on the wait for a peer's answer when get_port_profile and
  // get_connector_profiles check that the peers of each connector still
  // exist.
  static const CORBA::ULong kPeerPingTimeoutMs = 1000;
  // Upper bound on the wait for a peer's notify_connect/notify_disconnect,
  // so that a peer that hangs cannot hold a connect, a disconnect or the
  // shutdown (which disconnects every connector) for good.
  static const CORBA::ULong kPeerCallTimeoutMs = 10000;

protected:
  // Adds this port's part to the connector profile (e.g. its object
  // references). Anything but RTC_OK fails the connection.
  virtual ReturnCode_t publishInterfaces(ConnectorProfile& cprof) = 0;
  // Reads what the other ports published and sets the connection up.
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& cprof) = 0;
  // Releases what publish/subscribe set up for this connector (also called
  // when they failed half-way).
  virtual void unsubscribeInterfaces(const ConnectorProfile& cprof) = 0;
  // Deactivates the servants the port kind added. Called once by deactivate().
  virtual void deactivateServants();

  PortableServer::POA_ptr poa() const { return m_poa.in(); }
  CORBA::ORB_ptr orb() const { return m_orb.in(); }
  // Deactivates `servant` (activated under `oid`) and waits until calls in
  // progress on it have returned, i.e. until its reference count is back to
  // `idleRefCount` or the wait has lasted `waitMs`. Never throws.
  void deactivateAndWait(PortableServer::ServantBase* servant, const PortableServer::ObjectId& oid,
                         CORBA::ULong idleRefCount, unsigned waitMs);

  // Guards m_profile. Never held across a remote call or a call into the
  // port kind's hooks.
  mutable std::mutex m_profileMutex;
  PortProfile m_profile;
  coil::Properties m_properties;

private:
  ReturnCode_t connectNext(ConnectorProfile& cprof);
  ReturnCode_t disconnectNext(const ConnectorProfile& cprof);
  bool findConnector(const std::string& id, ConnectorProfile& copy) const;
  bool isKnownConnector(const std::string& id) const;
  long connectorCount(const std::string& excludingId) const;
  void storeConnector(const ConnectorProfile& cprof);
  void eraseConnector(const std::string& id);
  // Tears this port's side of the connection down without calling peers.
  void dropConnector(const std::string& id);
  long findSelf(const PortServiceList& ports) const;
  bool isAlive(PortService_ptr port) const;
  // `port` through a proxy of its own whose calls time out after timeoutMs.
  PortService_ptr boundedPeer(PortService_ptr port, CORBA::ULong timeoutMs) const;
  void pruneDeadConnectors();

  CORBA::ORB_var m_orb;
  PortableServer::POA_var m_poa;
  PortableServer::ObjectId_var m_oid;
  PortService_var m_objref;
  CORBA::ULong m_idleRefCount = 1;
  std::mutex m_deactivateMutex;
  bool m_deactivated = false;
};

} // namespace RTC

#endif
