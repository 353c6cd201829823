// The product measured from outside: AtlasmindComp started as a user starts
// it (its manager, a private naming service, a loopback endpoint), this
// process its client. Each figure has its baseline from the same run:
//   reload    the longest getAreaInfo call while a large site reloads,
//             against the reload itself (what every call waited before);
//   load      "File X is opened." to the first getAbsoluteOGMapConfig that
//             shows the new width, against one thread's bare from_chars
//             loop over the same bytes in memory, and against `>>`
//             extraction of the file;
//   window    a whole byte window against raw loopback TCP moving the same
//             bytes (one server thread answers each 1-byte request with one
//             send of the whole buffer, TCP_NODELAY on both ends);
//   cycle     the 99th percentile of a tracker's sample becoming the
//             published population at the default rate, with 8 clients
//             calling getAreaInfo, against the same with no clients.
// Sizes: --reload-side, --load-side, --window-side (cells per side),
// --load-areas (areas of the reloaded and loaded sites), --areas (of the
// cycle's site).
#include "support/BenchSupport.h"
#include "support/Product.h"
#include "support/SiteFile.h"

#include <client/Populations.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = bench::Clock;

double seconds(Clock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

std::uint64_t side(const char* name, std::uint64_t full)
{
  return static_cast<std::uint64_t>(bench::option(name, bench::quick() ? 200 : static_cast<std::int64_t>(full)));
}

// A snapshot of a site written by writeSite with `areas` areas, all of it.
bool wholeSnapshot(const VORN::TimedAreaInfo& info, int areas)
{
  if (info.data.length() != static_cast<CORBA::ULong>(areas)) return false;
  for (CORBA::ULong i = 0; i < info.data.length(); ++i)
    if (info.data[i].id != static_cast<CORBA::Long>(i) || info.data[i].vertexes.length() != 8 ||
        info.data[i].links.length() != 2)
      return false;
  return true;
}

// Two sites to switch between: a small one, and the large one measured.
struct Sites
{
  bench::ScratchDir dir;
  bench::SiteFile small, large;
  Sites(std::uint64_t largeSide)
    : small(bench::writeSite(dir.file("small.dat"), 100, 100, 100)),
      large(bench::writeSite(dir.file("large.dat"), largeSide, largeSide,
                             static_cast<int>(bench::option("load-areas", 101))))
  {
  }
};

CORBA::ULong servedWidth(bench::Product& product)
{
  return product.mapService()->getAbsoluteOGMapConfig().width;
}

void waitForWidth(bench::Product& product, std::uint64_t width)
{
  if (!testsupport::eventually([&] { return servedWidth(product) == width; }, 300s))
    throw std::runtime_error("the component never served the new site");
}

void ReloadStall(benchmark::State& state)
{
  const Sites sites(side("reload-side", 10000));
  bench::Product product(sites.dir.path(), "small.dat");
  product.activate();
  waitForWidth(product, sites.small.width);

  struct Call
  {
    Clock::time_point start, end;
  };
  std::mutex callsLock;
  std::vector<Call> calls;
  std::atomic<bool> stop{false};
  std::atomic<long> mixtures{0};
  std::thread client([&] {
    VORN::AreaInfoService_var areas = VORN::AreaInfoService::_duplicate(product.areaService());
    while (!stop) {
      const Clock::time_point start = Clock::now();
      VORN::TimedAreaInfo_var info = areas->getAreaInfo();
      const Clock::time_point end = Clock::now();
      if (!wholeSnapshot(info.in(), sites.small.areas) && !wholeSnapshot(info.in(), sites.large.areas)) ++mixtures;
      std::lock_guard<std::mutex> guard(callsLock);
      calls.push_back({start, end});
    }
  });

  for (auto _ : state) {
    double longest = 0.0;
    std::vector<double> reloads;
    const int rounds = bench::quick() ? 1 : 2;
    for (int round = 1; round <= rounds; ++round) {
      product.reload("small.dat");
      product.startReload("large.dat");
      const Clock::time_point opened = product.waitForLine("File large.dat is opened.", round, 300s);
      waitForWidth(product, sites.large.width);
      const Clock::time_point served = Clock::now();
      product.waitForActive();
      reloads.push_back(seconds(served - opened));
      std::lock_guard<std::mutex> guard(callsLock);
      for (const Call& c : calls)
        if (c.end >= opened && c.start <= served) longest = std::max(longest, seconds(c.end - c.start));
      calls.clear();
    }
    stop = true;
    client.join();
    if (mixtures > 0) state.SkipWithError("a snapshot mixed the two sites");
    const double reload = bench::median(reloads);
    state.SetIterationTime(longest);
    bench::report(state, {longest * 1e3, reload * 1e3, longest / reload, 0.0, false, "ms", 50.0});
  }
  if (client.joinable()) {
    stop = true;
    client.join();
  }
}

// Seconds from "File large.dat is opened." to the first configuration
// reply with the large width, over `rounds` reloads (median).
double productLoadSeconds(bench::Product& product, const Sites& sites, int rounds, int& opened)
{
  std::vector<double> loads;
  for (int round = 0; round < rounds; ++round) {
    product.reload("small.dat");
    product.startReload("large.dat");
    std::atomic<bool> seen{false};
    Clock::time_point served{};
    std::thread poller([&] {
      ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(product.mapService());
      const auto deadline = Clock::now() + 300s;
      while (Clock::now() < deadline) {
        if (map->getAbsoluteOGMapConfig().width == sites.large.width) {
          served = Clock::now();
          seen = true;
          return;
        }
      }
    });
    const Clock::time_point at = product.waitForLine("File large.dat is opened.", ++opened, 300s);
    poller.join();
    if (!seen) throw std::runtime_error("the large site was never served");
    product.waitForActive();
    loads.push_back(seconds(served - at));
  }
  return bench::median(loads);
}

struct LoadSetup
{
  Sites sites;
  bench::Product product;
  int opened = 0;
  LoadSetup() : sites(side("load-side", 6000)), product(sites.dir.path(), "small.dat") { product.activate(); }
  static LoadSetup& get()
  {
    static LoadSetup setup;
    return setup;
  }
};

void LoadAgainstBareFromChars(benchmark::State& state)
{
  LoadSetup& setup = LoadSetup::get();
  for (auto _ : state) {
    const double ours = productLoadSeconds(setup.product, setup.sites, bench::quick() ? 1 : 3, setup.opened);
    const std::string text = bench::readWhole(setup.sites.large.path);
    std::vector<double> bare;
    for (int round = 0; round < 3; ++round)
      bare.push_back(
        bench::timeOnce([&] { benchmark::DoNotOptimize(bench::bareFromChars(text, setup.sites.large.cells).data()); }));
    const double bareS = bench::median(bare);
    const double mcells = static_cast<double>(setup.sites.large.cells) / 1e6;
    state.SetIterationTime(ours);
    bench::report(state, {mcells / ours, mcells / bareS, bareS / ours, 8.0, true, "Mcells/s"});
  }
}

void LoadAgainstStreamExtraction(benchmark::State& state)
{
  LoadSetup& setup = LoadSetup::get();
  for (auto _ : state) {
    const double ours = productLoadSeconds(setup.product, setup.sites, bench::quick() ? 1 : 3, setup.opened);
    const double streamS =
      bench::timeOnce([&] { benchmark::DoNotOptimize(bench::streamExtraction(setup.sites.large.path).data()); });
    const double mcells = static_cast<double>(setup.sites.large.cells) / 1e6;
    state.SetIterationTime(ours);
    bench::report(state, {mcells / ours, mcells / streamS, streamS / ours, 50.0, true, "Mcells/s"});
  }
}

// Seconds `cat path > /dev/null` takes, the file in the page cache.
double catSeconds(const std::string& path)
{
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull < 0 || ::dup2(devNull, 1) < 0) ::_exit(127);
    ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("cat failed");
  return seconds(Clock::now() - start);
}

