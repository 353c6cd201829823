// `atlasmind simulate-walk --truth FILE`: who each printed position is and
// which border links the walkers crossed, as the measure of a flow counter.
#include "FlowCounter.h"
#include "Rooms.h"
#include "SiteFile.h"
#include "ToolRun.h"
#include "Walk.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace atlasmind::site;
using tooltest::runTool;

namespace {

// side x side rooms of `size` metres with a grid of one cell under them.
Site rooms(int side, double size)
{
  Site site = testsupport::rooms(side, side, size);
  auto& c = site.map.mapconfig;
  c.width = c.height = 1;
  c.xScale = c.yScale = side * size;
  site.map.cells.length(1);
  site.map.cells[0] = 0;
  return site;
}

// One run as seen from both of its outputs. Lines of standard output count from 0 like the samples
// of the truth file, so printed[k][i] and at[{k, i}] should speak of the same person.
struct Walked
{
  nlohmann::json header;
  std::vector<std::vector<std::string>> printed;          // per sample, the positions as printed
  std::map<std::pair<long, int>, nlohmann::json> at;      // (sample, person) -> its line
  std::vector<nlohmann::json> crossings;                  // in file order
  std::map<std::pair<long, long>, std::vector<long>> met; // (from, to) -> samples of its crossings
};

// Writes the site, runs the tool on it in dir and parses both outputs. The checks are EXPECT
// because ASSERT works only in functions returning void, so a failed run still goes on to the
// parsing.
Walked walk(const testsupport::TempDir& dir, const Site& site, const std::vector<std::string>& options)
{
  {
    // The block closes the stream, so the file is complete before the tool reads it.
    std::ofstream out(dir.file("rooms.dat"));
    writeSite(out, site);
  }
  std::vector<std::string> args = {"simulate-walk", "rooms.dat", "--truth", "truth.jsonl"};
  args.insert(args.end(), options.begin(), options.end());
  const auto run = runTool(args, dir.path(), 120);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Walked w;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    // An empty line still adds a sample, one without positions, which keeps the numbering in step.
    w.printed.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  std::ifstream truth(dir.file("truth.jsonl"));
  std::string line;
  std::getline(truth, line);
  w.header = nlohmann::json::parse(line);
  while (std::getline(truth, line)) {
    nlohmann::json j = nlohmann::json::parse(line);
    if (j["kind"] == "at") {
      // A second line for the same sample and person would replace the first, so a repeat shows as
      // a smaller map.
      w.at[{j["sample"].get<long>(), j["person"].get<int>()}] = j;
    } else {
      EXPECT_EQ(j["kind"], "crossing") << line;
      // Has to come before the line is moved from below.
      w.met[{j["from"].get<long>(), j["to"].get<long>()}].push_back(j["sample"].get<long>());
      w.crossings.push_back(std::move(j));
    }
  }
  return w;
}

// Gives the position with the three decimals of the printed output, so 1.23456 and 2 become
// "1.235,2.000".
std::string printedAs(const nlohmann::json& at)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.3f,%.3f", at["x"].get<double>(), at["y"].get<double>());
  return text;
}

// Takes corners 0 and 2 as opposite corners of an upright rectangle; minmax makes this hold
// whichever of them is the lower. The slack of 1e-3 takes in positions on the wall two rooms
// share. An id no area has gives false.
bool inside(const Site& site, long id, double x, double y)
{
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i) {
    const auto& a = site.areas.data[i];
    if (a.id != id) continue;
    const auto [lx, hx] = std::minmax({a.vertexes[0].x, a.vertexes[2].x});
    const auto [ly, hy] = std::minmax({a.vertexes[0].y, a.vertexes[2].y});
    return x >= lx - 1e-3 && x <= hx + 1e-3 && y >= ly - 1e-3 && y <= hy + 1e-3;
  }
  return false;
}

std::set<std::pair<long, long>> linksOf(const Site& site)
{
  std::set<std::pair<long, long>> links;
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i)
    for (CORBA::ULong k = 0; k < site.areas.data[i].links.length(); ++k)
      links.insert({site.areas.data[i].id, site.areas.data[i].links[k].id});
  return links;
}

