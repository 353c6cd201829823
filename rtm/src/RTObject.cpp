/*
 * Runs a component's life as a CORBA object: it registers the component and its configuration
 * servant, owns a periodic execution context, keeps the list of ports and forwards context events
 * to the user callbacks. The flags m_created, m_exiting and m_finalized order that life:
 * initialize must succeed before exit or finalize is accepted, and finalize goes through once.
 * Remote on_ calls pass through guarded to the matching callback, with configuration updates and
 * port switching placed around some of them. m_mutex guards the flags, properties and lists, and
 * the copy helpers at the end let loops call ports and contexts after it is released.
 */
#include <rtm/RTObject.h>
#include <rtm/InPortBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPortBase.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortBase.h>
#include <rtm/PortNVList.h>
#include <rtm/SdoConfiguration.h>
#include <rtm/SystemLogger.h>

#include <chrono>
#include <thread>

namespace RTC {
namespace {
// Returns without waiting: calls already running on the servant finish on their own, so a servant
// about to be destroyed needs deactivateServant instead.
void deactivate(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid)
{
  try {
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {
    // Deactivated before, or the POA is gone (it released the servant then).
  }
}

// Deactivates a servant and, when the POA still exists, waits (up to
// wait_ms) for the calls in progress on it to return, i.e. for its
// reference count to come back to the one its owner holds.
void deactivateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                       const PortableServer::ObjectId& oid, unsigned wait_ms)
{
  // Deactivation has to come first: it turns new calls away, so the count can only settle once the
  // running ones return.
  deactivate(poa, oid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // The POA holds a reference of its own while the servant is active, so a count above 1 means it
  // has not let go yet. The deadline keeps a call that hangs from blocking the caller for longer
  // than wait_ms.
  while (servant->_refcount_value() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Turns an exception of any type into RTC_ERROR, so that user code that throws reaches the calling
// context or the ORB as an ordinary failure code.
template <typename Fn>
ReturnCode_t guarded(Fn fn)
{
  try {
    return fn();
  } catch (...) {
    return RTC_ERROR;
  }
}

// Calls fn on every port; one that throws does not keep it from the others.
template <typename Fn>
void forEachPort(const std::vector<PortBase*>& ports, Fn fn)
{
  for (PortBase* port : ports) {
    try {
      fn(*port);
    } catch (...) {
    }
  }
}

// The sequence element takes over the reference assigned to it and releases it later, hence the
// duplicate; the caller keeps its own reference. Growing the length leaves the earlier elements in
// place.
void append(ExecutionContextList& list, ExecutionContext_ptr ec)
{
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = ExecutionContext::_duplicate(ec);
}

// Two references to one object can be different pointers, so they are compared through the ORB.
// Nil equals nothing here, not even nil, which lets callers run over detached slots without
// testing for them.
bool equivalent(CORBA::Object_ptr a, CORBA::Object_ptr b)
{
  if (CORBA::is_nil(a) || CORBA::is_nil(b)) return false;
  try {
    return a->_is_equivalent(b);
  } catch (const CORBA::Exception&) {
    return false;
  }
}
} // namespace

// Members are initialised in the order the class declares them, so m_pManager must stay declared
// before m_pORB and m_pPOA, whose initialisers read it.
RTObject_impl::RTObject_impl(Manager* manager)
  : m_pManager(manager != nullptr ? manager : &Manager::instance()),
    m_pORB(CORBA::ORB::_duplicate(m_pManager->getORB())),
    m_pPOA(PortableServer::POA::_duplicate(m_pManager->getPOA()))
{
  m_sdoConfig.reset(new SDOPackage::Configuration_impl(m_configsets));
  // id_to_reference works only for an active object, so each servant is activated before its
  // reference is asked for.
  m_sdoConfigOid = m_pPOA->activate_object(m_sdoConfig.get());
  CORBA::Object_var conf = m_pPOA->id_to_reference(m_sdoConfigOid);
  m_sdoConfigRef = SDOPackage::Configuration::_narrow(conf);

  m_oid = m_pPOA->activate_object(this);
  CORBA::Object_var self = m_pPOA->id_to_reference(m_oid);
  m_objref = ::RTC::RTObject::_narrow(self);
}

RTObject_impl::~RTObject_impl()
{
  // Normally finalize() ran and the manager destroyed the POA before
  // deleting us. A component deleted without that (its initialisation
  // failed) is taken out of the POA here.
  for (auto& ec : m_ownedECs) ec->finalizeContext();
  // Destroys the contexts only after every one of them has been finalized in the loop above.
  m_ownedECs.clear();
  // The configuration servant is a member and dies with this object, so calls still running on it
  // get up to five seconds to return. If finalize already deactivated it, the second deactivation
  // is ignored and only the wait remains.
  deactivateServant(m_pPOA, m_sdoConfig.get(), m_sdoConfigOid.in(), 5000);
  deactivate(m_pPOA, m_oid.in());
}

// ---------------------------------------------------------------- callbacks
ReturnCode_t RTObject_impl::onInitialize()
{
  // The default callbacks do nothing and report success; the on_ methods further down are what
  // calls them.
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onFinalize()
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onStartup(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onShutdown(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onActivated(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onDeactivated(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onExecute(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onAborting(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onError(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onReset(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onStateUpdate(UniqueId)
{
  return RTC_OK;
}
ReturnCode_t RTObject_impl::onRateChanged(UniqueId)
{
  return RTC_OK;
}

// ------------------------------------------------------ LightweightRTObject
ReturnCode_t RTObject_impl::initialize()
{
  // Creates the component's own context, runs on_initialize and then starts the context. If
  // on_initialize fails, m_created stays true and the context stays in the list, so exit and
  // finalize are refused, a second initialize is too, and the destructor does the cleaning up.
  std::string rate_text, type;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_created || m_finalized) return PRECONDITION_NOT_MET;
    if (!m_ownedECs.empty()) return PRECONDITION_NOT_MET; // an earlier attempt failed
    // The settings are copied out here because the messages below call getInstanceName, which
    // locks m_mutex itself; std::mutex cannot be locked twice by one thread.
    rate_text = m_properties.getProperty("exec_cxt.periodic.rate", "1000");
    type = m_properties.getProperty("exec_cxt.periodic.type", "PeriodicExecutionContext");
  }
  double rate = 1000.0;
  // Written as !(rate > 0.0) so that NaN is rejected along with zero and negative values: "0",
  // "-5" and "abc" all end up as 1000.
  if (!coil::stringTo(rate, rate_text.c_str()) || !(rate > 0.0)) {
    Logger::problem(std::string(getInstanceName()) + ": exec_cxt.periodic.rate \"" + rate_text +
                    "\" is not a positive number; using 1000");
    rate = 1000.0;
  }
  if (type != "PeriodicExecutionContext")
    Logger::problem(std::string(getInstanceName()) + ": execution context type \"" + type +
                    "\" is not available; using PeriodicExecutionContext");

  std::unique_ptr<PeriodicExecutionContext> ec(new PeriodicExecutionContext(m_pPOA, rate));
  // The 0 agrees with the context's index in m_ecMine, which get_context uses as the handle. It is
  // the first entry because initialize refuses to run once a context exists.
  ec->bindOwner(this, 0);
  // Stays valid after the move below, since only ownership changes hands; the object lives until
  // the destructor clears m_ownedECs.
  PeriodicExecutionContext* raw = ec.get();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    append(m_ecMine, ec->getObjRef());
    m_ownedECs.push_back(std::move(ec));
  }

  const ReturnCode_t ret = on_initialize();
  if (ret != RTC_OK) return ret;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the context starts, so that exit and finalize are no longer refused once it
    // is running.
    m_created = false;
  }
  raw->start();
  return RTC_OK;
}

ReturnCode_t RTObject_impl::finalize()
{
  {
    // Refuses while a foreign context is still attached: each must have been detached, which
    // leaves a nil slot, or the list emptied as exit does. Setting m_finalized under the same lock
    // lets just one of several concurrent callers go on.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_created || m_finalized) return PRECONDITION_NOT_MET;
    for (CORBA::ULong i = 0; i < m_ecOther.length(); ++i)
      if (!CORBA::is_nil(m_ecOther[i])) return PRECONDITION_NOT_MET;
    m_finalized = true;
  }
  // The user callback runs while ports and servants are still up. Its failure does not stop the
  // shutdown; the code is only handed back at the end.
  const ReturnCode_t ret = on_finalize();
  shutdownInternals();
  if (m_pManager != nullptr) m_pManager->notifyFinalized(this);
  return ret;
}

void RTObject_impl::shutdownInternals()
{
  // The contexts first, so that no callback runs while the ports go.
  std::vector<PeriodicExecutionContext*> ecs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& ec : m_ownedECs) ecs.push_back(ec.get());
  }
  // Called without m_mutex, because a callback still running in a context may need that lock to
  // finish.
  for (PeriodicExecutionContext* ec : ecs) ec->finalizeContext();

  const std::vector<PortBase*> ports = portsCopy();
  // Disconnecting must precede deactivation: PortBase::disconnect starts at the first port in the
  // connector's list, which may be this very port called through its own reference, and that call
  // needs an active servant. Two separate passes also keep every port reachable until all have
  // disconnected.
  forEachPort(ports, [](PortBase& port) { port.disconnect_all(); });
  forEachPort(ports, [](PortBase& port) { port.deactivate(); });
  deactivate(m_pPOA, m_sdoConfigOid.in());
  // No wait here, as finalize may itself be running as a remote call on this servant, and its
  // reference would not be released until that call returns.
  deactivate(m_pPOA, m_oid.in());
}

// Orderly way out: deactivates the component in every context, stops its own contexts, leaves the
// foreign ones and then finalizes. Before a successful initialize it is refused; a repeated call
// returns RTC_OK at once, because m_exiting is set under the lock.
ReturnCode_t RTObject_impl::exit()
{
  std::vector<PeriodicExecutionContext*> mine;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_created) return PRECONDITION_NOT_MET;
    if (m_exiting || m_finalized) return RTC_OK;
    m_exiting = true;
    for (auto& ec : m_ownedECs) mine.push_back(ec.get());
  }
  if (m_pManager != nullptr) m_pManager->notifyExiting(this);
  // A copy, so the loops below make their remote calls without the lock and are not disturbed if
  // detach_context clears a slot meanwhile.
  const ExecutionContextList others = otherContextsCopy();

  for (PeriodicExecutionContext* ec : mine) ec->deactivate_component(m_objref);
  for (CORBA::ULong i = 0; i < others.length(); ++i) {
    if (CORBA::is_nil(others[i])) continue;
    try {
      others[i]->deactivate_component(m_objref);
    } catch (const CORBA::Exception&) {
    }
  }
  for (PeriodicExecutionContext* ec : mine) ec->stop();
  for (CORBA::ULong i = 0; i < others.length(); ++i) {
    if (CORBA::is_nil(others[i])) continue;
    try {
      others[i]->remove_component(m_objref);
    } catch (const CORBA::Exception&) {
    }
  }
  {
    // A context that did not answer is left behind all the same.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any entry left here would make finalize return PRECONDITION_NOT_MET.
    m_ecOther.length(0);
  }
  return finalize();
}

CORBA::Boolean RTObject_impl::is_alive(ExecutionContext_ptr exec_context)
{
  if (CORBA::is_nil(exec_context)) return false;
  const ExecutionContextList mine = ownedContextsCopy();
  for (CORBA::ULong i = 0; i < mine.length(); ++i)
    if (equivalent(mine[i], exec_context)) return true;
  const ExecutionContextList others = otherContextsCopy();
  for (CORBA::ULong i = 0; i < others.length(); ++i)
    if (equivalent(others[i], exec_context)) return true;
  return false;
}

// Stores a foreign context and returns its handle, or -1 if it is nil, unreachable, not an
// ExecutionContextService, or the component is finalized. Slots are appended and not reused: after
// attaching two and detaching the first, the next gets ECOTHER_OFFSET + 2. Attaching the same
// context twice gives two handles.
ExecutionContextHandle_t RTObject_impl::attach_context(ExecutionContext_ptr exec_context)
{
  if (CORBA::is_nil(exec_context)) return -1;
  ExecutionContextService_var ecs;
  try {
    // Narrowing may need a remote call, so it is done before the lock is taken.
    ecs = ::RTC::ExecutionContextService::_narrow(exec_context);
  } catch (const CORBA::Exception&) {
    return -1;
  }
  if (CORBA::is_nil(ecs)) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_finalized) return -1;
  const CORBA::ULong n = m_ecOther.length();
  m_ecOther.length(n + 1);
  m_ecOther[n] = ExecutionContext::_duplicate(ecs.in());
  return ECOTHER_OFFSET + static_cast<ExecutionContextHandle_t>(n);
}

ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (exec_handle < ECOTHER_OFFSET) return BAD_PARAMETER;
  const CORBA::ULong index = static_cast<CORBA::ULong>(exec_handle - ECOTHER_OFFSET);
  if (index >= m_ecOther.length() || CORBA::is_nil(m_ecOther[index])) return BAD_PARAMETER;
  // The slot is set to nil rather than removed, since a handle is an index: with three attached,
  // detaching ECOTHER_OFFSET + 1 leaves ECOTHER_OFFSET + 2 pointing at the same context as before.
  m_ecOther[index] = ExecutionContext::_nil();
  return RTC_OK;
}

// Handles from 0 up to ECOTHER_OFFSET index the component's own contexts, and those from
// ECOTHER_OFFSET on the foreign ones. The caller must release the result; unknown, negative and
// detached handles give nil.
ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (exec_handle >= 0 && exec_handle < ECOTHER_OFFSET) {
    const CORBA::ULong index = static_cast<CORBA::ULong>(exec_handle);
    if (index < m_ecMine.length()) return ExecutionContext::_duplicate(m_ecMine[index]);
    return ExecutionContext::_nil();
  }
  if (exec_handle >= ECOTHER_OFFSET) {
    const CORBA::ULong index = static_cast<CORBA::ULong>(exec_handle - ECOTHER_OFFSET);
    if (index < m_ecOther.length()) return ExecutionContext::_duplicate(m_ecOther[index]);
  }
  return ExecutionContext::_nil();
}

ExecutionContextList* RTObject_impl::get_owned_contexts()
{
  return new ExecutionContextList(ownedContextsCopy());
}

// Detached slots are left out, so a position in this list is not a handle: slots {A, nil, C} come
// back as {A, C}, yet the handle of C is ECOTHER_OFFSET + 2.
ExecutionContextList* RTObject_impl::get_participating_contexts()
{
  const ExecutionContextList others = otherContextsCopy();
  ExecutionContextList* list = new ExecutionContextList();
  for (CORBA::ULong i = 0; i < others.length(); ++i)
    if (!CORBA::is_nil(others[i])) append(*list, others[i]);
  return list;
}

// The reverse of get_context. Indexes are taken from the full lists, nil slots included, so the
// result fits get_context; a context attached twice yields its first handle.
ExecutionContextHandle_t RTObject_impl::get_context_handle(ExecutionContext_ptr cxt)
{
  if (CORBA::is_nil(cxt)) return -1;
  const ExecutionContextList mine = ownedContextsCopy();
  for (CORBA::ULong i = 0; i < mine.length(); ++i)
    if (equivalent(mine[i], cxt)) return static_cast<ExecutionContextHandle_t>(i);
  const ExecutionContextList others = otherContextsCopy();
  for (CORBA::ULong i = 0; i < others.length(); ++i)
    if (equivalent(others[i], cxt)) return ECOTHER_OFFSET + static_cast<ExecutionContextHandle_t>(i);
  return -1;
}

// ----------------------------------------------------------------- RTObject
ComponentProfile* RTObject_impl::get_component_profile()
{
  // The _var frees the half-built profile if a later step throws; _retn then passes ownership to
  // the caller.
  ComponentProfile_var profile = new ComponentProfile();
  coil::Properties props;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    props = m_properties;
  }
  profile->instance_name = CORBA::string_dup(props["instance_name"].c_str());
  profile->type_name = CORBA::string_dup(props["type_name"].c_str());
  profile->description = CORBA::string_dup(props["description"].c_str());
  profile->version = CORBA::string_dup(props["version"].c_str());
  profile->vendor = CORBA::string_dup(props["vendor"].c_str());
  profile->category = CORBA::string_dup(props["category"].c_str());

