// Matching persons between samples, and the crossings and stays counted from
// the matched steps.
#include "FlowCounter.h"
#include "PersonMatching.h"
#include "Rooms.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace atlasmind::site;

namespace {

TEST(PersonMatching, PairsAsManyAsTheGateAllowsThenTheShortest)
{
  struct Case
  {
    const char* what;
    std::vector<Point> before, after;
    double gate;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
    {"nearest", {{0, 0}, {1, 0}}, {{1.1, 0}, {0.1, 0}}, 0.5, {1, 0}},
    {"beyond the gate", {{0, 0}}, {{0.6, 0}}, 0.5, {-1}},
    // Closest first would pair (1,0) with (0.9,0) and leave (0,0) alone.
    {"two pairs over one close one", {{0, 0}, {1, 0}}, {{0.9, 0}, {1.9, 0}}, 1.0, {0, 1}},
    {"one left", {{0, 0}, {5, 5}}, {{5.2, 5}}, 0.5, {-1, 0}},
    {"one came", {{5, 5}}, {{0, 0}, {5, 5.1}}, 0.5, {1}},
    {"nothing before", {}, {{0, 0}}, 0.5, {}},
    {"nothing after", {{0, 0}}, {}, 0.5, {-1}},
    {"no gate", {{0, 0}}, {{0, 0}}, std::nan(""), {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(matchPersons(c.before, c.after, c.gate), c.expected) << c.what;
}

TEST(PersonMatching, ExpectedPositionsTellApartTwoWhoPass)
{
  // Two walking towards each other, half a step apart: by distance alone
  // each would turn back.
  const std::vector<Point> before = {{0, 0}, {0.28, 0}}, after = {{0.28, 0}, {0, 0}};
  EXPECT_EQ(matchPersons(before, after, 0.5), (std::vector<int>{1, 0}));
  EXPECT_EQ(matchPersons(before, after, after, 0.5), (std::vector<int>{0, 1}));
  // The gate is on the step itself, not on the distance from the expectation.
  EXPECT_EQ(matchPersons({{0, 0}}, {{1, 0}}, {{1, 0}}, 0.5), (std::vector<int>{-1}));
}

// The plain rule, tried on every assignment: fewest persons left unpaired
// within the gate, then least total distance.
std::pair<int, double> bestByTrial(const std::vector<Point>& before, const std::vector<Point>& expected,
                                   const std::vector<Point>& after, double gate)
{
  std::vector<int> slots(std::max(before.size(), after.size()));
  std::iota(slots.begin(), slots.end(), 0);
  std::pair<int, double> best{-1, 0};
  do {
    int pairs = 0;
    double total = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const auto j = static_cast<std::size_t>(slots[i]);
      if (j >= after.size()) continue;
      if (std::hypot(before[i].x - after[j].x, before[i].y - after[j].y) <= gate)
        ++pairs, total += std::hypot(expected[i].x - after[j].x, expected[i].y - after[j].y);
    }
    if (pairs > best.first || (pairs == best.first && total < best.second)) best = {pairs, total};
  } while (std::next_permutation(slots.begin(), slots.end()));
  return best;
}

TEST(PersonMatching, AgreesWithTryingEveryAssignment)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> at(0, 2);
  for (int round = 0; round < 300; ++round) {
    std::vector<Point> before(static_cast<std::size_t>(round % 6 + 1)),
      after(static_cast<std::size_t>(round / 6 % 6 + 1));
    for (Point& p : before) p = {at(random), at(random)};
    for (Point& p : after) p = {at(random), at(random)};
    std::vector<Point> expected = before;
    if (round % 2)
      for (Point& p : expected) p = {p.x + at(random) / 4, p.y - at(random) / 4};
    const double gate = 0.3 + (round % 5) * 0.3;
    const std::vector<int> match = matchPersons(before, expected, after, gate);
    int pairs = 0;
    double total = 0;
    std::vector<bool> used(after.size(), false);
    for (std::size_t i = 0; i < match.size(); ++i) {
      if (match[i] < 0) continue;
      const auto j = static_cast<std::size_t>(match[i]);
      ASSERT_FALSE(used[j]) << "round " << round << ": two persons matched to one";
      used[j] = true;
      ASSERT_LE(std::hypot(before[i].x - after[j].x, before[i].y - after[j].y), gate) << "round " << round;
      ++pairs, total += std::hypot(expected[i].x - after[j].x, expected[i].y - after[j].y);
    }
    const auto best = bestByTrial(before, expected, after, gate);
    EXPECT_EQ(pairs, best.first) << "round " << round;
    EXPECT_NEAR(total, best.second, 1e-9) << "round " << round;
  }
}

TEST(SegmentsMeet, ClosedSegments)
{
  struct Case
  {
    Point p, q, a, b;
    bool meet;
  };
  const std::vector<Case> cases = {
    {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},  // crossing
    {{0, 0}, {1, 1}, {1, 1}, {2, 0}, true},  // an end on the other's end
    {{1, 0}, {1, 1}, {0, 0}, {2, 0}, true},  // an end on the other's inside
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false}, // same line, apart
    {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},  // same line, overlapping
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false}, // parallel
    {{0, 0}, {0.9, 0.9}, {0, 2}, {2, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(segmentsMeet(c.p, c.q, c.a, c.b), c.meet) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
}

TEST(FlowCounter, CountsCrossingsByDirectionAndStays)
{
  const Site site = testsupport::rooms(2, 1, 4); // area 1: x 0..4, area 2: x 4..8, their shared edge at x = 4
  FlowCounter flows(site.areas);
  double t = 0;
  auto walk = [&](std::vector<Point> persons) { return flows.add(t += 0.2, persons); };
  walk({{3.8, 2}, {7, 1}});
  EXPECT_TRUE(walk({{4.1, 2}, {7, 1}}).empty()); // one sample across may be jitter
  const auto first = walk({{4.2, 2}, {7, 1}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].from, 1);
  EXPECT_EQ(first[0].to, 2);
  EXPECT_DOUBLE_EQ(first[0].t, 0.4);
  for (int k = 0; k < 49; ++k) walk({{4.1, 2}, {7, 1}}); // ten seconds in area 2
  walk({{3.9, 2}, {7, 1}});
  walk({{4.1, 2}, {7, 1}}); // back at once: jitter, not a crossing
  walk({{3.9, 2}, {7, 1}});
  EXPECT_TRUE(flows.lastStays().empty());
  walk({{3.9, 2}}); // the one who never moved is gone
  // The stay ends with the sample that confirms the person left, dated from
  // its first sample outside.
  ASSERT_EQ(flows.lastStays().size(), 1u);
  EXPECT_EQ(flows.lastStays()[0].area, 2);
  EXPECT_NEAR(flows.lastStays()[0].until - flows.lastStays()[0].since, 10.6, 1e-9);
  EXPECT_EQ(flows.lastStays()[0].bound, 30);
  t += 5; // a gap: nobody can be followed across it
  walk({{4.1, 2}});
  const std::map<std::pair<long, long>, std::uint64_t> expected = {{{1, 2}, 1}, {{2, 1}, 1}};
  EXPECT_EQ(flows.crossings(), expected);
  ASSERT_EQ(flows.dwell().size(), 1u); // area 1's stays were entered or left unseen
  const DwellHistogram& stay = flows.dwell().at(2);
  EXPECT_EQ(stay.count, 1u);
  EXPECT_NEAR(stay.sum, 10.6, 1e-9);
  EXPECT_EQ(stay.counts[3], 1u); // 10 < 10.6 <= 30
}

TEST(FlowCounter, FollowsASparseWalkExactly)
{
  const Site site = testsupport::rooms(4, 3, 6);
  WalkOptions options;
  options.persons = 8;
  options.step = 1.4 / 5; // walking, sampled at 5 Hz
  Walk walk(site, options);
  FlowCounter flows(site.areas);
  FlowCounter truth(site.areas); // fed one person at a time: identities known
  std::vector<FlowCounter> alone(8, FlowCounter(site.areas));
  std::map<std::pair<long, long>, std::uint64_t> expected;
  for (int sample = 0; sample < 5 * 300; ++sample) {
    const std::vector<Point> persons = walk.next();
    std::vector<Point> shuffled = persons;
    std::reverse(shuffled.begin(), shuffled.end()); // the tracker's order says nothing
    flows.add(sample * 0.2, shuffled);
    for (std::size_t i = 0; i < persons.size(); ++i)
      for (const Crossing& c : alone[i].add(sample * 0.2, {persons[i]})) ++expected[{c.from, c.to}];
  }
  EXPECT_GT(expected.size(), 4u);
  EXPECT_EQ(flows.crossings(), expected);
}

} // namespace
