// Support for the host layer's tests: free loopback ports, temporary
// directories, child processes, a private omniNames, a client ORB, and a
// helper process hosting test components.
#ifndef RTM_TEST_SUPPORT_H
#define RTM_TEST_SUPPORT_H

#include <RTC.hh>
#include <SDOPackage.hh>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace rtmtest
{
  using namespace std::chrono_literals;

  int freeLoopbackPort();
  bool acceptsConnections(int port);  // something listens on 127.0.0.1:port
  std::string hostName();
  std::string readFile(const std::string& path);
  // Polls cond every 10 ms until it holds or timeout passes.
  bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s);

  class TempDir
  {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::string m_path;
  };

  // A child process with stdout/stderr in files of dir; killed on destruction.
  class Child
  {
  public:
    Child(const std::vector<std::string>& argv, const std::string& dir,
          const std::map<std::string, std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running();
    void signal(int sig);
    // The raw wait status, or -1 when the child still runs after timeout.
    int wait(std::chrono::milliseconds timeout);
    std::string out() const { return readFile(m_out); }
    std::string err() const { return readFile(m_err); }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_out, m_err;
  };

  // omniNames on a loopback port (a free one unless given) with its own data.
  class NameServer
  {
  public:
    explicit NameServer(int port = 0);
    ~NameServer();
    int port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    CosNaming::NamingContext_ptr root();  // borrowed; resolved on first use

  private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<Child> m_proc;
    CosNaming::NamingContext_var m_root;
  };

  // The test process's own ORB (client side), initialised once.
  CORBA::ORB_ptr clientOrb();

  // rtm_testcomp_main, hosting the components of manager.components.precreate
  // (one TestComp when that is empty). Extra arguments go to Manager::init;
  // unless they name a file with -f (or -o corba.nameservers:...) the
  // configuration file holds only "naming.enable: NO". The components' IORs are read from the file the
  // helper writes once it runs.
  class ComponentProcess
  {
  public:
    explicit ComponentProcess(const std::vector<std::string>& args = {},
                              const std::map<std::string, std::string>& env = {}, bool wait_ready = true);
    ~ComponentProcess();
    // False when the helper exited or did not get ready in time.
    bool ready(std::chrono::milliseconds timeout = 20s);
    RTC::RTObject_ptr component(const std::string& instance_name);  // borrowed, nil if unknown
    RTC::RTObject_ptr first();
    RTC::ExecutionContextService_ptr ownedContext(const std::string& instance_name);  // new reference
    Child& child() { return *m_child; }
    TempDir& dir() { return m_dir; }
    // SIGTERM and the wait status (or -1 on time-out).
    int terminate(std::chrono::milliseconds timeout = 20s);
    std::string events() const { return readFile(m_dir.file("events")); }

  private:
    TempDir m_dir;
    std::unique_ptr<Child> m_child;
    std::vector<std::pair<std::string, RTC::RTObject_var>> m_components;
  };

  // A status entry of a TestComp (its get_status_list), as a string.
  std::string status(RTC::RTObject_ptr comp, const std::string& name);
  // A property of a component's profile, "" when missing.
  std::string profileProperty(RTC::RTObject_ptr comp, const std::string& name);
  std::string anyString(const CORBA::Any& any);
}

#endif