  // The configuration sets as they are now, rather than as created.
  delete props.removeNode("conf");
  const coil::Properties conf = m_configsets.snapshot();
  if (!conf.getLeaf().empty()) props.getNode("conf") << conf;

  const std::vector<PortBase*> ports = portsCopy();
  profile->port_profiles.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
    // copyPortProfile rather than get_port_profile, which would first probe the peers of each
    // connector and could make this call wait on the network.
    PortProfile_var pp = ports[i]->copyPortProfile();
    profile->port_profiles[i] = pp.in();
  }
  profile->parent = ::RTC::RTObject::_nil();

  for (const std::string& name : props.propertyNames()) PortNV::appendString(profile->properties, name, props[name]);
  return profile._retn();
}

PortServiceList* RTObject_impl::get_ports()
{
  const std::vector<PortBase*> ports = portsCopy();
  PortServiceList* list = new PortServiceList();
  list->length(static_cast<CORBA::ULong>(ports.size()));
  // getPortRef gives a pointer the port still owns, so it is duplicated before the list element
  // takes it over.
  for (CORBA::ULong i = 0; i < list->length(); ++i) (*list)[i] = PortService::_duplicate(ports[i]->getPortRef());
  return list;
}

// ----------------------------------------------------- ComponentAction etc.
ReturnCode_t RTObject_impl::on_initialize()
{
  const ReturnCode_t ret = guarded([this] { return onInitialize(); });
  std::string active;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    active = m_properties.getProperty("configuration.active_config", "default");
  }
  // Runs after onInitialize even if that failed. An active set name that does not exist falls back
  // to "default".
  if (m_configsets.haveConfig(active.c_str()))
    m_configsets.update(active.c_str());
  else
    m_configsets.update("default");
  return ret;
}