// A --load-side grid with --cat-areas areas loaded by the product, against
// cat reading the same file: rounds of one load and one cat each.
void LoadAgainstCat(benchmark::State& state)
{
  bench::ScratchDir dir;
  const int areas = static_cast<int>(bench::option("cat-areas", bench::quick() ? 100 : 100000));
  const std::uint64_t n = side("load-side", 6000);
  const bench::SiteFile small = bench::writeSite(dir.file("small.dat"), 100, 100, 100);
  const bench::SiteFile large = bench::writeSite(dir.file("large.dat"), n, n, areas);
  bench::Product product(dir.path(), "small.dat");
  product.activate();
  int opened = 0;
  for (auto _ : state) {
    std::vector<bench::Paired> rounds;
    catSeconds(large.path); // into the page cache
    for (int round = 0; round < (bench::quick() ? 1 : 5); ++round) {
      product.reload("small.dat");
      product.startReload("large.dat");
      const Clock::time_point at = product.waitForLine("File large.dat is opened.", ++opened, 300s);
      waitForWidth(product, n);
      const double ours = seconds(Clock::now() - at);
      product.waitForActive();
      const double cat = catSeconds(large.path);
      rounds.push_back({ours * 1e3, cat * 1e3, ours / cat, 4.0, false, "ms"});
    }
    const bench::Paired figures = bench::medianRound(rounds);
    state.SetIterationTime(figures.ours / 1e3);
    bench::report(state, figures);
  }
}

