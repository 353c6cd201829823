// Binds objects under string names ("host.host_cxt/Foo0.rtc") in every
// configured name server (corbaloc::<entry>/NameService). Servers that do
// not answer are retried from a timer thread of its own; names are kept and
// bound when a server comes up.
#ifndef RTM_NAMING_MANAGER_H
#define RTM_NAMING_MANAGER_H

#include <rtm/RTC.h>
#include <omniORB4/Naming.hh>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RTC {
class NamingManager
{
public:
  // servers: "host" or "host:port" entries. interval: seconds between
  // retries (<= 0 or !update: no retries after the first attempt).
  NamingManager(CORBA::ORB_ptr orb, const std::vector<std::string>& servers, double interval, bool update, bool rebind);
  ~NamingManager();

  // Remembers the name and binds it in every reachable server (on the
  // timer thread, soon after the call).
  void bindObject(const std::string& name, CORBA::Object_ptr obj);
  // Forgets the name and unbinds it from every reachable server (now).
  void unbindObject(const std::string& name);
  // Stops the timer thread and unbinds every remembered name.
  void shutdown();

  // "a.b/c.d" -> {("a","b"), ("c","d")}: split at '/', then at the last '.'.
  static CosNaming::Name toName(const std::string& name);

private:
  struct Server
  {
    std::string address;
    CosNaming::NamingContext_var context; // nil while not connected
    bool reported = false;                // "unreachable" already printed
  };
  struct Entry
  {
    std::string name;
    CORBA::Object_var object;
  };

  void run();
  void tick(bool first);
  bool connect(Server& server);
  static void bindRecursive(CosNaming::NamingContext_ptr root, const CosNaming::Name& name, CORBA::Object_ptr obj);

  CORBA::ORB_var m_orb;
  double m_interval;
  bool m_update;
  bool m_rebind;

  std::mutex m_callMutex; // serialises all name-server traffic
  std::vector<Server> m_servers;

  std::mutex m_mutex; // guards the fields below
  std::condition_variable m_cond;
  std::vector<Entry> m_entries;
  bool m_newNames = false;
  bool m_quit = false;
  std::thread m_thread;
};
} // namespace RTC

#endif
