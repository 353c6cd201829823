// A minute of populations survives its encoding, and a damaged one is refused
// rather than read as something else.
#include "MinuteRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace atlasmind::site;

namespace {

MinuteValues minuteOf(const std::vector<std::pair<int, int>>& runs)
{
  MinuteValues values = emptyMinute();
  std::size_t at = 0;
  for (const auto& [value, length] : runs)
    for (int k = 0; k < length; ++k) values.at(at++) = value;
  return values;
}

TEST(MinuteRuns, RoundTrips)
{
  MinuteValues alternating = emptyMinute();
  for (std::size_t s = 0; s < alternating.size(); ++s) alternating[s] = s % 2 ? 0 : 1000000;
  const std::vector<MinuteValues> cases = {
    emptyMinute(),
    minuteOf({{7, 60}}),
    minuteOf({{0, 60}}),
    minuteOf({{noSample, 1}, {3, 58}, {noSample, 1}}),
    minuteOf({{127, 30}, {128, 30}}), // either side of a one-byte varint
    alternating,
  };
  for (const MinuteValues& values : cases) {
    MinuteValues back{};
    ASSERT_TRUE(decodeMinute(encodeMinute(values), back));
    EXPECT_EQ(back, values);
  }
  EXPECT_EQ(encodeMinute(minuteOf({{7, 60}})).size(), 2u);
}

TEST(MinuteRuns, RefusesDamagedMinutes)
{
  const std::string whole = encodeMinute(minuteOf({{5, 20}, {6, 40}}));
  const std::vector<std::string> damaged = {
    "",                                                              // no runs at all
    whole.substr(0, whole.size() - 1),                               // last length missing
    std::string("\x06\x14", 2),                                      // 20 seconds only
    std::string("\x06\x3d", 2),                                      // 61 seconds
    std::string("\x06\x00\x06\x3c", 4),                              // a run of no seconds
    std::string("\x86\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", 11), // a varint that never ends
  };
  for (const std::string& runs : damaged) {
    MinuteValues values{};
    EXPECT_FALSE(decodeMinute(runs, values)) << "runs of " << runs.size() << " bytes";
  }
}

} // namespace
