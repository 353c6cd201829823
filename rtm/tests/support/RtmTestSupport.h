// Support for the host layer's tests: free loopback ports, temporary
// directories, child processes, a private omniNames, a client ORB, and a
// helper process hosting test components.
#ifndef RTM_TEST_SUPPORT_H
#define RTM_TEST_SUPPORT_H

#include "Process.h"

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

namespace rtmtest {
using namespace std::chrono_literals;

using testsupport::acceptsConnections;
using testsupport::freeLoopbackPort;
using testsupport::hostName;
using testsupport::readFile;
using testsupport::TempDir;
// A child process with stdout/stderr in files of its directory; killed on destruction.
using Child = testsupport::ChildProcess;

// Polls cond every few ms until it holds or timeout passes.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s);

// omniNames on a loopback port (a free one unless given) with its own data.
class NameServer
{
public:
  explicit NameServer(int port = 0) : m_server(port) {}
  int port() const { return m_server.port(); }
  std::string address() const { return m_server.hostPort(); }
  CosNaming::NamingContext_ptr root(); // borrowed; resolved on first use

private:
  testsupport::NamingService m_server;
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
  RTC::RTObject_ptr component(const std::string& instance_name); // borrowed, nil if unknown
  RTC::RTObject_ptr first();
  RTC::ExecutionContextService_ptr ownedContext(const std::string& instance_name); // new reference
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
} // namespace rtmtest

#endif
