// The live view from outside, as users run it: AtlasmindComp on a 4000 x
// 4000 site, `atlasmind serve` in a process of its own, and this program as
// the browser.
//   - tile sweep: every tile of each zoom level from the smallest down to one
//     pixel per cell, cold, over HTTP; baseline: the map windows those tiles
//     need, fetched straight from the component over CORBA in the same run.
//   - update latency: a pushed sample until the page's event stream carries
//     it; baseline: the same sample until a tight getAreaInfo loop sees it.
#include "support/BenchSupport.h"

#include "Crowd.h"
#include "Peer.h"
#include "Tiles.h"

#include <client/Client.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The zeroed address asks for port 0, which makes the kernel pick a free port on bind; getsockname
// then reads it back. The port is released again before the return, so the caller should use it at
// once.
int freePort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A child process with its output in a file; killed when dropped.
class Child
{
public:
  // The constructor returns right after the fork and does not tell whether the program started. A
  // failed exec shows only as exit status 127, so callers wait for a sign of life and read the
  // log.
  Child(const std::vector<std::string>& argv, const std::string& log)
  {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Standard output and error share this one descriptor, so their lines land in the log in the
      // order written.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      // Leaves without running the exit handlers and static destructors copied from the parent,
      // which could otherwise act on the parent's files and processes.
      std::_Exit(127);
    }
  }
  ~Child()
  {
    ::kill(pid_, SIGTERM);
    // Gives the process up to 200 x 50 ms = 10 s to end after SIGTERM before it is killed. Both
    // ways out reap it, so no zombie is left.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

private:
  pid_t pid_;
};

// Gives an empty string when the file cannot be opened, so it can be polled before a log exists,
// and returns whatever has been written so far.
std::string slurp(const std::string& path)
{
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A square site of n x n cells of 5 cm: walls on a 10 m grid, one area of
// 40 m x 40 m near the origin (where the pushed persons stand), and
// `areas` - 1 small squares side by side beyond it.
void writeSite(const std::string& path, int n, long areas)
{
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%d %d 0.05 0.05 0 0\n%lld\n", n, n, static_cast<long long>(n) * n);
  std::string row;
  for (int r = 0; r < n; ++r) {
    row.clear();
    for (int c = 0; c < n; ++c) row += (r % 200 == 0 || c % 200 == 0) ? "1 " : (c % 37 == 0 ? "0.5 " : "0 ");
    row.back() = '\n';
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fprintf(f, "%ld\n1 0 4   1 1   41 1   41 41   1 41\n0\n", areas);
  // The rest in a square of side `across` cells of the map beyond x = 45 m.
  const double side = n * 0.05;
  const long others = areas - 1;
  const long across = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(std::max(others, 1L)))));
  const double step = std::max(side - 45.0, 1.0) / static_cast<double>(across);
  for (long i = 0; i < others; ++i) {
    const double x = 45 + static_cast<double>(i % across) * step, y = static_cast<double>(i / across) * step;
    const double e = step * 0.9;
    std::fprintf(f, "%ld 0 4   %.4f %.4f   %.4f %.4f   %.4f %.4f   %.4f %.4f\n0\n", i + 2, x, y, x + e, y, x + e, y + e,
                 x, y + e);
  }
  std::fclose(f);
}

struct Site
{
  bench::ScratchDir dir;
  int side = 0;
  std::string naming;
  // Members are destroyed in reverse order, so the web server stops first, then the component,
  // then the naming service both were started with, and the scratch directory holding their files
  // goes last.
  std::unique_ptr<Child> names, comp, serve;
  int httpPort = 0;
  // Declared before the objects built on it, so it outlives them; the same holds for tree and
  // component.
  std::unique_ptr<atlasmind::client::Orb> orb;
  std::unique_ptr<atlasmind::client::NamingTree> tree;
  std::unique_ptr<atlasmind::client::RemoteComponent> component;
  std::unique_ptr<atlasmind::client::MapClient> map;
  std::unique_ptr<atlasmind::client::AreaClient> areas;

