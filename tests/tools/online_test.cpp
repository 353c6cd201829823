// The tool against a running AtlasmindComp: each test starts its own naming
// service and component on loopback ports and talks to them only through
// the atlasmind program, as a user would.
#include "Image.h"
#include "Render.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using tooltest::fixture;

namespace {

using testsupport::eventually;

// GoogleTest builds a new object of this class for each test, so activation state, configuration
// and files written in dir_ never carry over from one test to the next. When SetUp succeeds the
// component is registered but still INACTIVE; a test that needs a loaded map or areas calls
// activate() first.
class ToolOnline : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The endpoint gives the loopback address and no port number. The naming format fixes the path
    // the tests spell out as hostName() + ".host_cxt/Atlasmind0.rtc", the rate returns as "200 Hz"
    // in the status test, and the file is the one loaded by an activation that follows no `set
    // filename`. The component shares dir_ with the tool, so a relative name means the same file
    // to both.
    comp_ = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{ATLASMIND_COMP, "-o", "corba.nameservers:" + naming_.hostPort(), "-o",
                               "corba.endpoint:127.0.0.1:", "-o", "exec_cxt.periodic.rate:200", "-o",
                               "naming.formats:%h.host_cxt/%n.rtc", "-o",
                               "Atlasmin.Atlasmind.conf.default.filename:" + fixture("worked-example.dat")},
      dir_.path());
    // The process exists before its name is bound, so the listing is polled for up to 20 s. If it
    // never shows up, the fatal failure skips the test body, but TearDown still runs.
    ASSERT_TRUE(eventually([&] { return tool({"ls"}).out.find("Atlasmind0") != std::string::npos; }, 20s))
      << "the component did not appear in the naming service; its errors:\n"
      << comp_->err();
  }

  void TearDown() override
  {
    // comp_ is null if SetUp failed before creating it, and the process is already gone in the
    // test that kills it. A negative result from wait means it did not end in time, and only then
    // is SIGKILL sent.
    if (comp_ && comp_->running()) {
      comp_->signal(SIGTERM);
      if (comp_->wait(10s) < 0) comp_->signal(SIGKILL);
    }
  }

  tooltest::Run tool(std::vector<std::string> args)
  {
    // The -n option goes before the subcommand, so callers pass only the subcommand and its
    // arguments. Output files with relative names land in dir_, where the tests read them back
    // through dir_.file().
    args.insert(args.begin(), {"-n", naming_.hostPort()});
    return tooltest::runTool(args, dir_.path());
  }

  nlohmann::json areas()
  {
    // EXPECT is used because ASSERT needs a function returning void. Under eventually() a failed
    // call still marks the test as failed, even if a later poll gives the awaited value.
    const auto run = tool({"areas", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  std::vector<int> populations()
  {
    // The counts keep the order in which the tool lists the areas. For the worked example that is
    // area 10, then area 20, so {0, 3} means nobody in 10 and three persons in 20.
    std::vector<int> p;
    const auto info = areas();
    for (const auto& a : info["areas"]) p.push_back(a["population"].get<int>());
    return p;
  }

  void activate()
  {
    const auto run = tool({"activate"});
    // A failed ASSERT leaves only this helper; the calling test body carries on with its next
    // statement.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind with start position 0 can match only at the beginning, so this checks a prefix and
    // ignores the load details that follow the state.
    ASSERT_EQ(run.out.rfind("Atlasmind0: ACTIVE", 0), 0u) << run.out;
  }

  // Members are destroyed in reverse order of declaration: comp_ goes first, then the directory it
  // works in, and last the naming service it is registered with. Keep this order when adding
  // members.
  testsupport::NamingService naming_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ChildProcess> comp_;
};

// Taking int lets callers write grey values such as 205 or 255 without a narrowing error in the
// braces. Building the string byte by byte also keeps zero bytes, at which a string literal
// converted from a char pointer would end.
std::string bytes(std::initializer_list<int> values)
{
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string floats(std::initializer_list<float> values)
{
  std::string s;
  for (float v : values) {
    char b[4];
    std::memcpy(b, &v, 4); // the test machine is little endian, as the file
    // The explicit length matters: 0.0f is four zero bytes, which an append without a count would
    // drop.
    s.append(b, 4);
  }
  return s;
}

} // namespace

TEST_F(ToolOnline, ListsTheComponentWithItsState)
{
  const auto run = tool({"ls"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("Atlasmind0  INACTIVE  " + testsupport::hostName() + ".host_cxt/Atlasmind0.rtc"),
            std::string::npos)
    << run.out;
  // A full path names the component as well, with or without its kind.
  for (const std::string& path :
       {testsupport::hostName() + ".host_cxt/Atlasmind0.rtc", testsupport::hostName() + ".host_cxt/Atlasmind0"}) {
    // The first path activates the component; the second finds it ACTIVE already, which must also
    // give exit code 0.
    const auto byPath = tool({"activate", path});
    EXPECT_EQ(byPath.exitCode, 0) << byPath.err;
  }
  // The check is for the absence of "INACTIVE", since a search for "ACTIVE" would also match
  // inside that word.
  EXPECT_EQ(tool({"ls"}).out.find("INACTIVE"), std::string::npos);
}

TEST_F(ToolOnline, WorkedExampleAreasAndMap)
{
  activate();
  const auto info = areas();
  // The whole document is compared, so an extra or missing key fails, while 2 and 2.0 count as
  // equal. The shared border runs in opposite directions in the two areas because each follows its
  // own vertex order: (2,0) to (2,1.5) for area 10, and back along the closing edge of area 20.
  const auto expected = nlohmann::json::parse(R"({"tm": {"sec": 0, "nsec": 0}, "areas": [
    {"id": 10, "population": 0, "vertices": [[0, 0], [2, 0], [2, 1.5], [0, 1.5]],
     "links": [{"id": 20, "border": [[2, 0], [2, 1.5]]}]},
    {"id": 20, "population": 3, "vertices": [[2, 0], [4, 0], [2, 1.5]],
     "links": [{"id": 10, "border": [[2, 1.5], [2, 0]]}]}]})");
  EXPECT_EQ(info, expected) << info.dump(2);

  // Whole map as PGM: top picture row is the map's last row; 69 is grey
  // 79, 20 is 204, 100 black, unknown (255) grey 205.
  ASSERT_EQ(tool({"map", "--out", "m.pgm"}).exitCode, 0);
  // Grey falls as occupancy rises: 69 gives 255 * 0.31 = 79.05, stored as 79, and 20 gives 255 *
  // 0.8 = 204.
  EXPECT_EQ(testsupport::readFile(dir_.file("m.pgm")),
            "P5\n4 3\n255\n" + bytes({255, 255, 255, 255, 255, 79, 205, 205, 255, 255, 204, 0}));
  // Floats, bottom row first, unknown 2.55.
  ASSERT_EQ(tool({"map", "--float", "--out", "m.pfm"}).exitCode, 0);
  EXPECT_EQ(testsupport::readFile(dir_.file("m.pfm")),
            "Pf\n4 3\n-1.0\n" + floats({0, 0, 0.2f, 1, 0, 0.69f, 2.55f, 2.55f, 0, 0, 0, 0}));
  // A window whose corner lies half a cell left of the origin starts at
  // column 0; a window partly off the map shows the outside as 205 / -1.
  ASSERT_EQ(tool({"map", "--window", "-1.25", "-0.75", "2", "2", "--cells", "--out", "w.pgm"}).exitCode, 0);
  // The window holds columns 0 and 1 of rows 0 and 1. The upper row comes first in a PGM, so the
  // 69 of row 1, column 1 is the second byte.
  EXPECT_EQ(testsupport::readFile(dir_.file("w.pgm")), "P5\n2 2\n255\n" + bytes({255, 79, 255, 255}));
  ASSERT_EQ(tool({"map", "--window", "0.5", "0.25", "2", "2", "--cells", "--float", "--out", "w.pfm"}).exitCode, 0);
  // Only the window's lower left cell is on the map, as column 3 of the last row, with value 0;
  // the other three are outside. Floats tell outside (-1) from unknown (2.55), while in a PGM both
  // are 205.
  EXPECT_EQ(testsupport::readFile(dir_.file("w.pfm")), "Pf\n2 2\n-1.0\n" + floats({0, -1, -1, -1}));
  // The same windows in metres, as the corner is: 1 m of 0.5 m cells is two
  // cells, and 0.9 m still takes the two that cover it.
  ASSERT_EQ(tool({"map", "--window", "-1.25", "-0.75", "1", "0.9", "--out", "m1.pgm"}).exitCode, 0);
  EXPECT_EQ(testsupport::readFile(dir_.file("m1.pgm")), testsupport::readFile(dir_.file("w.pgm")));
  // A window wholly off the map: all outside, and said so.
  const auto off = tool({"map", "--window", "50", "50", "1", "1", "--out", "off.pgm"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(off.err.find("warning: the window from (50, 50) to (51, 51) lies wholly off the map"), std::string::npos)
    << off.err;
  EXPECT_EQ(testsupport::readFile(dir_.file("off.pgm")), "P5\n2 2\n255\n" + bytes({205, 205, 205, 205}));
  // This window's corner is left of the map too, but part of it overlaps, so no warning may
  // appear.
  EXPECT_EQ(tool({"map", "--window", "-1.25", "-0.75", "1", "1", "--out", "on.pgm"}).err, "");
}

TEST_F(ToolOnline, MapsFetchedInBandsEqualOneWindow)
{
  activate();
  // The three windows are the whole map, one of 7 x 6 cells that reaches past the map on both
  // sides, and one whose corner is not on a cell boundary and which runs off the map.
  const std::vector<std::vector<std::string>> windows{
    {}, {"--window", "-2", "-1.5", "7", "6", "--cells"}, {"--window", "0.3", "0.3", "3", "2", "--cells"}};
  for (const auto& window : windows) {
    for (const char* kind : {"--png", "--float"}) {
      // The output name must stay at index 3, since the banded runs replace it there by position.
      // The window arguments are therefore appended at the end.
      std::vector<std::string> args{"map", kind, "--out", "whole"};
      args.insert(args.end(), window.begin(), window.end());
      ASSERT_EQ(tool(args).exitCode, 0);
      // Bands of 3 and 5 cells match neither the 4 cells of a map row nor the 7 of the wide
      // window, so mistakes at the joins between bands would show.
      for (const char* band : {"1", "3", "5"}) {
        auto banded = args;
        banded[3] = "banded";
        banded.insert(banded.end(), {"--band-cells", band});
        const auto run = tool(banded);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Without this check, a run that ignored --band-cells would compare two single fetches and
        // pass.
        EXPECT_NE(run.err.find("in bands"), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::readFile(dir_.file("banded")), testsupport::readFile(dir_.file("whole")))
          << kind << " window " << (window.empty() ? "whole map" : window[1] + " " + window[2]) << " band " << band;
      }
    }
  }
}

TEST_F(ToolOnline, MapLargerThanTheOrbDefaultMessageLimitArrivesWhole)
{
  // 1500 x 1500 cells: one reply would exceed the ORB's default 2 MiB.
  const int w = 1500, h = 1500;
  // A chequerboard of blocks 7 cells wide and 5 high: (7, 0) gives 1 + 0 and is occupied, (7, 5)
  // gives 1 + 1 and is free. A band put in the wrong place would disturb the pattern.
  auto occupied = [](int c, int r) { return (c / 7 + r / 5) % 2 == 1; };
  std::string text = std::to_string(w) + " " + std::to_string(h) + " 0.1 0.1 0 0\n" + std::to_string(w * h) + "\n";
  text.reserve(text.size() + static_cast<std::size_t>(w) * h * 2 + 8);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) text += occupied(c, r) ? "1 " : "0 ";
  text += "\n0\n";
  const std::string site = dir_.write("big.dat", text);
  // The file is read at activation, so the name has to be set before activate().
  ASSERT_EQ(tool({"set", "filename", site}).exitCode, 0);
  activate();
  const auto run = tool({"map", "--out", "big.pgm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("fetching 1500 x 1500 cells in bands"), std::string::npos) << run.err;
  std::string expected = "P5\n1500 1500\n255\n";
  // A PGM starts with the top row, so the map's rows are written from the last to the first.
  // Occupied cells are 0 and free ones 255.
  for (int row = h - 1; row >= 0; --row)
    for (int c = 0; c < w; ++c) expected.push_back(static_cast<char>(occupied(c, row) ? 0 : 255));
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two pictures of over 2 MB
  // each.
  EXPECT_TRUE(testsupport::readFile(dir_.file("big.pgm")) == expected);
}

TEST_F(ToolOnline, PushedPersonsAreCounted)
{
  activate();
  // These counts come from the site file, before any sample has arrived.
  EXPECT_EQ(populations(), (std::vector<int>{0, 3}));
  const auto run = tool({"push", "1,0.5", "3,0.5", "3.1,0.4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "pushed 1 sample to port persons of Atlasmind0 (the last with 3 persons)\n");
  // The three positions form one sample, which replaces the counts instead of adding to them: area
  // 20 goes from 3 to 2. At x = 3.1 the slanted edge of area 20 is at y = 0.675, so (3.1, 0.4)
  // lies inside. The push may end before the component has handled the sample, hence the polling.
  EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{1, 2}; })) << areas().dump();

  // Samples from a file; the last, empty line is a sample of no one.
  const std::string samples = dir_.write("walk.txt", "# a walk\n3,0.5\n1,1 1,0.2\n\n");
  const auto fromFile = tool({"push", "--from", samples, "--rate", "50"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "pushed 3 samples to port persons of Atlasmind0 (the last with 0 persons)\n");
  EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{0, 0}; })) << areas().dump();

  // The tool's connections are gone once it has finished.
  const auto status = tool({"status"});
  // The search below starts at this port's name, so that the same words under another port are not
  // taken for it.
  const auto persons = status.out.find("Atlasmind0.persons");
  ASSERT_NE(persons, std::string::npos) << status.out;
  // The text must begin five characters after the line break, that is on the very next line behind
  // four characters of indent. A later port without connections therefore cannot satisfy the
  // check.
  EXPECT_EQ(status.out.find("no connections", persons), status.out.find('\n', persons) + 5) << status.out;
}

TEST_F(ToolOnline, SamplesInEitherByteOrderAreCounted)
{
  activate();
  for (const char* endian : {"big", "little"}) {
    const auto run = tool({"push", "--endian", endian, "1,0.5", "0.5,0.5", "3,0.2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{2, 1}; })) << endian;
    // This moves the counts to {0, 1}, so that the {2, 1} awaited in the second round cannot be
    // left over from the first.
    ASSERT_EQ(tool({"push", "3,0.5"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{0, 1}; })) << endian;
  }
}

TEST_F(ToolOnline, BadLinesAreSkippedAndMakeTheExitCodeOne)
{
  activate();
  const std::string samples = dir_.write("walk.txt", "3,0.5 nonsense\n1,0.5\n");
  const auto run = tool({"push", "--from", samples, "--rate", "0"});
  EXPECT_EQ(run.exitCode, 1);
  // One bad word drops its whole line, including the valid 3,0.5 before it. The good second line
  // is still sent, although the exit code is 1.
  EXPECT_EQ(run.err, "atlasmind push: " + samples + ":1: 'nonsense' is not a position x,y; line skipped\n");
  EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{1, 0}; })) << areas().dump();
}

