// The history store on real SQLite files: what is recorded comes back by area,
// range and step, across restarts and site changes, until pruning removes it.
#include "HistoryStore.h"
#include "SiteError.h"
#include "SqliteDb.h"

#include <Process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>

using namespace atlasmind::site;

namespace {

// Writes samples, blocks, events, positions, crossings and stays to SQLite files in a temporary
// folder and compares what the queries give back. Recording may be held back, so a test calls
// flush() or destroys the store before it compares. Times are offsets from t0, which is a multiple
// of 3600, so minute and hour buckets begin at offset 0 and the expected numbers can be worked out
// by hand.
constexpr std::int64_t t0 = 1800000000; // a whole minute, a whole hour

// An empty area list asks for all areas. The range includes from and leaves out to; a step of 1
// gives the single seconds.
std::vector<HistorySeries> ask(const HistoryStore& store, std::vector<long> areas, std::int64_t from, std::int64_t to,
                               std::int64_t step)
{
  HistoryQuery q;
  q.areas = std::move(areas);
  q.from = from;
  q.to = to;
  q.step = step;
  return store.query(q);
}

// "t:value" for each point, so that a failure shows the series.
std::string rawText(const HistorySeries& s)
{
  // Only min is printed: at step 1 a point holds one second, so min is the recorded value itself.
  std::string out;
  for (const HistoryPoint& p : s.points) out += std::to_string(p.t - t0) + ":" + std::to_string(p.min) + " ";
  return out;
}

TEST(HistoryStore, RawSecondsComeBackByAreaAndRange)
{
  // Declared before the store, so it is destroyed after it, once the store is done with its file.
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  store.beginSegment("site-a", t0);
  for (int s = 0; s < 130; ++s) store.record(t0 + s + 0.4, {{1, s % 7}, {2, 100 + s}});
  // Times are cut down to the second, not rounded: 5.9 lands on second 5 and replaces the 5
  // written by the loop.
  store.record(t0 + 5.9, {{1, 42}}); // the same second again: the later sample wins
  store.flush();

  const auto all = ask(store, {}, t0, t0 + 130, 1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].area, 1);
  EXPECT_EQ(all[0].site, "site-a");
  ASSERT_EQ(all[0].points.size(), 130u);
  EXPECT_EQ(all[0].points[5].min, 42);
  EXPECT_EQ(all[1].points[129].max, 229);

  // The range crosses the minute border at 60, so the series has to be joined from two minutes
  // without a gap or a repeat.
  const auto part = ask(store, {2}, t0 + 58, t0 + 62, 1);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(rawText(part[0]), "58:158 59:159 60:160 61:161 ");
  // An area or a range without samples gives no series at all, not a series without points.
  EXPECT_TRUE(ask(store, {3}, t0, t0 + 130, 1).empty());
  EXPECT_TRUE(ask(store, {}, t0 + 200, t0 + 300, 1).empty());
}

TEST(HistoryStore, StepsBucketRawSecondsAndMinuteAggregates)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  // Area 1 counts s % 10 at second s for three minutes, with second 125 missing.
  for (int s = 0; s < 180; ++s)
    if (s != 125) store.record(t0 + s, {{1, s % 10}});
  store.flush();

  const auto tens = ask(store, {1}, t0, t0 + 180, 10);
  ASSERT_EQ(tens[0].points.size(), 18u);
  EXPECT_EQ(tens[0].points[0].min, 0);
  EXPECT_EQ(tens[0].points[0].max, 9);
  EXPECT_DOUBLE_EQ(tens[0].points[0].mean, 4.5);
  // Bucket 12 covers seconds 120..129. Without second 125 the sum is 45 - 5 = 40 over 9 samples; a
  // gap is not counted as zero.
  EXPECT_EQ(tens[0].points[12].samples, 9);
  EXPECT_DOUBLE_EQ(tens[0].points[12].mean, 40.0 / 9);

  const auto minutes = ask(store, {1}, t0, t0 + 180, 60);
  ASSERT_EQ(minutes[0].points.size(), 3u);
  EXPECT_EQ(minutes[0].points[2].t, t0 + 120);
  EXPECT_EQ(minutes[0].points[2].samples, 59);
  const auto three = ask(store, {1}, t0, t0 + 180, 180);
  ASSERT_EQ(three[0].points.size(), 1u);
  EXPECT_EQ(three[0].points[0].samples, 179);
  // Eighteen full tens sum to 18 * 45, less the missing 5. The mean is weighted by samples:
  // averaging the three minute means would be slightly off, as the last minute has only 59.
  EXPECT_DOUBLE_EQ(three[0].points[0].mean, (18.0 * 45 - 5) / 179);
}

