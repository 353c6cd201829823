// A data output port written straight from the wire contract, on a plain
// ORB and without the host layer: the peer that the port tests connect our
// ports to. It prints its IOR on one line and serves until killed.
//
// Besides the port service it understands two test requests, sent as the
// connector id of get_connector_profile:
//   "put <id> <v1>,<v2>,..."  puts one RTC::TimedLong per value (tm.sec =
//       data = value) on connection <id>, in the byte order negotiated for it;
//       the reply's property "results" lists the put results.
//   "forget <id>"  drops connection <id> without telling anyone.
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <BasicDataType.hh>
#include <DataPort.hh>
#include <RTC.hh>

namespace {

const char* statusName(OpenRTM::PortStatus s) {
  switch (s) {
    case OpenRTM::PORT_OK: return "PORT_OK";
    case OpenRTM::PORT_ERROR: return "PORT_ERROR";
    case OpenRTM::BUFFER_FULL: return "BUFFER_FULL";
    case OpenRTM::BUFFER_EMPTY: return "BUFFER_EMPTY";
    case OpenRTM::BUFFER_TIMEOUT: return "BUFFER_TIMEOUT";
    default: return "UNKNOWN_ERROR";
  }
}

bool getString(const SDOPackage::NVList& list, const char* name, std::string& out) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (std::string(list[i].name) == name) {
      const char* s = nullptr;
      if (list[i].value >>= s) {
        out = s;
        return true;
      }
      return false;
    }
  }
  return false;
}

void appendString(SDOPackage::NVList& list, const char* name, const std::string& value) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].name = name;
  list[n].value <<= value.c_str();
}

class PeerOutPort : public virtual POA_RTC::PortService {
public:
  explicit PeerOutPort(CORBA::ORB_ptr orb) : m_orb(CORBA::ORB::_duplicate(orb)) {}
  void setSelf(RTC::PortService_ptr self) { m_self = RTC::PortService::_duplicate(self); }

  RTC::PortProfile* get_port_profile() override {
    RTC::PortProfile_var p = new RTC::PortProfile;
    p->name = "peer0.out";
    p->port_ref = RTC::PortService::_duplicate(m_self);
    p->owner = RTC::RTObject::_nil();
    appendString(p->properties, "port.port_type", "DataOutPort");
    appendString(p->properties, "dataport.data_type", "IDL:RTC/TimedLong:1.0");
    RTC::ConnectorProfileList_var connectors = get_connector_profiles();
    p->connector_profiles = connectors.in();
    return p._retn();
  }

