// A data output port written straight from the wire contract, on a plain
// ORB and without the host layer (it is the client kit's peer port): the
// peer that the port tests connect our ports to. It prints its IOR on one
// line and serves until killed.
//
// Besides the port service it understands two test requests, sent as the
// connector id of get_connector_profile:
//   "put <id> <v1>,<v2>,..."  puts one RTC::TimedLong per value (tm.sec =
//       data = value) on connection <id>, in the byte order negotiated for it;
//       the reply's property "results" lists the put results.
//   "forget <id>"  drops connection <id> without telling anyone.
#include <iostream>
#include <sstream>
#include <string>

#include <BasicDataType.hh>
#include <DataPort.hh>
#include <RTC.hh>

#include <client/Client.h>

namespace {

namespace client = atlasmind::client;

OpenRTM::InPortCdr_ptr publishedInPort(CORBA::ORB_ptr orb, const RTC::ConnectorProfile& cprof)
{
  const auto ior = client::stringProperty(cprof.properties, "dataport.corba_cdr.inport_ior");
  if (!ior) return OpenRTM::InPortCdr::_nil();
  CORBA::Object_var obj = orb->string_to_object(ior->c_str());
  return OpenRTM::InPortCdr::_narrow(obj.in());
}

SDOPackage::NVList portProperties()
{
  SDOPackage::NVList props;
  client::addStringProperty(props, "port.port_type", "DataOutPort");
  client::addStringProperty(props, "dataport.data_type", "IDL:RTC/TimedLong:1.0");
  return props;
}

class PeerOutPort : public client::DataOutPortServant
{
public:
  explicit PeerOutPort(CORBA::ORB_ptr orb)
    : DataOutPortServant("peer0.out", portProperties(), RTC::PortInterfaceProfileList()),
      m_orb(CORBA::ORB::_duplicate(orb))
  {
  }

  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override
  {
    std::istringstream request(connector_id);
    std::string verb, id, args;
    request >> verb >> id >> args;
    if (verb == "put") return put(id, args);
    if (verb == "forget") {
      forget(id);
      return new RTC::ConnectorProfile;
    }
    return DataOutPortServant::get_connector_profile(connector_id);
  }

protected:
  std::string newConnectorId() override { return "peer-" + std::to_string(++m_counter); }

  // A connection without an input port to put into is of no use.
  RTC::ReturnCode_t accept(const RTC::ConnectorProfile& cprof) override
  {
    OpenRTM::InPortCdr_var inport = publishedInPort(m_orb, cprof);
    return CORBA::is_nil(inport) ? RTC::RTC_ERROR : RTC::RTC_OK;
  }

private:
  RTC::ConnectorProfile* put(const std::string& id, const std::string& values)
  {
    RTC::ConnectorProfile cprof;
    if (!find(id, cprof)) return new RTC::ConnectorProfile;
    const std::string endian =
      client::stringProperty(cprof.properties, "dataport.serializer.cdr.endian").value_or("little");
    const bool little = endian.substr(0, endian.find(',')) != "big";
    OpenRTM::InPortCdr_var inport = publishedInPort(m_orb, cprof);
    std::string results;
    std::istringstream list(values);
    std::string item;
    while (std::getline(list, item, ',')) {
      RTC::TimedLong sample;
      sample.tm.sec = static_cast<CORBA::ULong>(std::stol(item));
      sample.tm.nsec = 0;
      sample.data = static_cast<CORBA::Long>(std::stol(item));
      cdrMemoryStream stream;
      stream.setByteSwapFlag(little);
      sample >>= stream;
      OpenRTM::CdrData data(stream.bufSize(), stream.bufSize(), static_cast<CORBA::Octet*>(stream.bufPtr()), false);
      if (!results.empty()) results += ",";
      try {
        results += client::portStatusName(inport->put(data));
      } catch (const CORBA::SystemException& e) {
        results += std::string("EXCEPTION:") + e._name();
      }
    }
    RTC::ConnectorProfile_var reply = new RTC::ConnectorProfile(cprof);
    client::addStringProperty(reply->properties, "results", results);
    return reply._retn();
  }

  CORBA::ORB_var m_orb;
  int m_counter = 0;
};

} // namespace

int main()
{
  client::OrbOptions options;
  options.endpoint = "giop:tcp:127.0.0.1:";
  client::Orb orb(options);
  client::PeerPort port(orb, new PeerOutPort(orb.orb()));
  CORBA::String_var ior = orb.orb()->object_to_string(port.ref());
  std::cout << ior.in() << std::endl;
  orb.orb()->run();
  return 0;
}
