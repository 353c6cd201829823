/*
 * Splits the command line between the benchmark programs and Google Benchmark, and turns repeated
 * timings into the figures a benchmark publishes. The option table is filled by run() before any
 * registered benchmark starts, so an option looked up earlier yields its fallback. Timings are
 * reduced to a median or a middle round, and the resulting pair leaves through the state's
 * counters and label.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

// A function-local static is built on first use, so the table does not depend on the
// initialization order of other globals.
std::map<std::string, std::string>& options()
{
  static std::map<std::string, std::string> values;
  return values;
}

} // namespace

// Only the presence of the name counts: "--quick=0" selects the quick sizes too.
bool quick()
{
  return options().count("quick") != 0;
}

// An option given without a value counts as absent and yields the fallback; text that does not
// start with a number makes std::stoll throw.
std::int64_t option(const std::string& name, std::int64_t fallback)
{
  const auto it = options().find(name);
  if (it == options().end() || it->second.empty()) return fallback;
  return std::stoll(it->second);
}

std::string textOption(const std::string& name, const std::string& fallback)
{
  const auto it = options().find(name);
  return it == options().end() || it->second.empty() ? fallback : it->second;
}

int run(int argc, char** argv)
{
  // Our options are those Google Benchmark does not know: "--benchmark_*"
  // and "--v" go through, everything else starting with "--" is ours.
  std::vector<char*> rest;
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0 && arg.rfind("--benchmark_", 0) != 0 && arg.rfind("--v=", 0) != 0) {
      // For "--side=512" the equals sign is at 6, so the key is the 4 characters from position 2,
      // "side", and the value is "512". A repeated option keeps its last value.
      const std::size_t eq = arg.find('=');
      options()[arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2)] =
        eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Counted before the null terminator is added, since argc must not include it.
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The port stays 0 in the zeroed address, which lets bind pick a free one; getsockname then writes
// the chosen port back. The caller owns the returned descriptor.
int listenOnLoopback(sockaddr_in& address)
{
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  return listener;
}

double timeOnce(const std::function<void()>& f)
{
  const Clock::time_point start = Clock::now();
  f();
  return secondsSince(start);
}

double median(std::vector<double> values)
{
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the two middle values: 1, 2, 4, 10 gives 3.
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double percentile(std::vector<double> values, double q)
{
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  // Ranks start at 1: for 10 values, q = 0.5 gives rank 5, the element at index 4. The clamp keeps
  // q = 0 on the smallest value.
  rank = std::min(std::max<std::size_t>(rank, 1), values.size());
  return values[rank - 1];
}

Paired medianRound(std::vector<Paired> rounds)
{
  if (rounds.empty()) return Paired{};
  std::sort(rounds.begin(), rounds.end(), [](const Paired& a, const Paired& b) { return a.ratio < b.ratio; });
  // A whole round is kept so that its ours, baseline and ratio belong together. Ratios 0.9, 1.1,
  // 1.2, 1.4 pick the round with 1.2 and report 0.9 and 1.4 as the extremes.
  Paired middle = rounds[rounds.size() / 2];
  middle.ratioMin = rounds.front().ratio;
  middle.ratioMax = rounds.back().ratio;
  return middle;
}

Paired medianOfRounds(int count, const std::function<Paired()>& round)
{
  std::vector<Paired> rounds;
  for (int r = 0; r < count; ++r) rounds.push_back(round());
  return medianRound(rounds);
}

void report(benchmark::State& state, const Paired& figures)
{
  state.counters["ours"] = figures.ours;
  state.counters["baseline"] = figures.baseline;
  state.counters["ratio"] = figures.ratio;
  state.counters["goal"] = figures.goal;
  state.counters["at_least"] = figures.atLeast ? 1.0 : 0.0;
  // Negative means not set, so the counter is left out instead of showing -1.
  if (figures.limit >= 0.0) state.counters["limit"] = figures.limit;
  if (figures.ratioMin >= 0.0) state.counters["ratio_min"] = figures.ratioMin;
  if (figures.ratioMax >= 0.0) state.counters["ratio_max"] = figures.ratioMax;
  state.SetLabel(figures.unit);
}

QuietStderr::QuietStderr() : saved_(::dup(2))
{
  // Flushed before the descriptor changes, so text already buffered still reaches the old target;
  // the destructor flushes first for the same reason.
  std::cerr.flush();
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    ::dup2(devNull, 2);
    ::close(devNull);
  }
}

QuietStderr::~QuietStderr()
{
  std::cerr.flush();
  if (saved_ >= 0) {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
}

} // namespace bench