  Site(int n, long areaCount) : side(n)
  {
    writeSite(dir.file("site.dat"), n, areaCount);
    const int port = freePort();
    naming = "127.0.0.1:" + std::to_string(port);
    names =
      std::make_unique<Child>(std::vector<std::string>{"omniNames", "-start", std::to_string(port), "-always",
                                                       "-datadir", dir.path(), "-ORBendPoint", "giop:tcp:" + naming},
                              dir.file("names.log"));
    std::this_thread::sleep_for(300ms);
    comp = std::make_unique<Child>(
      std::vector<std::string>{ATLASMIND_COMP, "-o", "corba.nameservers:" + naming, "-o",
                               "corba.endpoint:127.0.0.1:", "-o", "exec_cxt.periodic.rate:1000", "-o",
                               "Atlasmin.Atlasmind.conf.default.filename:" + dir.file("site.dat")},
      dir.file("comp.log"));
    bool active = false;
    for (int i = 0; i < 100 && !active; ++i) {
      const std::string cmd = std::string(ATLASMIND_TOOL) + " -n " + naming + " --timeout 300 activate > " +
                              dir.file("activate.log") + " 2>&1";
      active = std::system(cmd.c_str()) == 0;
      if (!active) std::this_thread::sleep_for(200ms);
    }
    if (!active) throw std::runtime_error("AtlasmindComp did not activate: " + slurp(dir.file("activate.log")));
    serve = std::make_unique<Child>(std::vector<std::string>{ATLASMIND_TOOL, "-n", naming, "-ORBendPoint",
                                                             "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0"},
                                    dir.file("serve.log"));
    const std::regex announced(R"(at http://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    for (int i = 0; i < 600 && httpPort == 0; ++i) {
      const std::string out = slurp(dir.file("serve.log"));
      if (std::regex_search(out, m, announced))
        httpPort = std::stoi(m[1]);
      else
        std::this_thread::sleep_for(50ms);
    }
    if (httpPort == 0) throw std::runtime_error("atlasmind serve did not start: " + slurp(dir.file("serve.log")));
    for (int i = 0; i < 600; ++i) {
      auto res = http().Get("/healthz");
      if (res && res->status == 200) break;
      std::this_thread::sleep_for(50ms);
    }
    atlasmind::client::OrbOptions options;
    options.timeout = 120;
    options.endpoint = "giop:tcp:127.0.0.1:";
    orb = std::make_unique<atlasmind::client::Orb>(options);
    tree = std::make_unique<atlasmind::client::NamingTree>(*orb, naming);
    component = std::make_unique<atlasmind::client::RemoteComponent>(*orb, *tree, "Atlasmind0");
    map = std::make_unique<atlasmind::client::MapClient>(*orb, *component);
    areas = std::make_unique<atlasmind::client::AreaClient>(*orb, *component);
  }

  // Each caller gets a client, and so a connection, of its own. Keep-alive lets the tile sweep
  // reuse one connection instead of timing a connect per tile, and TCP_NODELAY sends small
  // requests without delay.
  httplib::Client http() const
  {
    httplib::Client c("127.0.0.1", httpPort);
    c.set_read_timeout(300, 0);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    return c;
  }
};

Site& site()
{
  static Site s(static_cast<int>(bench::option("side", bench::quick() ? 200 : 4000)),
                static_cast<long>(bench::option("areas", 1)));
  return s;
}

struct TileId
{
  int z;
  long x, y;
};

// Every tile of each zoom from the smallest down to one pixel per cell at least.
std::vector<TileId> sweepTiles(const RTC::OGMapConfig& config)
{
  const auto zoom = atlasmind::web::zoomRange(config);
  const int last = std::min(zoom.max, static_cast<int>(std::ceil(std::log2(1.0 / config.xScale))));
  std::vector<TileId> tiles;
  const double extent = config.width * config.xScale;
  for (int z = zoom.min; z <= last; ++z) {
    const double px = std::ldexp(1.0, z);
    const long count = static_cast<long>(std::ceil(extent * px / atlasmind::web::tileSize));
    for (long y = -count; y < 0; ++y)
      for (long x = 0; x < count; ++x) tiles.push_back({z, x, y});
  }
  return tiles;
}

