// The working memory of judging areas piled on each other: the pairs whose
// boxes meet are the square of the areas, and must be visited, not kept.
// Live heap bytes are counted exactly by this binary's own operator new, so
// the bound holds on any machine and under any load.
#include "Verdicts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t size)
{
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
  return p;
}

void uncounted(void* p)
{
  if (!p) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
  return counted(size);
}
void* operator new[](std::size_t size)
{
  return counted(size);
}
void operator delete(void* p) noexcept
{
  uncounted(p);
}
void operator delete[](void* p) noexcept
{
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  uncounted(p);
}

namespace {

VORN::TimedAreaInfo equalSquares(CORBA::ULong n)
{
  VORN::TimedAreaInfo info{};
  info.data.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    auto& a = info.data[i];
    a.id = static_cast<CORBA::Long>(i + 1);
    a.vertexes.length(4);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (CORBA::ULong j = 0; j < 4; ++j) a.vertexes[j].x = corners[j][0], a.vertexes[j].y = corners[j][1];
  }
  return info;
}

TEST(VerdictsMemory, EqualSquaresAreJudgedInMemoryOfTheAreasNotOfTheirPairs)
{
  const CORBA::ULong n = 1500;
  const auto areas = equalSquares(n);
  const std::size_t before = liveBytes.load();
  peakBytes = before;
  atlasmind::site::OverlapTally tally;
  const auto verdicts = atlasmind::site::judgeAreas(areas, 0.001, {1000, 50000000}, tally);

  const std::size_t pairs = std::size_t{n} * (n - 1) / 2;
  EXPECT_EQ(tally.listed, 1000u);
  EXPECT_EQ(tally.notListed, pairs - 1000);
  EXPECT_EQ(tally.notExamined, 0u);
  // Listed in order of the later area, then the earlier: 990 pairs among
  // the first 45 areas, and the 46th overlaps the first ten of them.
  ASSERT_EQ(verdicts[45].findings.size(), 10u);
  EXPECT_EQ(verdicts[45].findings[9].kind, "overlap");
  EXPECT_EQ(verdicts[45].findings[9].other, 9);
  EXPECT_TRUE(verdicts[46].findings.empty());
  // 1000 overlaps listed, two findings each, about 300 bytes a finding; a
  // list of the 1.1 million pairs alone would be 18 MB.
  EXPECT_LT(peakBytes.load() - before, std::size_t{4} << 20);
}

TEST(VerdictsMemory, PairsPastTheBudgetAreCountedNotExamined)
{
  const auto areas = equalSquares(100);
  atlasmind::site::OverlapTally tally;
  // Eight corners walked a pair: the budget examines the first ten pairs.
  atlasmind::site::judgeAreas(areas, 0.001, {5, 80}, tally);
  EXPECT_EQ(tally.listed, 5u);
  EXPECT_EQ(tally.notListed, 5u);
  EXPECT_EQ(tally.notExamined, 100u * 99 / 2 - 10);
}

} // namespace