TEST(HistoryStore, RefusesBadQueriesAndFilesThatAreNoStore)
{
  testsupport::TempDir dir;
  {
    HistoryStore store(dir.file("h.sqlite"));
    // In turn: an empty range, a reversed one, a zero step, a negative step, and 90 s, which is
    // longer than a minute but not a whole number of minutes.
    for (const auto& [from, to, step] : std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{
           {t0, t0, 1}, {t0 + 1, t0, 1}, {t0, t0 + 60, 0}, {t0, t0 + 60, -5}, {t0, t0 + 600, 90}})
      EXPECT_THROW(ask(store, {}, from, to, step), UsageError) << from - t0 << " " << to - t0 << " " << step;
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // store opens it.
  std::ofstream(dir.file("text")) << "not a database at all, just some words that fill a page\n";
  EXPECT_THROW(HistoryStore(dir.file("text")), Error);
  {
    // The inner scope closes this connection before the store tries the same file.
    SqliteDb other(dir.file("other.sqlite"), true);
    other.exec("CREATE TABLE recordings(x)");
  }
  try {
    HistoryStore store(dir.file("other.sqlite"));
    FAIL() << "opened an SQLite file of another kind";
  } catch (const Error& e) {
    // Error alone could mean some other failure, so the message is checked for the reason.
    EXPECT_NE(std::string(e.what()).find("not a history store"), std::string::npos) << e.what();
  }
  EXPECT_THROW(HistoryStore(""), UsageError);
}

TEST(HistoryStore, ARestartCarriesOnAndAChangedSiteStartsASegment)
{
  testsupport::TempDir dir;
  const std::string file = dir.file("state/atlasmind/h.sqlite"); // folders made as needed
  {
    HistoryStore store(file);
    store.beginSegment("site-a", t0);
    // No flush() here: leaving the scope must write the seconds still held, or the next store
    // would miss them.
    for (int s = 0; s < 30; ++s) store.record(t0 + s, {{1, 3}});
  }
  {
    HistoryStore store(file);
    // The same site name as before the restart continues the segment, which is why two series come
    // back below and not three.
    store.beginSegment("site-a", t0 + 30);
    // The same minute as before the restart: its first half stays.
    for (int s = 30; s < 90; ++s) store.record(t0 + s, {{1, 4}});
    // The change falls inside minute 60..119, so two segments each hold part of the same minute
    // and must stay apart.
    store.beginSegment("site-b", t0 + 90);
    for (int s = 90; s < 100; ++s) store.record(t0 + s, {{1, 9}});
  }
  HistoryStore store(file);
  const auto series = ask(store, {1}, t0, t0 + 100, 1);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].site, "site-a");
  EXPECT_EQ(series[0].points.size(), 90u);
  EXPECT_EQ(series[0].points[29].min, 3);
  EXPECT_EQ(series[0].points[30].min, 4);
  EXPECT_EQ(series[1].site, "site-b");
  EXPECT_NE(series[1].segment, series[0].segment);
  EXPECT_EQ(rawText(series[1]).substr(0, 10), "90:9 91:9 ");
  const auto minutes = ask(store, {1}, t0, t0 + 120, 60);
  ASSERT_EQ(minutes[0].points.size(), 2u);
  // 30 seconds of value 3 from the first run and 30 of value 4 from the second.
  EXPECT_EQ(minutes[0].points[0].samples, 60);
}