TEST_F(ToolOnline, CtrlCEndsAPushAndDisconnects)
{
  activate();
  const std::string fifo = dir_.file("samples");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testsupport::ChildProcess push({ATLASMIND_TOOL, "-n", naming_.hostPort(), "push", "--from", fifo}, dir_.path());
  // Opening a FIFO for writing blocks until a reader opens it, so this returns once the push has
  // opened its input. The descriptor stays open until the push has ended; closing it earlier would
  // give the push an end of file, and the signal would no longer be what stops it.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string line = "3,0.5 3.2,0.3\n";
  ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // The signal is sent only after the sample has been counted, which shows that the push was
  // connected and had delivered data.
  EXPECT_TRUE(eventually([&] { return populations() == std::vector<int>{0, 2}; })) << areas().dump();
  push.signal(SIGINT);
  const int status = push.wait(10s);
  ::close(writer);
  ASSERT_GE(status, 0) << "push did not end on SIGINT";
  // WIFEXITED is false for a process killed by the signal, so this requires the push to catch
  // SIGINT and finish by itself with code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << push.err();
  EXPECT_NE(push.out().find("pushed 1 sample"), std::string::npos) << push.out();
  const auto run = tool({"status"});
  const auto persons = run.out.find("Atlasmind0.persons");
  EXPECT_EQ(run.out.find("no connections", persons), run.out.find('\n', persons) + 5) << run.out;
}

