// Recording and replay as users run them: a tracker component walking
// persons through the sample site, the real AtlasmindComp, `atlasmind
// record`, `replay` and `recording count` as separate processes.
#include "RecordingReader.h"
#include "RunningComponent.h"
#include "SiteFile.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <fstream>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using atlasmind::site::RecordedPopulations;
using atlasmind::site::RecordedSample;
using atlasmind::site::RecordingReader;

namespace {

// Populations with the time they were first seen (or the sample's time).
struct Step
{
  // Filled from a recorded change's seenNs or from the time column of the count's CSV. The tests
  // subtract one from the other, so both must count nanoseconds on the same clock.
  std::int64_t ns;
  // Compared as a whole vector, so the length and the order of the areas must agree too.
  std::vector<std::int32_t> populations;
};

// Keeps the first step of each run of equal populations, so a kept time says when that state
// began. {1,0} at 10 and 20, {2,0} at 30 and {1,0} at 40 leave the steps at 10, 30 and 40: a state
// that comes back later counts as a new change.
std::vector<Step> collapse(const std::vector<Step>& steps)
{
  std::vector<Step> out;
  for (const Step& s : steps)
    if (out.empty() || out.back().populations != s.populations) out.push_back(s);
  return out;
}

std::vector<Step> recordedChanges(const std::string& file)
{
  RecordingReader reader(file);
  std::vector<Step> steps;
  reader.populations([&](const RecordedPopulations& c) {
    steps.push_back({c.seenNs, c.populations});
    return true;
  });
  return collapse(steps);
}

// `recording count --csv` parsed: one step per sample.
std::vector<Step> parseCount(const std::string& csv)
{
  std::vector<Step> steps;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line); // header
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string cell;
    Step s;
    // The first column is read only to get past it. The second is the time, and each further one
    // is an area's population: "7,1500,2,0" gives ns 1500 and {2, 0}.
    std::getline(cells, cell, ',');
    std::getline(cells, cell, ',');
    s.ns = std::stoll(cell);
    while (std::getline(cells, cell, ',')) s.populations.push_back(std::stoi(cell));
    steps.push_back(s);
  }
  return steps;
}

// `recorded` from the first step equal to counted[0] on: false unless it
// is there.
std::vector<Step> from(const std::vector<Step>& recorded, const std::vector<std::int32_t>& first)
{
  // Drops what a fresh component published before the first replayed sample took effect. Without a
  // match the result is empty, and the callers' size check then fails and prints both lists.
  for (std::size_t i = 0; i < recorded.size(); ++i)
    if (recorded[i].populations == first) return std::vector<Step>(recorded.begin() + long(i), recorded.end());
  return {};
}

std::string describe(const std::vector<Step>& steps)
{
  std::ostringstream out;
  for (const Step& s : steps) {
    out << s.ns << ':';
    for (auto p : s.populations) out << ' ' << p;
    out << '\n';
  }
  return out.str();
}

