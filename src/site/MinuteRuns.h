// One area's populations over one minute, as stored: runs of equal values.
// Populations seldom change from one second to the next, so a minute is
// mostly one to a few runs, a handful of bytes instead of sixty numbers.
#pragma once

#include <array>
#include <string>

namespace atlasmind::site {

// The population at each second of a minute; noSample where none was taken.
constexpr int noSample = -1;
using MinuteValues = std::array<int, 60>;

MinuteValues emptyMinute();

// Runs of (code, length) as unsigned LEB128 varints; code 0 is noSample,
// code v + 1 the population v. The lengths add up to 60.
std::string encodeMinute(const MinuteValues& values);
// False (and `values` unspecified) when `runs` is not a minute encodeMinute wrote.
bool decodeMinute(const std::string& runs, MinuteValues& values);
bool decodeMinute(const unsigned char* runs, std::size_t size, MinuteValues& values);

} // namespace atlasmind::site
