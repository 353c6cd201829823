#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortNVList.h>
#include <rtm/RTObject.h>
#include <coil/stringutil.h>

#include <chrono>
#include <cmath>

namespace RTC {
namespace {
typedef std::chrono::steady_clock Clock;

bool validRate(double rate)
{
  return std::isfinite(rate) && rate > 0.0;
}
} // namespace

PeriodicExecutionContext::PeriodicExecutionContext(PortableServer::POA_ptr poa, double rate)
  : m_poa(PortableServer::POA::_duplicate(poa)), m_rate(validRate(rate) ? rate : 1000.0)
{
  m_oid = m_poa->activate_object(this);
  CORBA::Object_var obj = m_poa->id_to_reference(m_oid);
  m_ref = ::RTC::ExecutionContextService::_narrow(obj);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_thread = std::thread(&PeriodicExecutionContext::run, this);
  m_threadId = m_thread.get_id();
}

PeriodicExecutionContext::~PeriodicExecutionContext()
{
  finalizeContext();
}

ExecutionContextService_ptr PeriodicExecutionContext::getObjRef() const
{
  return m_ref.in();
}

bool PeriodicExecutionContext::onContextThread() const
{
  return std::this_thread::get_id() == m_threadId;
}

void PeriodicExecutionContext::bindOwner(RTObject_impl* owner, ExecutionContextHandle_t id)
{
  MemberPtr m = std::make_shared<Member>();
  m->local = owner;
  RTObject_var ref = owner->getObjRef();
  m->ref = LightweightRTObject::_duplicate(ref.in());
  m->id = id;
  m->owner = true;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownerRef = ref;
  m_members.insert(m_members.begin(), m);
}

void PeriodicExecutionContext::finalizeContext()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finalized) return;
    m_finalized = true;
    m_quit = true;
    m_running = false;
    m_cond.notify_all();
  }
  if (m_thread.joinable()) {
    // A callback that finalizes its own component runs on this thread;
    // the thread then leaves its loop as soon as the callback returns.
    if (onContextThread())
      m_thread.detach();
    else
      m_thread.join();
  }
  try {
    m_poa->deactivate_object(m_oid);
  } catch (const CORBA::Exception&) {
    // Already deactivated, or the POA is gone: nothing can reach us anyway.
  }
}

void PeriodicExecutionContext::run()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_quit) {
    if (!m_running) {
      m_cond.wait(lock, [this] { return m_quit || m_running; });
      continue;
    }
    const Clock::time_point start = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate));
    m_inCycle = true;
    m_ticked = false;
    std::vector<MemberPtr> current = m_members;
    lock.unlock();
    {
      std::lock_guard<std::mutex> callbacks(m_callbackMutex);
      for (const MemberPtr& m : current) work(*m);
    }
    lock.lock();
    m_inCycle = false;
    m_cond.notify_all();
    // With every participant inactive and nothing requested a cycle does
    // nothing: sleep until a request instead of waking at the rate.
    const auto requested = [this] { return m_quit || !m_running || m_ticked || !idleLocked(); };
    if (idleLocked())
      m_cond.wait(lock, requested);
    else
      m_cond.wait_until(lock, start + period, [this] { return m_quit || !m_running || m_ticked; });
  }
}

bool PeriodicExecutionContext::idleLocked() const
{
  for (const MemberPtr& m : m_members)
    if (m->state != INACTIVE_STATE || m->next != INACTIVE_STATE) return false;
  return true;
}

void PeriodicExecutionContext::requestError(Member& m)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m.next = ERROR_STATE;
}