// The raw transfer's server, in a process of its own as the component is:
// answers each 1-byte request with one send of the whole buffer.
class RawServer
{
public:
  explicit RawServer(std::size_t bytes)
  {
    sockaddr_in address{};
    const int listener = bench::listenOnLoopback(address);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int peer = ::accept(listener, nullptr, nullptr);
      const int on = 1;
      ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::vector<char> buffer(bytes, 7);
      char request;
      while (::recv(peer, &request, 1, MSG_WAITALL) == 1) {
        std::size_t sent = 0;
        while (sent < bytes) {
          const ssize_t n = ::send(peer, buffer.data() + sent, bytes - sent, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) ::_exit(1);
          sent += static_cast<std::size_t>(n);
        }
      }
      ::_exit(0);
    }
    ::close(listener);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect on loopback");
  }
  ~RawServer()
  {
    ::close(fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  void transfer(char* into, std::size_t bytes)
  {
    const char request = 1;
    if (::send(fd_, &request, 1, 0) != 1) throw std::runtime_error("send failed");
    std::size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::recv(fd_, into + got, bytes - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("recv failed");
      got += static_cast<std::size_t>(n);
    }
  }

private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

void WindowAgainstRawTcp(benchmark::State& state)
{
  const std::uint64_t n = side("window-side", 4096);
  bench::ScratchDir dir;
  const bench::SiteFile site = bench::writeSite(dir.file("site.dat"), n, n);
  bench::Product product(dir.path(), "site.dat");
  product.activate();
  waitForWidth(product, n);
  const std::size_t bytes = static_cast<std::size_t>(n * n);
  RawServer raw(bytes);
  std::vector<char> sink(bytes);
  ZADU::AbsoluteMapService_ptr map = product.mapService();
  auto corba = [&] {
    ZADU::TimedAbsoluteOGMapData_var reply =
      map->getAbsoluteOGMap(-250.0, -250.0, static_cast<CORBA::ULong>(n), static_cast<CORBA::ULong>(n));
    if (reply->cells.length() != bytes) throw std::runtime_error("short reply");
  };
  for (auto _ : state) {
    raw.transfer(sink.data(), bytes);
    corba();
    std::vector<double> rawS, corbaS;
    for (int r = 0; r < 30; ++r) {
      rawS.push_back(bench::timeOnce([&] { raw.transfer(sink.data(), bytes); }));
      corbaS.push_back(bench::timeOnce(corba));
    }
    const double oursS = bench::median(corbaS), rawMedian = bench::median(rawS);
    const double mb = static_cast<double>(bytes) / (1 << 20);
    state.SetIterationTime(oursS);
    bench::report(state, {mb / oursS, mb / rawMedian, rawMedian / oursS, 0.85, true, "MiB/s"});
  }
}

// Byte windows of `side` x `side` cells that are not whole rows (they start
// 32 columns into a map 64 columns wider), asked for by `clients` threads at
// once, each on a connection of its own, against as many raw loopback TCP
// streams moving the same bytes: MiB/s of all of them together.
bench::Paired partialWindowRound(bench::Product& product, std::uint64_t side, int clients, int calls)
{
  const std::size_t bytes = static_cast<std::size_t>(side * side);
  std::vector<std::unique_ptr<RawServer>> raws;
  for (int c = 0; c < clients; ++c) raws.push_back(std::make_unique<RawServer>(bytes));
  auto together = [&](const std::function<void(int)>& client) {
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int c = 0; c < clients; ++c) threads.emplace_back(client, c);
    for (std::thread& t : threads) t.join();
    return seconds(Clock::now() - start);
  };
  const double rawS = together([&](int c) {
    std::vector<char> sink(bytes);
    for (int k = 0; k < calls; ++k) raws[static_cast<std::size_t>(c)]->transfer(sink.data(), bytes);
  });
  const double oursS = together([&](int) {
    ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(product.mapService());
    for (int k = 0; k < calls; ++k) {
      ZADU::TimedAbsoluteOGMapData_var w = map->getAbsoluteOGMap(
        -250.0 + 32 * 0.05, -250.0, static_cast<CORBA::ULong>(side), static_cast<CORBA::ULong>(side));
      if (w->cells.length() != bytes) throw std::runtime_error("short reply");
    }
  });
  // Each raw server holds copies of the client ends of those started before
  // it, so the last started must end first.
  while (!raws.empty()) raws.pop_back();
  const double mib = static_cast<double>(bytes) * clients * calls / (1 << 20);
  return {mib / oursS, mib / rawS, rawS / oursS, 0.0, true, "MiB/s"};
}

template <int Clients, int Side, int Goal100>
void PartialWindowAgainstRawTcp(benchmark::State& state)
{
  const std::uint64_t n = bench::quick() ? 200 : static_cast<std::uint64_t>(bench::option("partial-side", Side));
  bench::ScratchDir dir;
  bench::writeSite(dir.file("site.dat"), n + 64, n, 10);
  bench::Product product(dir.path(), "site.dat");
  product.activate();
  waitForWidth(product, n + 64);
  for (auto _ : state) {
    const double loadedMiB = product.residentMiB();
    product.resetPeak();
    partialWindowRound(product, n, Clients, 2); // warm-up
    std::vector<bench::Paired> rounds;
    for (int round = 0; round < (bench::quick() ? 1 : 7); ++round)
      rounds.push_back(partialWindowRound(product, n, Clients, Side > 5000 ? 2 : 4));
    // What the windows leave resident in the component, beside the site.
    state.counters["comp_rss_loaded_MiB"] = loadedMiB;
    state.counters["comp_rss_after_MiB"] = product.residentMiB();
    state.counters["comp_rss_peak_MiB"] = product.peakMiB();
    bench::Paired figures = bench::medianRound(rounds);
    figures.goal = Goal100 / 100.0;
    state.SetIterationTime(1.0);
    bench::report(state, figures);
  }
}

// How the watching client reads area 0's population: from the whole reply
// of the generated stub, or by the client kit's reader of populations alone.
enum class Watch { WholeAreas, PopulationsOnly };

CORBA::Long firstPopulation(VORN::AreaInfoService_ptr areas, Watch watch)
{
  if (watch == Watch::PopulationsOnly) {
    const atlasmind::client::Populations read = atlasmind::client::readPopulations(areas);
    return read.areas.empty() ? -1 : read.areas[0].population;
  }
  VORN::TimedAreaInfo_var info = areas->getAreaInfo();
  return info->data.length() == 0 ? -1 : info->data[0].population;
}

// Seconds from each sample's write to its count showing as area 0's
// population, `samples` times, with `clients` threads calling getAreaInfo;
// each sample also holds the persons `elsewhere` (none in area 0).
std::vector<double> publishDelays(bench::Product& product, peer::PersonsWriter& tracker, int clients, int samples,
                                  long& k, const VORN::TimedPersonsGlobalPosition& elsewhere = {},
                                  Watch watch = Watch::WholeAreas)
{
  std::atomic<bool> stop{false};
  std::atomic<long> replies{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      VORN::AreaInfoService_var areas = VORN::AreaInfoService::_duplicate(product.areaService());
      while (!stop) {
        VORN::TimedAreaInfo_var info = areas->getAreaInfo();
        ++replies;
      }
    });
  while (replies < clients * 4) std::this_thread::yield();
  VORN::AreaInfoService_ptr areas = product.areaService();
  std::vector<double> delays;
  for (int s = 0; s < samples; ++s) {
    // Area 0 is the octagon whose centre is (-180, -180).
    const long count = 1 + (++k % 5);
    VORN::TimedPersonsGlobalPosition sample = elsewhere;
    const CORBA::ULong others = sample.data.length();
    sample.data.length(others + static_cast<CORBA::ULong>(count));
    for (CORBA::ULong i = others; i < sample.data.length(); ++i) {
      sample.data[i].x = -180.0;
      sample.data[i].y = -180.0;
    }
    tracker.write(sample);
    const Clock::time_point written = Clock::now();
    const Clock::time_point deadline = written + 10s;
    while (firstPopulation(areas, watch) != count)
      if (Clock::now() > deadline) throw std::runtime_error("a sample was never published");
    delays.push_back(seconds(Clock::now() - written));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  return delays;
}

void CycleUnderClients(benchmark::State& state)
{
  bench::ScratchDir dir;
  bench::writeSite(dir.file("site.dat"), 100, 100, static_cast<int>(bench::option("areas", 100)));
  bench::Product product(dir.path(), "site.dat");
  product.activate();
  peer::PersonsWriter tracker;
  if (tracker.connect(product.port("persons"), "little", false) != RTC::RTC_OK)
    throw std::runtime_error("cannot connect to persons");
  const int samples = bench::quick() ? 20 : 400;
  long k = 0;
  for (auto _ : state) {
    publishDelays(product, tracker, 0, 20, k); // warm-up
    const double idle = bench::percentile(publishDelays(product, tracker, 0, samples, k), 0.99);
    const double loaded = bench::percentile(publishDelays(product, tracker, 8, samples, k), 0.99);
    state.SetIterationTime(loaded);
    bench::report(state, {loaded * 1e3, idle * 1e3, loaded / idle, 2.0, false, "ms"});
  }
  tracker.disconnect();
}

// A site of `areas` areas (--info-areas) on a grid 4096 cells wide with rows
// enough for a whole-row byte window as large as a getAreaInfo reply, and a
// tracker that can publish at 100 Hz.
struct AreaInfoSetup
{
  static constexpr std::uint64_t kWidth = 4096;
  int areas;
  bench::ScratchDir dir;
  bench::SiteFile site;
  bench::Product product;
  peer::PersonsWriter tracker;
  AreaInfoSetup()
    : areas(static_cast<int>(bench::option("info-areas", bench::quick() ? 1000 : 100000))),
      site(bench::writeSite(dir.file("site.dat"), kWidth, static_cast<std::uint64_t>(areas) * 256 / kWidth + 2, areas)),
      product(dir.path(), "site.dat")
  {
    product.activate();
    waitForWidth(product, kWidth);
    if (tracker.connect(product.port("persons"), "little", false) != RTC::RTC_OK)
      throw std::runtime_error("cannot connect to persons");
  }
  ~AreaInfoSetup() { tracker.disconnect(); }
  static AreaInfoSetup& get()
  {
    static AreaInfoSetup setup;
    return setup;
  }
};

// Samples at `hz` on a thread of its own while it lives, a few persons in
// area 0 and a count that changes with each, so that every sample is a new
// publish.
class Publisher
{
public:
  Publisher(peer::PersonsWriter& tracker, int hz)
    : thread_([this, &tracker, hz] {
        const auto period = std::chrono::microseconds(1000000 / hz);
        auto next = Clock::now();
        for (long n = 0; !stop_; ++n) {
          VORN::TimedPersonsGlobalPosition sample{};
          sample.data.length(static_cast<CORBA::ULong>(1 + n % 7));
          for (CORBA::ULong i = 0; i < sample.data.length(); ++i) sample.data[i] = {-180.0, -180.0};
          tracker.write(sample);
          next += period;
          std::this_thread::sleep_until(next);
        }
      })
  {
  }
  ~Publisher()
  {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Median seconds of `calls` getAreaInfo calls; bytes gets the reply's size.
double areaInfoSeconds(VORN::AreaInfoService_ptr service, int calls, std::uint64_t& bytes)
{
  std::vector<double> times;
  for (int c = 0; c < calls; ++c) {
    VORN::TimedAreaInfo_var info;
    times.push_back(bench::timeOnce([&] { info = service->getAreaInfo(); }));
    cdrCountingStream counting(nullptr, nullptr, 0);
    info.in() >>= counting;
    bytes = counting.total();
  }
  return bench::median(times);
}

void AreaInfoWhilePublishing(benchmark::State& state)
{
  AreaInfoSetup& setup = AreaInfoSetup::get();
  const int calls = bench::quick() ? 3 : 15;
  for (auto _ : state) {
    std::vector<bench::Paired> rounds;
    for (int round = 0; round < (bench::quick() ? 1 : 5); ++round) {
      std::uint64_t bytes = 0;
      const double idle = areaInfoSeconds(setup.product.areaService(), calls, bytes);
      double busy = 0.0;
      {
        Publisher publisher(setup.tracker, 100);
        busy = areaInfoSeconds(setup.product.areaService(), calls, bytes);
      }
      rounds.push_back({busy * 1e3, idle * 1e3, busy / idle, 1.5, false, "ms"});
    }
    const bench::Paired figures = bench::medianRound(rounds);
    state.SetIterationTime(figures.ours / 1e3);
    bench::report(state, figures);
  }
}

void AreaInfoAgainstByteWindow(benchmark::State& state)
{
  AreaInfoSetup& setup = AreaInfoSetup::get();
  const int calls = bench::quick() ? 3 : 15;
  ZADU::AbsoluteMapService_ptr map = setup.product.mapService();
  for (auto _ : state) {
    std::vector<bench::Paired> rounds;
    for (int round = 0; round < (bench::quick() ? 1 : 5); ++round) {
      std::uint64_t bytes = 0;
      const double info = areaInfoSeconds(setup.product.areaService(), calls, bytes);
      // Whole stored rows, as many as hold the reply's bytes.
      const CORBA::ULong rows = static_cast<CORBA::ULong>((bytes + AreaInfoSetup::kWidth - 1) / AreaInfoSetup::kWidth);
      std::vector<double> windows;
      for (int c = 0; c < calls; ++c)
        windows.push_back(bench::timeOnce([&] {
          ZADU::TimedAbsoluteOGMapData_var w = map->getAbsoluteOGMap(-250.0, -250.0, AreaInfoSetup::kWidth, rows);
        }));
      const double mib = static_cast<double>(bytes) / (1 << 20);
      const double windowMib = static_cast<double>(rows) * AreaInfoSetup::kWidth / (1 << 20);
      const double ours = mib / info, baseline = windowMib / bench::median(windows);
      rounds.push_back({ours, baseline, ours / baseline, 1.0, true, "MiB/s"});
    }
    const bench::Paired figures = bench::medianRound(rounds);
    state.SetIterationTime(1.0);
    bench::report(state, figures);
  }
}

// `persons` persons spread over the areas of a writeSite site of `areas`
// areas, none of them in area 0.
VORN::TimedPersonsGlobalPosition spreadPersons(int areas, int persons)
{
  const int perRow = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(areas)))));
  const double span = perRow * 40.0;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> at(-200.0, -200.0 + span);
  VORN::TimedPersonsGlobalPosition sample{};
  sample.data.length(static_cast<CORBA::ULong>(persons));
  for (CORBA::ULong i = 0; i < sample.data.length(); ++i) {
    do {
      sample.data[i].x = at(random);
      sample.data[i].y = at(random);
    } while (sample.data[i].x < -160.0 && sample.data[i].y < -160.0);
  }
  return sample;
}

