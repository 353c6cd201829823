#include "PersonsInput.h"

#include "SiteLink.h"
#include <client/Error.h>

#include <client/DataSamples.h>
#include <client/NameValue.h>
#include <client/Naming.h>

#include <DataPort.hh>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <iostream>
#include <mutex>

namespace atlasmind::web {

// The InPortCdr the tracker puts samples into. It outlives the server's
// handle while calls are still running on it, so the site is reached through
// a pointer that detach() clears.
class PersonsInput::Sink : public virtual POA_OpenRTM::InPortCdr
{
public:
  explicit Sink(SiteLink& site) : site_(&site) {}

  void setLittleEndian(bool little) { little_ = little; }
  void detach()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    site_ = nullptr;
  }

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override
  {
    VORN::TimedPersonsGlobalPosition sample;
    try {
      sample = client::decodePersons(data, little_.load());
    } catch (const CORBA::MARSHAL&) {
      return OpenRTM::PORT_ERROR;
    }
    std::vector<PersonPosition> persons;
    persons.reserve(sample.data.length());
    // A point the page cannot place (NaN, infinite) is left out, not drawn at 0.
    for (CORBA::ULong i = 0; i < sample.data.length(); ++i)
      if (std::isfinite(sample.data[i].x) && std::isfinite(sample.data[i].y))
        persons.push_back({sample.data[i].x, sample.data[i].y});
    std::lock_guard<std::mutex> lock(mutex_);
    if (site_ == nullptr) return OpenRTM::PORT_ERROR;
    site_->setPersons(std::move(persons));
    return OpenRTM::PORT_OK;
  }

private:
  std::mutex mutex_;
  SiteLink* site_;
  std::atomic<bool> little_{true};
};

namespace {

// A data input port: publishes the sink's reference in the connector
// profile on its way along the chain, and takes the byte order the chain
// settled on.
class InPortServant : public client::PortServant
{
public:
  InPortServant(const std::string& name, const SDOPackage::NVList& properties, OpenRTM::InPortCdr_ptr sink,
                PersonsInput::Sink& servant, CORBA::ORB_ptr orb)
    : PortServant(name, properties, RTC::PortInterfaceProfileList()),
      sink_(OpenRTM::InPortCdr::_duplicate(sink)),
      servant_(servant)
  {
    CORBA::String_var ior = orb->object_to_string(sink);
    ior_ = ior.in();
  }

  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& profile) override
  {
    client::addStringProperty(profile.properties, "dataport.corba_cdr.inport_ior", ior_);
    auto& list = profile.properties;
    list.length(list.length() + 1);
    list[list.length() - 1].name = CORBA::string_dup("dataport.corba_cdr.inport_ref");
    list[list.length() - 1].value <<= sink_.in();
    return PortServant::notify_connect(profile);
  }

protected:
  RTC::ReturnCode_t accept(const RTC::ConnectorProfile& profile) override
  {
    std::string endian = client::stringProperty(profile.properties, "dataport.serializer.cdr.endian").value_or("");
    endian = endian.substr(0, endian.find(','));
    endian.erase(0, endian.find_first_not_of(" \t"));
    std::transform(endian.begin(), endian.end(), endian.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    servant_.setLittleEndian(endian.rfind("big", 0) != 0);
    return RTC::RTC_OK;
  }

private:
  OpenRTM::InPortCdr_var sink_;
  PersonsInput::Sink& servant_;
  std::string ior_;
};

} // namespace

