// The long run: AtlasmindComp serving for ATLASMIND_SOAK_SECONDS seconds
// (skipped when it is not set) while a tracker pushes, clients fetch map
// windows and area snapshots, a second producer connects and disconnects
// over and over, and the site is reloaded from two files in turn, all at
// once. Resident memory, descriptors and threads are sampled: after the
// warm-up they must stay flat, and no call may fail.
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Puts a running component under concurrent load while the test's own thread samples its process
// through /proc, then judges the samples. The workers share a quit flag, atomic counters and a
// locked list of problems, so a failure inside a thread is recorded there and asserted on only
// after the threads have been joined. The component is active before the load starts, and the load
// is stopped before its counts are read.
std::string examples(const std::string& name)
{
  return std::string(ATLASMIND_EXAMPLES_DIR) + "/" + name;
}

// Finds the line that begins with the field's name and a colon and parses the number after it:
// stol skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. Gives -1 when the
// file can't be read or has no such line.
long statusField(pid_t pid, const std::string& field)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Each entry of the fd directory is one open descriptor. The iterator's constructor throws if the
// directory can't be opened, for instance once the process is gone.
long openDescriptors(pid_t pid)
{
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return std::distance(begin(fds), end(fds));
}

struct Sample
{
  double at; // seconds since the start
  long rssKiB;
  long fds;
  long threads;
};

class Problems
{
public:
  void add(const std::string& what)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The text stops growing once it has reached 4000 characters, while the count goes on, so a
    // long failing run keeps its first messages and its true total.
    if (text_.size() < 4000) text_ += what + "\n";
    ++count_;
  }
  std::string text() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  long count() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
  long count_ = 0;
};

// The clients of the soak, each a loop on a thread of its own until stop():
// a tracker pushing, two window clients, a snapshot client, a producer that
// connects and disconnects, and reloads from two files in turn. A failed call
// is a problem, noted, and the loop goes on.
class Workload
{
public:
  // The _var members release their references on destruction, so each takes a duplicate of its
  // own. The component itself is held by plain reference and must outlive this object.
  explicit Workload(e2e::RunningComponent& comp)
    : comp_(comp),
      map_(ZADU::AbsoluteMapService::_duplicate(comp.mapService())),
      areas_(VORN::AreaInfoService::_duplicate(comp.areaService())),
      persons_(RTC::PortService::_duplicate(comp.port("persons"))),
      rtc_(RTC::RTObject::_duplicate(comp.rtc())),
      ec_(RTC::ExecutionContext::_duplicate(comp.ec()))
  {
  }

  void start()
  {
    // Connected before the threads start, because the tracker's first step already writes through
    // it. A failed assertion returns from here with no thread running.
    ASSERT_EQ(tracker_.connect(persons_, "", false), RTC::RTC_OK);
    run("tracker", [this] { pushSample(); });
    for (int client = 0; client < 2; ++client) run("windows", [this, client] { fetchWindow(client); });
    run("areas", [this] { fetchSnapshot(); });
    run("connections", [this] { cycleConnection(); });
    run("reloads", [this] { reloadInTurn(); });
  }

  void stop()
  {
    // The flag must be set before the joins or the loops would never end; each thread still
    // finishes its current step. The tracker is disconnected last, when no thread can be writing
    // through it.
    quit_ = true;
    for (std::thread& t : threads_) t.join();
    tracker_.disconnect();
  }

  void printCounts(double seconds) const
  {
    std::printf("soak of %.0f s: %ld pushes, %ld windows, %ld snapshots, %ld connect/disconnect cycles, %ld reloads\n",
                seconds, pushes_.load(), windows_.load(), snapshots_.load(), cycles_.load(), reloads_.load());
  }

