// The tool's check against the component's loader (CheckAgreement.h): on the
// loader's fuzz seeds, the sample sites, a table of files that each end one
// way, small files with one fault each, and large ones.
#include "CheckAgreement.h"

#include <Process.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <random>
#include <string>
#include <vector>

namespace {

using checkagreement::Verdict;

// A directory that cannot be opened gives an empty list, so the caller has to check that something
// was found.
std::vector<std::string> datFilesIn(const std::string& dir)
{
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return files;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) files.push_back(dir + "/" + name);
  }
  ::closedir(d);
  return files;
}

TEST(ToolCheckAgainstLoader, FuzzSeedsAndSampleSites)
{
  std::vector<std::string> files = datFilesIn(ATLASMIND_FUZZ_LOADER_SEEDS);
  const std::vector<std::string> sites = datFilesIn(ATLASMIND_EXAMPLES_DIR);
  files.insert(files.end(), sites.begin(), sites.end());
  // Holds only if the seed directory gave at least one file; without these two checks, a wrong
  // path would let the loop pass on nothing.
  ASSERT_GT(files.size(), sites.size());
  ASSERT_FALSE(sites.empty());
  for (const std::string& path : files)
    EXPECT_EQ(checkagreement::compareCheckWithLoader(path).disagreement, "") << path;
}

TEST(ToolCheckAgainstLoader, EachWayAFileCanEnd)
{
  struct Case
  {
    const char* text;
    Verdict verdict;
  };
  // The words run: width, height, four more grid numbers, cell count, cells, area count, then for
  // each area its id, a second number, a vertex count with x y pairs, and a link count with five
  // numbers each. In the first case that is one cell of 0 and area 7 with three vertices and one
  // link.
  const Case cases[] = {
    {"1 1 1 1 0 0\n1\n0\n1\n7 0 3  0 0  1 0  0 1\n1  8 0 0 1 0\n", Verdict::bothRead},
    {"1 1 1 1 0 0 1 0 0 trailing words", Verdict::bothRead},
    {"2 1 1 1 0 0 3 0 0 1 0\n", Verdict::bothRead}, // the count mismatch does not stop reading
    {"", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5 1e50 0", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5 nan 0", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5 1 1 7 0 2 0 0 1e", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5 1 1 7 0 -3", Verdict::bothStop},
    {"2 1 1 1 0 0 2 0.5 1 1 7 2147483648 0 0", Verdict::bothStop},
    {"4294967296 1 1 1 0 0 0 0", Verdict::bothStop},
    {"99999999999x 1 1 1 0 0 0 0", Verdict::bothStop}, // the loader's range ends first
    {"-4 3 0.5 0.5 0 0\n0\n0\n", Verdict::checkStricter},
    {"2 1 1 1 0 0\n2\n0 0.5x\n0\n", Verdict::checkStricter},
    {"2 1 1 1 0 0 2 0.5-0.3 1 0", Verdict::checkStricter},
    {"1 1 1 1 0 0 1 0 1 5 0 3.5 0 0 1 0 0 1 0", Verdict::checkStricter},
    {"1 1 1 1 0 0 1 0 1 12abc 0 0 0", Verdict::checkStricter},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    const checkagreement::Agreement a = checkagreement::compareCheckWithLoader(dir.write("site.dat", c.text));
    // The verdict mostly follows how check ended, even when the loader did otherwise, so it means
    // something only together with an empty disagreement.
    EXPECT_EQ(a.disagreement, "") << c.text;
    EXPECT_EQ(static_cast<int>(a.verdict), static_cast<int>(c.verdict)) << c.text;
  }
}

