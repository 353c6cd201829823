// The component manager: configuration, the ORB and its POA, component
// factories, the components it created, naming and an orderly shutdown.
// One instance per process.
#ifndef RTM_MANAGER_H
#define RTM_MANAGER_H

#include <rtm/RTC.h>
#include <coil/Properties.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace RTC {
class NamingManager;
class SignalWatcher;
class MemoryKeeper;

class Manager
{
public:
  // Creates the process's manager on the first call: reads the
  // configuration (command line, file, defaults), initialises the ORB and
  // finds the root POA. Later calls return the same manager.
  static Manager* init(int argc, char** argv);
  // The manager; initialises it without arguments if init has not run.
  static Manager& instance();

  void setModuleInitProc(ModuleInitProc proc);
  // Activates the POA manager, runs the module init procedure, then the
  // components of manager.components.precreate, preconnect, preactivation.
  bool activateManager();
  // false: blocks until shutdown() is requested (or a SIGINT/SIGTERM
  // arrives), then shuts down and returns. true: returns at once; the
  // shutdown then runs on a thread of the manager when requested.
  void runManager(bool no_block = false);

  bool registerFactory(coil::Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy);
  std::vector<coil::Properties> getFactoryProfiles();
  // "Type" or "Type?key=value&key=value". Returns the initialised
  // component, or nullptr when it cannot be created.
  RTObject_impl* createComponent(const char* comp_args);
  std::vector<RTObject_impl*> getComponents();
  RTObject_impl* getComponent(const char* instance_name);

  // Requests the shutdown; safe from any thread. Called from the thread
  // that initialised the manager while no runManager is active, it shuts
  // down at once. After runManager(true) it waits until the manager's
  // thread has shut down. Within a call on a servant of this process
  // (including a call made through a reference from this process) it
  // only requests: the thread in runManager shuts down once the call ends.
  void shutdown();
  void terminate() { shutdown(); }
  bool isShuttingDown();

  CORBA::ORB_ptr getORB();                        // borrowed
  PortableServer::POA_ptr getPOA();               // borrowed
  PortableServer::POAManager_ptr getPOAManager(); // borrowed
  coil::Properties& getConfig();

  // Called by a component when it has been finalized: its names are
  // removed; it is destroyed when the manager shuts down. With
  // manager.shutdown_on_nortcs the manager shuts down after the last one.
  void notifyFinalized(RTObject_impl* comp);
  // Called by a component whose exit() begins. When that exit is going to
  // end the process (the last component, with manager.shutdown_on_nortcs),
  // the process ends within manager.shutdown.limit seconds from here even
  // if a callback of a component never returns.
  void notifyExiting(RTObject_impl* comp);

  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

private:
  Manager();
  void initManager(int argc, char** argv);
  void initORB();
  std::vector<std::string> createORBOptions();
  static std::string describeOrbStartFailure(const CORBA::SystemException& e, const std::string& lines,
                                             coil::Properties& config);
  friend class SignalWatcher;
  void doShutdown();
  // Deactivates the POA manager and waits for the calls in progress, for
  // a grace period at most; false if some are still running then.
  bool waitForCalls();
  void waitAndShutdown();
  void requestShutdown();
  bool inUpcall();
  // From the first stop request on, a watch ends the process once
  // manager.shutdown.limit seconds have passed without the shutdown done.
  void armShutdownLimit();
  void disarmShutdownLimit();

  struct Factory
  {
    coil::Properties profile;
    RtcNewFunc create = nullptr;
    RtcDeleteFunc destroy = nullptr;
    std::set<int> numbers; // instance numbers in use
  };
  struct Component
  {
    RTObject_impl* comp = nullptr;
    Factory* factory = nullptr;
    int number = -1;
    bool finalized = false;
    bool exiting = false;
    std::vector<std::string> names; // naming entries
  };

  bool reserveInstance(const std::string& type, coil::Properties& arg_prop, Factory*& factory, coil::Properties& prop,
                       int& number, std::string& instance);
  bool configureComponent(RTObject_impl* comp, coil::Properties& prop);
  void registerNames(Component& entry);
  void shutdownComponents();
  void destroyComponents();
  void precreateComponents();
  void preconnectComponents();
  void preactivateComponents();

  static std::mutex s_instanceMutex;
  static Manager* s_instance;

  coil::Properties m_config;
  CORBA::ORB_var m_orb;
  PortableServer::POA_var m_poa;
  PortableServer::POAManager_var m_poaManager;
  PortableServer::Current_var m_poaCurrent;
  ModuleInitProc m_initProc = nullptr;

  std::mutex m_mutex; // guards everything below
  std::condition_variable m_cond;
  std::map<std::string, std::unique_ptr<Factory>> m_factories;
  std::vector<Component> m_components;
  std::thread::id m_mainThread;
  bool m_shutdownRequested = false;
  bool m_shutdownStarted = false;
  bool m_shutdownDone = false;
  bool m_abandoned = false; // shut down with calls still running: nothing destroyed
  bool m_runnerActive = false;
  std::thread m_runner; // runManager(true)

  struct ShutdownWatch;
  std::shared_ptr<ShutdownWatch> m_shutdownWatch;
  std::thread m_shutdownWatcher;

  std::unique_ptr<NamingManager> m_naming;
  std::unique_ptr<SignalWatcher> m_signals;
  std::unique_ptr<MemoryKeeper> m_memory;
};
} // namespace RTC

#endif