// The walk is recorded once for the whole suite, and the tests only read walk.db. Each test that
// replays it starts its own component and writes to its own file, so the tests do not depend on
// their order.
class Recording : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // The later steps all use these two: the directory is where the processes run, and the naming
    // service is how they find each other.
    dir_ = new testsupport::TempDir("atlasmind-recording");
    naming_ = new testsupport::NamingService();
    site_ = std::string(ATLASMIND_EXAMPLES_DIR) + "/sample-site.dat";
    // The site as ./scripts/run starts it: the component, a tracker of 8
    // persons at 5 samples a second, connected as any tracker is.
    auto comp = startComponent(site_);
    auto tracker = startTracker({site_, "--persons", "8", "--rate", "5"});
    const auto connect = tool({"connect", "Tracker0:out", "Atlasmind0:persons"});
    ASSERT_EQ(connect.exitCode, 0) << connect.err;
    // 20 s stand for the minute a user would record: the same walk, the
    // same checks, in a third of the time.
    const auto record = tool({"record", dir_->file("walk.db"), "--for", "20"}, 120);
    ASSERT_EQ(record.exitCode, 0) << record.err;
    // By now the recorder has ended by itself. The tracker and the component must go as well,
    // because the replays start a new component under the same name in the same naming service.
    tracker->signal(SIGTERM);
    tracker->wait(20s);
    comp->stopCleanly();
  }
  static void TearDownTestSuite()
  {
    delete naming_;
    delete dir_;
  }

  static std::unique_ptr<e2e::RunningComponent> startComponent(const std::string& site)
  {
    // The site is given as the configured file name on the command line, so it is in place before
    // the activation below reads it.
    auto comp = std::make_unique<e2e::RunningComponent>(
      dir_->path(), *naming_, std::vector<std::string>{"-o", "Atlasmin.Atlasmind.conf.default.filename:" + site});
    const auto activate = tool({"activate"});
    // This has to be EXPECT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(activate.exitCode, 0) << activate.err;
    return comp;
  }

  static std::unique_ptr<testsupport::ChildProcess> startTracker(std::vector<std::string> args)
  {
    // The endpoint keeps the tool's own ORB on the loopback address with a port the system picks,
    // so several tools can run side by side.
    std::vector<std::string> argv{ATLASMIND_TOOL,  "-n",   naming_->hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:",
                                  "simulate-walk", "--as", "Tracker0"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto tracker = std::make_unique<testsupport::ChildProcess>(argv, dir_->path());
    // The wait also ends when the process dies, so a tracker that fails to start does not cost the
    // full 20 s. The check after it tells the two cases apart and shows what the tracker wrote.
    EXPECT_TRUE(testsupport::eventually(
      [&] { return tool({"ls"}).out.find("Tracker0") != std::string::npos || !tracker->running(); }, 20s));
    EXPECT_TRUE(tracker->running()) << tracker->err();
    return tracker;
  }

  static std::vector<std::string> toolArgs(std::vector<std::string> args)
  {
    // Global options go before the command: {"record", file} becomes -n, the address,
    // -ORBendPoint, the endpoint, record, file.
    args.insert(args.begin(), {"-n", naming_->hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:"});
    return args;
  }
  static tooltest::Run tool(std::vector<std::string> args, int timeoutSeconds = 60)
  {
    return tooltest::runTool(toolArgs(std::move(args)), dir_->path(), timeoutSeconds);
  }
  static std::unique_ptr<testsupport::ChildProcess> startTool(std::vector<std::string> args)
  {
    // Unlike tool(), this returns while the process is still running, so the caller must signal it
    // or wait for it. ChildProcess takes the program as the first argument, hence the extra
    // insert.
    std::vector<std::string> argv = toolArgs(std::move(args));
    argv.insert(argv.begin(), ATLASMIND_TOOL);
    return std::make_unique<testsupport::ChildProcess>(argv, dir_->path());
  }

  // Counts from the recording alone, with no component running. The result has one step per sample
  // and is not collapsed, so two counts of the same recording can be compared index by index.
  std::vector<Step> counted(const std::string& site)
  {
    const auto count = tool({"recording", "count", dir_->file("walk.db"), "--site", site, "--csv"});
    EXPECT_EQ(count.exitCode, 0) << count.err;
    return parseCount(count.out);
  }

  // Replays walk.db into a fresh component on `site` while recording that
  // component into `into`; the populations it published, collapsed.
  std::vector<Step> replayInto(const std::string& site, const std::string& into, const std::string& rate)
  {
    auto comp = startComponent(site);
    auto recorder = startTool({"record", into});
    // The replay may start only once the recorder is waiting for a tracker, or the first
    // populations could be published before anyone records them.
    EXPECT_TRUE(recorder->waitForErr("waiting for a tracker", 20s)) << recorder->err();
    const auto replay = tool({"replay", dir_->file("walk.db"), "--rate", rate}, 120);
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_NE(replay.out.find("replayed "), std::string::npos) << replay.out;
    // Leaves time for the last sample's populations to be published and recorded before the
    // recorder is told to stop.
    std::this_thread::sleep_for(500ms);
    recorder->signal(SIGINT);
    e2e::expectCleanExit(recorder->wait(20s), *recorder);
    comp->stopCleanly();
    // Read only after the recorder has exited, so the file is complete.
    return recordedChanges(into);
  }

  static testsupport::TempDir* dir_;
  static testsupport::NamingService* naming_;
  static std::string site_;
};

testsupport::TempDir* Recording::dir_ = nullptr;
testsupport::NamingService* Recording::naming_ = nullptr;
std::string Recording::site_;

TEST_F(Recording, CountWithTheRecordedSiteGivesTheRecordedPopulations)
{
  const std::vector<Step> counts = collapse(counted(site_));
  ASSERT_GT(counts.size(), 20u) << "a walk of 20 s changes the populations more often";
  // The first change is the state the recording began in, from samples
  // before it.
  std::vector<Step> recorded = recordedChanges(dir_->file("walk.db"));
  ASSERT_GT(recorded.size(), 1u);
  recorded.erase(recorded.begin());
  // The first sample may leave the populations as they were, and the last
  // may be counted after the recording ended.
  const std::size_t skip = counts[0].populations == recorded[0].populations ? 0 : 1;
  ASSERT_LT(skip, counts.size());
  // Allows one count without a recorded change at the end: with 5 recorded changes and skip 1, at
  // most 7 counts pass, one skipped, five matched and one too late. The check inside the loop
  // covers the opposite case, more recorded changes than counts.
  ASSERT_GE(recorded.size() + skip + 1, counts.size()) << describe(recorded) << "---\n" << describe(counts);
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    ASSERT_LT(i + skip, counts.size());
    EXPECT_EQ(recorded[i].populations, counts[i + skip].populations) << "change " << i;
    // Seen after the sample came (the component may take it a moment
    // before the recorder does).
    EXPECT_GT(recorded[i].ns - counts[i + skip].ns, -200'000'000) << "change " << i;
  }
}

TEST_F(Recording, AReplayGivesAFreshComponentTheSamePopulationsAtTheSameRelativeTimes)
{
  const std::vector<Step> counts = collapse(counted(site_));
  const std::vector<Step> replayed = from(replayInto(site_, dir_->file("replay.db"), "1"), counts[0].populations);
  ASSERT_EQ(replayed.size(), counts.size()) << describe(replayed) << "---\n" << describe(counts);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    EXPECT_EQ(replayed[i].populations, counts[i].populations) << "change " << i;
    // Each list is measured from its own first step, since the replay runs at another time than
    // the walk. A change 3.2 s into the walk may come 3.6 s into the replay, but not 3.8 s.
    const double recordedAt = double(counts[i].ns - counts[0].ns) / 1e9;
    const double replayedAt = double(replayed[i].ns - replayed[0].ns) / 1e9;
    EXPECT_NEAR(replayedAt, recordedAt, 0.5) << "change " << i;
  }
}