ReturnCode_t RTObject_impl::on_finalize()
{
  return guarded([this] { return onFinalize(); });
}

ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t h)
{
  return guarded([&] { return onStartup(h); });
}

ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t h)
{
  return guarded([&] { return onShutdown(h); });
}

ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t h)
{
  // The configuration is updated and the ports switched on before onActivated runs, so the
  // callback finds both ready.
  m_configsets.update();
  forEachPort(portsCopy(), [](PortBase& port) { port.activateInterfaces(); });
  return guarded([&] { return onActivated(h); });
}

ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t h)
{
  // Ports are switched off before the user callback, and a port that throws prevents neither the
  // others nor the callback.
  forEachPort(portsCopy(), [](PortBase& port) { port.deactivateInterfaces(); });
  return guarded([&] { return onDeactivated(h); });
}

ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t h)
{
  return guarded([&] { return onAborting(h); });
}

ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t h)
{
  const ReturnCode_t ret = guarded([&] { return onError(h); });
  // Updated after the callback, as in on_state_update, so a pending change is taken up between
  // callbacks; on_execute itself does no update.
  m_configsets.update();
  return ret;
}

ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t h)
{
  return guarded([&] { return onReset(h); });
}

ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t h)
{
  return guarded([&] { return onExecute(h); });
}

ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t h)
{
  const ReturnCode_t ret = guarded([&] { return onStateUpdate(h); });
  m_configsets.update();
  return ret;
}

ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t h)
{
  return guarded([&] { return onRateChanged(h); });
}

