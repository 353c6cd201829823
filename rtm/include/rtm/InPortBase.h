// The data input port without its data type: the push connection over
// corba_cdr (an OpenRTM::InPortCdr servant per connection), byte-order
// negotiation, the connectors and the buffer they share.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/BufferBase.h>
#include <rtm/InPortConnector.h>
#include <rtm/PortBase.h>

namespace RTC {

class InPortCorbaCdrProvider;

class InPortBase : public PortBase
{
public:
  // `data_type` is what dataport.data_type announces.
  InPortBase(const char* name, const char* data_type);
  ~InPortBase() override;

  // Takes the port's configuration (the component's port.inport.<name>.*
  // and port.inport.dataport.* properties, keys relative to that node) and
  // completes the profile. Called once, by addInPort.
  void init(coil::Properties& prop);

  // True while an unread sample waits; false when the port has no
  // connection.
  bool isNew();
  // True when no sample waits, or the port has no connection.
  bool isEmpty();

  // The live connectors, for the thread that reads the port. The pointers
  // stay valid until the next call of connectors() even if the connection
  // goes meanwhile. All of them share one buffer.
  std::vector<InPortConnector*>& connectors();

  // Adds dataport.serializer.cdr.endian = little,big when absent, then
  // runs the common connect.
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;

  // "<TypeCode name>,<repository ID>": the bare type name that this port's
  // users announce, and the repository ID that peers of other versions
  // announce and that connection tools look for in our value. Either alone
  // when the other is empty or they coincide.
  static std::string dataTypeString(CORBA::TypeCode_ptr tc);

protected:
  // Checks interface_type (corba_cdr) and dataflow_type (push), activates an
  // InPortCdr servant for the connection and publishes
  // dataport.corba_cdr.inport_ior and dataport.corba_cdr.inport_ref.
  ReturnCode_t publishInterfaces(ConnectorProfile& cprof) override;
  // Reads the byte order and the buffer settings, re-initialises the shared
  // buffer and makes the connector live.
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& cprof) override;
  void unsubscribeInterfaces(const ConnectorProfile& cprof) override;
  void deactivateServants() override;

  // The typed half: a connector that decodes samples of the port's type
  // into the shared buffer.
  virtual std::shared_ptr<InPortConnector> createConnector(ConnectorInfo info, bool littleEndian) = 0;
  // Called once by the typed port's constructor.
  void setBuffer(std::shared_ptr<BufferBase> buffer);
  BufferBase& buffer() { return *m_buffer; }
  bool isConnected();

private:
  struct Connection
  {
    InPortCorbaCdrProvider* provider = nullptr; // one reference held
    std::shared_ptr<InPortConnector> connector; // null until subscribed
  };
  ConnectorInfo connectorInfo(const ConnectorProfile& cprof) const;
  void release(Connection& connection);
  bool takeConnection(const std::string& id, Connection& out);

  std::shared_ptr<BufferBase> m_buffer;
  bool m_initialized = false;

  std::mutex m_connectionsMutex;                        // guards the two below
  std::map<std::string, Connection> m_connections;      // by connector id
  std::vector<std::shared_ptr<InPortConnector>> m_live; // in connection order

  std::vector<std::shared_ptr<InPortConnector>> m_viewHeld; // reader thread only
  std::vector<InPortConnector*> m_view;
};

} // namespace RTC

#endif
