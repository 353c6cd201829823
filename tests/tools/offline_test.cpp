// The tool's file commands, run as a user runs them: check, import, render.
#include "Image.h"
#include "Render.h"
#include "RosImport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

using tooltest::fixture;
using tooltest::runTool;
using tooltest::runToolWithInput;

namespace {

struct CheckCase
{
  const char* name;
  // The text to write into the file, not its path; the test saves it as site.dat.
  const char* file;
  const char* report;   // stdout, with FILE standing for the file's path
  bool warning = false; // the component reads the file as meant; only --strict fails
};

// The search resumes behind the inserted text, so a replacement that itself contains the pattern,
// such as a path with FILE in it, does not loop. The pattern must not be empty: an empty string is
// found at any position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A 1 x 1 grid followed by the given area section.
std::string tinyGrid(const std::string& areas)
{
  return "1 1 1 1 0 0\n1\n0\n" + areas;
}

} // namespace

TEST(ToolVersion, NamesTheVersionTheCommitAndTheOrb)
{
  testsupport::TempDir dir;
  const auto run = tooltest::runTool({"--version"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // regex_match has to cover the whole output, so extra text before or after the one line fails.
  EXPECT_TRUE(std::regex_match(
    run.out,
    std::regex(R"(atlasmind \d+\.\d+\.\d+ \(commit ([0-9a-f]{12}(-dirty)?|unknown)\), omniORB 4\.\d+\.\d+\n)")))
    << run.out;
}

TEST(ToolMapFile, OutputFollowsTheExtensionUnlessAFlagSaysAndGoesToStandardOutputForADash)
{
  testsupport::TempDir dir;
  const std::string site = tooltest::fixture("worked-example.dat");
  // The extension picks the format, and a name like a.img, which settles nothing, gives a PGM
  // unless a flag says otherwise. A flag that contradicts a known extension is refused with exit
  // status 2 instead of one overriding the other.
  struct Case
  {
    // The output name must come last in each list: the trace and the file read below take it from
    // args.back().
    std::vector<std::string> args;
    int exitCode;
    const char* starts; // the file's first bytes, or the error's words
  } cases[] = {
    {{"--out", "a.png"}, 0, "\x89PNG"},
    {{"--out", "a.PGM"}, 0, "P5\n4 3\n"},
    {{"--out", "a.img"}, 0, "P5\n4 3\n"},
    {{"--png", "--out", "a.img"}, 0, "\x89PNG"},
    {{"--pgm", "--out", "a.pgm"}, 0, "P5\n4 3\n"},
    {{"--pgm", "--out", "a.png"}, 2, "--out a.png names a png file, but a flag asks for another format"},
    {{"--png", "--pgm", "--out", "a"}, 2, "give one of --png, --pgm and --pfm"},
    {{"--out", "a.pfm"}, 2, "--float needs a component"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"map", site};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = tooltest::runTool(args, dir.path());
    SCOPED_TRACE(c.args.back());
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
      // rfind with position 0 can match at the very start alone, which makes it a "starts with"
      // test; it is used this way throughout these tests.
      EXPECT_EQ(testsupport::readFile(dir.file(c.args.back())).rfind(c.starts, 0), 0u);
    } else {
      EXPECT_NE(run.err.find(c.starts), std::string::npos) << run.err;
    }
  }
  const auto piped = tooltest::runTool({"map", site, "--out", "-"}, dir.path());
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out.rfind("P5\n4 3\n255\n", 0), 0u);
  // One byte for each of the 4 x 3 = 12 cells follows the header. A summary line mixed into
  // standard output would make it longer.
  EXPECT_EQ(piped.out.size(), std::string("P5\n4 3\n255\n").size() + 12);
  EXPECT_EQ(piped.err.rfind("wrote -: 4 x 3 cells", 0), 0u) << piped.err;
}

