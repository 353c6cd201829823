// The fast loader against the plain one (formatted stream extraction, value
// by value): for well-formed files, malformed ones and files cut short, both
// must give the same messages, the same flag and the same results, bit for
// bit. Large files take the parallel path, so faults are placed all over them.
#include "LoadDescription.h"
#include "ReferenceAreaMapLoader.h"
#include "Process.h"

#include <AreaMapLoader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

struct Both
{
  std::string fast;
  std::string plain;
  CORBA::ULong fastCellRoom; // what the fast loader allocated for cells
};

Both loadBoth(const std::string& path)
{
  Both both;
  ::testing::internal::CaptureStderr();
  {
    atlasmind::AreaMapLoader loader;
    loader.load(path);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    both.fast = reference::describeLoad(messages, loader.loaded(), loader.gridMap(), loader.areaInfo());
    both.fastCellRoom = loader.gridMap().cells.maximum();
  }
  ::testing::internal::CaptureStderr();
  {
    reference::AreaMapLoader loader(path.c_str());
    const std::string messages = ::testing::internal::GetCapturedStderr();
    both.plain = reference::describeLoad(messages, loader.loaded, loader.gridMap, loader.areaInfo);
  }
  return both;
}

void expectSameLoad(const std::string& path, const std::string& what)
{
  const Both both = loadBoth(path);
  EXPECT_EQ(both.fast, both.plain) << what;
  struct stat info
  {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Memory follows the text present, not the count announced.
    EXPECT_LE(both.fastCellRoom, static_cast<CORBA::ULong>(std::max<off_t>(info.st_size, 1 << 16))) << what;
  }
}

// The format's worked example, as the examples directory holds it.
const std::string& workedExample()
{
  static const std::string text = [] {
    std::ifstream in(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }();
  return text;
}

// Words that are not plain cell values: malformed, out of range, two values
// run together, values formatted extraction splits or reads oddly.
const char* const kOddWords[] = {
  "oops",         "1e50",  "-1e50", "1e-50",      "nan", "inf",         "-inf", "0x1p3",    "0x10",
  "1e",           "1e+",   ".",     "-",          "+",   "+0.5",        "--1",  "0.5-0.3",  "1.5.5",
  "1e5e5",        "1,5",   "12abc", ".e5",        "1.",  ".5",          "-0",   "00000.75", "1.0000001",
  "3.4028236e38", "7e-46", "2e-45", "4294967296", "-1",  "99999999999", "\x01", "5\xa0",    "e",
};

std::string oddWord(std::mt19937& random)
{
  return kOddWords[random() % (sizeof kOddWords / sizeof *kOddWords)];
}

const char* const kCellWords[] = {"0", "1", "0.5", "-1", "0.25", "0.75", "1.5", "0.01", "0.7", "0", "0", "1"};

// A decimal on, or one double step beside, the midpoint of two neighbouring
// floats in [0, 1.1]: whether it rounds up or down decides the cell byte.
std::string nearMidpoint(std::mt19937& random)
{
  const float f = static_cast<float>(random() % 1100001) / 1000000.0f;
  double m = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2.0f))) / 2.0;
  if (random() % 3 == 1) m = std::nextafter(m, 0.0);
  if (random() % 3 == 2) m = std::nextafter(m, 2.0);
  char text[96];
  std::snprintf(text, sizeof text, random() % 2 ? "%.60g" : "%.9e", m);
  return text;
}

std::string blank(std::mt19937& random)
{
  static const char* const blanks[] = {" ", " ", " ", "\n", "\t", "  ", "\r\n", " \v ", "\f"};
  return blanks[random() % (sizeof blanks / sizeof *blanks)];
}

// A well-formed site: header, `cells` values, `areas` areas.
std::vector<std::string> siteWords(std::mt19937& random, unsigned width, unsigned height, unsigned areas)
{
  std::vector<std::string> words = {std::to_string(width),         std::to_string(height), "0.05", "0.05", "-10.5", "3",
                                    std::to_string(width * height)};
  for (unsigned i = 0; i < width * height; ++i) words.push_back(kCellWords[random() % 12]);
  words.push_back(std::to_string(areas));
  for (unsigned a = 0; a < areas; ++a) {
    words.push_back(std::to_string(100 + a));
    words.push_back(std::to_string(random() % 7));
    const unsigned vertices = random() % 6;
    words.push_back(std::to_string(vertices));
    for (unsigned v = 0; v < 2 * vertices; ++v)
      words.push_back(std::to_string(static_cast<int>(random() % 2001) - 1000) + "." + std::to_string(random() % 1000));
    const unsigned links = random() % 3;
    words.push_back(std::to_string(links));
    for (unsigned l = 0; l < links; ++l) {
      words.push_back(std::to_string(random() % 50));
      for (int p = 0; p < 4; ++p) words.push_back(std::to_string(random() % 100) + ".5");
    }
  }
  return words;
}

