/*
 * Receives the positions a tracker pushes from its data output port and hands the decoded samples
 * to a callback. The constructor checks the port's kind and data type; join then activates a Sink,
 * opens a port that publishes the sink's reference, and connects it to the tracker. Samples arrive
 * on the ORB's threads and are decoded in the byte order settled while connecting. release takes
 * this down in reverse, after which the callback is no longer run.
 */
#include <client/PersonsFeed.h>

#include <client/DataSamples.h>
#include <client/Error.h>
#include <client/NameValue.h>

#include <DataPort.hh>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>
#include <mutex>

namespace atlasmind::client {

// The InPortCdr the tracker puts samples into. It may outlive the feed while
// calls still run on it, so the callback is reached through detach().
class PersonsFeed::Sink : public virtual POA_OpenRTM::InPortCdr
{
public:
  explicit Sink(Receive receive) : receive_(std::move(receive)) {}

  void setLittleEndian(bool little) { little_ = little; }
  // Waits for a running callback, because put holds the same mutex while calling it. The callback
  // must therefore not destroy the feed, which would lock that mutex again on its own thread.
  void detach()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    receive_ = nullptr;
  }

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override
  {
    VORN::TimedPersonsGlobalPosition sample;
    try {
      sample = decodePersons(data, little_.load());
    } catch (const CORBA::MARSHAL&) {
      return OpenRTM::PORT_ERROR;
    }
    // Decoding is done outside the lock; the callback runs under it, so samples are handed over
    // one at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receive_) return OpenRTM::PORT_ERROR;
    receive_(sample);
    return OpenRTM::PORT_OK;
  }

private:
  std::mutex mutex_;
  Receive receive_;
  std::atomic<bool> little_{true};
};

namespace {

// Publishes the sink's reference on the connector's way along the chain and
// takes the byte order the chain settled on.
class InPortServant : public PortServant
{
public:
  InPortServant(const std::string& name, const SDOPackage::NVList& properties, OpenRTM::InPortCdr_ptr sink,
                PersonsFeed::Sink& servant, CORBA::ORB_ptr orb)
    : PortServant(name, properties, RTC::PortInterfaceProfileList()),
      sink_(OpenRTM::InPortCdr::_duplicate(sink)),
      servant_(servant)
  {
    CORBA::String_var ior = orb->object_to_string(sink);
    ior_ = ior.in();
  }

  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& profile) override
  {
    // The sink is published as a string and as a reference before the base class forwards the
    // profile. Added later, it would reach the tracker's port too late to tell it where to send.
    addStringProperty(profile.properties, "dataport.corba_cdr.inport_ior", ior_);
    auto& list = profile.properties;
    list.length(list.length() + 1);
    list[list.length() - 1].name = CORBA::string_dup("dataport.corba_cdr.inport_ref");
    list[list.length() - 1].value <<= sink_.in();
    return PortServant::notify_connect(profile);
  }

protected:
  RTC::ReturnCode_t accept(const RTC::ConnectorProfile& profile) override
  {
    std::string endian = stringProperty(profile.properties, "dataport.serializer.cdr.endian").value_or("");
    // The first entry decides: "Big, little" becomes "big" and turns little endian off. A missing
    // or empty value means little endian.
    endian = endian.substr(0, endian.find(','));
    endian.erase(0, endian.find_first_not_of(" \t"));
    std::transform(endian.begin(), endian.end(), endian.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    servant_.setLittleEndian(endian.rfind("big", 0) != 0);
    return RTC::RTC_OK;
  }

private:
  OpenRTM::InPortCdr_var sink_;
  PersonsFeed::Sink& servant_;
  std::string ior_;
};

} // namespace

PersonsFeed::PersonsFeed(Orb& orb, RemoteComponent& tracker, const std::string& portName, Receive receive,
                         const std::string& subscription)
  : tracker_(tracker)
{
  theirs_ = tracker.port(portName);
  RTC::PortProfile_var profile =
    tracker.call("get_port_profile of " + portName, [&] { return theirs_->get_port_profile(); });
  const std::string label = profile->name.in();
  const std::string kind = stringProperty(profile->properties, "port.port_type").value_or("");
  if (kind != "DataOutPort")
    throw Error(label + " is " + (kind.empty() ? "of no port type" : "a " + kind) + ", not a data output port");
  const std::string sends = stringProperty(profile->properties, "dataport.data_type").value_or("");
  dataType_ = matchingDataType(sends, std::string(personsRepositoryId) + "," + personsTypeName);
  if (dataType_.empty())
    throw Error(label + " sends " + (sends.empty() ? "no data type" : sends) + ", not " + personsTypeName);

  poa_ = PortableServer::POA::_duplicate(orb.poa());
  sink_ = new Sink(std::move(receive));
  try {
    // The destructor does not run for a constructor that throws, so a half-built feed is taken
    // down here.
    join(orb, portName, theirs_, label, subscription);
  } catch (...) {
    release();
    throw;
  }
}

void PersonsFeed::join(Orb& orb, const std::string& portName, RTC::PortService_ptr theirs, const std::string& label,
                       const std::string& subscription)
{
  // The order matters: the port publishes the sink's reference, and connecting calls the port.
  // `activated_` tells release whether there is a registration to undo.
  sinkId_ = poa_->activate_object(sink_);
  activated_ = true;
  CORBA::Object_var sinkObject = poa_->id_to_reference(sinkId_.in());
  OpenRTM::InPortCdr_var sinkRef = OpenRTM::InPortCdr::_narrow(sinkObject);

  const SDOPackage::NVList ours = dataPortProperties("DataInPort", dataType_, "Any");
  port_ = std::make_unique<PeerPort>(
    orb, new InPortServant(clientInstanceName() + ".persons", ours, sinkRef, *sink_, orb.orb()));

  const SDOPackage::NVList connector = pushConnectorProperties(dataType_, subscription);
  connection_ = std::make_unique<Connection>(tracker_, portName, theirs, port_->ref(),
                                             label + "_" + clientInstanceName() + ".persons", connector);
}

bool PersonsFeed::connected()
{
  // The tracker is asked, so a connection cut from its side is noticed. An unreachable tracker
  // counts as not connected.
  const std::string id = connection_ ? connection_->profile().connector_id.in() : "";
  try {
    RTC::ConnectorProfileList_var list = theirs_->get_connector_profiles();
    for (CORBA::ULong i = 0; i < list->length(); ++i)
      if (id == list[i].connector_id.in()) return true;
  } catch (const CORBA::Exception&) {
  }
  return false;
}

PersonsFeed::~PersonsFeed()
{
  release();
}

void PersonsFeed::release()
{
  // The connection goes first, while the port can still answer the tracker's disconnect notice.
  // Resetting it does not repeat a failed close.
  if (connection_) {
    try {
      connection_->close();
    } catch (const std::exception& e) {
      std::cerr << "atlasmind: " << e.what() << "\n";
    }
  }
  connection_.reset();
  port_.reset();
  if (sink_ != nullptr) {
    // The POA may keep the sink until running puts have returned; those that find the callback
    // gone answer PORT_ERROR. Setting `sink_` to null makes a second release harmless.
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

} // namespace atlasmind::client
