/*
 * Runs programs as child processes for the tests, finds loopback ports for them and keeps their
 * output in files. The ChildProcess constructor forks, redirects and execs; wait and waitForErr
 * then poll through running(), which collects the exit status and sets reaped_, after which the
 * process id is not used again. NamingService joins the parts: a port, a scratch directory, an
 * omniNames child, and a wait until both its standard error and its port show that it serves.
 */
#include "Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The lowest port the kernel hands out for bind(0) and outgoing connections.
int ephemeralLow()
{
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  // An unreadable file or a low end of 1024 or less falls back to 32768.
  if (range >> low >> high && low > 1024) return low;
  return 32768;
}

bool bindsOnLoopback(int fd, int port)
{
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

} // namespace

// Ports are drawn below the ephemeral range: a port picked here and handed to
// a server that binds it a moment later cannot meanwhile become some other
// process's ORB endpoint (they bind port 0) or outgoing connection.
int freeLoopbackPort()
{
  static std::atomic<unsigned> draws{0};
  const int low = 10000;
  const int high = ephemeralLow();
  const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u;
  // The pid spreads concurrent test processes over the range, and the shared counter moves each
  // call on. With high at 32768 the draw is taken modulo 22768, giving ports 10000 to 32767. The
  // test high > low also keeps that modulus from being zero.
  for (int attempt = 0; attempt < 200 && high > low; ++attempt) {
    const unsigned draw = (seed + draws.fetch_add(1) * 40503u) % static_cast<unsigned>(high - low);
    const int port = low + static_cast<int>(draw);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    const bool free = bindsOnLoopback(fd, port);
    ::close(fd);
    if (free) return port;
  }
  // Last resort: the kernel picks the port, and getsockname reads it back. Such a port does come
  // from the ephemeral range.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  if (!bindsOnLoopback(fd, 0)) {
    ::close(fd);
    throw std::runtime_error("bind: " + std::string(std::strerror(errno)));
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TempDir::TempDir(const std::string& prefix)
{
  // mkdtemp replaces the six X characters in place, so the string itself becomes the path.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir()
{
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
  const std::string p = file(name);
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before the path is returned.
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// A file that cannot be opened reads as "", so out() and err() can be called before the child has
// created its files.
std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& workDir,
                           const std::map<std::string, std::string>& extraEnv)
{
  static std::atomic<int> counter{0};
  // The pid and the counter keep the files of several children in one workDir apart, as in
  // proc1234-0.out and proc1234-1.out.
  const std::string stem = workDir + "/proc" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // A test process that crashes or aborts takes its servers with it
    // instead of leaving them running. (The signal follows the thread that
    // forked; tests start their processes from threads that outlive them.)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; one that died before it shows
    // here as a changed parent id.
    if (::getppid() != parent) ::_exit(127);
    int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Comes after the opens, because a relative workDir is already part of the output paths and
    // would otherwise be applied twice.
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    for (const auto& [k, v] : extraEnv) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess()
{
  // Once reaped, the pid may belong to another process, so it must not be signalled. Otherwise
  // waitpid follows the kill so that no zombie stays.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

bool ChildProcess::running()
{
  if (reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

void ChildProcess::signal(int sig)
{
  if (!reaped_) ::kill(pid_, sig);
}

// A time-out leaves the child running. The status is still encoded: exit code 3 comes back as 768,
// so use WIFEXITED and WEXITSTATUS.
int ChildProcess::wait(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string ChildProcess::out() const
{
  return readFile(outPath_);
}
std::string ChildProcess::err() const
{
  return readFile(errPath_);
}

bool ChildProcess::waitForErr(const std::string& text, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (err().find(text) != std::string::npos) return true;
    // Reads once more, since the child may have written the text between the read above and its
    // exit or the deadline.
    if (!running() || std::chrono::steady_clock::now() > deadline) return err().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool acceptsConnections(int port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

NamingService::NamingService(int port)
{
  // Another process may take the port between the probe and the start: retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = port > 0 ? port : freeLoopbackPort();
    const std::string p = std::to_string(port_);
    process_ = new ChildProcess(
      {"omniNames", "-start", p, "-always", "-datadir", dir_.path(), "-ORBendPoint", "giop:tcp:127.0.0.1:" + p},
      dir_.path());
    // The port answering is not enough: another server may hold it while
    // omniNames fails to; only omniNames says it serves its root context.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
      if (process_->err().find("Root context is") != std::string::npos && acceptsConnections(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    delete process_;
    process_ = nullptr;
    // A port the caller asked for is tried once and never swapped for another.
    if (port > 0) break;
  }
  throw std::runtime_error("omniNames did not start on a loopback port");
}

NamingService::~NamingService()
{
  if (process_ != nullptr) {
    process_->signal(SIGTERM);
    if (process_->wait(std::chrono::seconds(5)) < 0) process_->signal(SIGKILL);
    // Deleted in the destructor body, so the child is gone before the member dir_ removes the
    // directory it works in.
    delete process_;
  }
}

std::string hostName()
{
  utsname u{};
  ::uname(&u);
  return u.nodename;
}

} // namespace testsupport