// Seconds for every tile over one kept-alive HTTP connection.
double httpSweep(const Site& s, const std::vector<TileId>& tiles)
{
  auto client = s.http();
  const auto start = bench::Clock::now();
  for (const auto& t : tiles) {
    auto res =
      client.Get("/tiles/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png");
    if (!res || res->status != 200) throw std::runtime_error("tile request failed");
    benchmark::DoNotOptimize(res->body.data());
  }
  return bench::secondsSince(start);
}

// Seconds for the map window of every tile, straight from the component.
double windowSweep(const Site& s, const RTC::OGMapConfig& config, const std::vector<TileId>& tiles)
{
  const auto start = bench::Clock::now();
  for (const auto& t : tiles) {
    const auto w = atlasmind::web::tileWindow(config, t.z, t.x, t.y);
    if (w.empty()) continue;
    const double x = config.origin.position.x + (w.firstCol + 0.5) * config.xScale;
    const double y = config.origin.position.y + (w.firstRow + 0.5) * config.yScale;
    ZADU::TimedAbsoluteOGMapData_var reply =
      s.map->service->getAbsoluteOGMap(x, y, static_cast<CORBA::ULong>(w.width), static_cast<CORBA::ULong>(w.height));
    benchmark::DoNotOptimize(reply->cells.get_buffer());
  }
  return bench::secondsSince(start);
}

std::string statusField(const Site& s, const char* field)
{
  auto res = s.http().Get("/api/status");
  if (!res || res->status != 200) return {};
  const auto j = nlohmann::json::parse(res->body);
  return j.value(field, std::string());
}

double metric(const Site& s, const std::string& name)
{
  auto res = s.http().Get("/metrics");
  const std::regex line("\\n" + name + " ([0-9.e+-]+)");
  std::smatch m;
  if (res && std::regex_search(res->body, m, line)) return std::stod(m[1]);
  return 0;
}

// A reload as users make one; returns once the server shows the new map.
void reloadSite(const Site& s)
{
  const std::string before = statusField(s, "mapIdentity");
  const std::string cmd =
    std::string(ATLASMIND_TOOL) + " -n " + s.naming + " --timeout 300 reload > " + s.dir.file("reload.log") + " 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("reload failed: " + slurp(s.dir.file("reload.log")));
  for (int i = 0; i < 6000; ++i) {
    if (statusField(s, "state") == "ACTIVE" && statusField(s, "mapIdentity") != before) return;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the server did not see the reload");
}

// Rounds of: a reload, then every tile over HTTP at once (cold: the server
// may have drawn some ahead since the load, as it would for a user), the
// same windows over CORBA (the baseline), and the tiles again (cached).
void BM_TileSweep(benchmark::State& state)
{
  Site& s = site();
  const RTC::OGMapConfig config = s.map->config();
  const std::vector<TileId> tiles = sweepTiles(config);
  std::vector<bench::Paired> cold, cached;
  std::vector<double> built;
  const int rounds = static_cast<int>(bench::option("rounds", bench::quick() ? 1 : 5));
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      reloadSite(s);
      const double tilesBefore = metric(s, "atlasmind_tile_seconds_count");
      const double secondsBefore = metric(s, "atlasmind_tile_seconds_sum");
      const double coldSeconds = httpSweep(s, tiles);
      const double builtHere = metric(s, "atlasmind_tile_seconds_count") - tilesBefore;
      if (builtHere > 0) built.push_back((metric(s, "atlasmind_tile_seconds_sum") - secondsBefore) * 1000 / builtHere);
      const double windowSeconds = windowSweep(s, config, tiles);
      const double cachedSeconds = httpSweep(s, tiles);
      // Time of the sweep against the time of its windows, as the goal says it.
      cold.push_back({coldSeconds * 1000, windowSeconds * 1000, coldSeconds / windowSeconds, 1.5, false, "ms"});
      cached.push_back({cachedSeconds * 1000, windowSeconds * 1000, cachedSeconds / windowSeconds, 0.1, false, "ms"});
    }
  }
  state.counters["tiles"] = static_cast<double>(tiles.size());
  if (!built.empty()) state.counters["server_ms_per_tile_built"] = bench::median(built);
  const auto c = bench::medianRound(cached);
  state.counters["cached_ratio"] = c.ratio;
  state.counters["cached_ratio_min"] = c.ratioMin;
  state.counters["cached_ratio_max"] = c.ratioMax;
  bench::report(state, bench::medianRound(cold));
}

