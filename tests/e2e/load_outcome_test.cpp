// What the last activation made of the area-info file, as tools read it from
// the component's profile properties.
#include "RunningComponent.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace std::chrono_literals;

namespace {

std::string loadProperty(RTC::RTObject_ptr rtc, const std::string& key)
{
  RTC::ComponentProfile_var prof = rtc->get_component_profile();
  return peer::property(prof->properties, "atlasmind.load." + key);
}

struct OutcomeCase
{
  const char* name;
  const char* content; // nullptr: no such file
  const char* outcome;
  const char* problem; // how the stderr line goes on after "File <name>"; "" when none
  const char* width;
  const char* cells;
  const char* command; // the tool's command that causes the load
  int exitCode;        // its exit status
  const char* says;    // how its line goes on after "Atlasmind0: ACTIVE, "
};

// A missing, a malformed and a good file, loaded one after another into the
// same component: each outcome replaces the last one whole, and the problem
// line is the one the component wrote on its standard error.
TEST(LoadOutcome, EachActivationPublishesWhatItRead)
{
  const OutcomeCase cases[] = {
    {"missing.dat", nullptr, "not opened", " could not be opened.", "0", "0", "activate", 1,
     "File missing.dat could not be opened: No such file or directory (missing.dat is read from the component's "
     "working directory "},
    {"short.dat", "3 1 1 1 0 0 3 0 0 0 2 7 0 4 0 0 1 0 1 1 0 1 0 8 0", "partial", ": ", "3", "3", "reload", 1,
     "File short.dat: "},
    {"good.dat", nullptr, "loaded", "", "4", "12", "reload", 0, "loaded 4 x 3 cells, 2 areas from good.dat\n"},
  };
  testsupport::TempDir dir;
  std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir.file("good.dat"));
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  EXPECT_EQ(loadProperty(comp.rtc(), "outcome"), "") << "nothing is claimed before the first load";

  int sequence = 0;
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content != nullptr) dir.write(c.name, c.content);
    comp.setFilename(c.name);
    const auto before = std::chrono::system_clock::now();
    const tooltest::Run run = tooltest::runTool({"-n", naming.hostPort(), c.command}, dir.path());
    ++sequence;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Success on standard output, anything else on standard error.
    const std::string& said = c.exitCode == 0 ? run.out : run.err;
    const std::string prefix = c.exitCode == 0 ? "Atlasmind0: ACTIVE, " : "atlasmind: Atlasmind0: ACTIVE, ";
    EXPECT_EQ(said.rfind(prefix + c.says, 0), 0u) << said;
    EXPECT_EQ(comp.state(), RTC::ACTIVE_STATE) << "activation succeeds whatever the file";
    const tooltest::Run status = tooltest::runTool({"-n", naming.hostPort(), "status"}, dir.path());
    EXPECT_NE(status.out.find("Last load:\n  " + std::string(c.outcome) + ": "), std::string::npos) << status.out;
    // The tool waited for the outcome of the load it caused.
    ASSERT_EQ(loadProperty(comp.rtc(), "sequence"), std::to_string(sequence));
    RTC::ComponentProfile_var prof = comp.rtc()->get_component_profile();
    const auto get = [&](const char* key) {
      return peer::property(prof->properties, std::string("atlasmind.load.") + key);
    };
    EXPECT_EQ(get("file"), c.name);
    EXPECT_EQ(get("outcome"), c.outcome);
    const std::string problem = get("problem");
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(std::string("File ") + c.name + c.problem, 0), 0u) << problem;
      EXPECT_NE(comp.process().err().find("\n" + problem + "\n"), std::string::npos) << comp.process().err();
    }
    // Why it could not be opened, and from where a relative name is read.
    char* real = ::realpath(dir.path().c_str(), nullptr);
    EXPECT_EQ(get("directory"), real);
    const bool notOpened = c.outcome == std::string("not opened");
    EXPECT_EQ(said.find("working directory " + std::string(real) + ")\n") != std::string::npos, notOpened) << said;
    std::free(real);
    EXPECT_EQ(get("cause"), notOpened ? "No such file or directory" : "");
    EXPECT_EQ(get("width"), c.width);
    EXPECT_EQ(get("cells"), c.cells);
    VORN::TimedAreaInfo_var served = comp.areaService()->getAreaInfo();
    EXPECT_EQ(get("areas"), std::to_string(served->data.length())) << "what is served is what was read";
    const std::string ended = get("ended");
    EXPECT_TRUE(std::regex_match(ended, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << ended;
    const std::time_t t = std::chrono::system_clock::to_time_t(before);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
    EXPECT_GE(ended, std::string(stamp)) << "the load ended after it was asked for";
    // Publishing the outcome keeps the configuration a tool set.
    EXPECT_EQ(peer::property(prof->properties, "conf.default.filename"), c.name);
  }
}

} // namespace
