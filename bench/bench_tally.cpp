// The population tally: counting persons into areas through the list's
// spatial index against the linear first-match scan over all areas.
#include "support/BenchSupport.h"
#include "support/SyntheticSite.h"

#include <countPersons.h>
#include <makeSubAreas.h>

#include <vector>

namespace {

// Quick runs shrink the site to 52 areas and 200 persons; otherwise the defaults of SiteShape
// stand.
bench::SiteShape shape()
{
  bench::SiteShape s;
  if (bench::quick()) {
    s.convexAreas = 50;
    s.nonConvexAreas = 2;
    s.persons = 200;
  }
  return s;
}

// The plain rule: each person goes to the first area in list order whose
// polygon contains it.
std::vector<int> linearScan(const std::vector<SubArea>& areas, const VORN::TimedPersonsGlobalPosition& persons)
{
  std::vector<int> counts(areas.size(), 0);
  for (CORBA::ULong p = 0; p < persons.data.length(); ++p) {
    for (std::size_t i = 0; i < areas.size(); ++i) {
      if (areas[i].contains(persons.data[p].x, persons.data[p].y)) {
        // With the break below, only the first match counts: a person inside areas 3 and 7 raises
        // counts[3] alone, and one outside every area is counted nowhere.
        ++counts[i];
        break;
      }
    }
  }
  return counts;
}

void Tally(benchmark::State& state)
{
  const bench::SiteShape s = shape();
  const VORN::TimedAreaInfo info = bench::syntheticAreas(s);
  const VORN::TimedPersonsGlobalPosition persons = bench::syntheticPersons(s);
  // The comparison of counts relies on index i meaning the same area in both lists, so both are
  // built from the same info.
  const std::vector<SubArea> plain = atlasmind::makeSubAreas(info);
  atlasmind::SubAreaList areas(atlasmind::makeSubAreas(info));
  for (auto _ : state) {
    std::vector<int> expected;
    std::vector<double> linear, ours;
    const int rounds = bench::quick() ? 3 : 7;
    for (int r = 0; r < rounds; ++r) {
      // The two sides take turns within a round, so a change in machine load falls on both; the
      // odd number of rounds makes each median a time that was really measured.
      linear.push_back(bench::timeOnce([&] { expected = linearScan(plain, persons); }));
      ours.push_back(bench::timeOnce([&] { atlasmind::countPersons(persons, areas); }));
    }
    for (std::size_t i = 0; i < areas.size(); ++i)
      if (areas[i].personCount != expected[i]) state.SkipWithError("the tally's counts differ from the linear scan's");
    const double oursS = bench::median(ours), linearS = bench::median(linear);
    state.SetIterationTime(oursS);
    // The ratio is linear over ours and must reach 50: 0.1 s against 0.001 s gives 100 and meets
    // the goal.
    bench::report(state, {oursS * 1e3, linearS * 1e3, linearS / oursS, 50.0, true, "ms"});
  }
}

} // namespace

ATLASMIND_BENCHMARK_ONCE(Tally, "tally/10000 persons, 1010 areas");

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}