TEST_F(ToolOnline, SetFilenameThenReloadSwitchesSites)
{
  activate();
  const auto set = tool({"set", "filename", fixture("second-site.dat")});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "filename = " + fixture("second-site.dat") +
                       " in configuration set default of Atlasmind0.\n"
                       "The component reads the file at its next activation: run `atlasmind reload Atlasmind0` to "
                       "load it now.\n");
  EXPECT_EQ(areas()["areas"].size(), 2u); // not before the next activation

  const auto reload = tool({"reload"});
  ASSERT_EQ(reload.exitCode, 0) << reload.err;
  EXPECT_EQ(reload.out, "Atlasmind0: ACTIVE, loaded 2 x 2 cells, 1 area from " + fixture("second-site.dat") + "\n");
  const auto info = areas();
  ASSERT_EQ(info["areas"].size(), 1u) << info.dump();
  EXPECT_EQ(info["areas"][0]["id"], 99);
  EXPECT_EQ(info["areas"][0]["population"], 7);
  ASSERT_EQ(tool({"map", "--out", "m.pgm"}).exitCode, 0);
  EXPECT_EQ(testsupport::readFile(dir_.file("m.pgm")), "P5\n2 2\n255\n" + bytes({0, 255, 255, 0}));
}

TEST_F(ToolOnline, SetFilenameRefusesWhatTheComponentCouldNotReadUnlessForced)
{
  // The header announces 3 x 1 cells and a grid of 3 values, but only two follow.
  dir_.write("short.dat", "3 1 1 1 0 0\n3\n0 0\n");
  dir_.write("good.dat", testsupport::readFile(fixture("second-site.dat")));
  const auto filename = [&] {
    const std::string out = tool({"status"}).out;
    // 11 is the length of "filename = "; the value runs from there to the end of its line.
    const auto at = out.find("filename = ");
    return at == std::string::npos ? std::string() : out.substr(at + 11, out.find('\n', at) - at - 11);
  };
  // The cases share one component and build on each other. The refusals come first because they
  // expect the file name from SetUp to be unchanged; after the forced case the name is
  // missing.dat.
  struct Case
  {
    std::vector<std::string> args;
    int exitCode;
    std::string says; // in the output or the error
    std::string filename;
  } cases[] = {
    {{"missing.dat"},
     1,
     "missing.dat: No such file or directory (missing.dat from the component's working directory); "
     "not set (--force sets it all the same)",
     fixture("worked-example.dat")},
    {{"short.dat"},
     1,
     "short.dat (short.dat from the component's working directory): the grid section is short",
     fixture("worked-example.dat")},
    {{dir_.file("short.dat")},
     1,
     dir_.file("short.dat") + ": the grid section is short",
     fixture("worked-example.dat")},
    {{"missing.dat", "--force"}, 0, "filename = missing.dat in configuration set default", "missing.dat"},
    {{"good.dat"}, 0, "filename = good.dat in configuration set default", "good.dat"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"set", "filename"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = tool(args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_EQ(filename(), c.filename);
  }
  // What an activation could not open says why, and from where.
  ASSERT_EQ(tool({"set", "filename", "gone.dat", "-f"}).exitCode, 0);
  const auto activated = tool({"activate"});
  EXPECT_EQ(activated.exitCode, 1);
  // The expected text stops after the first slash, which shows that the directory is given as an
  // absolute path without spelling out the temporary one.
  EXPECT_NE(activated.err.find("File gone.dat could not be opened: No such file or directory (gone.dat is read from "
                               "the component's working directory /"),
            std::string::npos)
    << activated.err;
}

// A component on another machine cannot be checked from here: the tool says so and sets the path. The tool is
// given a host name of its own in a namespace, so that the component's published host is not its host.
TEST_F(ToolOnline, SetFilenameForAComponentOnAnotherHostIsSetUnchecked)
{
  // A trial run of the same namespace call. Systems that forbid it, or lack the programs, skip the
  // test instead of failing it.
  testsupport::ChildProcess probe({"unshare", "--uts", "--map-root-user", "hostname", "another-machine"}, dir_.path());
  const int probed = probe.wait(30s);
  if (probed < 0 || !WIFEXITED(probed) || WEXITSTATUS(probed) != 0)
    GTEST_SKIP() << "no namespace with a host name of its own here: " << probe.err();

  // After -c and its script, sh takes the next argument as $0 and the rest as "$@", so the script
  // runs the tool with its arguments intact. Because of exec the status waited for is the tool's
  // own. Only the host name is separated, not the network, so the loopback naming service can
  // still be reached.
  testsupport::ChildProcess child({"unshare", "--uts", "--map-root-user", "/bin/sh", "-c",
                                   "hostname another-machine && exec \"$0\" \"$@\"", ATLASMIND_TOOL, "-n",
                                   naming_.hostPort(), "set", "filename", "missing.dat"},
                                  dir_.path());
  const int status = child.wait(60s);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << child.err();
  // On the component's own host the same command without --force is refused with exit code 1.
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.out() << child.err();
  EXPECT_NE(child.out().find(", not this one: missing.dat is set unchecked."), std::string::npos) << child.out();
  EXPECT_NE(tool({"status"}).out.find("filename = missing.dat"), std::string::npos);
}

TEST_F(ToolOnline, LsAndStatusAsJson)
{
  activate();
  const auto ls = tool({"ls", "--json"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  const auto listed = nlohmann::json::parse(ls.out);
  ASSERT_EQ(listed["components"].size(), 1u) << ls.out;
  EXPECT_EQ(listed["components"][0]["name"], "Atlasmind0");
  EXPECT_EQ(listed["components"][0]["state"], "ACTIVE");
  EXPECT_EQ(listed["namingServices"][0]["reachable"], true);

  const auto status = tool({"status", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const auto s = nlohmann::json::parse(status.out);
  EXPECT_EQ(s["name"], "Atlasmind0");
  EXPECT_EQ(s["contexts"][0]["state"], "ACTIVE");
  EXPECT_EQ(s["lastLoad"]["outcome"], "loaded");
  // The load details are JSON strings, so the count is compared with "2" and not with the number
  // 2.
  EXPECT_EQ(s["lastLoad"]["areas"], "2");
  EXPECT_EQ(s["configuration"]["sets"]["default"]["filename"], fixture("worked-example.dat"));
  std::vector<std::string> ports;
  for (const auto& p : s["ports"]) ports.push_back(p["name"]);
  EXPECT_EQ(ports.size(), 3u) << status.out;
}

TEST_F(ToolOnline, LifecycleCommandsReportStates)
{
  EXPECT_EQ(tool({"deactivate"}).out, "Atlasmind0 is already INACTIVE\n");
  activate();
  // A repeated activation changes nothing and repeats the result of the last load.
  EXPECT_EQ(tool({"activate"}).out, "Atlasmind0 is already ACTIVE (last load: loaded 4 x 3 cells, 2 areas from " +
                                      fixture("worked-example.dat") + ")\n");
  const auto off = tool({"deactivate"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(off.out, "Atlasmind0: INACTIVE\n");
  const auto status = tool({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  // The execution context goes on running while the component is INACTIVE; the two are reported
  // separately.
  EXPECT_NE(status.out.find("0: INACTIVE, periodic at 200 Hz, running"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("filename = " + fixture("worked-example.dat")), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("provides VORN::AreaInfoService as AreaInfoService"), std::string::npos) << status.out;
}

TEST_F(ToolOnline, ErrorsNameTheObjectAndTheCause)
{
  const auto nobody = tool({"areas", "Nobody"});
  EXPECT_EQ(nobody.exitCode, 1);
  EXPECT_EQ(nobody.err, "atlasmind: no component named Nobody in the naming service at " + naming_.hostPort() +
                          " (it holds: " + testsupport::hostName() + ".host_cxt/Atlasmind0.rtc)\n");

  const auto param = tool({"set", "speed", "3"});
  EXPECT_EQ(param.exitCode, 1);
  EXPECT_EQ(param.err, "atlasmind: configuration set default of Atlasmind0 has no parameter speed (it has: "
                       "filename)\n");

  const auto noMap = tool({"map", "--out", "m.pgm"}); // never activated: no map yet
  EXPECT_EQ(noMap.exitCode, 1);
  EXPECT_EQ(noMap.err.rfind("atlasmind: Atlasmind0 holds no map (0 x 0 cells)", 0), 0u) << noMap.err;

  const int dead = testsupport::freeLoopbackPort();
  // runTool is called directly because tool() would put the address of the live naming service in
  // front. Nothing listens on the port just found free, so the connection fails with CORBA's
  // TRANSIENT.
  const auto run = tooltest::runTool({"-n", "127.0.0.1:" + std::to_string(dead), "ls"}, dir_.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(
    run.err.rfind("atlasmind: no naming service answers at 127.0.0.1:" + std::to_string(dead) + ": TRANSIENT", 0), 0u)
    << run.err;
}

TEST_F(ToolOnline, AComponentThatDiedIsReportedAsSuch)
{
  // Killed outright, the component leaves its name bound.
  comp_->signal(SIGKILL);
  // Waiting makes sure that the process is gone before the tool looks for it. TearDown then has
  // nothing left to stop.
  comp_->wait(10s);
  const auto ls = tool({"ls"});
  // A dead component is a finding for ls, which still exits with 0, but a failure for areas, which
  // needs an answer from it.
  EXPECT_EQ(ls.exitCode, 0);
  EXPECT_NE(ls.out.find("Atlasmind0  unreachable: TRANSIENT"), std::string::npos) << ls.out;
  // The raw run is needed here, since the fixture's areas() expects exit code 0 and parses the
  // output as JSON.
  const auto areas = tool({"areas"});
  EXPECT_EQ(areas.exitCode, 1);
  EXPECT_NE(areas.err.find("of Atlasmind0 (" + testsupport::hostName() + ".host_cxt/Atlasmind0.rtc at " +
                           naming_.hostPort() + ") failed: TRANSIENT"),
            std::string::npos)
    << areas.err;
  EXPECT_NE(areas.err.find("is the component's process still running?"), std::string::npos) << areas.err;
}

TEST_F(ToolOnline, RenderOfTheComponentEqualsRenderOfItsFile)
{
  activate();
  ASSERT_EQ(tool({"render", "Atlasmind0", "--out", "live.png", "--scale", "20"}).exitCode, 0);
  ASSERT_EQ(tool({"render", fixture("worked-example.dat"), "--out", "file.png", "--scale", "20"}).exitCode, 0);
  const auto live = atlasmind::site::readPngRgb(dir_.file("live.png"));
  const auto file = atlasmind::site::readPngRgb(dir_.file("file.png"));
  // The map part (4 x 3 cells of 20 pixels, grown to the areas' extent)
  // is the same; only the title names another source.
  ASSERT_EQ(live.width(), atlasmind::site::minPictureWidth);
  // At 20 pixels a cell the map's three rows take 60 pixels; the areas extend the picture to five
  // rows, hence 100.
  ASSERT_EQ(live.height(), atlasmind::site::titleBand + 100 + atlasmind::site::legendBand);
  ASSERT_EQ(file.width(), live.width());
  ASSERT_EQ(file.height(), live.height());
  // The comparison starts below the title band, whose text differs, and includes the legend.
  for (int y = atlasmind::site::titleBand; y < live.height(); ++y)
    for (int x = 0; x < live.width(); ++x) ASSERT_EQ(live.get(x, y), file.get(x, y)) << x << "," << y;
}