TEST_F(Recording, CountWithAChangedSiteGivesWhatTheComponentCountsOnThatSite)
{
  // Area 101 reaches into 102: persons there now count in 101, the first
  // area that holds them.
  atlasmind::site::SiteReadReport report;
  atlasmind::site::Site site = atlasmind::site::readSiteFile(site_, report);
  bool moved = false;
  // Moves the border of the first area in the file from x = 4.5 to 7.5. Comparing for equality
  // works because 4.5 has an exact binary form; the check on `moved` fails the test if the sample
  // site no longer has such a vertex.
  for (CORBA::ULong k = 0; k < site.areas.data[0].vertexes.length(); ++k)
    if (site.areas.data[0].vertexes[k].x == 4.5) {
      site.areas.data[0].vertexes[k].x = 7.5;
      moved = true;
    }
  ASSERT_TRUE(moved);
  const std::string changed = dir_->file("changed.dat");
  {
    // The inner block closes the stream, so the whole file is on disk before another process reads
    // it.
    std::ofstream out(changed);
    atlasmind::site::writeSite(out, site);
  }
  // Left uncollapsed so that index i is the same sample in both lists, counted on the two sites.
  const std::vector<Step> perSample = counted(changed), before = counted(site_);
  ASSERT_EQ(perSample.size(), before.size());
  std::size_t differ = 0;
  // Adds 1 for each sample whose populations differ. With none, the rest of the test would pass
  // without showing that the changed site matters.
  for (std::size_t i = 0; i < perSample.size(); ++i) differ += perSample[i].populations != before[i].populations;
  ASSERT_GT(differ, 0u) << "the walk never crosses the moved border";
  const std::vector<Step> counts = collapse(perSample);
  // Rate 2 will do here because only the order of the populations is compared; the times are
  // checked at rate 1 in the test above.
  const std::vector<Step> replayed = from(replayInto(changed, dir_->file("changed.db"), "2"), counts[0].populations);
  ASSERT_EQ(replayed.size(), counts.size()) << describe(replayed) << "---\n" << describe(counts);
  for (std::size_t i = 0; i < counts.size(); ++i)
    EXPECT_EQ(replayed[i].populations, counts[i].populations) << "change " << i;
}

} // namespace

