// Shared pieces of the port tests: the process's manager (loopback
// endpoint, no naming), CDR encoding as a sending port does it, a one-port
// connection made on our own port, and a peer port in a child process.
#ifndef RTM_TESTS_PORT_FIXTURE_H
#define RTM_TESTS_PORT_FIXTURE_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/Manager.h>
#include <rtm/PortBase.h>
#include <rtm/PortNVList.h>

namespace porttest {

// The manager of the test process, started on first use: ORB on a free
// loopback port, POA manager active, no name server.
inline RTC::Manager& manager()
{
  static RTC::Manager* instance = [] {
    static std::vector<std::string> args = {"port_test",
                                            "-o",
                                            "naming.enable:NO",
                                            "-o",
                                            "logger.enable:NO",
                                            "-o",
                                            "corba.endpoints:127.0.0.1:",
                                            "-o",
                                            "manager.shutdown_on_nortcs:NO"};
    static std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    RTC::Manager* m = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
    m->activateManager();
    return m;
  }();
  return *instance;
}

class PortTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { manager(); }
  CORBA::ORB_ptr orb() { return manager().getORB(); }
};

// The octets a sending port puts: the sample marshalled from offset 0 in the
// given byte order, no encapsulation octet.
template <class T>
OpenRTM::CdrData encode(const T& sample, bool littleEndian)
{
  cdrMemoryStream stream;
  stream.setByteSwapFlag(littleEndian);
  sample >>= stream;
  OpenRTM::CdrData data;
  data.length(stream.bufSize());
  if (stream.bufSize() > 0) std::memcpy(data.get_buffer(), stream.bufPtr(), stream.bufSize());
  return data;
}

inline OpenRTM::CdrData octets(const std::vector<unsigned char>& bytes)
{
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) data[static_cast<CORBA::ULong>(i)] = bytes[i];
  return data;
}

inline RTC::ConnectorProfile profileFor(const std::vector<RTC::PortService_ptr>& ports,
                                        const std::vector<std::pair<std::string, std::string>>& props,
                                        const std::string& id = "")
{
  RTC::ConnectorProfile cprof;
  cprof.name = "test-connection";
  cprof.connector_id = id.c_str();
  cprof.ports.length(static_cast<CORBA::ULong>(ports.size()));
  for (size_t i = 0; i < ports.size(); ++i) {
    cprof.ports[static_cast<CORBA::ULong>(i)] = RTC::PortService::_duplicate(ports[i]);
  }
  for (const auto& p : props) RTC::PortNV::appendString(cprof.properties, p.first, p.second);
  return cprof;
}

// What a push connection asks for when nothing else is said.
inline std::vector<std::pair<std::string, std::string>>
pushProps(std::vector<std::pair<std::string, std::string>> extra = {})
{
  std::vector<std::pair<std::string, std::string>> props = {{"dataport.interface_type", "corba_cdr"},
                                                            {"dataport.dataflow_type", "push"},
                                                            {"dataport.subscription_type", "flush"}};
  for (auto& e : extra) props.push_back(std::move(e));
  return props;
}

inline std::string stringProp(const RTC::ConnectorProfile& cprof, const std::string& key)
{
  std::string value;
  RTC::PortNV::getString(cprof.properties, key, value);
  return value;
}

// The InPortCdr object a connection published, through its IOR string as a
// sending port looks it up.
inline OpenRTM::InPortCdr_ptr publishedInPort(CORBA::ORB_ptr orb, const RTC::ConnectorProfile& cprof)
{
  const std::string ior = stringProp(cprof, "dataport.corba_cdr.inport_ior");
  if (ior.compare(0, 4, "IOR:") != 0) return OpenRTM::InPortCdr::_nil();
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  return OpenRTM::InPortCdr::_narrow(obj.in());
}

// The peer port program (rtm_port_peer) in a child process: a data output
// port of its own make on a plain ORB. It prints its IOR and serves until
// killed; it dies with the test process.
class PeerProcess
{
public:
  PeerProcess()
  {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      const std::string program = std::string(RTM_TEST_BIN_DIR) + "/rtm_port_peer_main";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    m_ior = line;
  }
  ~PeerProcess()
  {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  RTC::PortService_ptr port(CORBA::ORB_ptr orb)
  {
    if (m_ior.compare(0, 4, "IOR:") != 0) return RTC::PortService::_nil();
    CORBA::Object_var obj = orb->string_to_object(m_ior.c_str());
    return RTC::PortService::_narrow(obj.in());
  }
  // Stops the peer and returns once it has stopped: from then on it
  // accepts connections (the kernel does) but answers nothing.
  void stop()
  {
    kill(m_pid, SIGSTOP);
    int status = 0;
    waitpid(m_pid, &status, WUNTRACED);
  }
  void killNow()
  {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

private:
  pid_t m_pid = -1;
  std::string m_ior;
};

} // namespace porttest

#endif
