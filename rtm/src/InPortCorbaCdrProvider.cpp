/*
 * A servant that takes samples pushed by remote senders and hands them to its connector. The
 * constructor activates it and keeps its IOR, but put fails until setConnector is called;
 * deactivate drops the connector first, then the activation.
 */
#include <rtm/InPortCorbaCdrProvider.h>

#include <utility>

#include <rtm/Manager.h>

namespace RTC {

InPortCorbaCdrProvider::InPortCorbaCdrProvider(PortableServer::POA_ptr poa)
  : m_poa(PortableServer::POA::_duplicate(poa))
{
  m_oid = m_poa->activate_object(this);
  m_active = true;
  CORBA::Object_var obj = m_poa->id_to_reference(m_oid.in());
  m_objref = OpenRTM::InPortCdr::_narrow(obj.in());
  CORBA::String_var ior = Manager::instance().getORB()->object_to_string(obj.in());
  m_ior = ior.in();
}

InPortCorbaCdrProvider::~InPortCorbaCdrProvider() = default;

OpenRTM::PortStatus InPortCorbaCdrProvider::put(const OpenRTM::CdrData& data)
{
  std::shared_ptr<InPortConnector> connector;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy keeps the connector alive through the write, even if deactivate resets the member
    // meanwhile.
    connector = m_connector;
  }
  // No lock is held here: a blocking write may wait for room in the buffer.
  if (!connector) return OpenRTM::PORT_ERROR;
  return connector->write(data);
}

void InPortCorbaCdrProvider::setConnector(std::shared_ptr<InPortConnector> connector)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connector = std::move(connector);
}

void InPortCorbaCdrProvider::deactivate()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connector.reset();
    // A repeated call stops here, so the object is deactivated only once.
    if (!m_active) return;
    m_active = false;
  }
  try {
    m_poa->deactivate_object(m_oid.in());
  } catch (...) {
    // already gone with its POA
  }
}

} // namespace RTC