TEST(HistoryStore, BlocksMergeWithSamplesOfTheSameMinutes)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  // No segment was begun, yet the samples are kept and come back as one series.
  store.record(t0 + 10, {{5, 1}});
  // noSample leaves second 22 empty. The later record() for second 21 then replaces the block's 2
  // with 8.
  store.recordBlock(5, t0 + 20, {2, 2, noSample, 2});
  store.recordBlock(5, t0 + 58, std::vector<int>(100, 6)); // across three minutes
  store.record(t0 + 21, {{5, 8}});
  store.flush();
  const auto series = ask(store, {5}, t0, t0 + 300, 1);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(rawText(series[0]).substr(0, 24), "10:1 20:2 21:8 23:2 58:6");
  // Seconds 10, 20, 21 and 23, and the hundred from 58 to 157.
  EXPECT_EQ(series[0].points.size(), 104u);
  EXPECT_EQ(series[0].points.back().t, t0 + 157);
}

TEST(HistoryStore, EventsAndPositionsComeBack)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  store.recordEvent(t0 + 1.5, "load", "OK");
  store.recordEvent(t0 + 2.5, "state", "ACTIVE");
  // One tiny and one large coordinate, compared exactly below, so storing them may not round.
  store.recordPositions(t0 + 1.2, {{1.25, -2.5}, {1e-9, 12345.678}});
  // A sample with nobody in it is still a sample, not the same as having none: it is found at 1.5
  // and counted by positions().
  store.recordPositions(t0 + 1.4, {});
  store.flush();
  const auto events = store.events(t0, t0 + 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "load");
  EXPECT_EQ(events[0].value, "OK");

  // 1.3 lies midway between the two samples, and the earlier one is returned.
  const auto at = store.positionsAt(t0 + 1.3, 1);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->t, t0 + 1.2);
  ASSERT_EQ(at->persons.size(), 2u);
  EXPECT_EQ(at->persons[1].x, 1e-9);
  EXPECT_EQ(at->persons[1].y, 12345.678);
  EXPECT_TRUE(store.positionsAt(t0 + 1.5, 1)->persons.empty());
  // The last sample is 7.6 s away, beyond the limit of 1 s given as second argument.
  EXPECT_FALSE(store.positionsAt(t0 + 9, 1));
  int samples = 0;
  store.positions(t0, t0 + 2, [&](const PositionsSample&) { ++samples; });
  EXPECT_EQ(samples, 2);
}

TEST(HistoryStore, CrossingsAreCountedPerMinuteAndLink)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  store.recordCrossing(t0 + 1, 1, 2);
  // Still in the first minute, while the crossing at 60 opens the second; a query up to t0 + 60
  // therefore sees two.
  store.recordCrossing(t0 + 59.5, 1, 2);
  store.recordCrossing(t0 + 60, 2, 1);
  store.recordCrossing(t0 + 130, 1, 2);
  store.flush();
  auto text = [](const std::vector<LinkFlow>& flows) {
    std::string out;
    for (const LinkFlow& f : flows)
      out += std::to_string(f.from) + ">" + std::to_string(f.to) + ":" + std::to_string(f.count) + " ";
    return out;
  };
  EXPECT_EQ(text(store.flows(t0, t0 + 180)), "1>2:3 2>1:1 ");
  EXPECT_EQ(text(store.flows(t0, t0 + 60)), "1>2:2 ");
  EXPECT_EQ(text(store.flows(t0 + 60, t0 + 120)), "2>1:1 ");
  EXPECT_EQ(text(store.flows(t0 + 200, t0 + 300)), "");
}

