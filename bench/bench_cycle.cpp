// The execution cycle under client load: the 99th percentile of one cycle's
// tally and publish (what onExecute does with a new sample) while 8 client
// threads call getAreaInfo without pause, against the same percentile with
// no clients. The clients call the servant directly for a copy of the
// snapshots, with nothing between calls, the harshest load the publish can
// meet.
#include "support/BenchSupport.h"
#include "support/SyntheticSite.h"

#include <AreaInfoServiceSVC_impl.h>
#include <countPersons.h>
#include <makeSubAreas.h>
#include <publishPopulations.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Component
{
  atlasmind::AreaSnapshots areaSnapshots;
  AreaInfoServiceSVC_impl areaServant{&areaSnapshots};
  atlasmind::SubAreaList subAreas;
  VORN::TimedPersonsGlobalPosition personsData;

  explicit Component(const bench::SiteShape& shape)
    : subAreas(atlasmind::makeSubAreas(bench::syntheticAreas(shape))), personsData(bench::syntheticPersons(shape))
  {
    areaSnapshots.load(atlasmind::areaShapesOf(bench::syntheticAreas(shape)));
  }

  void cycle()
  {
    atlasmind::countPersons(personsData, subAreas);
    atlasmind::publishPopulations(subAreas, areaSnapshots);
  }
};

// Seconds of each of `cycles` cycles, with `clients` threads calling
// getAreaInfo all the while.
std::vector<double> cycles(Component& component, int clients, int count)
{
  std::atomic<bool> stop{false};
  std::atomic<long> replies{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        VORN::TimedAreaInfo_var reply = component.areaServant.getAreaInfo();
        benchmark::DoNotOptimize(reply->data.length());
        replies.fetch_add(1, std::memory_order_relaxed);
      }
    });
  // Let every client get going before the first measured cycle.
  while (clients > 0 && replies.load() < clients * 4) std::this_thread::yield();
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    seconds.push_back(bench::timeOnce([&] { component.cycle(); }));
    // A cycle is periodic, not back to back: leave the clients a moment.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  return seconds;
}

void CycleUnderClientLoad(benchmark::State& state)
{
  bench::SiteShape shape;
  if (bench::quick()) {
    shape.convexAreas = 50;
    shape.nonConvexAreas = 2;
    shape.persons = 200;
  }
  const int count = bench::quick() ? 50 : 2000;
  Component component(shape);
  for (auto _ : state) {
    cycles(component, 0, count / 10); // warm-up
    const double quiet = bench::percentile(cycles(component, 0, count), 0.99);
    const double loaded = bench::percentile(cycles(component, 8, count), 0.99);
    state.SetIterationTime(loaded);
    bench::report(state, {loaded * 1e3, quiet * 1e3, loaded / quiet, 2.0, false, "ms (p99)"});
  }
}

} // namespace

ATLASMIND_BENCHMARK_ONCE(CycleUnderClientLoad, "cycle/p99 with 8 clients, 1010 areas");

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}
