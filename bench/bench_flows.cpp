// How well the flow counter follows anonymous positions: walks of the site
// library's walkers (whose identities are known) through a grid of 8 x 8
// rooms of 6 m, walking 1.4 m/s, sampled at a rate. The truth is the walk's
// own: the doors of border links each walker passed (what simulate-walk
// --truth writes); the counter gets each sample shuffled, with tracker noise
// (Gaussian, --noise-mm, 50 by default) added. With --site=FILE
// --truth=FILE the same replay of a walk simulate-walk wrote (at
// --rate-mhz unless the walk had a rate).
// A found crossing of a link matches a true one of the same link and
// direction at most one sample apart. Precision and recall against the
// truth, for the counter and for a baseline that matches by distance from
// where persons were (no expected step). A table of density, rate and noise
// goes to the standard error stream.
#include "support/BenchSupport.h"

#include "Rooms.h"

#include <FlowCounter.h>
#include <SiteFile.h>
#include <Walk.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <random>
#include <tuple>

namespace {

using namespace atlasmind::site;

using Events = std::map<std::pair<long, long>, std::vector<long>>; // (from, to) -> samples of its crossings

struct Score
{
  double precision = 1, recall = 1;
  double worstLinkPrecision = 1, worstLinkRecall = 1; // over links the truth crosses at least 10 times
  long truth = 0;
  double msPerSample = 0;
};

Score score(const Events& found, const Events& truth)
{
  std::map<std::pair<long, long>, std::array<long, 3>> links; // found, true, both
  for (const auto& [link, samples] : found) links[link][0] = static_cast<long>(samples.size());
  for (const auto& [link, samples] : truth) {
    auto& l = links[link];
    l[1] = static_cast<long>(samples.size());
    const auto f = found.find(link);
    l[2] = f == found.end() ? 0 : testsupport::pairedCrossings(f->second, samples);
  }
  Score s;
  long f = 0, t = 0, both = 0;
  for (const auto& [link, c] : links) {
    f += c[0], t += c[1], both += c[2];
    if (c[1] < 10) continue;
    s.worstLinkRecall = std::min(s.worstLinkRecall, static_cast<double>(c[2]) / static_cast<double>(c[1]));
    if (c[0] > 0)
      s.worstLinkPrecision = std::min(s.worstLinkPrecision, static_cast<double>(c[2]) / static_cast<double>(c[0]));
  }
  s.precision = f ? static_cast<double>(both) / static_cast<double>(f) : 1;
  s.recall = t ? static_cast<double>(both) / static_cast<double>(t) : 1;
  s.truth = t;
  return s;
}

int sampleAt(double t, double rate)
{
  return static_cast<int>(std::lround(t * rate));
}

// One sample of a walk: its positions in order of person, the doors passed
// on the step that ended at it.
using NextSample = std::function<bool(std::vector<Point>&, std::vector<WalkCrossing>&)>;

// A walk replayed through the counter (expectSteps as given) against its truth.
Score replay(const Site& site, const NextSample& next, double rate, double noise, bool expectSteps)
{
  FlowOptions options;
  options.expectSteps = expectSteps;
  FlowCounter counter(site.areas, options);
  std::mt19937 random(5);
  std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
  Events found, truth;
  double matching = 0;
  std::vector<Point> positions;
  std::vector<WalkCrossing> doors;
  int k = 0;
  for (; next(positions, doors); ++k) {
    for (const WalkCrossing& c : doors) truth[{c.from, c.to}].push_back(k);
    std::vector<Point> shuffled = positions;
    if (noise > 0)
      for (Point& p : shuffled) p = {p.x + jitter(random), p.y + jitter(random)};
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<Crossing> crossings;
    matching += bench::timeOnce([&] { crossings = counter.add(k / rate, shuffled); });
    for (const Crossing& c : crossings) found[{c.from, c.to}].push_back(sampleAt(c.t, rate));
  }
  Score s = score(found, truth);
  s.msPerSample = k > 0 ? matching / k * 1e3 : 0;
  return s;
}

Score replay(int persons, double rate, double noise, double seconds, bool expectSteps)
{
  const Site site = testsupport::rooms(8, 8, 6);
  WalkOptions walkOptions;
  walkOptions.persons = persons;
  walkOptions.step = 1.4 / rate;
  walkOptions.seed = 11;
  Walk walk(site, walkOptions);
  const int samples = static_cast<int>(seconds * rate);
  int k = 0;
  return replay(
    site,
    [&](std::vector<Point>& positions, std::vector<WalkCrossing>& doors) {
      if (k++ == samples) return false;
      positions = walk.next();
      doors = walk.crossings();
      return true;
    },
    rate, noise, expectSteps);
}

// The samples of a file simulate-walk --truth wrote, its lines in order.
struct TruthFile
{
  double rate = 0;
  std::vector<std::vector<Point>> positions;
  std::vector<std::vector<WalkCrossing>> doors;
};

TruthFile readTruth(const std::string& path)
{
  std::ifstream in(path);
  if (!in) throw std::runtime_error("--truth " + path + ": cannot read");
  TruthFile f;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j.at("kind") == "walk") {
      f.rate = j.at("rate").get<double>();
      continue;
    }
    const auto sample = j.at("sample").get<std::size_t>();
    if (sample >= f.positions.size()) f.positions.resize(sample + 1), f.doors.resize(sample + 1);
    if (j.at("kind") == "at")
      f.positions[sample].push_back({j.at("x").get<double>(), j.at("y").get<double>()});
    else
      f.doors[sample].push_back({j.at("person").get<int>(), j.at("from").get<long>(), j.at("to").get<long>()});
  }
  return f;
}