TEST(HistoryStore, StaysComeBackAsHistogramsPerAreaOverTheirMinutes)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  const double inf = std::numeric_limits<double>::infinity();
  store.recordStay(t0 + 10, 1, 3, 5);
  store.recordStay(t0 + 20, 1, 4, 5);
  // An infinite bound marks a stay above the last finite one.
  store.recordStay(t0 + 30, 1, 8000, inf);
  store.recordStay(t0 + 70, 2, 0.5, 1); // the next minute
  store.flush();
  const auto all = store.dwell(t0, t0 + 120);
  ASSERT_EQ(all.size(), 2u);
  // One set of bounds for every area, the bucket above them last.
  EXPECT_EQ(all[0].bounds, (std::vector<double>{1, 5}));
  // The bound 1 comes from area 2 alone, so area 1 has 0 there; 3 and 4 fall under 5, and 8000
  // goes last.
  EXPECT_EQ(all[0].counts, (std::vector<std::uint64_t>{0, 2, 1}));
  EXPECT_EQ(all[0].count, 3u);
  // 3 + 4 + 8000: the real lengths are summed, not the bounds.
  EXPECT_DOUBLE_EQ(all[0].seconds, 8007);
  EXPECT_EQ(all[1].area, 2);
  EXPECT_EQ(all[1].counts, (std::vector<std::uint64_t>{1, 0, 0}));
  const auto second = store.dwell(t0 + 60, t0 + 120);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].area, 2);
  EXPECT_TRUE(store.dwell(t0 + 120, t0 + 600).empty());
}

TEST(HistoryStore, PositionsAreCountedAndReadSpreadOverARange)
{
  testsupport::TempDir dir;
  HistoryStore store(dir.file("h.sqlite"));
  // Ten samples a second, with x as the sample's index, so a returned x tells which sample was
  // picked.
  for (int i = 0; i < 100; ++i) store.recordPositions(t0 + i * 0.1, {{static_cast<double>(i), 0}});
  store.flush();
  EXPECT_EQ(store.positionsCount(t0, t0 + 10), 100u);
  EXPECT_EQ(store.positionsCount(t0 + 5, t0 + 6), 10u);
  // Four slots of 2.5 s: the last sample of each.
  std::vector<double> xs;
  store.positionsSpread(t0, t0 + 10, 4, [&](const PositionsSample& s) { xs.push_back(s.persons.at(0).x); });
  // Sample 25 at 2.5 s opens the second slot, so the first one ends with 24.
  EXPECT_EQ(xs, (std::vector<double>{24, 49, 74, 99}));
  xs.clear();
  store.positionsSpread(t0 + 20, t0 + 30, 4, [&](const PositionsSample& s) { xs.push_back(s.persons.at(0).x); });
  EXPECT_TRUE(xs.empty());
}

// A server started on the file before the one it replaces has stopped: the
// two write the same minutes by turns, and neither loses the other's seconds.
TEST(HistoryStore, TwoWritersOnOneFileKeepEachOthersSeconds)
{
  testsupport::TempDir dir;
  const std::string file = dir.file("h.sqlite");
  // Held by pointer so that it can be ended by reset() while the other store is still open.
  auto old = std::make_unique<HistoryStore>(file);
  old->beginSegment("site", t0);
  for (int s = 0; s < 10; ++s) old->record(t0 + s, {{1, 1}});
  old->flush();
  HistoryStore next(file);
  next.beginSegment("site", t0 + 10);
  for (int s = 10; s < 15; ++s) next.record(t0 + s, {{1, 2}});
  next.flush();
  // The old store last wrote this minute with seconds 0..9 only. Writing it back from that
  // knowledge alone would wipe the 10..14 that next has added since.
  for (int s = 15; s < 20; ++s) old->record(t0 + s, {{1, 2}});
  old.reset();
  for (int s = 20; s < 25; ++s) next.record(t0 + s, {{1, 3}});
  next.flush();
  const auto all = ask(next, {1}, t0, t0 + 25, 1);
  // Both stores began the same site, so their seconds form one series.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(rawText(all[0]), "0:1 1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 10:2 11:2 12:2 13:2 14:2 15:2 16:2 17:2 18:2 "
                             "19:2 20:3 21:3 22:3 23:3 24:3 ");
}