std::string join(const std::vector<std::string>& words, std::mt19937& random)
{
  std::string text;
  for (const std::string& w : words) text += w + blank(random);
  return text;
}

TEST(referenceLoader, FixedFilesLoadAlike)
{
  testsupport::TempDir scratch{"reference-loader"};
  const char* const contents[] = {
    workedExample().c_str(),
    "",
    " \n\t",
    "4 3 0.5 0.5 -1.0 -0.75 12 0 0 0.2 1 0 0.7 1.5 -1 0 0",
    "4 3 0.5 0.5 -1.0 -0.75 12 0 0 0.2 1 0 0.7 1.5 -1 0 0 oops 0",
    "4 3 0.5 half -1.0 -0.75 12",
    "2 1 1 1 0 0 2 0.5 1e50 0",
    "4294967296 1 1 1 0 0 0 0",
    "-1 -4294967295 1 1 0 0 0 0",
    "2 1 1 1 0 0 2000000000 0.5 1",
    "2 1 1 1 0 0 -5 0.5 1 0",
    "2 1 1 1 0 0 3000000000 0.5 1 0",
    "1 1 1 1 0 0 1 0.5\n",
    "1 1 1 1 0 0 1 0.5  2000000000  7 0 0 0  8 0 0 0",
    "1 1 1 1 0 0 1 0.5 -2 7 0 0 0",
    "1 1 1 1 0 0 1 0.5 2 7 0 0 0 seven 0 0 0",
    "1 1 1 1 0 0 1 0.5 2 7 0 0 0 8",
    "1 1 1 1 0 0 1 0.5 1 7 0 2000000000 0 0 1 0 1 1",
    "1 1 1 1 0 0 1 0.5 1 7 0 3 0 0 1 0 1",
    "1 1 1 1 0 0 1 0.5 1 7 0 3 0 0 1 0 1 y? 0 1",
    "1 1 1 1 0 0 1 0.5 2 7 0 -4 0 0 8 0 0 0",
    "1 1 1 1 0 0 1 0.5 1 7 0 0 2000000000 8 0 0 1 1",
    "1 1 1 1 0 0 1 0.5 1 7 0 0 2 8 0 0 1 1 9 0 0 one 1",
    "1 1 1 1 0 0 1 0.5 1 7 0 0",
    "2 2 1 1 0 0 4 0.5 1 0 2  2  7 3 2 1 2 3 4 0  8 1 1 5",
    "1 1 1 1 0 0 1 0.5\n2\n7 0 0 0\n8 5 0 0\nanything 1 2 x\n",
    "3 1 1 1 0 0 3.5 0.5 1 0 0",
    "3 1 1 1 0 0 3 0.5-0.3 1 0 0",
    "3 1 1 1 0 0 3 0x1 1 0 0",
    "3 1 1 1 0 0 3 1 1 1e5.5 0",
    "3 1 1 1 0 0 3 1 1 1",
    "3 1 1 1 0 0 3 1 1 1.",
    "3 1 1 1 0 0 3 1 1 1e",
    "3 1 1 1 0 0 3 1 1 -",
    "3 1 1 1 0 0 3 1 1 nan",
    "2 1 1 1 0 0 2 1 1 1 5 0 1 x",
    "1 1 1e400 1 0 0 1 1 0",
    "1 1 1 1 0 0 1 1 1 7 0 1 1e-400 -1e400 0",
    "1 1 1 1 0 0 1 1 0 \x01\x02",
    "12abc",
    "1 1 1 1 0 0 1 1 1 2147483648 0 0 0",
    "1 1 1 1 0 0 1 1 1 -2147483649 0 0 0",
    "1 1 1 1 0 0 1 1 1 7 99999999999999999999 0 0",
    "0 0 0 0 0 0 0 0",
    "1 1 1 1 0 0 1 abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ 0",
  };
  int n = 0;
  for (const char* content : contents)
    expectSameLoad(scratch.write("fixed" + std::to_string(n++) + ".dat", content), content);
  expectSameLoad(scratch.path() + "/no-such-file.dat", "missing file");
  // A directory or a device is not read at all (tests/area/loader_test.cpp).
}