  RTC::ConnectorProfileList* get_connector_profiles() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    RTC::ConnectorProfileList_var list = new RTC::ConnectorProfileList;
    list->length(static_cast<CORBA::ULong>(m_connections.size()));
    CORBA::ULong i = 0;
    for (auto& c : m_connections) list[i++] = c.second.profile;
    return list._retn();
  }

  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override {
    std::istringstream request(connector_id);
    std::string verb, id, args;
    request >> verb >> id >> args;
    if (verb == "put") return put(id, args);
    if (verb == "forget") {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections.erase(id);
      return new RTC::ConnectorProfile;
    }
    Connection c;
    if (!find(connector_id, c)) return new RTC::ConnectorProfile;
    return new RTC::ConnectorProfile(c.profile);
  }

  RTC::ReturnCode_t connect(RTC::ConnectorProfile& cprof) override {
    std::string id(cprof.connector_id);
    if (id.empty()) {
      id = "peer-" + std::to_string(++m_counter);
      cprof.connector_id = id.c_str();
    } else if (known(id)) {
      return RTC::PRECONDITION_NOT_MET;
    }
    std::string endian;
    if (!getString(cprof.properties, "dataport.serializer.cdr.endian", endian)) {
      appendString(cprof.properties, "dataport.serializer.cdr.endian", "little,big");
    }
    try {
      const RTC::ReturnCode_t r = cprof.ports[0]->notify_connect(cprof);
      if (r != RTC::RTC_OK) disconnect(id.c_str());
      return r;
    } catch (...) {
      return RTC::BAD_PARAMETER;
    }
  }

  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& cprof) override {
    RTC::ReturnCode_t next = RTC::RTC_OK;
    const long self = findSelf(cprof);
    if (self < 0) return RTC::BAD_PARAMETER;
    if (static_cast<CORBA::ULong>(self) + 1 < cprof.ports.length()) {
      try {
        next = cprof.ports[self + 1]->notify_connect(cprof);
      } catch (...) {
        next = RTC::RTC_ERROR;
      }
    }
    Connection c;
    c.profile = cprof;
    std::string endian = "little";
    getString(cprof.properties, "dataport.serializer.cdr.endian", endian);
    const std::string first = endian.substr(0, endian.find(','));
    c.little = first != "big";
    std::string ior;
    if (getString(cprof.properties, "dataport.corba_cdr.inport_ior", ior)) {
      CORBA::Object_var obj = m_orb->string_to_object(ior.c_str());
      c.inport = OpenRTM::InPortCdr::_narrow(obj.in());
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections[std::string(cprof.connector_id)] = c;
    }
    if (next != RTC::RTC_OK) return next;
    return CORBA::is_nil(c.inport) ? RTC::RTC_ERROR : RTC::RTC_OK;
  }

  RTC::ReturnCode_t disconnect(const char* connector_id) override {
    Connection c;
    if (!find(connector_id, c)) return RTC::BAD_PARAMETER;
    for (CORBA::ULong i = 0; i < c.profile.ports.length(); ++i) {
      try {
        return c.profile.ports[i]->notify_disconnect(connector_id);
      } catch (...) {
      }
    }
    return RTC::RTC_ERROR;
  }

  RTC::ReturnCode_t disconnect_all() override {
    std::vector<std::string> ids;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto& c : m_connections) ids.push_back(c.first);
    }
    RTC::ReturnCode_t r = RTC::RTC_OK;
    for (auto& id : ids) {
      if (disconnect(id.c_str()) != RTC::RTC_OK) r = RTC::RTC_ERROR;
    }
    return r;
  }

  RTC::ReturnCode_t notify_disconnect(const char* connector_id) override {
    Connection c;
    if (!find(connector_id, c)) return RTC::BAD_PARAMETER;
    const RTC::ConnectorProfile& cprof = c.profile;
    RTC::ReturnCode_t r = RTC::RTC_OK;
    const long self = findSelf(cprof);
    if (self >= 0 && static_cast<CORBA::ULong>(self) + 1 < cprof.ports.length()) {
      try {
        r = cprof.ports[self + 1]->notify_disconnect(connector_id);
      } catch (...) {
        r = RTC::RTC_ERROR;
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.erase(connector_id);
    return r;
  }

private:
  struct Connection {
    RTC::ConnectorProfile profile;
    bool little = true;
    OpenRTM::InPortCdr_var inport;
  };

  bool known(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.count(id) != 0;
  }

  // A copy of connection `id`; false when there is none.
  bool find(const std::string& id, Connection& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_connections.find(id);
    if (found == m_connections.end()) return false;
    out = found->second;
    return true;
  }

  long findSelf(const RTC::ConnectorProfile& cprof) {
    for (CORBA::ULong i = 0; i < cprof.ports.length(); ++i) {
      if (cprof.ports[i]->_is_equivalent(m_self.in())) return static_cast<long>(i);
    }
    return -1;
  }

  RTC::ConnectorProfile* put(const std::string& id, const std::string& values) {
    Connection c;
    if (!find(id, c)) return new RTC::ConnectorProfile;
    std::string results;
    std::istringstream list(values);
    std::string item;
    while (std::getline(list, item, ',')) {
      RTC::TimedLong sample;
      sample.tm.sec = static_cast<CORBA::ULong>(std::stol(item));
      sample.tm.nsec = 0;
      sample.data = static_cast<CORBA::Long>(std::stol(item));
      cdrMemoryStream stream;
      stream.setByteSwapFlag(c.little);
      sample >>= stream;
      OpenRTM::CdrData data(stream.bufSize(), stream.bufSize(),
                            static_cast<CORBA::Octet*>(stream.bufPtr()), false);
      if (!results.empty()) results += ",";
      try {
        results += statusName(c.inport->put(data));
      } catch (const CORBA::SystemException& e) {
        results += std::string("EXCEPTION:") + e._name();
      }
    }
    RTC::ConnectorProfile_var reply = new RTC::ConnectorProfile(c.profile);
    appendString(reply->properties, "results", results);
    return reply._retn();
  }

  CORBA::ORB_var m_orb;
  RTC::PortService_var m_self;
  std::mutex m_mutex;
  std::map<std::string, Connection> m_connections;
  int m_counter = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
  PeerOutPort* port = new PeerOutPort(orb.in());
  PortableServer::ObjectId_var oid = poa->activate_object(port);
  CORBA::Object_var ref = poa->id_to_reference(oid.in());
  RTC::PortService_var self = RTC::PortService::_narrow(ref.in());
  port->setSelf(self.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  CORBA::String_var ior = orb->object_to_string(ref.in());
  std::cout << ior.in() << std::endl;
  orb->run();
  return 0;
}