// Reads the event stream, telling the persons count of each event.
class EventReader
{
public:
  explicit EventReader(const Site& s)
  {
    // Get does not return while the stream is open, so it needs its own thread. s is held by
    // reference and must outlive that thread.
    thread_ = std::thread([this, &s] {
      auto client = s.http();
      std::string buffer;
      client.Get("/events", [&](const char* data, std::size_t length) {
        buffer.append(data, length);
        // A chunk can end in the middle of an event or hold several. Only text up to a blank line
        // is taken out and parsed; the rest waits in the buffer for the next chunk.
        for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
          const std::string event = buffer.substr(0, end);
          buffer.erase(0, end + 2);
          const auto at = event.find("data: ");
          // Blocks without a data line carry no count and are skipped.
          if (at == std::string::npos) continue;
          const auto j = nlohmann::json::parse(event.substr(at + 6));
          std::lock_guard<std::mutex> lock(mutex_);
          persons_ = j["persons"];
          ++events_;
          changed_.notify_all();
        }
        // Returning false makes the client drop the request, so a stop takes effect only when the
        // next data arrives.
        return !stop_.load();
      });
    });
  }
  ~EventReader()
  {
    stop_ = true;
    thread_.detach(); // ends with the next event or the process
  }
  bool waitFor(long persons, std::chrono::milliseconds timeout)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so an event that came before the call is not
    // missed. Only the latest count is kept; the result is false if it does not match within the
    // timeout.
    return changed_.wait_for(lock, timeout, [&] { return persons_ == persons; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // No event can carry a negative count, so waitFor cannot succeed before the first event.
  long persons_ = -1;
  std::uint64_t events_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// /metrics answered while 1,000 streams read and 200 never do; baseline:
// the same requests before the crowd came. Every reading stream must get
// every event pushed meanwhile.
void BM_MetricsUnderStreams(benchmark::State& state)
{
  Site& s = site();
  const int requests = bench::quick() ? 50 : 400;
  auto latencies = [&] {
    auto client = s.http();
    std::vector<double> ms;
    for (int i = 0; i < requests; ++i) {
      const auto start = bench::Clock::now();
      auto res = client.Get("/metrics");
      if (!res || res->status != 200) throw std::runtime_error("no metrics");
      ms.push_back(bench::secondsSince(start) * 1000);
    }
    return ms;
  };
  std::vector<bench::Paired> rounds;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const double alone = bench::percentile(latencies(), 0.99);
      // Streams held open on raw sockets, as many browser tabs would be.
      testsupport::StreamCrowd crowd(s.httpPort, "event: snapshot");
      const std::string events = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      crowd.add(bench::quick() ? 100 : 1000, events, true);
      crowd.add(bench::quick() ? 20 : 200, events, false);
      crowd.startReading();
      for (int i = 0; i < 600 && crowd.fewestMarks() < 1; ++i) std::this_thread::sleep_for(50ms);
      const double crowded = bench::percentile(latencies(), 0.99);
      if (crowd.fewestMarks() < 1) throw std::runtime_error("a reading stream got no event");
      rounds.push_back({crowded, alone, crowded / alone, 0, false, "ms", 5.0});
    }
  }
  bench::report(state, bench::medianRound(rounds));
}