TEST(ToolCheckAgainstLoader, SmallFilesWithOneFault)
{
  const char* const odd[] = {"oops", "1e50",    "nan",        "0x1p3", "1e",         ".",
                             "-",    "0.5-0.3", "12abc",      "-1",    "4294967296", "-5000000000",
                             "3.5",  "-4",      "2147483648", "1e400", "5\xa0",      "+0.5"};
  const char* const cells[] = {"0", "1", "0.5", "-1", "0.7", "1.5"};
  // The fixed seed and plain modulo draws give the same 400 files on each run, which the final
  // check on the verdict counts relies on.
  std::mt19937 random(17);
  // Taking the array by reference keeps its size, so sizeof yields the element count; a pointer
  // parameter would not.
  auto pick = [&](auto& from) { return std::string(from[random() % (sizeof from / sizeof *from)]); };
  auto small = [&](int limit) { return std::to_string(random() % static_cast<unsigned>(limit)); };
  testsupport::TempDir dir;
  // Indexed by the value of Verdict: bothRead 0, bothStop 1, checkStricter 2.
  int verdicts[3] = {0, 0, 0};
  for (int round = 0; round < 400; ++round) {
    const unsigned width = 1 + random() % 4, height = 1 + random() % 3, areas = random() % 3;
    std::vector<std::string> words = {std::to_string(width),         std::to_string(height), "0.5", "0.5", "-1", "0",
                                      std::to_string(width * height)};
    for (unsigned i = 0; i < width * height; ++i) words.push_back(pick(cells));
    words.push_back(std::to_string(areas));
    for (unsigned a = 0; a < areas; ++a) {
      const unsigned vertices = random() % 5, links = random() % 3;
      words.insert(words.end(), {small(5), small(4), std::to_string(vertices)});
      for (unsigned v = 0; v < 2 * vertices; ++v) words.push_back(small(9));
      words.push_back(std::to_string(links));
      for (unsigned l = 0; l < 5 * links; ++l) words.push_back(small(9));
    }
    const std::size_t at = random() % words.size();
    // Replaces a word with an odd one, inserts an odd one so that all later words shift, or
    // replaces one with a number from -4 to 25, which may land on a count. The fourth kind leaves
    // the words alone and is cut short below.
    switch (round % 4) {
    case 0: words[at] = pick(odd); break;
    case 1: words.insert(words.begin() + static_cast<long>(at), pick(odd)); break;
    case 2: words[at] = std::to_string(static_cast<int>(random() % 30) - 4); break;
    default: break;
    }
    std::string text;
    for (const std::string& w : words) text += w + (random() % 4 ? " " : "\n");
    // The new length runs from 0 to the full size, so the file may be empty, whole, or end inside
    // a number.
    if (round % 4 == 3) text.resize(random() % (text.size() + 1));
    const checkagreement::Agreement a = checkagreement::compareCheckWithLoader(dir.write("site.dat", text));
    EXPECT_EQ(a.disagreement, "") << text;
    ++verdicts[static_cast<int>(a.verdict)];
  }
  // Every kind of ending was met.
  for (int count : verdicts) EXPECT_GT(count, 0);
}

// Files large enough for the parallel reading of cells, in check as in the
// loader, with a fault placed far into the cells.
TEST(ToolCheckAgainstLoader, LargeFiles)
{
  const unsigned width = 1500, height = 1000;
  const std::size_t cells = std::size_t{width} * height;
  const char* const cellWords[] = {"0", "1", "0.5", "-1", "0.25", "0.7"};
  std::mt19937 random(23);
  std::vector<std::string> words = {std::to_string(width), std::to_string(height), "0.05", "0.05", "-1", "0",
                                    std::to_string(cells)};
  for (std::size_t i = 0; i < cells; ++i) words.push_back(cellWords[random() % 6]);
  // One area with id 7, three vertices (0,0), (1,0), (0,1) and no links, so that reading has to go
  // on correctly after the cells.
  for (const char* w : {"1", "7", "0", "3", "0", "0", "1", "0", "0", "1", "0"}) words.push_back(w);
  struct Fault
  {
    std::size_t word;
    const char* text;
    Verdict verdict;
  };
  // Seven words precede the cells, so cell i is word 7 + i. Of the 1,500,000 cells, the faults hit
  // number 1,499,983, close to the end, then 750,000, 500,000 and 1,000,000.
  const Fault faults[] = {
    {0, nullptr, Verdict::bothRead},
    {7 + cells - 17, "1e50", Verdict::bothStop},
    {7 + cells / 2, "nan", Verdict::bothStop},
    {7 + cells / 3, "0.5x", Verdict::checkStricter},
    {7 + 2 * cells / 3, "0.25-0.5", Verdict::checkStricter},
  };
  testsupport::TempDir dir;
  for (const Fault& f : faults) {
    // A fresh copy for each case, so that a file carries one fault and not those of earlier cases
    // too.
    std::vector<std::string> faulted = words;
    if (f.text) faulted[f.word] = f.text;
    std::string text;
    // Breaks the line after every 1500 words. The seven header words count too, so the first line
    // holds 1493 cells and text lines do not match grid rows.
    for (std::size_t i = 0; i < faulted.size(); ++i) text += faulted[i] + (i % width == width - 1 ? "\n" : " ");
    const checkagreement::Agreement a = checkagreement::compareCheckWithLoader(dir.write("large.dat", text));
    EXPECT_EQ(a.disagreement, "") << (f.text ? f.text : "well-formed");
    EXPECT_EQ(static_cast<int>(a.verdict), static_cast<int>(f.verdict)) << (f.text ? f.text : "well-formed");
  }
}

} // namespace