  Problems problems;
  std::atomic<long> pushes_{0}, windows_{0}, snapshots_{0}, cycles_{0}, reloads_{0};

private:
  // Repeats the step until the quit flag is set. Exceptions are caught inside the loop because one
  // that left the thread function would terminate the whole test program; the pause after each
  // keeps a lasting failure from spinning. The name is kept as a pointer, so it must be a literal
  // or live as long as the thread.
  void run(const char* who, std::function<void()> step)
  {
    threads_.emplace_back([this, who, step] {
      while (!quit_) {
        try {
          step();
        } catch (const CORBA::Exception& e) {
          problems.add(std::string(who) + ": " + e._name());
          std::this_thread::sleep_for(100ms);
        } catch (const std::exception& e) {
          problems.add(std::string(who) + ": " + e.what());
          std::this_thread::sleep_for(100ms);
        }
      }
    });
  }

  void pushSample()
  {
    static thread_local std::mt19937 random(1);
    VORN::TimedPersonsGlobalPosition sample{};
    sample.data.length(40);
    for (CORBA::ULong i = 0; i < sample.data.length(); ++i)
      sample.data[i] = RTC::Point2D{std::uniform_real_distribution<double>(-5, 25)(random),
                                    std::uniform_real_distribution<double>(-5, 20)(random)};
    const OpenRTM::PortStatus status = tracker_.write(sample);
    if (status != OpenRTM::PORT_OK) problems.add("tracker: port status " + std::to_string(status));
    ++pushes_;
    std::this_thread::sleep_for(5ms);
  }

  void fetchWindow(int client)
  {
    // Initialised once per thread, so the sequence carries on from call to call. The seeds 10 and
    // 11 make the two clients ask for different windows.
    static thread_local std::mt19937 random(10 + client);
    const CORBA::ULong w = 1 + random() % 300, h = 1 + random() % 300;
    const double x = std::uniform_real_distribution<double>(-20, 40)(random);
    const double y = std::uniform_real_distribution<double>(-20, 40)(random);
    if (random() % 2) {
      ZADU::TimedAbsoluteOGMapData_var r = map_->getAbsoluteOGMap(x, y, w, h);
      // The reply must have the full size asked for wherever the window lies, even where it
      // reaches beyond the grid.
      if (r->cells.length() != w * h) problems.add("windows: byte window of another size");
    } else {
      ZADU::TimedFloatAbsoluteOGMapData_var r = map_->getFloatAbsoluteOGMap(x, y, w, h);
      if (r->cells.length() != w * h) problems.add("windows: float window of another size");
    }
    (void)map_->getAbsoluteOGMapConfig();
    ++windows_;
  }

  void fetchSnapshot()
  {
    VORN::TimedAreaInfo_var info = areas_->getAreaInfo();
    ++snapshots_;
    std::this_thread::sleep_for(2ms);
  }

  void cycleConnection()
  {
    peer::PersonsWriter producer;
    // The periods of two and three run against each other, so six cycles cover all four pairings
    // of the arguments: cycle 0 gives "little" with true, cycle 3 "big" with true. A refused
    // connect leaves the count alone, and the same pairing is tried again.
    if (producer.connect(persons_, cycles_ % 2 ? "big" : "little", cycles_ % 3 == 0) != RTC::RTC_OK) {
      problems.add("connections: connect refused");
      return;
    }
    for (int i = 0; i < 5; ++i)
      if (producer.write(peer::persons({{1.0 * i, 2.0}, {3.0, 1.0 * i}})) != OpenRTM::PORT_OK)
        problems.add("connections: write refused");
    if (producer.disconnect() != RTC::RTC_OK) problems.add("connections: disconnect refused");
    ++cycles_;
    std::this_thread::sleep_for(20ms);
  }

  void reloadInTurn()
  {
    if (ec_->deactivate_component(rtc_) != RTC::RTC_OK) problems.add("reloads: deactivate refused");
    // The name is changed between deactivation and activation, so that the activation loads the
    // other file. The test starts on a.dat, so reload 0 picks b.dat and reload 1 goes back.
    comp_.setFilename(reloads_ % 2 ? "a.dat" : "b.dat");
    if (ec_->activate_component(rtc_) != RTC::RTC_OK) problems.add("reloads: activate refused");
    ++reloads_;
    std::this_thread::sleep_for(500ms);
  }