TEST(HistoryStore, PruningKeepsAggregatesLongerThanRawSeconds)
{
  testsupport::TempDir dir;
  HistoryOptions options;
  options.keepRaw = 3600;
  options.keepAggregates = 4 * 3600;
  options.pruneEvery = 0;
  HistoryStore store(dir.file("h.sqlite"), options);
  for (int hour = 0; hour < 6; ++hour) {
    // Each hour holds its own number as value, so a point shows which hour it came from.
    store.recordBlock(1, t0 + hour * 3600, std::vector<int>(3600, hour));
    store.recordEvent(t0 + hour * 3600, "load", "OK");
    store.recordPositions(t0 + hour * 3600, {{1, 1}});
  }
  store.flush();
  store.prune(t0 + 6 * 3600);

  const auto raw = ask(store, {1}, t0, t0 + 6 * 3600, 1);
  ASSERT_EQ(raw.size(), 1u);
  // Raw seconds reach back one hour from hour 6, which leaves hour 5 only.
  EXPECT_EQ(raw[0].points.size(), 3600u);
  EXPECT_EQ(raw[0].points.front().t, t0 + 5 * 3600);
  const auto hours = ask(store, {1}, t0, t0 + 6 * 3600, 3600);
  // Aggregates reach back four hours: 2, 3, 4 and 5 remain. Events are kept as long as these,
  // positions only as long as raw seconds.
  ASSERT_EQ(hours[0].points.size(), 4u);
  EXPECT_EQ(hours[0].points.front().min, 2);
  EXPECT_EQ(store.events(t0, t0 + 6 * 3600).size(), 4u);
  int positions = 0;
  store.positions(t0, t0 + 6 * 3600, [&](const PositionsSample&) { ++positions; });
  EXPECT_EQ(positions, 1);
}

TEST(HistoryStore, QueriesRunWhileTheWriterWritesAndPrunes)
{
  testsupport::TempDir dir;
  HistoryOptions options;
  options.keepRaw = 600;
  options.pruneEvery = 0;
  HistoryStore store(dir.file("h.sqlite"), options);
  std::atomic<bool> done{false};
  std::atomic<int> queries{0};
  // A plain string is enough: the reader thread writes it, and it is read here only after join().
  std::string failure;
  std::thread reader([&] {
    // An exception that leaves a thread's function ends the whole program, so it is caught and
    // handed over as text.
    try {
      while (!done) {
        for (const auto& s : ask(store, {}, t0, t0 + 4000, 1))
          for (const HistoryPoint& p : s.points)
            if (p.min != s.area)
              throw std::runtime_error("area " + std::to_string(s.area) + " read a stranger's value");
        ++queries;
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  for (int s = 0; s < 3000; ++s) {
    // Each area records its own number, so a value that differs from the area was read from the
    // wrong place.
    store.record(t0 + s, {{1, 1}, {2, 2}, {3, 3}});
    // Prunes at 499, 999 and so on up to 2999, between writes and while the reader is querying.
    if (s % 500 == 499) store.prune(t0 + s);
  }
  store.flush();
  while (queries < 3) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(failure, "");
  const auto left = ask(store, {2}, t0, t0 + 4000, 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].points.back().t, t0 + 2999);
  // The last prune, at 2999, keeps 600 seconds, so about 2400..2999 remain. The extra 60 allow for
  // a minute that is only partly too old and is kept whole.
  EXPECT_LE(left[0].points.size(), 3000u - 2400u + 60u);
}

} // namespace