// -------------------------------------------------------------------- SDO
SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations()
{
  return new SDOPackage::OrganizationList();
}

char* RTObject_impl::get_sdo_id()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return CORBA::string_dup(m_instanceName.c_str());
}

char* RTObject_impl::get_sdo_type()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return CORBA::string_dup(m_properties["description"].c_str());
}

SDOPackage::DeviceProfile* RTObject_impl::get_device_profile()
{
  return new SDOPackage::DeviceProfile(m_sdoConfig->getDeviceProfile());
}

SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles()
{
  // The component offers no SDO services of its own.
  return new SDOPackage::ServiceProfileList();
}

SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char* id)
{
  // With no services on offer every id is invalid. A null id becomes empty text, because building
  // a std::string from null is undefined.
  throw SDOPackage::InvalidParameter((std::string("no SDO service \"") + (id != nullptr ? id : "") + "\"").c_str());
}

SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char* id)
{
  throw SDOPackage::InvalidParameter((std::string("no SDO service \"") + (id != nullptr ? id : "") + "\"").c_str());
}

SDOPackage::Configuration_ptr RTObject_impl::get_configuration()
{
  return SDOPackage::Configuration::_duplicate(m_sdoConfigRef);
}

SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring()
{
  throw SDOPackage::InterfaceNotImplemented("monitoring is not offered");
}

