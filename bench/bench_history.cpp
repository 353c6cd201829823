// The history store at a site's full size: a synthesised store of `--days`
// (30) days at 1 s for `--areas` (1000) areas. A day of one area at 1 s and a
// week of one area's minute aggregates are read from it and from a baseline:
// the same area's seconds in a plain table of one row per second, whose week
// is aggregated by SQL at query time. Reports the store's size per area-day.
//
// The populations walk: each second an area's count changes by one with
// probability --change-permille / 1000 (100 by default), within 0..60.
#include "support/BenchSupport.h"

#include <HistoryStore.h>
#include <SqliteDb.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

using atlasmind::site::HistoryQuery;
using atlasmind::site::HistoryStore;
using atlasmind::site::SqliteDb;
using atlasmind::site::SqliteStatement;

// Builds a history store and a plain table holding area 0 alone, then times the same range read
// from both. DayRaw and WeekMinutes only choose the span and step; measure draws the starting
// midnights, runs ours and baseline on each and compares how many points they return. Both
// databases live in one Stores object, built when stores() is first called and shared by the two
// benchmarks. The division here drops the part of the day: 1790000000 / 86400 is 20717, which
// gives 1789948800.
constexpr std::int64_t start = 1790000000 / 86400 * 86400; // midnight, a day in 2026

struct Shape
{
  // Quick mode fixes areas and days whatever the options say. Its 8 days still hold a full week.
  long areas = bench::quick() ? 20 : bench::option("areas", 1000);
  std::int64_t days = bench::quick() ? 8 : bench::option("days", 30);
  int changePermille = static_cast<int>(bench::option("change-permille", 100));
};

// Both the generator and population are taken by reference, so the next day's walk goes on from
// this day's last second.
std::vector<int> dayOf(std::mt19937& random, int& population, int changePermille)
{
  std::vector<int> day(86400);
  std::uniform_int_distribution<int> permille(0, 999), direction(0, 1);
  for (int& v : day) {
    // Values 0 to 99 of 0 to 999 pass at the default 100, a chance of one in ten. At 0 or 60 a
    // step outwards is clamped and changes nothing.
    if (permille(random) < changePermille) population = std::clamp(population + (direction(random) ? 1 : -1), 0, 60);
    v = population;
  }
  return day;
}

// The synthesised store and the baseline's table of one area (area 0), built once.
struct Stores
{
  Shape shape;
  // Declared before store and flat, so it is destroyed after them, once both databases are closed.
  bench::ScratchDir dir{"atlasmind-bench-history"};
  std::unique_ptr<HistoryStore> store;
  std::unique_ptr<SqliteDb> flat;
  double bytesPerAreaDay = 0;
  double synthesisSeconds = 0;

  Stores()
  {
    const auto began = bench::Clock::now();
    atlasmind::site::HistoryOptions options;
    options.pruneEvery = 0;
    options.queueLimit = 64;
    store = std::make_unique<HistoryStore>(dir.file("history.sqlite"), options);
    store->beginSegment("synthesised", static_cast<double>(start));
    flat = std::make_unique<SqliteDb>(dir.file("flat.sqlite"), true);
    // The key is the table itself, so one area's seconds lie in time order and a range is read in
    // one sweep. The open transaction spans all inserts, 2592000 rows at 30 days, instead of
    // committing each.
    flat->exec("PRAGMA journal_mode=WAL; CREATE TABLE flat(area INTEGER, t INTEGER, population INTEGER,"
               " PRIMARY KEY(area, t)) WITHOUT ROWID; BEGIN");
    // Prepared once and bound anew for each row; the table must exist by now.
    SqliteStatement insert(*flat, "INSERT INTO flat VALUES(0, ?1, ?2)");
    for (long area = 0; area < shape.areas; ++area) {
      // A seed per area gives each its own walk and the same data on every run.
      std::mt19937 random(static_cast<unsigned>(area) + 1);
      int population = static_cast<int>(area % 20);
      for (std::int64_t d = 0; d < shape.days; ++d) {
        std::vector<int> day = dayOf(random, population, shape.changePermille);
        // Has to come before recordBlock, which is handed day by move.
        if (area == 0)
          for (std::size_t s = 0; s < day.size(); ++s)
            insert.bind(1, start + d * 86400 + static_cast<std::int64_t>(s)).bind(2, std::int64_t{day[s]}).run();
        store->recordBlock(area, start + d * 86400, std::move(day));
      }
    }
    flat->exec("COMMIT");
    // Blocks still queued must be written before the size is taken and the queries start.
    store->flush();
    // Folds the write-ahead log into the database file and cuts the log to zero length before the
    // size is read.
    SqliteDb(dir.file("history.sqlite"), false).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    synthesisSeconds = bench::secondsSince(began);
    bytesPerAreaDay = static_cast<double>(store->sizeOnDisk()) / static_cast<double>(shape.areas * shape.days);
    std::fprintf(stderr, "history: %ld areas x %lld days synthesised in %.0f s; %.0f bytes per area-day (%.2f GB)\n",
                 shape.areas, static_cast<long long>(shape.days), synthesisSeconds, bytesPerAreaDay,
                 static_cast<double>(store->sizeOnDisk()) / 1e9);
  }
};