// CPU seconds a process has used so far, from /proc/PID/stat.
double cpuSeconds(pid_t pid)
{
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3..13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A pushed sample until the page's event stream carries it, with `clients`
// streams open in all (the one measured and the rest read by a crowd), and
// baseline: the same sample until a tight getAreaInfo loop sees it.
void BM_PushToEvent(benchmark::State& state)
{
  Site& s = site();
  peer::PersonsWriter tracker;
  RTC::PortService_var persons = s.component->port("persons");
  if (tracker.connect(persons, "little", false) != RTC::RTC_OK) throw std::runtime_error("cannot connect to persons");
  static EventReader* reader = new EventReader(s); // lives as long as the stream
  const int clients = static_cast<int>(bench::option("clients", 1));
  testsupport::StreamCrowd crowd(s.httpPort, "event: snapshot");
  crowd.add(clients - 1, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
  crowd.startReading();
  std::vector<double> ours, baseline;
  long count = 0;
  auto sample = [&](long n) {
    VORN::TimedPersonsGlobalPosition p;
    p.data.length(static_cast<CORBA::ULong>(n));
    for (long i = 0; i < n; ++i)
      p.data[static_cast<CORBA::ULong>(i)].x = 10 + i, p.data[static_cast<CORBA::ULong>(i)].y = 10;
    return p;
  };
  const int pushes = static_cast<int>(bench::option("pushes", bench::quick() ? 3 : 100));
  // One push unmeasured: the streams and the tracker's connection settle.
  tracker.write(sample(6));
  if (!reader->waitFor(6, 10s)) throw std::runtime_error("no event with the pushed count");
  // Events are at least 100 ms apart: the first push is not held behind this one's.
  std::this_thread::sleep_for(300ms);
  for (auto _ : state) {
    for (int i = 0; i < pushes; ++i) {
      count = count % 5 + 1;
      auto start = bench::Clock::now();
      tracker.write(sample(count));
      if (!reader->waitFor(count, 10s)) throw std::runtime_error("no event with the pushed count");
      ours.push_back(bench::secondsSince(start) * 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 100));
      count = count % 5 + 1;
      start = bench::Clock::now();
      tracker.write(sample(count));
      for (;;) {
        VORN::TimedAreaInfo_var info = s.areas->get();
        if (info->data.length() > 0 && info->data[0].population == count) break;
      }
      baseline.push_back(bench::secondsSince(start) * 1000);
      // Not in step with the server's poll, so the waits spread over its period.
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 61) % 100));
    }
  }
  tracker.disconnect();
  // Each push makes at least one event, the baseline's pushes too.
  if (clients > 1) state.counters["crowd_events_per_push"] = static_cast<double>(crowd.fewestMarks()) / (2.0 * pushes);
  const double o = bench::median(ours), b = bench::median(baseline);
  state.counters["p99_ms"] = bench::percentile(ours, 0.99);
  state.counters["max_ms"] = *std::max_element(ours.begin(), ours.end());
  state.counters["baseline_p99_ms"] = bench::percentile(baseline, 0.99);
  state.counters["clients"] = clients;
  state.counters["areas"] = static_cast<double>(bench::option("areas", 1));
  bench::report(state, {o, b, o / b, 0, false, "ms", 15.0});
}

// The server's own CPU while it only polls: no stream, no request. Baseline:
// the component's CPU over the same time (its execution context runs at 1 kHz).
void BM_PollingCost(benchmark::State& state)
{
  Site& s = site();
  const double seconds = static_cast<double>(bench::option("idle_seconds", bench::quick() ? 1 : 10));
  std::vector<bench::Paired> rounds;
  const int count = bench::quick() ? 1 : 3;
  for (auto _ : state) {
    for (int round = 0; round < count; ++round) {
      const double polls0 = metric(s, "atlasmind_fetch_seconds_count\\{call=\"getAreaInfo\"\\}");
      const double server0 = cpuSeconds(s.serve->pid()), comp0 = cpuSeconds(s.comp->pid());
      const auto start = bench::Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double wall = bench::secondsSince(start);
      const double server = (cpuSeconds(s.serve->pid()) - server0) / wall * 100;
      const double comp = (cpuSeconds(s.comp->pid()) - comp0) / wall * 100;
      state.counters["polls_per_s"] =
        (metric(s, "atlasmind_fetch_seconds_count\\{call=\"getAreaInfo\"\\}") - polls0) / wall;
      rounds.push_back({server, comp, comp > 0 ? server / comp : 0, 0, false, "% of a core", 2.0});
    }
  }
  auto middle = bench::medianRound(rounds);
  std::vector<double> all;
  for (const auto& r : rounds) all.push_back(r.ours);
  middle.ours = bench::median(all);
  state.counters["ours_min"] = *std::min_element(all.begin(), all.end());
  state.counters["ours_max"] = *std::max_element(all.begin(), all.end());
  bench::report(state, middle);
}

BENCHMARK(BM_TileSweep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricsUnderStreams)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushToEvent)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingCost)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}