namespace {

// One component and one tracker per test, for what goes wrong.
class RecordingFaults : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Must be set before startComponent(), which passes it on as the configured file name.
    site_ = std::string(ATLASMIND_EXAMPLES_DIR) + "/sample-site.dat";
    comp_ = startComponent();
  }

  std::unique_ptr<e2e::RunningComponent> startComponent()
  {
    auto comp = std::make_unique<e2e::RunningComponent>(
      dir_.path(), naming_, std::vector<std::string>{"-o", "Atlasmin.Atlasmind.conf.default.filename:" + site_});
    const auto activate = tool({"activate"});
    EXPECT_EQ(activate.exitCode, 0) << activate.err;
    return comp;
  }
  std::unique_ptr<testsupport::ChildProcess> startTracker(const std::string& persons, const std::string& rate)
  {
    // The name is the same at each call, so a tracker started after another has ended takes its
    // place for whoever looks it up by name.
    auto tracker = start({"simulate-walk", site_, "--as", "Tracker0", "--persons", persons, "--rate", rate});
    EXPECT_TRUE(testsupport::eventually(
      [&] { return tool({"ls"}).out.find("Tracker0") != std::string::npos || !tracker->running(); }, 20s));
    EXPECT_TRUE(tracker->running()) << tracker->err();
    return tracker;
  }
  void connectTracker()
  {
    const auto connect = tool({"connect", "Tracker0:out", "Atlasmind0:persons"});
    ASSERT_EQ(connect.exitCode, 0) << connect.err;
  }
  std::vector<std::string> args(std::vector<std::string> a)
  {
    a.insert(a.begin(), {"-n", naming_.hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:"});
    return a;
  }
  tooltest::Run tool(std::vector<std::string> a) { return tooltest::runTool(args(std::move(a)), dir_.path()); }
  std::unique_ptr<testsupport::ChildProcess> start(std::vector<std::string> a)
  {
    std::vector<std::string> argv = args(std::move(a));
    argv.insert(argv.begin(), ATLASMIND_TOOL);
    return std::make_unique<testsupport::ChildProcess>(argv, dir_.path());
  }
  static std::vector<RecordedSample> samplesOf(const std::string& file)
  {
    // Loads the whole file into memory, so the result stays usable after the reader is gone.
    RecordingReader reader(file);
    std::vector<RecordedSample> out;
    reader.samples([&](const RecordedSample& s) {
      out.push_back(s);
      return true;
    });
    return out;
  }
  static std::size_t count(const std::string& text, const std::string& part)
  {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // Members are destroyed in reverse order, so the component goes first, then the naming service
  // it is registered with, then the directory it runs in. Keep this order.
  testsupport::TempDir dir_{"atlasmind-recording-faults"};
  testsupport::NamingService naming_;
  std::string site_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

std::int64_t stamp(const RecordedSample& s)
{
  // Widened to 64 bits before the multiplication, which would overflow 32 bits from 3 s on. 3 s
  // and 500 ns give 3000000500.
  return std::int64_t{s.tmSec} * 1000000000 + s.tmNsec;
}

TEST_F(RecordingFaults, ARecorderKilledOutrightLeavesEveryBatchButTheLastSecond)
{
  auto tracker = startTracker("50", "20");
  connectTracker();
  // Two recorders follow the same tracker. The one that is stopped properly serves as the
  // reference for what the killed one should hold.
  auto killed = start({"record", dir_.file("killed.db")});
  auto kept = start({"record", dir_.file("kept.db")});
  ASSERT_TRUE(killed->waitForErr("recording into", 20s)) << killed->err();
  ASSERT_TRUE(kept->waitForErr("recording into", 20s)) << kept->err();
  std::this_thread::sleep_for(3s);
  // Read before the signal is sent, so a sample received a second before this time had at least
  // that second to reach the disk.
  const std::int64_t killedAt = atlasmind::site::nowNs();
  killed->signal(SIGKILL);
  killed->wait(10s);
  // The reference recorder runs on past the kill, so that it covers the whole time in question.
  std::this_thread::sleep_for(1s);
  kept->signal(SIGINT);
  e2e::expectCleanExit(kept->wait(20s), *kept);

  const std::vector<RecordedSample> left = samplesOf(dir_.file("killed.db"));
  const std::vector<RecordedSample> all = samplesOf(dir_.file("kept.db"));
  ASSERT_FALSE(left.empty());
  // Points into `left`, which must not change while the map is in use. The stamp is the sample's
  // own time, which both recorders share, whereas ids and receive times belong to each recorder.
  std::map<std::int64_t, const RecordedSample*> byStamp;
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(left[i].id, std::int64_t(i) + 1) << "a gap in the killed recorder's samples";
    byStamp[stamp(left[i])] = &left[i];
  }
  std::size_t expected = 0;
  for (const RecordedSample& s : all) {
    // Leaves out samples from before the killed recorder's first one, as the other may have joined
    // earlier, and those of the last second. With the kill at 10.0 s, a sample received at 8.9 s
    // must be there and one at 9.1 s may be missing.
    if (stamp(s) < stamp(left.front()) || s.receivedNs > killedAt - 1'000'000'000) continue;
    ++expected;
    const auto found = byStamp.find(stamp(s));
    ASSERT_NE(found, byStamp.end()) << "sample " << s.id << " of the other recorder, received "
                                    << double(killedAt - s.receivedNs) / 1e9 << " s before the kill, is missing";
    ASSERT_EQ(found->second->positions.size(), s.positions.size());
    for (std::size_t k = 0; k < s.positions.size(); ++k) {
      EXPECT_EQ(found->second->positions[k].x, s.positions[k].x);
      EXPECT_EQ(found->second->positions[k].y, s.positions[k].y);
    }
  }
  // Makes sure the loop compared something: 20 samples a second for 3 s, less the last second,
  // leave about 40.
  EXPECT_GT(expected, 20u);
}

TEST_F(RecordingFaults, ATrackerThatGoesAwayIsWaitedForAndJoinedAgain)
{
  auto tracker = startTracker("8", "10");
  connectTracker();
  auto recorder = start({"record", dir_.file("r.db")});
  ASSERT_TRUE(recorder->waitForErr("recording into", 20s)) << recorder->err();
  std::this_thread::sleep_for(1s);
  tracker->signal(SIGTERM);
  tracker->wait(20s);
  // Taken after the first tracker has exited, so what is received later than this can be put down
  // to the second one.
  const std::int64_t goneAt = atlasmind::site::nowNs();
  ASSERT_TRUE(recorder->waitForErr("waiting for it", 20s)) << recorder->err();
  // connectTracker() is not called again: the recorder has to find the new tracker and join it by
  // itself.
  tracker = startTracker("8", "10");
  ASSERT_TRUE(recorder->waitForErr("is back", 30s)) << recorder->err();
  std::this_thread::sleep_for(1s);
  recorder->signal(SIGINT);
  e2e::expectCleanExit(recorder->wait(20s), *recorder);
  EXPECT_EQ(count(recorder->err(), "has gone"), 1u) << recorder->err();
  std::size_t before = 0, after = 0;
  for (const RecordedSample& s : samplesOf(dir_.file("r.db"))) (s.receivedNs < goneAt ? before : after) += 1;
  // One second at 10 samples a second gives about 10 on each side; the low bound leaves room for a
  // slow machine.
  EXPECT_GT(before, 3u);
  EXPECT_GT(after, 3u);
}

TEST_F(RecordingFaults, AComponentThatRestartsIsFollowedByName)
{
  auto tracker = startTracker("8", "10");
  connectTracker();
  auto recorder = start({"record", dir_.file("r.db"), "--from", "Tracker0.rtc:out"});
  ASSERT_TRUE(recorder->waitForErr("recording into", 20s)) << recorder->err();
  comp_->stopCleanly();
  ASSERT_TRUE(recorder->waitForErr("Atlasmind0 is gone", 20s)) << recorder->err();
  // The old component was stopped above because the assignment destroys its object only after the
  // new one has started.
  comp_ = startComponent();
  ASSERT_TRUE(recorder->waitForErr("Atlasmind0 is back", 30s)) << recorder->err();
  // The new component's site is recorded once it serves one, which on a
  // loaded machine may come a while after it is found again.
  EXPECT_TRUE(testsupport::eventually([&] { return RecordingReader(dir_.file("r.db")).sites().size() == 2; }, 30s));
  recorder->signal(SIGINT);
  e2e::expectCleanExit(recorder->wait(20s), *recorder);
  // Once, whatever the cause it names (a stale binding says "the component is gone" too).
  EXPECT_EQ(count(recorder->err(), "Atlasmind0 is gone"), 1u) << recorder->err();
  RecordingReader reader(dir_.file("r.db"));
  EXPECT_EQ(reader.sites().size(), 2u) << "the site is recorded again from the new component";
  std::vector<std::string> kinds;
  reader.events([&](const atlasmind::site::RecordedEvent& e) {
    // Cuts the detail at its first space, as the rest varies with the cause. Kind "component" with
    // detail "lost: TIMEOUT" gives "component lost:"; a detail without a space is kept whole.
    kinds.push_back(e.kind + " " + e.detail.substr(0, e.detail.find(' ')));
    return true;
  });
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "component lost:"), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "component found"), kinds.end());
}