// A large sample (--tally-persons over --tally-areas) from its write to its
// count showing in getAreaInfo, median, against an empty call, the client
// reading populations alone (client/Populations.h); beside it the same
// with the whole areas of the generated stub, and the floor each pays: one
// call of the site read either way.
void LargeSampleToPopulations(benchmark::State& state)
{
  const int areas = static_cast<int>(bench::option("tally-areas", bench::quick() ? 1000 : 100000));
  const int persons = static_cast<int>(bench::option("tally-persons", bench::quick() ? 1000 : 100000));
  bench::ScratchDir dir;
  bench::writeSite(dir.file("site.dat"), 100, 100, areas);
  bench::Product product(dir.path(), "site.dat");
  product.activate();
  peer::PersonsWriter tracker;
  if (tracker.connect(product.port("persons"), "little", false) != RTC::RTC_OK)
    throw std::runtime_error("cannot connect to persons");
  const VORN::TimedPersonsGlobalPosition elsewhere = spreadPersons(areas, persons);
  const int samples = bench::quick() ? 5 : 40;
  long k = 0;
  for (auto _ : state) {
    publishDelays(product, tracker, 0, 3, k, elsewhere, Watch::PopulationsOnly); // warm-up
    const double seen =
      bench::median(publishDelays(product, tracker, 0, samples, k, elsewhere, Watch::PopulationsOnly));
    const double seenWhole = bench::median(publishDelays(product, tracker, 0, samples, k, elsewhere));
    std::vector<double> empty, floor, floorWhole;
    for (int c = 0; c < 15; ++c) {
      empty.push_back(bench::timeOnce([&] { product.mapService()->getAbsoluteOGMapConfig(); }));
      floor.push_back(bench::timeOnce([&] { atlasmind::client::readPopulations(product.areaService()); }));
      floorWhole.push_back(
        bench::timeOnce([&] { VORN::TimedAreaInfo_var info = product.areaService()->getAreaInfo(); }));
    }
    state.counters["whole_areas_seen_ms"] = seenWhole * 1e3;
    state.counters["one_populations_read_ms"] = bench::median(floor) * 1e3;
    state.counters["one_getAreaInfo_ms"] = bench::median(floorWhole) * 1e3;
    const double emptyS = bench::median(empty);
    state.SetIterationTime(seen);
    bench::report(state, {seen * 1e3, emptyS * 1e3, seen / emptyS, 0.0, false, "ms", 20.0});
  }
  tracker.disconnect();
}