double noise();

void FromFile(benchmark::State& state)
{
  SiteReadReport report;
  const Site site = readSiteFile(bench::textOption("site"), report);
  const TruthFile f = readTruth(bench::textOption("truth"));
  const double rate = f.rate > 0 ? f.rate : static_cast<double>(bench::option("rate-mhz", 5000)) / 1000;
  for (auto _ : state) {
    auto from = [&f](std::size_t& k) {
      return [&f, &k](std::vector<Point>& positions, std::vector<WalkCrossing>& doors) {
        if (k == f.positions.size()) return false;
        positions = f.positions[k], doors = f.doors[k++];
        return true;
      };
    };
    std::size_t a = 0, b = 0;
    const Score ours = replay(site, from(a), rate, noise(), true), plain = replay(site, from(b), rate, noise(), false);
    state.SetIterationTime(ours.msPerSample / 1e3);
    state.counters["precision"] = ours.precision;
    state.counters["recall"] = ours.recall;
    state.counters["true_crossings"] = static_cast<double>(ours.truth);
    const double o = std::min(ours.precision, ours.recall), p = std::min(plain.precision, plain.recall);
    bench::report(state, {o, p, p > 0 ? o / p : 0, 1.0, true, "min(precision, recall)"});
  }
}

double seconds()
{
  return bench::quick() ? 60 : static_cast<double>(bench::option("seconds", 600));
}

double noise()
{
  return static_cast<double>(bench::option("noise-mm", 50)) / 1000;
}

void Accuracy(benchmark::State& state)
{
  const int persons = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double rate = static_cast<double>(bench::option("rate-mhz", 5000)) / 1000;
    const Score ours = replay(persons, rate, noise(), seconds(), true);
    const Score plain = replay(persons, rate, noise(), seconds(), false);
    const double o = std::min(ours.precision, ours.recall), b = std::min(plain.precision, plain.recall);
    state.SetIterationTime(ours.msPerSample / 1e3);
    state.counters["precision"] = ours.precision;
    state.counters["recall"] = ours.recall;
    state.counters["worst_link_precision"] = ours.worstLinkPrecision;
    state.counters["worst_link_recall"] = ours.worstLinkRecall;
    state.counters["true_crossings"] = static_cast<double>(ours.truth);
    state.counters["ms_per_sample"] = ours.msPerSample;
    bench::report(state, {o, b, b > 0 ? o / b : 0, 1.0, true, "min(precision, recall)"});
  }
}

// Where it breaks: the same site, ever denser crowds and ever slower samples.
void Sweep(benchmark::State& state)
{
  for (auto _ : state) {
    std::fprintf(stderr, "| persons | per m2 | rate Hz | noise m | precision | recall | worst link P | worst link R | "
                         "baseline P | baseline R | ms/sample |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    const std::vector<int> crowds =
      bench::quick() ? std::vector<int>{8, 100} : std::vector<int>{8, 100, 1000, 2000, 4000};
    const std::vector<double> rates = bench::quick() ? std::vector<double>{5, 1} : std::vector<double>{5, 2, 1, 0.5};
    const std::vector<double> noises = bench::quick() ? std::vector<double>{0.05} : std::vector<double>{0, 0.05, 0.15};
    double worst = 1;
    for (int persons : crowds)
      for (double rate : rates)
        for (double n : noises) {
          const Score o = replay(persons, rate, n, seconds(), true), b = replay(persons, rate, n, seconds(), false);
          std::fprintf(stderr, "| %d | %.3f | %g | %g | %.4f | %.4f | %.4f | %.4f | %.4f | %.4f | %.2f |\n", persons,
                       persons / (48.0 * 48.0), rate, n, o.precision, o.recall, o.worstLinkPrecision, o.worstLinkRecall,
                       b.precision, b.recall, o.msPerSample);
          worst = std::min({worst, o.precision, o.recall});
        }
    state.SetIterationTime(1);
    state.counters["worst"] = worst;
  }
}

} // namespace

BENCHMARK(Accuracy)
  ->Name("flows/crossings at 5 Hz, persons")
  ->Arg(8)
  ->Arg(100)
  ->Arg(1000)
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);
BENCHMARK(Sweep)->Name("flows/density and rate")->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--truth=", 0) == 0)
      benchmark::RegisterBenchmark("flows/a walk of simulate-walk --truth", FromFile)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return bench::run(argc, argv);
}