TEST_F(RecordingFaults, AScriptedTrackerHoldsItsSamplesUntilItIsConnected)
{
  // At 50 a second the two samples would be gone long before any connect;
  // the last one puts two persons into area 101.
  dir_.write("script.txt", "1,1 2,2 3,3\n1,1 2,2\n");
  auto tracker = start({"simulate-walk", "--as", "Tracker0", "--samples", dir_.file("script.txt"), "--rate", "50"});
  ASSERT_TRUE(testsupport::eventually(
    [&] { return tool({"ls"}).out.find("Tracker0") != std::string::npos || !tracker->running(); }, 20s));
  ASSERT_TRUE(tracker->waitForErr("holds its samples until its port out is connected", 20s)) << tracker->err();
  connectTracker();
  // Two persons in all means that the second line of the script arrived; after the first line
  // alone there would be three in the script's sample.
  EXPECT_TRUE(testsupport::eventually(
    [&] { return tool({"areas"}).out.find("15 areas, 2 persons in all") != std::string::npos; }, 30s))
    << tool({"areas"}).out;
  // No signal is sent: a scripted tracker ends by itself once its samples are out.
  e2e::expectCleanExit(tracker->wait(30s), *tracker);
}

TEST_F(RecordingFaults, BadFilesGetOneLineAndExitOne)
{
  dir_.write("notes.txt", "not a recording\n");
  dir_.write("taken.db", "already here\n");
  // Each case names a part of the one line expected on standard error; counting the line breaks
  // below shows that nothing else was written there.
  struct Case
  {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
    {{"recording", "info", dir_.file("notes.txt")}, "is not a recording (not an SQLite file)"},
    {{"replay", dir_.file("notes.txt")}, "is not a recording"},
    {{"recording", "count", dir_.file("absent.db"), "--site", site_}, "No such file or directory"},
    {{"record", dir_.file("taken.db"), "--for", "1"}, "the file exists"},
    {{"record", dir_.file("no/such/dir/r.db"), "--for", "1"}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto run = tool(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0] << ": " << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // The refused recording must leave the file that was in its way as it was.
  EXPECT_EQ(testsupport::readFile(dir_.file("taken.db")), "already here\n");
}

TEST_F(RecordingFaults, AFullDiskEndsTheRecordingWithOneLineAndKeepsWhatWasWritten)
{
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the small tmpfs this test fills needs root";
  const std::string small = dir_.file("small");
  ::mkdir(small.c_str(), 0755);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Made only after the mount has succeeded, and run on every way out of the test. As a local it
  // goes before the fixture's directory is removed, and MNT_DETACH takes the mount away even while
  // something still uses it.
  struct Unmount
  {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  // 2000 persons 20 times a second make 2.4 million positions in 60 s, more than 1 MiB has bytes,
  // so the disk fills before the recording's time is up.
  auto tracker = startTracker("2000", "20");
  connectTracker();
  const auto run = tool({"record", small + "/r.db", "--for", "60"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(small + "/r.db"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("full"), std::string::npos) << run.err;
  EXPECT_EQ(count(run.err, "\n"), 2u) << "the start line and the one that ends it:\n" << run.err;
  // The file must still open as a recording and hold samples after the failed write.
  EXPECT_FALSE(samplesOf(small + "/r.db").empty());
}

} // namespace