// One step of a participant's state machine: the actions of its state, or
// the exit action of the old state and the entry action of the new one.
void PeriodicExecutionContext::work(Member& m)
{
  LifeCycleState current, next;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m.removed) return;
    current = m.state;
    next = m.next;
  }
  if (current == next) {
    if (current == ACTIVE_STATE) {
      if (invoke(m, Action::Execute) != RTC_OK)
        requestError(m);
      else if (invoke(m, Action::StateUpdate) != RTC_OK)
        requestError(m);
    } else if (current == ERROR_STATE) {
      invoke(m, Action::Error);
    }
    return;
  }

  if (current == ACTIVE_STATE) {
    invoke(m, Action::Deactivated);
  } else if (current == ERROR_STATE) {
    if (invoke(m, Action::Reset) != RTC_OK) {
      // A failed reset leaves the participant in ERROR.
      std::lock_guard<std::mutex> lock(m_mutex);
      m.next = ERROR_STATE;
      m_cond.notify_all();
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    next = m.next; // an action above may have asked for ERROR
    if (next == current) {
      m_cond.notify_all();
      return;
    }
  }
  // The new state shows once its entry action has run, so that a caller
  // that sees ACTIVE knows on_activated is done. A failed on_activated
  // still enters ACTIVE and asks for ERROR: the next cycle leaves ACTIVE
  // (on_deactivated) before entering ERROR (on_aborting).
  bool failed = false;
  if (next == ACTIVE_STATE)
    failed = invoke(m, Action::Activated) != RTC_OK;
  else if (next == ERROR_STATE)
    invoke(m, Action::Aborting);
  std::lock_guard<std::mutex> lock(m_mutex);
  m.state = next;
  if (failed) m.next = ERROR_STATE;
  m_cond.notify_all();
}

// The callback of an action, on the owner (a plain C++ call) or on a
// remote participant.
template <typename Component>
ReturnCode_t PeriodicExecutionContext::call(Component* c, Action action, ExecutionContextHandle_t id)
{
  switch (action) {
  case Action::Startup: return c->on_startup(id);
  case Action::Shutdown: return c->on_shutdown(id);
  case Action::Activated: return c->on_activated(id);
  case Action::Deactivated: return c->on_deactivated(id);
  case Action::Aborting: return c->on_aborting(id);
  case Action::Error: return c->on_error(id);
  case Action::Reset: return c->on_reset(id);
  case Action::Execute: return c->on_execute(id);
  case Action::StateUpdate: return c->on_state_update(id);
  case Action::RateChanged: return c->on_rate_changed(id);
  }
  return RTC_ERROR;
}

ReturnCode_t PeriodicExecutionContext::invoke(Member& m, Action action)
{
  try {
    if (m.local != nullptr) return call(m.local, action, m.id);
    return call(m.remote.in(), action, m.id);
  } catch (...) {
    return RTC_ERROR;
  }
}

std::vector<PeriodicExecutionContext::MemberPtr> PeriodicExecutionContext::members() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_members;
}

void PeriodicExecutionContext::invokeAll(Action action)
{
  const std::vector<MemberPtr> current = members();
  if (onContextThread()) {
    for (const MemberPtr& m : current) invoke(*m, action);
    return;
  }
  std::lock_guard<std::mutex> callbacks(m_callbackMutex);
  for (const MemberPtr& m : current) invoke(*m, action);
}

PeriodicExecutionContext::MemberPtr PeriodicExecutionContext::findLocked(LightweightRTObject_ptr comp) const
{
  if (CORBA::is_nil(comp)) return MemberPtr();
  for (const MemberPtr& m : m_members) {
    try {
      if (m->ref->_is_equivalent(comp)) return m;
    } catch (const CORBA::Exception&) {
    }
  }
  return MemberPtr();
}

CORBA::Boolean PeriodicExecutionContext::is_running()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

ReturnCode_t PeriodicExecutionContext::start()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running || m_finalized) return PRECONDITION_NOT_MET;
  }
  invokeAll(Action::Startup);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_finalized) return PRECONDITION_NOT_MET;
  m_running = true;
  m_cond.notify_all();
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::stop()
{
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running) return PRECONDITION_NOT_MET;
    m_running = false;
    m_cond.notify_all();
    // Let the cycle in progress finish, so that on_shutdown follows it.
    if (!onContextThread()) m_cond.wait(lock, [this] { return !m_inCycle; });
  }
  invokeAll(Action::Shutdown);
  return RTC_OK;
}

CORBA::Double PeriodicExecutionContext::get_rate()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rate;
}