Stores& stores()
{
  // Built on the first call. Shape reads the command line options, so a global object, built
  // before main, would come too early.
  static Stores s;
  return s;
}

std::int64_t dayStart(std::mt19937& random, std::int64_t span)
{
  // For a week out of 30 days this is 23, and the draw gives day 0 to 22. If the span is as long
  // as the data or longer, the maximum below leaves only day 0.
  const std::int64_t days = stores().shape.days - span / 86400;
  return start + std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(days, 1) - 1)(random) * 86400;
}

std::size_t ours(std::int64_t from, std::int64_t span, std::int64_t step)
{
  HistoryQuery q;
  // Area 0 is the only one the plain table holds.
  q.areas = {0};
  q.from = from;
  q.to = from + span;
  q.step = step;
  const auto series = stores().store->query(q);
  return series.empty() ? 0 : series[0].points.size();
}

std::size_t baseline(std::int64_t from, std::int64_t span, bool aggregate)
{
  // t / 60 is an integer division, so each group is one minute. Spans start at midnight and
  // therefore never cut a minute in two.
  SqliteStatement read(*stores().flat, aggregate
                                         ? "SELECT t / 60, min(population), avg(population), max(population)"
                                           " FROM flat WHERE area = 0 AND t >= ?1 AND t < ?2 GROUP BY t / 60"
                                         : "SELECT t, population FROM flat WHERE area = 0 AND t >= ?1 AND t < ?2");
  read.bind(1, from).bind(2, from + span);
  std::size_t rows = 0;
  while (read.step()) ++rows;
  return rows;
}

void measure(benchmark::State& state, std::int64_t span, std::int64_t step)
{
  // Fetched before the timing starts, so that building the data is not measured.
  Stores& s = stores();
  // The fixed seed makes every run read the same days.
  std::mt19937 random(7);
  for (auto _ : state) {
    std::vector<double> mine, theirs;
    for (int r = 0; r < (bench::quick() ? 3 : 9); ++r) {
      const std::int64_t from = dayStart(random, span);
      std::size_t a = 0, b = 0;
      mine.push_back(bench::timeOnce([&] { a = ours(from, span, step); }));
      theirs.push_back(bench::timeOnce([&] { b = baseline(from, span, step >= 60); }));
      // Only the counts are compared, not the values: 86400 for the day, 10080 for the week.
      if (a != b) state.SkipWithError("the store and the baseline return different numbers of points");
    }
    const double oursMs = bench::median(mine) * 1e3, baseMs = bench::median(theirs) * 1e3;
    state.SetIterationTime(oursMs / 1e3);
    state.counters["min_ms"] = *std::min_element(mine.begin(), mine.end()) * 1e3;
    state.counters["max_ms"] = *std::max_element(mine.begin(), mine.end()) * 1e3;
    state.counters["bytes_per_area_day"] = s.bytesPerAreaDay;
    // The ratio is the baseline's time over the store's, so 20 ms against 5 ms gives 4.
    bench::Paired figures{oursMs, baseMs, baseMs / oursMs, 1.0, true, "ms"};
    figures.limit = 200;
    bench::report(state, figures);
  }
}

void DayRaw(benchmark::State& state)
{
  measure(state, 86400, 1);
}

void WeekMinutes(benchmark::State& state)
{
  measure(state, 7 * 86400, 60);
}

} // namespace

ATLASMIND_BENCHMARK_ONCE(DayRaw, "history/24 h at 1 s, one area");
ATLASMIND_BENCHMARK_ONCE(WeekMinutes, "history/7 d of minute aggregates, one area");

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}