// A failed run reports its error in the table, and every process it started stops.
template <void (*Run)(benchmark::State&)>
void guarded(benchmark::State& state)
{
  try {
    Run(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

} // namespace

int main(int argc, char** argv)
{
  // The 8 clients stand for 8 client processes, each with a connection of
  // its own; in this one process the ORB would otherwise share 5 connections
  // among them and the measuring thread, which then waits for a free one,
  // not for the component. Set before the first ORB call; the environment
  // may set another number.
  ::setenv("ORBmaxGIOPConnectionPerServer", "32", 0);
  const std::pair<const char*, void (*)(benchmark::State&)> programs[] = {
    {"product/longest getAreaInfo during a large reload", guarded<ReloadStall>},
    {"product/load vs bare from_chars", guarded<LoadAgainstBareFromChars>},
    {"product/load vs >> extraction", guarded<LoadAgainstStreamExtraction>},
    {"product/load with many areas vs cat", guarded<LoadAgainstCat>},
    {"product/byte window vs raw loopback TCP", guarded<WindowAgainstRawTcp>},
    {"product/16 MiB window of part rows vs raw TCP", guarded<PartialWindowAgainstRawTcp<1, 4096, 90>>},
    {"product/16 MiB window of part rows, 8 clients vs 8 raw TCP", guarded<PartialWindowAgainstRawTcp<8, 4096, 80>>},
    {"product/95 MiB window of part rows vs raw TCP", guarded<PartialWindowAgainstRawTcp<1, 9984, 80>>},
    {"product/sample to published p99, 8 clients", guarded<CycleUnderClients>},
    {"product/getAreaInfo publishing at 100 Hz vs idle", guarded<AreaInfoWhilePublishing>},
    {"product/getAreaInfo vs byte window of its size", guarded<AreaInfoAgainstByteWindow>},
    {"product/large sample to populations seen, p50", guarded<LargeSampleToPopulations>}};
  for (const auto& [name, run] : programs)
    benchmark::RegisterBenchmark(name, run)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  return bench::run(argc, argv);
}