SDOPackage::OrganizationList* RTObject_impl::get_organizations()
{
  return new SDOPackage::OrganizationList(m_sdoConfig->getOrganizations());
}

SDOPackage::NVList* RTObject_impl::get_status_list()
{
  return new SDOPackage::NVList();
}

CORBA::Any* RTObject_impl::get_status(const char* name)
{
  throw SDOPackage::InvalidParameter((std::string("no status \"") + (name != nullptr ? name : "") + "\"").c_str());
}

// -------------------------------------------------------------- local API
const char* RTObject_impl::getInstanceName()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_instanceName.c_str();
}

void RTObject_impl::setInstanceName(const char* instance_name)
{
  const std::string name = instance_name != nullptr ? instance_name : "";
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_instanceName = name;
    // The name is kept twice and both copies must change together: get_sdo_id reads
    // m_instanceName, while get_component_profile reads the property.
    m_properties.setProperty("instance_name", name);
  }
  // Passing the name spares the port from asking its owner for a component profile, which would
  // come back into this object. A port called "unknown.in" becomes "comp0.in" for the name
  // "comp0".
  for (PortBase* port : portsCopy()) port->setOwner(m_objref, name);
}

std::string RTObject_impl::getTypeName()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_properties["type_name"];
}

std::string RTObject_impl::getCategory()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_properties["category"];
}