ReturnCode_t PeriodicExecutionContext::set_rate(CORBA::Double rate)
{
  if (!validRate(rate)) return BAD_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rate = rate;
    m_cond.notify_all();
  }
  invokeAll(Action::RateChanged);
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::add_component(LightweightRTObject_ptr comp)
{
  if (CORBA::is_nil(comp)) return BAD_PARAMETER;
  OpenRTM::DataFlowComponent_var dfc;
  try {
    dfc = OpenRTM::DataFlowComponent::_narrow(comp);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(dfc)) return BAD_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finalized) return PRECONDITION_NOT_MET;
    if (findLocked(comp)) return PRECONDITION_NOT_MET;
  }
  ExecutionContextHandle_t id = -1;
  try {
    id = dfc->attach_context(m_ref);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (id < 0) return BAD_PARAMETER;
  MemberPtr m = std::make_shared<Member>();
  m->ref = LightweightRTObject::_duplicate(comp);
  m->remote = dfc;
  m->id = id;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_members.push_back(m);
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::remove_component(LightweightRTObject_ptr comp)
{
  MemberPtr m;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m = findLocked(comp);
    if (!m) return BAD_PARAMETER;
    if (m->owner) return PRECONDITION_NOT_MET;
    // An active participant must be deactivated first, or it would stay
    // ACTIVE without ever being executed or told.
    if (m->state == ACTIVE_STATE || m->next == ACTIVE_STATE) return PRECONDITION_NOT_MET;
    m->removed = true;
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
      if (*it == m) {
        m_members.erase(it);
        break;
      }
    }
  }
  try {
    m->remote->detach_context(m->id);
  } catch (const CORBA::Exception&) {
    // Gone already; it is no longer a participant either way.
  }
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::requestLocked(const MemberPtr& m, LifeCycleState from, LifeCycleState to)
{
  if (!m) return BAD_PARAMETER;
  if (m->state != from) return PRECONDITION_NOT_MET;
  m->next = to;
  m_cond.notify_all();
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::activate_component(LightweightRTObject_ptr comp)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return requestLocked(findLocked(comp), INACTIVE_STATE, ACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::deactivate_component(LightweightRTObject_ptr comp)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  MemberPtr m = findLocked(comp);
  const ReturnCode_t requested = requestLocked(m, ACTIVE_STATE, INACTIVE_STATE);
  // From a callback on this thread the transition can only happen after it
  // returns, at the next cycle.
  if (requested != RTC_OK || onContextThread()) return requested;
  // Wait for the transition, up to 10000 periods, while the context runs.
  const auto timeout = std::chrono::duration<double>(10000.0 / m_rate);
  m_cond.wait_for(lock, timeout, [&] { return m->state != ACTIVE_STATE || !m_running || m_quit; });
  return m->state == INACTIVE_STATE ? RTC_OK : RTC_ERROR;
}

ReturnCode_t PeriodicExecutionContext::reset_component(LightweightRTObject_ptr comp)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return requestLocked(findLocked(comp), ERROR_STATE, INACTIVE_STATE);
}

LifeCycleState PeriodicExecutionContext::get_component_state(LightweightRTObject_ptr comp)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  MemberPtr m = findLocked(comp);
  return m ? m->state : CREATED_STATE;
}

ExecutionKind PeriodicExecutionContext::get_kind()
{
  return PERIODIC;
}

ExecutionContextProfile* PeriodicExecutionContext::get_profile()
{
  ExecutionContextProfile_var profile = new ExecutionContextProfile();
  std::lock_guard<std::mutex> lock(m_mutex);
  profile->kind = PERIODIC;
  profile->rate = m_rate;
  profile->owner = ::RTC::RTObject::_duplicate(m_ownerRef);
  // What tools read of an execution context, as this one works: activation
  // does not wait for the transition; deactivation waits up to 10000
  // periods for it.
  PortNV::appendString(profile->properties, "type", "PeriodicExecutionContext");
  PortNV::appendString(profile->properties, "rate", coil::otos(m_rate));
  PortNV::appendString(profile->properties, "sync_transition", "NO");
  PortNV::appendString(profile->properties, "transition_timeout", coil::otos(10000.0 / m_rate));
  CORBA::ULong n = 0;
  for (const MemberPtr& m : m_members) {
    if (m->owner) continue;
    profile->participants.length(n + 1);
    profile->participants[n++] = ::RTC::RTObject::_duplicate(m->remote.in());
  }
  return profile._retn();
}

void PeriodicExecutionContext::tick()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ticked = true;
  m_cond.notify_all();
}
} // namespace RTC
