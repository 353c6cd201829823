// Process-level test support: free loopback ports, temporary directories,
// child processes with captured output, and a private naming service per
// test. Plain POSIX; no ORB.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
// Something listens on 127.0.0.1:port.
bool acceptsConnections(int port);

// Polls `pred` every 5 ms until it holds (true) or `timeout` passes (false).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A scratch directory under $TMPDIR (or /tmp), named prefix plus a unique
// suffix, removed with everything in it on destruction.
class TempDir
{
public:
  explicit TempDir(const std::string& prefix = "atlasmind-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to a file in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

private:
  std::string path_;
};

std::string readFile(const std::string& path);

// A child process whose standard output and error go to files.
class ChildProcess
{
public:
  ChildProcess(std::vector<std::string> argv, const std::string& workDir,
               const std::map<std::string, std::string>& extraEnv = {});
  ~ChildProcess(); // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);
  // Waits for the exit; returns the raw wait status, or -1 on time-out.
  int wait(std::chrono::milliseconds timeout);
  std::string out() const;
  std::string err() const;
  // Waits until the standard error holds `text`; false on time-out or exit.
  bool waitForErr(const std::string& text, std::chrono::milliseconds timeout);

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string outPath_, errPath_;
};

// omniNames on a loopback port (a free one unless given) with its own data
// directory.
class NamingService
{
public:
  explicit NamingService(int port = 0);
  ~NamingService();
  NamingService(const NamingService&) = delete;
  NamingService& operator=(const NamingService&) = delete;
  int port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string corbaloc() const { return "corbaloc::" + hostPort() + "/NameService"; }

private:
  TempDir dir_;
  int port_ = 0;
  ChildProcess* process_ = nullptr;
};

// This machine's node name, as the naming formats' %h expands.
std::string hostName();

} // namespace testsupport