TEST(referenceLoader, TheSampleSitesLoadAlike)
{
  DIR* dir = ::opendir(ATLASMIND_EXAMPLES_DIR);
  ASSERT_NE(dir, nullptr);
  int sites = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dat") != 0) continue;
    expectSameLoad(std::string(ATLASMIND_EXAMPLES_DIR) + "/" + name, name);
    ++sites;
  }
  ::closedir(dir);
  EXPECT_GT(sites, 0);
}

// Small files (read by one thread) with one fault each: an odd word in
// place of any value, a cut at any byte, a count changed.
TEST(referenceLoader, MutatedSmallFilesLoadAlike)
{
  testsupport::TempDir scratch{"reference-loader"};
  std::mt19937 random(5);
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> words = siteWords(random, 1 + random() % 9, 1 + random() % 6, random() % 5);
    switch (round % 4) {
    case 0: words[random() % words.size()] = oddWord(random); break;
    case 1: words[random() % words.size()] = std::to_string(static_cast<int>(random() % 40) - 5); break;
    case 2: words.insert(words.begin() + static_cast<long>(random() % words.size()), oddWord(random)); break;
    default: break;
    }
    std::string text = join(words, random);
    if (round % 4 == 3) text.resize(random() % (text.size() + 1));
    const std::string path = scratch.write("small.dat", text);
    expectSameLoad(path, "round " + std::to_string(round) + ": " + text.substr(0, 200));
    if (HasFailure()) break;
  }
}

// Files large enough for the parallel path, with faults spread over them:
// odd words, long blank runs and long words (which cross the reading
// blocks), values split or run together, counts above and below the values
// present, and cuts.
TEST(referenceLoader, MutatedLargeFilesLoadAlike)
{
  testsupport::TempDir scratch{"reference-loader"};
  std::mt19937 random(11);
  for (int round = 0; round < 19; ++round) {
    const unsigned width = 1500, height = 1000 + random() % 500;
    std::vector<std::string> words = siteWords(random, width, height, 20);
    const std::size_t cells = std::size_t{width} * height;
    auto cellWord = [&](std::size_t i) -> std::string& { return words[7 + i]; };
    switch (round) {
    case 0: break; // well-formed
    case 1: cellWord(cells - 1) = "oops"; break;
    case 2: cellWord(random() % cells) = "1e50"; break;
    case 3:
      for (int i = 0; i < 200; ++i) cellWord(random() % cells) = "1e-50";
      break;                                                                         // underflow: fine
    case 4: cellWord(cells / 2) = "0.5-0.3"; break;                                  // one word, two values
    case 5: cellWord(random() % cells) = "0." + std::string(5000, '0') + "7"; break; // longer than a block's reach
    case 6:
      for (int i = 0; i < 50; ++i) cellWord(random() % cells) = std::string(1 + random() % 3000, ' ') + "0.5";
      break;
    case 7: words[6] = std::to_string(cells + 5); break; // more cells announced than present
    case 8: words[6] = std::to_string(cells - 3); break; // fewer: cells run into the areas
    case 9: words[6] = "2000000000"; break;
    case 10: cellWord(random() % 1000) = "nan"; break;
    case 11:
      for (int i = 0; i < 300; ++i) cellWord(random() % cells) = oddWord(random) == "oops" ? "0.7" : "1.0000001";
      break;
    case 12: break; // cut below
    case 13:        // values on and next to the midpoints between neighbouring floats
      for (std::size_t i = 0; i < cells; i += 1 + random() % 8) cellWord(i) = nearMidpoint(random);
      break;
    case 14: words.insert(words.begin() + 7 + static_cast<long>(random() % cells), "+0.5"); break;
    case 15: // words of 7 and 8 bytes, the longest a short word can be and one more
      for (std::size_t i = 0; i < cells; i += 1 + random() % 5) cellWord(i) = random() % 2 ? "0.12345" : "-0.123456";
      break;
    // A common word, seen many times before, then once with a byte after it
    // that is below '!' but no blank: the word does not end there.
    case 16: cellWord(cells * 3 / 4) = "0\x01"; break;
    case 17: cellWord(cells * 3 / 4) = std::string("0.5") + '\0'; break;
    default:
      cellWord(cells * 3 / 4) = "1\x1f"
                                "0";
      break;
    }
    std::string text = join(words, random);
    if (round == 12) text.resize(text.size() / 2 + random() % 1000);
    const std::string path = scratch.write("large.dat", text);
    expectSameLoad(path, "round " + std::to_string(round));
  }
}

} // namespace
