// Shared pieces of the benchmark programs: options taken from the command
// line before Google Benchmark sees it, paired figures (ours against a
// baseline measured in the same run), timing, scratch directories.
#pragma once

#include "Process.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Registers `function` under `name` the way every figure here is taken: one
// iteration, its time set by the function (SetIterationTime), shown in ms.
#define ATLASMIND_BENCHMARK_ONCE(function, name)                                                                       \
  BENCHMARK(function)->Name(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

namespace bench {

// Options of our own, "--name=value" or "--name"; removed from argv before
// Google Benchmark parses the rest. "--quick" selects tiny sizes (the smoke
// test run by ctest).
bool quick();
std::int64_t option(const std::string& name, std::int64_t fallback);
std::string textOption(const std::string& name, const std::string& fallback = {});

// Called by each program's main: parses our options, then runs the benchmarks.
int run(int argc, char** argv);

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TCP socket listening on a free 127.0.0.1 port, whose address it fills in.
int listenOnLoopback(sockaddr_in& address);

// Seconds one call of f takes.
double timeOnce(const std::function<void()>& f);

// Median of the values (the vector is reordered).
double median(std::vector<double> values);
// The value at fraction q (0..1) of the sorted values, nearest rank.
double percentile(std::vector<double> values, double q);

// What the table printed by scripts/bench shows for one work item: our
// figure, the baseline's, their ratio (as the goal states it) and the goal.
// atLeast says whether the ratio must reach the goal (true) or stay below it.
struct Paired
{
  double ours;
  double baseline;
  double ratio;
  double goal;
  bool atLeast;
  std::string unit; // of ours and baseline, e.g. "ms", "MB/s", "MiB"
  // When not negative, the goal is ours <= limit (in unit) instead.
  double limit = -1.0;
  // The lowest and highest ratio of the rounds, when there were several.
  double ratioMin = -1.0, ratioMax = -1.0;
};

// The round whose ratio is the median (the upper one of an even count), with
// the lowest and highest ratio of all rounds.
Paired medianRound(std::vector<Paired> rounds);
// The median round (as medianRound) of `count` rounds of `round`.
Paired medianOfRounds(int count, const std::function<Paired()>& round);

// Publishes the pair as counters (ours, baseline, ratio, goal, at_least) and
// the unit as the label; a missed goal is kept, not hidden: the table says so.
void report(benchmark::State& state, const Paired& figures);

// A private directory under $TMPDIR (or /tmp), removed with its contents.
using ScratchDir = testsupport::TempDir;

// Redirects the standard error stream to /dev/null while it lives, so that
// the loader's per-load messages do not flood the benchmark output.
class QuietStderr
{
public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  int saved_;
};

} // namespace bench