TEST(ToolRender, ADashWritesThePictureToStandardOutput)
{
  testsupport::TempDir dir;
  const auto run = tooltest::runTool({"render", tooltest::fixture("worked-example.dat"), "--out", "-"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The picture's first bytes must be the PNG signature, so the "wrote" line has to go to standard
  // error.
  EXPECT_EQ(run.out.rfind("\x89PNG", 0), 0u);
  EXPECT_EQ(run.err.rfind("wrote - (", 0), 0u) << run.err;
}

TEST(ToolMapFile, InfoAsJsonAndAMissingFileSaidToBeMissing)
{
  testsupport::TempDir dir;
  const auto info = tooltest::runTool({"map", tooltest::fixture("worked-example.dat"), "--info", "--json"}, dir.path());
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // parse throws on text around the JSON, so standard output has to hold the object and nothing
  // else.
  const auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["width"], 4);
  EXPECT_EQ(j["height"], 3);
  EXPECT_EQ(j["xScale"], 0.5);
  EXPECT_EQ(j["origin"]["y"], -0.75);
  // A bare name ending in .dat, a path with a slash and a name ending in .txt are all taken as
  // files. The message shows it: a failed lookup of a component would not speak of opening a file.
  for (const char* missing : {"nosuch.dat", "./nosuch", "site.txt"}) {
    const auto run = tooltest::runTool({"-n", "127.0.0.1:1", "map", missing, "--info"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              std::string("atlasmind: cannot open the area-info file ") + missing + ": No such file or directory\n");
  }
}

TEST(ToolCheck, JsonSaysWhatTheLinesSay)
{
  testsupport::TempDir dir;
  // Both records use id 1. That is an error and not a warning, so the exit status is 1 with and
  // without --strict.
  const std::string bad =
    dir.write("bad.dat", "1 1 1 1 0 0\n1\n0\n2\n1 0 3  0 0  1 0  0 1\n0\n1 0 3  0 0  1 0  0 1\n0\n");
  for (const bool strict : {false, true}) {
    std::vector<std::string> args = {"check", bad, "--json"};
    if (strict) args.push_back("--strict");
    const auto run = tooltest::runTool(args, dir.path());
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(j["ok"], false);
    EXPECT_GE(j["errors"].get<int>(), 1);
    EXPECT_EQ(j["areas"], 2);
    // Has to stop the test when it fails, since the next line reads the first element.
    ASSERT_FALSE(j["problems"].empty());
    EXPECT_NE(j["problems"][0]["text"].get<std::string>().find("1"), std::string::npos);
  }
  const auto clean = tooltest::runTool({"check", tooltest::fixture("worked-example.dat"), "--json"}, dir.path());
  EXPECT_EQ(clean.exitCode, 0);
  // With nothing to report the key is still present and holds an empty array, so a reader of the
  // JSON can loop over it without a check.
  EXPECT_EQ(nlohmann::json::parse(clean.out)["problems"], nlohmann::json::array());
}

TEST(ToolCheck, TheWorkedExampleIsClean)
{
  testsupport::TempDir dir;
  const auto run = runTool({"check", fixture("worked-example.dat")}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A file without errors or warnings gets the word "clean" and a single line; compare the "no
  // errors, 1 warning" summary in the next test.
  EXPECT_EQ(run.out, fixture("worked-example.dat") +
                       ": clean: 4 x 3 cells of 0.5 x 0.5 from origin (-1, -0.75), 2 unknown cells, 2 areas\n");
}

TEST(ToolCheck, ReportsEachProblemWithItsPlace)
{
  // Kept in a named string because the table below stores plain pointers; the c_str() of a
  // temporary would dangle by the time the loop runs. The reflex corner of this L is (1,1).
  const std::string l = tinyGrid("1\n7 0 6  0 0  2 0  2 1  1 1  1 2  0 2\n0\n");
  // Places are given as line:column, both from 1: in "0 0.5x" the bad cell starts in column 3. A
  // token of the wrong kind or a negative count of vertices ends the reading, while a wrong cell
  // count or a negative width is reported as a plain error.
  const CheckCase cases[] = {
    {"count mismatch", "4 3 0.5 0.5 -1 -0.75\n11\n0 0 0 0 0 0 0 0 0 0 0\n0\n",
     "FILE:2:1: the cell count N = 11 does not match width x height = 4 x 3 = 12\n"},
    {"short grid", "4 3 0.5 0.5 -1 -0.75\n12\n0 0 0 0\n0\n",
     "FILE: the grid section is short: 5 of 12 cell values read when the file ends at line 4\n"},
    {"stray text in a cell", "2 1 1 1 0 0\n2\n0 0.5x\n0\n",
     "FILE:3:3: found '0.5x' where cell value 2 of 2, a real number, was expected; reading stops here\n"},
    {"stray word in the header", "4 3 0.5 0.5 x 0\n",
     "FILE:1:13: stray text 'x' where the origin's x, a real number, was expected; reading stops here\n"},
    {"short area section", "1 1 1 1 0 0\n1\n0\n1\n7 0 3  0 0  1\n",
     "FILE: the area section is short: the file ends at line 5 where y of vertex 2 of 3 of area 1 of 1 (id 7) was "
     "expected\n"},
    {"real where a count belongs", "1 1 1 1 0 0\n1\n0\n1\n5 0 3.5  0 0  1 0  0 1\n0\n",
     "FILE:5:5: found '3.5' where the vertex count of area 1 of 1 (id 5), an integer, was expected; reading stops "
     "here\n"},
    {"negative count", "1 1 1 1 0 0\n1\n0\n1\n5 0 -3\n",
     "FILE:5:5: the vertex count of area 1 of 1 (id 5) is -3, a negative count; reading stops here\n"},
    {"negative width", "-4 3 0.5 0.5 0 0\n0\n0\n", "FILE:1:1: the map width is -4, which is negative\n"},
    {"zero cell size", "1 1 0 1 0 0\n1\n0\n0\n", "FILE:1:1: xScale is 0: a cell size must be positive\n"},
    {"L shape", l.c_str(),
     "FILE:5:1: warning: area 7 (record 1, line 5:1) is not convex (a reflex corner, or a corner "
     "repeated); the component never counts persons in it\n",
     true},
    {"two corners", "1 1 1 1 0 0\n1\n0\n1\n8 0 2  0 0  1 1\n0\n",
     "FILE:5:1: warning: area 8 (record 1, line 5:1) has 2 vertices, fewer than a polygon needs (3); the component "
     "never "
     "counts persons in it\n",
     true},
    {"first corner repeated at the end", "1 1 1 1 0 0\n1\n0\n1\n9 0 5  0 0  2 0  2 1.5  0 1.5  0 0\n0\n",
     "FILE:5:1: warning: area 9 (record 1, line 5:1) is not convex (a reflex corner, or a corner "
     "repeated); the component never counts persons in it\n",
     true},
    {"corners on one line", "1 1 1 1 0 0\n1\n0\n1\n6 0 3  0 0  1 0  2 0\n0\n",
     "FILE:5:1: warning: area 6 (record 1, line 5:1) encloses no area (all its corners lie on one line); the component "
     "never counts persons in it\n",
     true},
    {"link to a missing area", "1 1 1 1 0 0\n1\n0\n1\n10 0 3  0 0  1 0  0 1\n1  99 0 0 1 0\n",
     "FILE:5:1: area 10 (record 1, line 5:1): link 1 of 1 names area 99, which the file does not hold\n"},
    {"link to itself", "1 1 1 1 0 0\n1\n0\n1\n5 0 3  0 0  1 0  0 1\n1 5 0 0 1 0\n",
     "FILE:5:1: area 5 (record 1, line 5:1): link 1 of 1 names the area itself\n"},
    {"duplicate ids", "1 1 1 1 0 0\n1\n0\n2\n5 0 3  0 0  1 0  0 1\n0\n5 1 3  0 0  1 0  0 1\n0\n",
     "FILE:7:1: area id 5 is used by 2 records: record 1 (line 5:1) and record 2 (line 7:1)\n"},
    {"text after the last area", "1 1 1 1 0 0\n1\n0\n1\n5 0 3  0 0  1 0  0 1\n0\n6 0 3  0 0  1 0  0 1\n0\n",
     "FILE:7:1: text after the last area ('6'); the component never reads it. Is the area count 1 at line 4:1 too "
     "small?\n"},
    {"empty file", "", "FILE: the grid section is short: the file ends at line 1 where the map width was expected\n"},
  };
  // One directory serves all cases; each write replaces the site.dat of the case before.
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.write("site.dat", c.file);
    const auto run = runTool({"check", path}, dir.path());
    EXPECT_EQ(run.exitCode, c.warning ? 0 : 1) << c.name;
    const std::string report = replaceAll(c.report, "FILE", path);
    if (!c.warning) {
      // The whole output is compared, so a case that sets off a second problem as well fails here.
      EXPECT_EQ(run.out, report + path + ": 1 error\n") << c.name;
      continue;
    }
    // One summary fits all the warning cases because each of them has the same 1 x 1 grid at (0,
    // 0) and a single area. A new warning case must keep to that.
    const std::string summary =
      path + ": no errors, 1 warning: 1 x 1 cells of 1 x 1 from origin (0, 0), 0 unknown cells, 1 areas\n";
    EXPECT_EQ(run.out, report + summary) << c.name;
    // --strict leaves the report and the summary as they were, adds one line, and turns the exit
    // status from 0 to 1.
    const auto strict = runTool({"check", "--strict", path}, dir.path());
    EXPECT_EQ(strict.exitCode, 1) << c.name;
    EXPECT_EQ(strict.out, report + summary + path + ": --strict: warnings count as errors\n") << c.name;
  }
}

TEST(ToolCheck, ListsSeveralProblemsAndCountsThem)
{
  testsupport::TempDir dir;
  // The cell count of 3 does not fit 2 x 2, yet reading goes on with the three cells given, which
  // is why the problems further down are found too. The wrong count, the link to area 9 and the
  // second use of id 4 make 3 errors; the two-cornered area is the 1 warning.
  const std::string path = dir.write("site.dat", "2 2 1 1 0 0\n3\n0 0 0\n2\n4 0 2  0 0  1 1\n1  9 0 0 1 1\n"
                                                 "4 0 3  0 0  1 0  0 1\n0\n");
  const auto run = runTool({"check", path}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, path + ":2:1: the cell count N = 3 does not match width x height = 2 x 2 = 4\n" + path +
                       ":5:1: warning: area 4 (record 1, line 5:1) has 2 vertices, fewer than a polygon needs (3); "
                       "the component never counts persons in it\n" +
                       path +
                       ":5:1: area 4 (record 1, line 5:1): link 1 of 1 names area 9, which the file does "
                       "not hold\n" +
                       path + ":7:1: area id 4 is used by 2 records: record 1 (line 5:1) and record 2 (line 7:1)\n" +
                       path + ": 3 errors, 1 warning\n");
}

// The sample sites hold areas that count nobody on purpose, and nothing else.
TEST(ToolCheck, SampleSitesHaveWarningsOnlyAndStandardInputIsRead)
{
  testsupport::TempDir dir;
  for (const char* site : {"sample-site.dat", "sample-site-b.dat"}) {
    const std::string path = std::string(ATLASMIND_EXAMPLES_DIR) + "/" + site;
    const auto run = runTool({"check", path}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(path + ": no errors, "), std::string::npos) << run.out;
    // Status 1 under --strict, after status 0 without it, shows that these sites do carry
    // warnings.
    EXPECT_EQ(runTool({"check", "--strict", path}, dir.path()).exitCode, 1) << site;
  }
  // The last argument is the path of the file fed to standard input; the report then uses <stdin>
  // where a path would stand.
  const auto piped = runToolWithInput({"check", "-"}, dir.path(), fixture("worked-example.dat"));
  EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
  EXPECT_EQ(piped.out.rfind("<stdin>: clean: 4 x 3 cells", 0), 0u) << piped.out;
  // The same for the commands that take a site as SOURCE.
  const auto info = runToolWithInput({"map", "-", "--info"}, dir.path(), fixture("worked-example.dat"));
  // The ranges follow from the header: 4 cells of 0.5 from -1 end at 1, and 3 cells of 0.5 from
  // -0.75 end at 0.75.
  EXPECT_EQ(info.out, "<stdin>: 4 x 3 cells of 0.5 x 0.5, origin (-1, -0.75), covering x -1 to 1, y -0.75 to 0.75\n")
    << info.err;
  const auto areas = runToolWithInput({"areas", "-"}, dir.path(), fixture("worked-example.dat"));
  EXPECT_EQ(areas.out.rfind("<stdin>: 2 areas, 3 persons in all\n", 0), 0u) << areas.out << areas.err;
}

TEST(ToolCheck, MissingFileIsAFailureThatNamesIt)
{
  testsupport::TempDir dir;
  const auto run = runTool({"check", dir.file("nowhere.dat")}, dir.path());
  // A file that cannot be opened gives status 1, the same as a file with errors, but the message
  // goes to standard error, while reports on a file's content go to standard output.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "atlasmind: cannot open the area-info file " + dir.file("nowhere.dat") + ": No such file or directory\n");
}

// Status 2 is kept for a wrong command line, so that a script can tell it from a command that ran
// and failed with 1.
TEST(ToolUsage, WrongCommandLinesExitWithTwo)
{
  testsupport::TempDir dir;
  EXPECT_EQ(runTool({}, dir.path()).exitCode, 2);
  EXPECT_EQ(runTool({"frobnicate"}, dir.path()).exitCode, 2);
  EXPECT_EQ(runTool({"render", fixture("worked-example.dat")}, dir.path()).exitCode, 2); // no --out
  const auto badPoint =
    runTool({"render", fixture("worked-example.dat"), "--out", "x.png", "--persons", "1;2"}, dir.path());
  EXPECT_EQ(badPoint.exitCode, 2);
  // Points are written x,y; a semicolon is refused and the value is quoted back.
  EXPECT_NE(badPoint.err.find("'1;2' is not a position"), std::string::npos) << badPoint.err;
  // Asking for help is not a mistake, even though the file that check needs is absent.
  EXPECT_EQ(runTool({"check", "--help"}, dir.path()).exitCode, 0);
}

// The tiny ROS map: image rows top to bottom are
//   0 254 205 128 / 254 254 254 254 / 254 0 254 205
// so the area-info grid, whose row 0 lies at the origin, starts with the
// image's bottom row.
TEST(ToolImport, RosMapAndYamlAreasGiveTheAreaInfoFile)
{
  testsupport::TempDir dir;
  const auto run = runTool(
    {"import", "--ros", fixture("tiny-map.yaml"), "--areas", fixture("tiny-areas.yaml"), "--out", dir.file("site.dat")},
    dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The bottom image row 254 0 254 205 comes first and turns into 0 1 0 -1: light is free, black
  // is occupied, and 205 is unknown. The top row 0 254 205 128 comes last as 1 0 -1 -1. In an area
  // line the id is followed by the population and the number of corners, and the line after it
  // holds the links.
  EXPECT_EQ(testsupport::readFile(dir.file("site.dat")), "4 3 0.1 0.1 0 0\n"
                                                         "12\n"
                                                         "0 1 0 -1\n"
                                                         "0 0 0 0\n"
                                                         "1 0 -1 -1\n"
                                                         "2\n"
                                                         "1 2 4   0 0   0.2 0   0.2 0.3   0 0.3\n"
                                                         "1   2 0.2 0 0.2 0.3\n"
                                                         "2 0 4   0.2 0   0.4 0   0.4 0.3   0.2 0.3\n"
                                                         "1   1 0.2 0.3 0.2 0\n");
  // What import writes must also pass the tool's own check.
  EXPECT_EQ(runTool({"check", dir.file("site.dat")}, dir.path()).exitCode, 0);
}

TEST(ToolImport, JsonAreasAsTheAreasCommandPrintsThemReadTheSame)
{
  testsupport::TempDir dir;
  ASSERT_EQ(runTool({"import", "--ros", fixture("tiny-map.yaml"), "--areas", fixture("tiny-areas.yaml"), "--out",
                     dir.file("from-yaml.dat")},
                    dir.path())
              .exitCode,
            0);
  ASSERT_EQ(runTool({"import", "--ros", fixture("tiny-map.yaml"), "--areas", fixture("tiny-areas.json"), "--out",
                     dir.file("from-json.dat")},
                    dir.path())
              .exitCode,
            0);
  // Byte equality covers the grid, the areas and the links at once. Both imports use the same map,
  // so a difference could come from reading the areas alone.
  EXPECT_EQ(testsupport::readFile(dir.file("from-json.dat")), testsupport::readFile(dir.file("from-yaml.dat")));
}

// After writing, import says what check would find: errors apart from areas
// that only count nobody.
TEST(ToolImport, TellsErrorsApartFromAreasThatCountNobody)
{
  testsupport::TempDir dir;
  // The second case has three corners on the line y = 0, which is worth a note but no error. The
  // third has such an area too, but also uses id 1 twice; the note then speaks of the error alone.
  struct
  {
    const char* areas;
    const char* note; // on stderr, after "atlasmind import: "; empty: no note
  } cases[] = {
    {"areas:\n  - id: 1\n    vertices: [[0, 0], [0.2, 0], [0.2, 0.3], [0, 0.3]]\n", ""},
    {"areas:\n  - id: 1\n    vertices: [[0, 0], [0.2, 0], [0.4, 0]]\n",
     "1 area(s) the component never counts in; `atlasmind check OUT` lists them\n"},
    {"areas:\n  - id: 1\n    vertices: [[0, 0], [0.2, 0], [0.2, 0.3]]\n  - id: 1\n    vertices: [[0, 0], [0.2, 0], "
     "[0.4, 0]]\n",
     "the areas have 1 error(s); `atlasmind check OUT` lists them\n"},
  };
  for (const auto& c : cases) {
    dir.write("areas.yaml", c.areas);
    const auto run = runTool(
      {"import", "--ros", fixture("tiny-map.yaml"), "--areas", dir.file("areas.yaml"), "--out", dir.file("site.dat")},
      dir.path());
    // The file is written and the status stays 0 even when the areas have errors; the note on
    // standard error is the sole sign.
    EXPECT_EQ(run.exitCode, 0) << c.areas << run.err;
    std::string note = c.note;
    // Replaces the first OUT alone, which is enough as long as a note names the file once.
    if (const auto at = note.find("OUT"); at != std::string::npos) note.replace(at, 3, dir.file("site.dat"));
    EXPECT_EQ(run.err, note.empty() ? "" : "atlasmind import: " + note) << c.areas;
  }
}

TEST(ToolImport, PngWithAlphaInScaleMode)
{
  // Same pixels as the PGM; the 128 pixel is transparent and the bottom
  // 205 pixel half transparent, so in scale mode both are unknown, while
  // the opaque 205 pixel lies just above free_thresh and scales to 0.
  testsupport::TempDir dir;
  const auto run =
    runTool({"import", "--ros", fixture("tiny-map-png.yaml"), "--out", dir.file("site.dat")}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compared with the trinary import of the same pixels, the 205 in the top row changes from -1 to
  // 0, while the one in the bottom row stays -1 because of its alpha. The closing 0 is the area
  // count, since no --areas was given.
  EXPECT_EQ(testsupport::readFile(dir.file("site.dat")), "4 3 0.1 0.1 0 0\n12\n0 1 0 -1\n0 0 0 0\n1 0 0 -1\n0\n");
}

TEST(ToolImport, PixelRulesOfEachMode)
{
  using atlasmind::site::rosCell;
  // A default-made meta is in trinary mode without negation, so the other three change one setting
  // each.
  atlasmind::site::RosMapMeta trinary, negated, scale, raw;
  negated.negate = true;
  scale.mode = "scale";
  raw.mode = "raw";
  // A dark pixel means occupied: grey 0 gives 100 and 254 gives 0, and negate swaps the two. In
  // scale mode grey 128 is (255 - 128) / 255, about 0.5, between the thresholds, and gives a value
  // in between, 65. An alpha of 254 is already enough to make that pixel unknown, but a black
  // pixel stays 100 even when fully transparent. Raw mode keeps values up to 100 and makes 101
  // unknown.
  struct
  {
    // A reference to one of the four metas above, which have to live as long as this table.
    const atlasmind::site::RosMapMeta& meta;
    std::uint8_t grey, alpha;
    bool hasAlpha;
    // Occupancy from 0 to 100, or 255 for unknown.
    int cell;
  } cases[] = {
    {trinary, 0, 255, false, 100},   {trinary, 254, 255, false, 0}, {trinary, 205, 255, false, 255},
    {trinary, 128, 255, false, 255}, {negated, 0, 255, false, 0},   {negated, 254, 255, false, 100},
    {scale, 128, 255, false, 65},    {scale, 128, 254, true, 255},  {scale, 0, 0, true, 100},
    {raw, 42, 255, false, 42},       {raw, 100, 255, false, 100},   {raw, 101, 255, false, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rosCell(c.grey, c.alpha, c.hasAlpha, c.meta), c.cell)
      << c.meta.mode << (c.meta.negate ? " negated" : "") << " grey " << int(c.grey) << " alpha " << int(c.alpha);
}

TEST(ToolImport, BadInputsNameTheFileAndTheCause)
{
  testsupport::TempDir dir;
  // Nothing here creates x.pgm, and yet the messages are about the YAML keys. The settings must
  // therefore be checked before the image is opened; in the other order these cases would report a
  // missing image.
  struct
  {
    const char* yaml;
    const char* message; // part of the error, after "atlasmind: <path>..."
  } cases[] = {
    {"image: nowhere.pgm\nresolution: 0.1\norigin: [0, 0, 0]\n", "cannot open the image "},
    {"image: x.pgm\norigin: [0, 0, 0]\n", "the key 'resolution' is missing"},
    {"image: x.pgm\nresolution: 0.1\norigin: [0, 0, 0]\nmode: fancy\n",
     "mode must be trinary, scale or raw, not 'fancy'"},
    {"image: x.pgm\nresolution: -1\norigin: [0, 0, 0]\n", "resolution must be a positive number, not -1"},
    {"image: x.pgm\nresolution: 0.1\norigin: [0, 0, 0]\nfree_thresh: 0.7\n",
     "free_thresh (0.7) must lie below occupied_thresh (0.65)"},
  };
  for (const auto& c : cases) {
    const std::string yaml = dir.write("map.yaml", c.yaml);
    const auto run = runTool({"import", "--ros", yaml, "--out", dir.file("out.dat")}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.yaml;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const std::string areas = dir.write("areas.yaml", "areas:\n  - id: 1\n    verts: [[0, 0]]\n");
  const auto run =
    runTool({"import", "--ros", fixture("tiny-map.yaml"), "--areas", areas, "--out", dir.file("o")}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "atlasmind: " + areas +
                       ":3: area 1 of 1: unknown key 'verts' (expected id, population, "
                       "vertices, links)\n");
}

namespace {

using atlasmind::site::Raster;
using atlasmind::site::Rgb;
namespace palette = atlasmind::site::palette;

// The worked example plus an L-shaped area 30 in the map's lower-left corner.
const char* renderSite = "4 3 0.5 0.5 -1.0 -0.75\n12\n0 0 0.2 1\n0 0.7 1.5 -1\n0 0 0 0.01\n3\n"
                         "10 0 4   0 0   2 0   2 1.5   0 1.5\n1   20 2 0 2 1.5\n"
                         "20 3 3   2 0   4 0   2 1.5\n1   10 2 1.5 2 0\n"
                         "30 0 6   -1 -0.75  0 -0.75  0 -0.25  -0.5 -0.25  -0.5 0.25  -1 0.25\n0\n";

// Counts along one row of pixels, with x0 included and x1 left out. Each comparison adds 0 or 1.
int countColour(const Raster& r, int x0, int x1, int y, Rgb c)
{
  int n = 0;
  for (int x = x0; x < x1; ++x) n += r.get(x, y) == c;
  return n;
}

} // namespace

TEST(ToolRender, PictureShowsGridAreasLinksAndPersons)
{
  testsupport::TempDir dir;
  const std::string site = dir.write("site.dat", renderSite);
  // At 40 pixels to a cell of 0.5 m there are 80 pixels to the metre. Counted below the title
  // band, a point lies at ((x + 1) * 80, (1.75 - y) * 80): the person at (1, 0.5) comes out at
  // (160, 100). The colour checks below take their pixels from this rule.
  const auto run =
    runTool({"render", site, "--out", dir.file("site.png"), "--scale", "40", "--persons", "1,0.5"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Area 30 is the L, the one area here that is not convex.
  EXPECT_NE(run.err.find("1 area is drawn dashed red"), std::string::npos) << run.err;
  const Raster png = atlasmind::site::readPngRgb(dir.file("site.png"));
  // The grid spans x -1..1, y -0.75..0.75 and the areas reach x 4, y 1.5:
  // 10 x 5 cells of 40 pixels, y growing upwards, between the title band
  // and the legend band; the picture is wide enough for the legend.
  using atlasmind::site::titleBand;
  ASSERT_EQ(png.width(), atlasmind::site::minPictureWidth);
  // The site is 2.25 m high, from -0.75 to 1.5, which is 4.5 cells; rounded up to 5 whole cells of
  // 40 pixels this gives the 200.
  ASSERT_EQ(png.height(), titleBand + 200 + atlasmind::site::legendBand);
  // Lets the checks below count y from the top of the drawing and not from the top of the picture.
  auto at = [&](int x, int y) { return png.get(x, titleBand + y); };
  // The grey gets darker with the occupancy: 255 * (1 - 0.69) is 79.05, hence 79.
  const Rgb white{255, 255, 255}, black{0, 0, 0}, grey69{79, 79, 79};
  EXPECT_EQ(at(20, 100), white);                 // cell (0, 2): 0
  EXPECT_EQ(at(140, 180), black);                // cell (3, 0): 100
  EXPECT_EQ(at(77, 142), grey69);                // cell (1, 1): 69, beside area 30's label
  // The file's value for this cell is 1.5; lying above 1, it is shown as unknown.
  EXPECT_EQ(at(100, 150), palette::unknownCell); // cell (2, 1): 255
  EXPECT_EQ(at(380, 190), palette::outsideMap);  // beyond the grid
  EXPECT_EQ(at(80, 60), palette::convexArea);    // area 10's left edge, x = 0
  EXPECT_EQ(at(300, 140), palette::convexArea);  // area 20's bottom edge, y = 0
  EXPECT_EQ(at(240, 60), palette::borderLink);   // the border x = 2 between 10 and 20
  EXPECT_EQ(at(160, 100), palette::person);      // the person at (1, 0.5)
  // Area 30's bottom edge (y = -0.75, the map's last row) is dashed red.
  const int red = countColour(png, 0, 80, titleBand + 199, palette::nonConvexArea);
  // The edge is 80 pixels long, from x = -1 to 0. A solid line would give about 80 red pixels and
  // break the upper bound; a missing one would break the lower bound. The range leaves room for
  // changes in the dash length.
  EXPECT_GT(red, 20);
  EXPECT_LT(red, 70);
  // The same row must be free of the convex colour, so that an edge drawn in both colours does not
  // pass as dashed.
  EXPECT_EQ(countColour(png, 0, 80, titleBand + 199, palette::convexArea), 0);
  // The bands hold text: dark pixels in the title and in the legend.
  EXPECT_GT(countColour(png, 0, 300, 20, Rgb{20, 28, 40}), 3);
}

// One far-off person does not blow the picture up; the persons drawn are
// what is counted; a dot on a label's spot does not hide the label.
TEST(ToolRender, PersonsAreCountedAndNeverTakeOverThePicture)
{
  testsupport::TempDir dir;
  const std::string site = dir.write("site.dat", renderSite);
  struct Case
  {
    std::vector<std::string> persons;
    std::string note;
  };
  // The order matters: the label check after the loop reads the picture left by the last case.
  const Case cases[] = {
    {{"0.5,0.5"}, "populations counted from the 1 person drawn (1 in areas that count)"},
    {{"0.5,0.5", "1e9,-1e9"}, "1 person lies beyond the site"},
    {{"1,0.75", "1.01,0.75", "0.99,0.74"}, "(3 in areas that count)"},
  };
  for (const auto& c : cases) {
    // --persons stands at the end because it takes all the positions appended after it.
    std::vector<std::string> args{"render", site, "--out", dir.file("p.png"), "--scale", "40", "--persons"};
    args.insert(args.end(), c.persons.begin(), c.persons.end());
    const auto run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    const Raster png = atlasmind::site::readPngRgb(dir.file("p.png"));
    // The same size for all three cases: the person at (1e9, -1e9) is left out of the drawn range,
    // which would otherwise have to stretch over it.
    EXPECT_EQ(png.width(), atlasmind::site::minPictureWidth);
    EXPECT_EQ(png.height(), atlasmind::site::titleBand + 200 + atlasmind::site::legendBand);
  }
  // The last case put three persons on area 10's label (its corners' mean,
  // (1, 0.75)): the label's plate covers them.
  const Raster png = atlasmind::site::readPngRgb(dir.file("p.png"));
  // (1, 0.75) lies at pixel (160, 80) below the title band. The block of 13 x 7 pixels around it
  // must show no person colour, although three dots were placed there.
  int dots = 0;
  for (int y = -3; y <= 3; ++y)
    for (int x = -6; x <= 6; ++x) dots += png.get(160 + x, atlasmind::site::titleBand + 80 + y) == palette::person;
  EXPECT_EQ(dots, 0);
}

TEST(ToolRender, MissingSourceIsNamed)
{
  testsupport::TempDir dir;
  // -n points at a port on this machine and --timeout is short, so that if the tool does look for
  // a component of that name, the test does not wait long.
  const auto run = runTool(
    {"-n", "127.0.0.1:1", "--timeout", "2", "render", dir.file("none.dat"), "--out", dir.file("x.png")}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  // Just the start of the message is fixed here; what follows the path is left open.
  EXPECT_EQ(run.err.rfind("atlasmind: no area-info file " + dir.file("none.dat"), 0), 0u) << run.err;
}

// Every command-line mistake: one line on standard error that names the value
// and the rule, exit status 2, and nothing tried over the network.
TEST(ToolMessages, MistakesGetOneLineNamingTheValueAndTheRule)
{
  // Each limit is probed from outside: zero, a negative number, nan, inf, or a number too large.
  // The --window case asks for 100000 x 100000 = 10^10 cells, well above the 1073741824 allowed.
  // The last entries cover addresses that are malformed or name a port where a component is
  // wanted.
  const struct
  {
    std::vector<std::string> args;
    // The expected line without its "atlasmind: " prefix and its line end; the loop adds both.
    std::string line;
  } cases[] = {
    {{"frobnicate"}, "unknown command 'frobnicate' (`atlasmind --help` lists the commands)"},
    {{"-n", "127.0.0.1:1", "frobnicate", "x"}, "unknown command 'frobnicate' (`atlasmind --help` lists the commands)"},
    {{"watch", "--interval", "0"},
     "--interval: must be a number greater than 0 and at most 86400, not '0' (`atlasmind watch --help`)"},
    {{"watch", "--interval", "nan"},
     "--interval: must be a number greater than 0 and at most 86400, not 'nan' (`atlasmind watch --help`)"},
    {{"--timeout", "inf", "ls"},
     "--timeout: must be a number greater than 0 and at most 86400, not 'inf' (`atlasmind ls --help`)"},
    {{"push", "--rate", "-1", "1,1"}, "--rate: must be a number from 0 to 1000000, not '-1' (`atlasmind push --help`)"},
    {{"push", "--rate", "NaN", "1,1"},
     "--rate: must be a number from 0 to 1000000, not 'NaN' (`atlasmind push --help`)"},
    {{"push", "1,nan"}, "'1,nan' is not a position: write x,y with two numbers (for example 1.5,-2)"},
    {{"simulate-walk", "-", "--persons", "-1"},
     "--persons: must be a whole number from 0 to 100000, not '-1' (`atlasmind simulate-walk --help`)"},
    {{"simulate-walk", "-", "--persons", "100000000000"},
     "--persons: must be a whole number from 0 to 100000, not '100000000000' (`atlasmind simulate-walk --help`)"},
    {{"simulate-walk", "-", "--samples", "-5"},
     "--samples: must be a whole number from 0 to 1000000000000, not '-5' (`atlasmind simulate-walk --help`)"},
    {{"simulate-walk", "-", "--step", "nan"},
     "--step: must be a number greater than 0 and at most 1000000000, not 'nan' (`atlasmind simulate-walk --help`)"},
    {{"simulate-walk", "-", "--as", "Tracker0", "--truth", "truth.jsonl"},
     "--truth writes what the printed walk did; the tracker (--as) walks on its own"},
    {{"simulate-walk", "-", "--step", "-0.5"},
     "--step: must be a number greater than 0 and at most 1000000000, not '-0.5' (`atlasmind simulate-walk --help`)"},
    {{"map", "--band-cells", "0", "--out", "x"},
     "--band-cells: must be a whole number from 1 to 1073741824, not '0' (`atlasmind map --help`)"},
    {{"map", "--window", "nan", "0", "10", "10", "--out", "x"},
     "--window x and y must be finite numbers, not nan and 0"},
    {{"map", "--window", "0", "inf", "10", "10", "--out", "x"},
     "--window x and y must be finite numbers, not 0 and inf"},
    {{"map", "--window", "0", "0", "100000", "100000", "--cells", "--out", "x"},
     "--window of 1e+05 x 1e+05 cells is more than the tool fetches at once (1073741824 cells, 1 GiB); fetch it in "
     "parts"},
    {{"map"}, "give --out FILE, --ros NAME or --info"},
    {{"map", "--out", "a.pgm", "--info"}, "give only one of --out, --ros and --info"},
    {{"render", "-", "--out", "x.png", "--scale", "0"},
     "--scale: must be a whole number from 1 to 1000, not '0' (`atlasmind render --help`)"},
    {{"connect", "Tracker0:out", "--buffer", "0"},
     "--buffer: must be a whole number from 1 to 1048576, not '0' (`atlasmind connect --help`)"},
    {{"connect", "Tracker0:out", "--endian", "middle"},
     "--endian: middle not in {little,big} (`atlasmind connect --help`)"},
    {{"areas", "/127.0.0.1:2809/"},
     "'/127.0.0.1:2809/' is not a component address (/host:port/context/Name.rtc[:port]): no component name"},
    {{"areas", "Atlasmind0:persons"},
     "'Atlasmind0:persons' names the port persons; this command takes a component (Atlasmind0)"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    // Global options go before the command, so -n has to come first. The case that brings its own
    // -n ends up with the option twice, which must be accepted.
    std::vector<std::string> args = {"-n", "127.0.0.1:1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The worked example is fed to standard input in all cases, so that those with "-" as their
    // source have a valid site and the option is the one thing wrong.
    const auto run = runToolWithInput(args, dir.path(), fixture("worked-example.dat"));
    EXPECT_EQ(run.exitCode, 2) << c.line;
    // Standard error is compared as a whole, so a usage text or a connection error next to the
    // expected line fails the case.
    EXPECT_EQ(run.err, "atlasmind: " + c.line + "\n");
  }
}