TEST(WalkTruth, NamesEveryPrintedPositionAndEachDoorPassed)
{
  testsupport::TempDir dir;
  const Site site = rooms(3, 6);
  const Walked w = walk(dir, site, {"--persons", "7", "--samples", "400", "--step", "0.5", "--seed", "3"});
  EXPECT_EQ(w.header, (nlohmann::json{{"kind", "walk"}, {"persons", 7}, {"seed", 3}, {"step", 0.5}, {"rate", 0}}));
  ASSERT_EQ(w.printed.size(), 400u);
  // Only distinct pairs of sample and person add up to 2800.
  EXPECT_EQ(w.at.size(), 400u * 7);
  for (long k = 0; k < 400; ++k) {
    ASSERT_EQ(w.printed[static_cast<std::size_t>(k)].size(), 7u);
    for (int i = 0; i < 7; ++i) {
      const nlohmann::json& at = w.at.at({k, i});
      EXPECT_EQ(printedAs(at), w.printed[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]) << k << " " << i;
      EXPECT_EQ(at["t"].get<double>(), static_cast<double>(k)); // a second apart without --rate
    }
  }
  // Each crossing is of a link, leads on from the person's last one, and ends
  // where the person was printed next.
  const auto links = linksOf(site);
  std::map<int, long> lastTo;
  EXPECT_GT(w.crossings.size(), 20u);
  for (const nlohmann::json& c : w.crossings) {
    const long from = c["from"], to = c["to"], k = c["sample"];
    const int person = c["person"];
    EXPECT_TRUE(links.count({from, to})) << c.dump();
    if (lastTo.count(person)) {
      EXPECT_EQ(lastTo[person], from) << c.dump();
    }
    lastTo[person] = to;
    // A crossing carries the number of the first sample after it: at k the person is in the room
    // entered, at k - 1 still in the one left. That holds only while nobody passes two doors
    // between samples. Sample 0 has no earlier position to compare.
    const nlohmann::json& at = w.at.at({k, person});
    EXPECT_TRUE(inside(site, to, at["x"], at["y"])) << c.dump() << " at " << at.dump();
    if (k > 0) {
      const nlohmann::json& before = w.at.at({k - 1, person});
      EXPECT_TRUE(inside(site, from, before["x"], before["y"])) << c.dump() << " from " << before.dump();
    }
  }
}

// The flow counter, given each printed sample shuffled as a tracker would
// send it at 5 Hz, finds the walk's own crossings.
TEST(WalkTruth, FlowCounterAgreesWithItAtAHundredPersons)
{
  testsupport::TempDir dir;
  const Site site = rooms(8, 6);
  const Walked w = walk(dir, site, {"--persons", "100", "--samples", "1500", "--step", "0.28", "--rate", "0"});
  FlowCounter counter(site.areas);
  // A fixed seed repeats the same shuffles when a failure is run again. The shuffling takes away
  // the order that would tell the counter who is who.
  std::mt19937 random(7);
  std::map<std::pair<long, long>, std::vector<long>> found;
  for (std::size_t k = 0; k < w.printed.size(); ++k) {
    std::vector<Point> persons;
    for (const std::string& text : w.printed[k]) persons.push_back(*parsePosition(text));
    std::shuffle(persons.begin(), persons.end(), random);
    // Sample k is given the time k / 5, and the way back is rounded: sample 7 goes in at 1.4 s,
    // and 1.4 * 5 gives 7 even if the product is slightly off.
    for (const Crossing& c : counter.add(static_cast<double>(k) / 5, persons))
      found[{c.from, c.to}].push_back(std::lround(c.t * 5));
  }
  long truth = 0, seen = 0, both = 0;
  for (const auto& [link, samples] : w.met) {
    truth += static_cast<long>(samples.size());
    if (found.count(link)) both += testsupport::pairedCrossings(found[link], samples);
  }
  for (const auto& [link, samples] : found) seen += static_cast<long>(samples.size());
  // Enough crossings that a few misses do not decide the shares. Of 400 true ones at least 380
  // must be found, and of 400 found at least 380 must be true, so neither missing nor inventing
  // crossings passes.
  ASSERT_GT(truth, 300);
  EXPECT_GE(static_cast<double>(both) / static_cast<double>(truth), 0.95) << both << " of " << truth;
  EXPECT_GE(static_cast<double>(both) / static_cast<double>(seen), 0.95) << both << " of " << seen;
}

// The directory of the truth file does not exist, so the file cannot be opened. The empty output
// shows that this is noticed before a sample is printed.
TEST(WalkTruth, AFileThatCannotBeWrittenIsNamed)
{
  testsupport::TempDir dir;
  const auto run = runTool({"simulate-walk", std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", "--samples",
                            "3", "--truth", dir.file("missing/truth.jsonl")},
                           dir.path());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "atlasmind: --truth " + dir.file("missing/truth.jsonl") + ": cannot write: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

} // namespace