PersonsInput::PersonsInput(const std::string& defaultNaming, client::Orb& orb, const std::string& address,
                           SiteLink& site)
{
  // "TRACKER.rtc:PORT" in the server's naming service, or an address with its own.
  std::string namingService = defaultNaming, name, portName;
  if (client::isComponentAddress(address)) {
    const client::ComponentAddress a = client::parseComponentAddress(address);
    namingService = a.namingService;
    name = a.path;
    portName = a.port;
  } else if (const auto colon = address.rfind(':'); colon != std::string::npos) {
    name = address.substr(0, colon);
    portName = address.substr(colon + 1);
    // A plain instance name is looked up anywhere in the tree, without its kind.
    if (name.find('/') == std::string::npos && name.size() > 4 && name.compare(name.size() - 4, 4, ".rtc") == 0)
      name.resize(name.size() - 4);
  }
  if (name.empty() || portName.empty())
    throw client::UsageError("--persons-from " + address +
                             ": name the tracker and its output port, as TRACKER.rtc:PORT");
  client::NamingTree naming(orb, namingService);
  tracker_ = std::make_unique<client::RemoteComponent>(orb, naming, name);
  RTC::PortService_var theirs = tracker_->port(portName);
  RTC::PortProfile_var profile =
    tracker_->call("get_port_profile of " + portName, [&] { return theirs->get_port_profile(); });
  const std::string label = profile->name.in();
  const std::string kind = client::stringProperty(profile->properties, "port.port_type").value_or("");
  if (kind != "DataOutPort")
    throw client::Error("--persons-from: " + label + " is " + (kind.empty() ? "of no port type" : "a " + kind) +
                        ", not a data output port");
  const std::string sends = client::stringProperty(profile->properties, "dataport.data_type").value_or("");
  dataType_ = client::matchingDataType(sends, std::string(client::personsRepositoryId) + "," + client::personsTypeName);
  if (dataType_.empty())
    throw client::Error("--persons-from: " + label + " sends " + (sends.empty() ? "no data type" : sends) + ", not " +
                        client::personsTypeName);

  poa_ = PortableServer::POA::_duplicate(orb.poa());
  sink_ = new Sink(site);
  try {
    join(orb, portName, theirs, label);
  } catch (...) {
    release();
    throw;
  }
}

void PersonsInput::join(client::Orb& orb, const std::string& portName, RTC::PortService_ptr theirs,
                        const std::string& label)
{
  sinkId_ = poa_->activate_object(sink_);
  activated_ = true;
  CORBA::Object_var sinkObject = poa_->id_to_reference(sinkId_.in());
  OpenRTM::InPortCdr_var sinkRef = OpenRTM::InPortCdr::_narrow(sinkObject);

  SDOPackage::NVList ours;
  client::addStringProperty(ours, "port.port_type", "DataInPort");
  client::addStringProperty(ours, "dataport.data_type", dataType_);
  client::addStringProperty(ours, "dataport.interface_type", "corba_cdr");
  client::addStringProperty(ours, "dataport.dataflow_type", "push");
  client::addStringProperty(ours, "dataport.subscription_type", "Any");
  port_ = std::make_unique<client::PeerPort>(
    orb, new InPortServant(client::clientInstanceName() + ".persons", ours, sinkRef, *sink_, orb.orb()));

  SDOPackage::NVList connector;
  client::addStringProperty(connector, "dataport.data_type", dataType_);
  client::addStringProperty(connector, "dataport.interface_type", "corba_cdr");
  client::addStringProperty(connector, "dataport.dataflow_type", "push");
  client::addStringProperty(connector, "dataport.subscription_type", "new");
  connection_ = std::make_unique<client::Connection>(
    *tracker_, portName, theirs, port_->ref(), label + "_" + client::clientInstanceName() + ".persons", connector);
}

PersonsInput::~PersonsInput()
{
  release();
}

void PersonsInput::release()
{
  if (connection_) {
    try {
      connection_->close();
    } catch (const std::exception& e) {
      std::cerr << "atlasmind serve: " << e.what() << "\n";
    }
  }
  connection_.reset();
  port_.reset();
  if (sink_ != nullptr) {
    sink_->detach();
    if (activated_) {
      try {
        poa_->deactivate_object(sinkId_.in());
      } catch (const CORBA::Exception&) {
      }
    }
    sink_->_remove_ref();
    sink_ = nullptr;
  }
}

} // namespace atlasmind::web
