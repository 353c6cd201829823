// A 16 MiB map window end to end over loopback CORBA against a raw TCP
// transfer of the same bytes over loopback in this process. The servant runs
// in a child process (this program started again with --serve-map), so that
// every call really crosses a TCP connection: a reference to a servant in
// the caller's own ORB would be short-cut into a direct call.
#include "support/BenchSupport.h"

#include <AbsoluteMapServiceSVC_impl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times a whole-map getAbsoluteOGMap call to a server process and a raw socket transfer of as many
// bytes between two threads of this process. main picks the role: with --serve-map the program
// becomes the server, otherwise it registers WindowOverCorba. There MapServer forks, runs the
// program again and reads the reference the child prints, which doubles as the signal that the
// child is ready. The child serves until its standard input closes, which MapServer's destructor
// brings about.
constexpr const char* kMaxMessage = "1073741824";

// The map is side x side one-byte cells, so the default 4096 gives 16777216 bytes, 16 MiB, and
// quick mode's 64 gives 4096 bytes.
CORBA::ULong side()
{
  return static_cast<CORBA::ULong>(bench::option("side", bench::quick() ? 64 : 4096));
}

// ORB options both ends use: a loopback endpoint, messages big enough for
// the window, and whatever --orb-args adds (space separated).
std::vector<std::string> orbArgs(const std::string& extra)
{
  // The first element takes the place of argv[0], the program name, so the options start at index
  // 1.
  std::vector<std::string> args = {"bench", "-ORBgiopMaxMsgSize", kMaxMessage};
  std::size_t start = 0;
  while (start < extra.size()) {
    std::size_t end = extra.find(' ', start);
    if (end == std::string::npos) end = extra.size();
    // Leading, trailing or doubled spaces give empty pieces, which are dropped: "a  b" adds just
    // "a" and "b".
    if (end > start) args.push_back(extra.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

CORBA::ORB_ptr initOrb(std::vector<std::string> args)
{
  // The pointers refer into args, which is taken by value, so ORB_init can rearrange the array
  // without touching the caller's strings. The closing null is not counted in argc.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  return CORBA::ORB_init(argc, argv.data());
}

std::string extraOrbArgs(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--orb-args=", 11) == 0) return argv[i] + 11;
  return "";
}

// The child: one servant over an n x n map; prints its IOR, serves until its
// standard input closes.
int serveMap(CORBA::ULong n, const std::string& extra)
{
  std::vector<std::string> args = orbArgs(extra);
  args.push_back("-ORBendPoint");
  // With no port after the last colon the system picks a free one, and the printed IOR carries it
  // to the client. Only the server adds this endpoint.
  args.push_back("giop:tcp:127.0.0.1:");
  CORBA::ORB_var orb = initOrb(args);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
  ZADU::TimedAbsoluteOGMapData map{};
  map.mapconfig.xScale = map.mapconfig.yScale = 0.05;
  map.mapconfig.width = map.mapconfig.height = n;
  // The product is computed in 32 bits, so n has to stay below 65536.
  map.cells.length(n * n);
  for (CORBA::ULong i = 0; i < n * n; ++i) map.cells[i] = static_cast<CORBA::Octet>(i % 101);
  // The servant gets plain pointers to map and lock. All three are locals declared before the ORB
  // starts serving and live until after orb->destroy().
  std::mutex lock;
  AbsoluteMapServiceSVC_impl servant(&map, &lock);
  PortableServer::ObjectId_var id = poa->activate_object(&servant);
  CORBA::Object_var ref = poa->id_to_reference(id);
  CORBA::String_var ior = orb->object_to_string(ref);
  PortableServer::POAManager_var manager = poa->the_POAManager();
  // A POA manager starts out holding requests, so it is activated before the reference is printed;
  // a client that has the IOR can call at once.
  manager->activate();
  // std::endl also flushes. Standard output is a pipe here, and without the flush the parent could
  // wait forever for the line.
  std::cout << ior.in() << std::endl;
  // Bytes on standard input are ignored; end of file, when the parent closes its end or dies, ends
  // the loop. shutdown(false) does not wait for completion, and it makes run() below return.
  std::thread watcher([&] {
    char c;
    while (::read(0, &c, 1) > 0) {}
    orb->shutdown(false);
  });
  orb->run();
  watcher.join();
  // The shutdown has destroyed the POA already: destroying it again would
  // raise OBJECT_NOT_EXIST, and nothing catches it.
  orb->destroy();
  return 0;
}

class MapServer
{
public:
  MapServer(CORBA::ULong n, const std::string& extra)
  {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      // These strings must outlive the execv call, as argv points into them. Running the program
      // afresh gives the server a clean process image instead of a copy of the parent's.
      const std::string sideArg = "--serve-map=" + std::to_string(n);
      const std::string orbArg = "--orb-args=" + extra;
      char* argv[] = {const_cast<char*>("bench_corba"), const_cast<char*>(sideArg.c_str()),
                      const_cast<char*>(orbArg.c_str()), nullptr};
      ::execv("/proc/self/exe", argv);
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Kept open for the object's whole life, since closing it is what tells the child to stop.
    input_ = toChild[1];
    // Reads up to the newline, or to end of file if the child dies first. A failed execv thus
    // leaves ior_ empty and the check below throws instead of hanging.
    char c;
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n') ior_ += c;
    ::close(fromChild[0]);
    if (ior_.rfind("IOR:", 0) != 0) throw std::runtime_error("the map server did not start");
  }
  // The close has to come before waitpid: the child runs until its input ends, so waiting first
  // would never return.
  ~MapServer()
  {
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& ior() const { return ior_; }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string ior_;
};

void sendAll(int fd, const char* data, std::size_t n)
{
  while (n > 0) {
    // send may accept only part of the data, so the loop moves on by what was taken and retries
    // when a signal interrupts it.
    const ssize_t sent = ::send(fd, data, n, 0);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw std::runtime_error("send failed");
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
}

void receiveAll(int fd, char* data, std::size_t n)
{
  while (n > 0) {
    const ssize_t got = ::recv(fd, data, n, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all n bytes arrived, which is an error here too.
    if (got <= 0) throw std::runtime_error("recv failed");
    data += got;
    n -= static_cast<std::size_t>(got);
  }
}

// A connected pair of loopback TCP sockets.
std::pair<int, int> loopbackPair()
{
  sockaddr_in address{};
  const int listener = bench::listenOnLoopback(address);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the connection from the listen backlog, so one thread can connect first
  // and accept afterwards.
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect on loopback");
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  return {client, server};
}

void WindowOverCorba(benchmark::State& state, const std::string& extra)
{
  const CORBA::ULong n = side();
  const std::size_t bytes = std::size_t{n} * n;
  // Constructed before this process starts its own ORB, so the fork does not happen in the middle
  // of the ORB's threads.
  MapServer server(n, extra);
  CORBA::ORB_var orb = initOrb(orbArgs(extra));
  for (auto _ : state) {
    CORBA::Object_var obj = orb->string_to_object(server.ior().c_str());
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_narrow(obj);
    const std::pair<int, int> pair = loopbackPair();
    std::vector<char> source(bytes, 7), sink(bytes);
    auto raw = [&] {
      // Receiving needs its own thread: once the socket buffers fill, sendAll blocks until someone
      // reads. The join makes the time run until the last byte has arrived.
      std::thread receiver([&] { receiveAll(pair.second, sink.data(), bytes); });
      sendAll(pair.first, source.data(), bytes);
      receiver.join();
    };
    auto corba = [&] {
      ZADU::TimedAbsoluteOGMapData_var reply = map->getAbsoluteOGMap(0.0, 0.0, n, n);
      if (reply->cells.length() != bytes) throw std::runtime_error("short reply");
    };
    // One unmeasured run of each, so that setting up the CORBA connection and first touching the
    // buffers stay out of the figures.
    raw();
    corba();
    std::vector<double> rawS, corbaS;
    const int rounds = bench::quick() ? 3 : 15;
    // The two alternate, so a slow spell of the machine falls on both.
    for (int r = 0; r < rounds; ++r) {
      rawS.push_back(bench::timeOnce(raw));
      corbaS.push_back(bench::timeOnce(corba));
    }
    ::close(pair.first);
    ::close(pair.second);
    const double oursS = bench::median(corbaS), rawMedian = bench::median(rawS);
    const double mb = static_cast<double>(bytes) / (1 << 20);
    state.SetIterationTime(oursS);
    // The ratio is CORBA's speed over the raw speed: 16 MiB in 16 ms against 10 ms gives 1000 and
    // 1600 MiB/s, ratio 0.625.
    bench::report(state, {mb / oursS, mb / rawMedian, rawMedian / oursS, 0.5, true, "MiB/s"});
  }
  orb->destroy();
}

} // namespace

int main(int argc, char** argv)
{
  // Checked before any benchmark is registered, so the child only ever serves.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--serve-map=", 12) == 0)
      return serveMap(static_cast<CORBA::ULong>(std::stoul(argv[i] + 12)), extraOrbArgs(argc, argv));
  const std::string extra = extraOrbArgs(argc, argv);
  benchmark::RegisterBenchmark("corba/16 MiB window over loopback",
                               [extra](benchmark::State& state) { WindowOverCorba(state, extra); })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  return bench::run(argc, argv);
}