RTObject_ptr RTObject_impl::getObjRef() const
{
  return ::RTC::RTObject::_duplicate(m_objref);
}

void RTObject_impl::setProperties(const coil::Properties& prop)
{
  std::string renamed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A merge, so keys missing from prop keep their values; without an instance_name in prop the
    // name stays as it is. The sets handed on below come from the merged node, not from prop
    // alone.
    m_properties << prop;
    const std::string name = m_properties["instance_name"];
    if (name != m_instanceName) {
      m_instanceName = name;
      // Stays empty when the name did not change, which skips the port renaming after the lock is
      // released.
      renamed = name;
    }
    // Only a merge that brings configuration sets replaces them: one that
    // brings other keys at run time must not undo what tools have set since.
    if (prop.findNode("conf") != nullptr)
      if (const coil::Properties* conf = m_properties.findNode("conf")) m_configsets.setConfigurationSets(*conf);
  }
  if (!renamed.empty())
    for (PortBase* port : portsCopy()) port->setOwner(m_objref, renamed);
}

coil::Properties& RTObject_impl::getProperties()
{
  return m_properties;
}

void RTObject_impl::updateParameters(const char* config_set)
{
  m_configsets.update(config_set);
}

// Registers a port unless the same object or one of the same name is already there. Names are
// compared without the owner prefix, so "unknown.in" clashes with "comp0.in". Only the pointer is
// kept: the port must stay alive until removePort has taken it off the list.
bool RTObject_impl::addPort(PortBase& port)
{
  std::string instance;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string name = port.getPortName();
    for (PortBase* p : m_ports)
      if (p == &port || p->getPortName() == name) return false;
    // Check and insertion share one lock, so two threads cannot both add the same name.
    m_ports.push_back(&port);
    instance = m_instanceName;
  }
  port.setOwner(m_objref, instance);
  return true;
}

