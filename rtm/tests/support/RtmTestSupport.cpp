#include "RtmTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef RTM_TEST_BIN_DIR
#define RTM_TEST_BIN_DIR "."
#endif

namespace rtmtest
{
  int freeLoopbackPort()
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
      ::close(fd);
      throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  std::string hostName()
  {
    utsname u{};
    ::uname(&u);
    return u.nodename;
  }

  std::string readFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond())
    {
      if (std::chrono::steady_clock::now() > deadline) return cond();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  TempDir::TempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "rtm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }

  TempDir::~TempDir()
  {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

  std::string TempDir::write(const std::string& name, const std::string& content) const
  {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  Child::Child(const std::vector<std::string>& argv, const std::string& dir,
               const std::map<std::string, std::string>& env)
  {
    static std::mutex counter_mutex;
    static int counter = 0;
    int n;
    {
      std::lock_guard<std::mutex> lock(counter_mutex);
      n = counter++;
    }
    m_out = dir + "/child" + std::to_string(n) + ".out";
    m_err = dir + "/child" + std::to_string(n) + ".err";
    std::vector<std::string> args = argv;
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0)
    {
      ::setpgid(0, 0);
      const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      for (const auto& kv : env) ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      ::execvp(cargs[0], cargs.data());
      ::_exit(127);
    }
  }

  Child::~Child()
  {
    if (!m_reaped && m_pid > 0)
    {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &m_status, 0);
    }
  }

  bool Child::running()
  {
    if (m_reaped) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
    {
      m_reaped = true;
      m_status = status;
      return false;
    }
    return true;
  }

  void Child::signal(int sig)
  {
    if (!m_reaped) ::kill(m_pid, sig);
  }

  int Child::wait(std::chrono::milliseconds timeout)
  {
    if (!waitFor([this] { return !running(); }, timeout)) return -1;
    return m_status;
  }

  bool acceptsConnections(int port)
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  NameServer::NameServer(int port)
  {
    // The port may be taken between the probe and the start: try again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
      m_port = port > 0 ? port : freeLoopbackPort();
      const std::string p = std::to_string(m_port);
      m_proc.reset(new Child({"omniNames", "-start", p, "-always", "-datadir", m_dir.path(), "-ORBendPoint",
                              "giop:tcp:127.0.0.1:" + p},
                             m_dir.path()));
      if (waitFor([&] { return !m_proc->running() || acceptsConnections(m_port); }, 10s) && m_proc->running())
        return;
      m_proc.reset();
      if (port > 0) break;
    }
    throw std::runtime_error("omniNames did not start on a loopback port");
  }

  NameServer::~NameServer()
  {
    if (m_proc)
    {
      m_proc->signal(SIGTERM);
      if (m_proc->wait(5s) < 0) m_proc->signal(SIGKILL);
    }
  }

  CosNaming::NamingContext_ptr NameServer::root()
  {
    if (CORBA::is_nil(m_root))
    {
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
      std::atexit([] {
        try
        {
          orb->destroy();
        }
        catch (const CORBA::Exception&)
        {
        }
      });
    });
    return orb.in();
  }

  ComponentProcess::ComponentProcess(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env, bool wait_ready)
  {
    std::vector<std::string> argv = {std::string(RTM_TEST_BIN_DIR) + "/rtm_testcomp_main"};
    for (const std::string& a : args) argv.push_back(a);
    std::map<std::string, std::string> full_env = env;
    full_env["RTM_TEST_IOR_FILE"] = m_dir.file("iors");
    full_env["RTM_TEST_EVENTS_FILE"] = m_dir.file("events");
    // Without -f the helper reads this file: no name server unless one is named.
    bool names_server = false;
    for (const std::string& a : args)
      if (a.rfind("corba.nameservers", 0) == 0) names_server = true;
    if (full_env.count("RTC_MANAGER_CONFIG") == 0)
      full_env["RTC_MANAGER_CONFIG"] = m_dir.write("default.conf", names_server ? "" : "naming.enable: NO\n");
    m_child.reset(new Child(argv, m_dir.path(), full_env));
    if (wait_ready && !ready()) throw std::runtime_error("the component process did not start: " + m_child->err());
  }

  ComponentProcess::~ComponentProcess()
  {
    if (m_child && m_child->running())
    {
      m_child->signal(SIGTERM);
      if (m_child->wait(10s) < 0) m_child->signal(SIGKILL);
    }
  }

  bool ComponentProcess::ready(std::chrono::milliseconds timeout)
  {
    const std::string path = m_dir.file("iors");
    if (!waitFor([&] { return !m_child->running() || std::filesystem::exists(path); }, timeout)) return false;
    if (!std::filesystem::exists(path)) return false;
    m_components.clear();
    std::istringstream in(readFile(path));
    std::string name, ior;
    while (in >> name >> ior)
    {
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
}
