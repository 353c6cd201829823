/*
 * Lets a test drive components that live in another process. The ComponentProcess constructor
 * starts the helper with paths for its reference and event files; ready() waits for the reference
 * file, resolves its lines through this process's ORB and fills the list that component(), first()
 * and ownedContext() search. That list stays empty until ready() has succeeded. The free functions
 * at the end read status values and profile properties through such references.
 */
#include "RtmTestSupport.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifndef RTM_TEST_BIN_DIR
#define RTM_TEST_BIN_DIR "."
#endif

namespace rtmtest {
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
  return testsupport::eventually(cond, timeout);
}

CosNaming::NamingContext_ptr NameServer::root()
{
  // A narrow that yields nil leaves m_root nil, so the next call tries again; once a reference is
  // held, later calls make no new lookup.
  if (CORBA::is_nil(m_root)) {
    CORBA::Object_var obj = clientOrb()->string_to_object(("corbaloc::" + address() + "/NameService").c_str());
    m_root = CosNaming::NamingContext::_narrow(obj);
  }
  return m_root.in();
}

CORBA::ORB_ptr clientOrb()
{
  static CORBA::ORB_var orb;
  static std::once_flag once;
  std::call_once(once, [] {
    // Large messages pass in both directions, as with the component.
    const char* argv[] = {"rtm-test", "-ORBgiopMaxMsgSize", "1073741824", nullptr};
    int argc = 3;
    orb = CORBA::ORB_init(argc, const_cast<char**>(argv), "omniORB4");
    // Registered after the static orb was constructed, so at exit this handler runs before that
    // variable is destroyed and can still use it.
    std::atexit([] {
      try {
        orb->destroy();
      } catch (const CORBA::Exception&) {
      }
    });
  });
  return orb.in();
}

ComponentProcess::ComponentProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                   bool wait_ready)
{
  std::vector<std::string> argv = {std::string(RTM_TEST_BIN_DIR) + "/rtm_testcomp_main"};
  for (const std::string& a : args) argv.push_back(a);
  std::map<std::string, std::string> full_env = env;
  full_env["RTM_TEST_IOR_FILE"] = m_dir.file("iors");
  full_env["RTM_TEST_EVENTS_FILE"] = m_dir.file("events");
  // Without -f the helper reads this file: no name server unless one is named.
  bool names_server = false;
  // rfind with position 0 tests for a prefix: "corba.nameservers:localhost:2809" matches, a
  // separate "-o" before it does not.
  for (const std::string& a : args)
    if (a.rfind("corba.nameservers", 0) == 0) names_server = true;
  // A caller's own RTC_MANAGER_CONFIG is kept, whereas the two file paths above replace whatever
  // env held.
  if (full_env.count("RTC_MANAGER_CONFIG") == 0)
    full_env["RTC_MANAGER_CONFIG"] = m_dir.write("default.conf", names_server ? "" : "naming.enable: NO\n");
  m_child.reset(new Child(argv, m_dir.path(), full_env));
  if (wait_ready && !ready()) throw std::runtime_error("the component process did not start: " + m_child->err());
}

ComponentProcess::~ComponentProcess()
{
  if (m_child && m_child->running()) {
    m_child->signal(SIGTERM);
    if (m_child->wait(10s) < 0) m_child->signal(SIGKILL);
  }
}

bool ComponentProcess::ready(std::chrono::milliseconds timeout)
{
  const std::string path = m_dir.file("iors");
  // The wait also ends when the child exits, so a failed start does not use up the whole timeout.
  // The file's presence then decides the result; the helper renames it into place after writing,
  // so it is complete as soon as it exists.
  if (!waitFor([&] { return !m_child->running() || std::filesystem::exists(path); }, timeout)) return false;
  if (!std::filesystem::exists(path)) return false;
  m_components.clear();
  std::istringstream in(readFile(path));
  std::string name, ior;
  while (in >> name >> ior) {
    CORBA::Object_var obj = clientOrb()->string_to_object(ior.c_str());
    m_components.emplace_back(name, RTC::RTObject::_narrow(obj));
  }
  return true;
}

RTC::RTObject_ptr ComponentProcess::component(const std::string& instance_name)
{
  for (auto& c : m_components)
    if (c.first == instance_name) return c.second.in();
  return RTC::RTObject::_nil();
}

RTC::RTObject_ptr ComponentProcess::first()
{
  return m_components.empty() ? RTC::RTObject::_nil() : m_components.front().second.in();
}

RTC::ExecutionContextService_ptr ComponentProcess::ownedContext(const std::string& instance_name)
{
  RTC::ExecutionContextList_var ecs = component(instance_name)->get_owned_contexts();
  if (ecs->length() == 0) return RTC::ExecutionContextService::_nil();
  return RTC::ExecutionContextService::_narrow(ecs[0]);
}

int ComponentProcess::terminate(std::chrono::milliseconds timeout)
{
  m_child->signal(SIGTERM);
  return m_child->wait(timeout);
}

std::string anyString(const CORBA::Any& any)
{
  const char* s = nullptr;
  // The extracted pointer still belongs to the Any, so the return copies the text into a string.
  if (any >>= s) return s;
  return "<not a string>";
}

std::string status(RTC::RTObject_ptr comp, const std::string& name)
{
  CORBA::Any_var value = comp->get_status(name.c_str());
  return anyString(value.in());
}

std::string profileProperty(RTC::RTObject_ptr comp, const std::string& name)
{
  RTC::ComponentProfile_var prof = comp->get_component_profile();
  for (CORBA::ULong i = 0; i < prof->properties.length(); ++i)
    if (name == static_cast<const char*>(prof->properties[i].name)) return anyString(prof->properties[i].value);
  return "";
}
} // namespace rtmtest