bool RTObject_impl::addInPort(const char* name, InPortBase& inport)
{
  coil::Properties prop;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Settings common to all in-ports go in first and those under the port's own name override
    // them: a connection_limit of 4 under port.inport.dataport and 1 under port.inport.in gives 1
    // for "in". The name argument only selects properties; addPort compares the port's own name.
    if (const coil::Properties* common = m_properties.findNode("port.inport.dataport")) prop << *common;
    if (name != nullptr && name[0] != '\0')
      if (const coil::Properties* own = m_properties.findNode(std::string("port.inport.") + name)) prop << *own;
  }
  inport.init(prop);
  return addPort(inport);
}

bool RTObject_impl::addOutPort(const char* name, OutPortBase& outport)
{
  coil::Properties prop;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const coil::Properties* common = m_properties.findNode("port.outport.dataport")) prop << *common;
    if (name != nullptr && name[0] != '\0')
      if (const coil::Properties* own = m_properties.findNode(std::string("port.outport.") + name)) prop << *own;
  }
  // Must come before addPort, so that the port has its settings by the time get_ports can hand it
  // out.
  outport.init(prop);
  return addPort(outport);
}

bool RTObject_impl::removePort(PortBase& port)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_ports.begin();
    while (it != m_ports.end() && *it != &port) ++it;
    if (it == m_ports.end()) return false;
    // Taken off the list first, so new copies no longer contain it, then disconnected without the
    // lock because that calls remote peers. A failed disconnect does not change the result.
    m_ports.erase(it);
  }
  try {
    port.disconnect_all();
  } catch (...) {
  }
  return true;
}

bool RTObject_impl::removeInPort(InPortBase& port)
{
  return removePort(port);
}

ExecutionContext_ptr RTObject_impl::getExecutionContext(UniqueId ec_id)
{
  return get_context(ec_id);
}

double RTObject_impl::getExecutionRate(UniqueId ec_id)
{
  // get_context returns a reference of our own, which the _var releases on every path.
  ExecutionContext_var ec = get_context(ec_id);
  // An unknown handle and a context that cannot be reached both read as 0.0, so the caller cannot
  // tell them apart.
  if (CORBA::is_nil(ec)) return 0.0;
  try {
    return ec->get_rate();
  } catch (const CORBA::Exception&) {
    return 0.0;
  }
}

ReturnCode_t RTObject_impl::setExecutionRate(UniqueId ec_id, double rate)
{
  ExecutionContext_var ec = get_context(ec_id);
  if (CORBA::is_nil(ec)) return BAD_PARAMETER;
  try {
    return ec->set_rate(rate);
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  }
}

std::vector<PortBase*> RTObject_impl::portsCopy()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copies pointers, not ports: the list may change during a caller's loop without harming the
  // iteration, but the ports themselves must outlive it.
  return m_ports;
}

ExecutionContextList RTObject_impl::ownedContextsCopy()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copying the sequence duplicates each reference, so the entries stay valid after the lock is
  // released.
  return m_ecMine;
}

ExecutionContextList RTObject_impl::otherContextsCopy()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ecOther;
}
} // namespace RTC