  e2e::RunningComponent& comp_;
  ZADU::AbsoluteMapService_var map_;
  VORN::AreaInfoService_var areas_;
  RTC::PortService_var persons_;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var ec_;
  peer::PersonsWriter tracker_;
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
};

// About sixty samples of the process over `duration`, at least one a second.
std::vector<Sample> sampleFor(pid_t pid, std::chrono::duration<double> duration)
{
  std::vector<Sample> samples;
  const auto start = std::chrono::steady_clock::now();
  // A run of 600 s is sampled every 10 s, one of 30 s every second.
  const auto every = std::chrono::duration<double>(std::max(1.0, duration.count() / 60));
  // Deadlines advance by a fixed step, so the time spent sampling doesn't add up as drift. The end
  // is tested before the sleep, so the last sample may fall at or just after it.
  for (auto next = start; std::chrono::steady_clock::now() - start < duration;
       next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(every)) {
    std::this_thread::sleep_until(next);
    samples.push_back(Sample{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                             statusField(pid, "VmRSS"), openDescriptors(pid), statusField(pid, "Threads")});
  }
  return samples;
}

// After the first fifth (warm-up), the last third may not rise above the
// middle part: a leak shows as growth there.
void expectFlat(const std::vector<Sample>& samples)
{
  std::printf("%8s %10s %6s %8s\n", "s", "RSS KiB", "fds", "threads");
  for (const Sample& s : samples) std::printf("%8.0f %10ld %6ld %8ld\n", s.at, s.rssKiB, s.fds, s.threads);
  // Six samples are enough to leave neither part empty: warm is 1 and last is 4, which compares
  // samples 1 to 3 with 4 and 5. With 61 samples the parts are 12 to 40 and 41 to 60.
  ASSERT_GE(samples.size(), 6u);
  const std::size_t warm = samples.size() / 5, last = samples.size() - samples.size() / 3;
  auto peak = [&](std::size_t from, std::size_t to, long Sample::*field) {
    long most = 0;
    for (std::size_t i = from; i < to; ++i) most = std::max(most, samples[i].*field);
    return most;
  };
  // Allows a tenth plus 8 MiB over the middle peak, so 50000 KiB may become 63192. Descriptors and
  // threads get a fixed margin of 8, since connections come and go while sampling.
  EXPECT_LE(peak(last, samples.size(), &Sample::rssKiB), peak(warm, last, &Sample::rssKiB) * 11 / 10 + 8192);
  EXPECT_LE(peak(last, samples.size(), &Sample::fds), peak(warm, last, &Sample::fds) + 8);
  EXPECT_LE(peak(last, samples.size(), &Sample::threads), peak(warm, last, &Sample::threads) + 8);
}

TEST(Soak, EverythingAtOnceStaysFlat)
{
  const char* setting = std::getenv("ATLASMIND_SOAK_SECONDS");
  // atof gives 0 for text that is no number, so such a setting skips the test too.
  if (setting == nullptr || std::atof(setting) <= 0) GTEST_SKIP() << "set ATLASMIND_SOAK_SECONDS to run the soak";
  const auto duration = std::chrono::duration<double>(std::atof(setting));

  testsupport::TempDir dir;
  std::filesystem::copy_file(examples("sample-site.dat"), dir.file("a.dat"));
  std::filesystem::copy_file(examples("sample-site-b.dat"), dir.file("b.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.setFilename("a.dat");
  comp.activate();

  Workload load(comp);
  load.start();
  const std::vector<Sample> samples = sampleFor(comp.process().pid(), duration);
  load.stop();
  load.printCounts(duration.count());

  EXPECT_EQ(load.problems.count(), 0) << load.problems.text();
  expectFlat(samples);
  // Flat samples prove little if nothing happened, so reloads and connection cycles must have
  // taken place.
  EXPECT_GT(load.reloads_.load(), 0);
  EXPECT_GT(load.cycles_.load(), 0);
  comp.stopCleanly(30s);
}

} // namespace
