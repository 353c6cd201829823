// The periodic execution context: one thread that runs, at the configured
// rate, the lifecycle state machine of every participant. Transitions are
// requested by activate/deactivate/reset_component and carried out by the
// thread at its next cycle; all state actions (on_activated, on_execute and
// on_state_update, on_deactivated, on_aborting, on_error, on_reset) run on
// that thread, one at a time. on_startup, on_shutdown and on_rate_changed run
// in the caller's thread (start, stop, set_rate), never during a cycle.
#ifndef RTM_PERIODIC_EXECUTION_CONTEXT_H
#define RTM_PERIODIC_EXECUTION_CONTEXT_H

#include <rtm/RTC.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RTC {
class PeriodicExecutionContext : public virtual POA_OpenRTM::ExtTrigExecutionContextService,
                                 public virtual PortableServer::RefCountServantBase
{
public:
  // Activates the servant in poa; the thread starts waiting at once.
  PeriodicExecutionContext(PortableServer::POA_ptr poa, double rate);
  ~PeriodicExecutionContext() override;
  PeriodicExecutionContext(const PeriodicExecutionContext&) = delete;
  PeriodicExecutionContext& operator=(const PeriodicExecutionContext&) = delete;

  ExecutionContextService_ptr getObjRef() const; // borrowed

  // Makes owner (a component of this process) the owner and first member,
  // with handle id, in INACTIVE. Its callbacks are called directly.
  void bindOwner(RTObject_impl* owner, ExecutionContextHandle_t id);
  // Stops the thread and deactivates the servant. Idempotent.
  void finalizeContext();
  // True on the context's own thread.
  bool onContextThread() const;

  // ExecutionContext
  CORBA::Boolean is_running() override;
  ReturnCode_t start() override;
  ReturnCode_t stop() override;
  CORBA::Double get_rate() override;
  ReturnCode_t set_rate(CORBA::Double rate) override;
  ReturnCode_t add_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t remove_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t activate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t deactivate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t reset_component(LightweightRTObject_ptr comp) override;
  LifeCycleState get_component_state(LightweightRTObject_ptr comp) override;
  ExecutionKind get_kind() override;
  // ExecutionContextService
  ExecutionContextProfile* get_profile() override;
  // ExtTrigExecutionContextService: starts the next cycle now.
  void tick() override;

private:
  struct Member
  {
    RTObject_impl* local = nullptr; // the owner, called directly
    LightweightRTObject_var ref;
    OpenRTM::DataFlowComponent_var remote; // other participants
    ExecutionContextHandle_t id = 0;
    LifeCycleState state = INACTIVE_STATE; // current state
    LifeCycleState next = INACTIVE_STATE;  // requested state
    bool owner = false;
    bool removed = false;
  };
  typedef std::shared_ptr<Member> MemberPtr;

  enum class Action {
    Startup,
    Shutdown,
    Activated,
    Deactivated,
    Aborting,
    Error,
    Reset,
    Execute,
    StateUpdate,
    RateChanged
  };

  void run();
  void work(Member& m);
  ReturnCode_t invoke(Member& m, Action action);
  template <typename Component>
  static ReturnCode_t call(Component* c, Action action, ExecutionContextHandle_t id);
  MemberPtr findLocked(LightweightRTObject_ptr comp) const;
  std::vector<MemberPtr> members() const;
  void invokeAll(Action action);
  void requestError(Member& m);
  // Asks for the transition from -> to of m (nil: not a participant).
  ReturnCode_t requestLocked(const MemberPtr& m, LifeCycleState from, LifeCycleState to);
  bool idleLocked() const; // every participant INACTIVE with nothing requested

  PortableServer::POA_var m_poa;
  PortableServer::ObjectId_var m_oid;
  ExecutionContextService_var m_ref;
  RTObject_var m_ownerRef;

  mutable std::mutex m_mutex; // guards everything below
  std::condition_variable m_cond;
  std::vector<MemberPtr> m_members;
  double m_rate;
  bool m_running = false;
  bool m_inCycle = false;
  bool m_ticked = false;
  bool m_quit = false;
  bool m_finalized = false;
  std::thread m_thread;
  std::thread::id m_threadId;

  // Held while any participant callback runs, so that caller-thread
  // callbacks (start/stop/set_rate) never overlap a cycle.
  std::mutex m_callbackMutex;
};
} // namespace RTC

#endif
