// The tool's everyday verbs on the real component: switching configuration
// sets, reset, exit.
#include "RunningComponent.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// Runs the command-line tool against a live component process and checks its exit code and the
// exact text it prints. Each test starts from a fresh directory, naming service and inactive
// component, and tool() puts the naming service's address before the verb, so that the tool finds
// that component.
class ToolVerbs : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // No filename is given for the default set, and the first load reads areainfo.dat, so the
    // example is copied under that name.
    std::filesystem::copy_file(std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat", dir_.file("areainfo.dat"));
    // A 2 by 2 grid of four cells and one area (id 30, population 9, four corners, no links), so a
    // reload reports "2 x 2 cells, 1 area" and can't be mistaken for the 4 x 3 example.
    dir_.write("site-b.dat", "2 2 1.0 1.0 0 0\n4\n0 0.5 0.5 1\n1\n30 9 4   0 0   2 0   2 2   0 2\n0\n");
    // This option creates the set "other" with its own filename.
    comp_ = std::make_unique<e2e::RunningComponent>(
      dir_.path(), naming_, std::vector<std::string>{"-o", "Atlasmin.Atlasmind.conf.other.filename:site-b.dat"});
  }

  tooltest::Run tool(std::vector<std::string> args)
  {
    args.insert(args.begin(), {"-n", naming_.hostPort()});
    return tooltest::runTool(args, dir_.path());
  }

  // Members are destroyed in reverse order, so the component goes before the naming service and
  // the directory it uses.
  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

TEST_F(ToolVerbs, ActivateSetSwitchesTheFileOfTheNextLoad)
{
  const auto first = tool({"activate"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "Atlasmind0: ACTIVE, loaded 4 x 3 cells, 2 areas from areainfo.dat\n");
  const auto other = tool({"activate-set", "other"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  // Choosing a set reads no file by itself; the reload makes the new filename count.
  const auto reload = tool({"reload"});
  EXPECT_EQ(reload.exitCode, 0) << reload.err;
  EXPECT_EQ(reload.out, "Atlasmind0: ACTIVE, loaded 2 x 2 cells, 1 area from site-b.dat\n");
  const auto none = tool({"activate-set", "nothing"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "atlasmind: Atlasmind0 has no configuration set nothing (its sets: default, other)\n");
  // set names the same sets: the middleware's hidden ones are no choice of the user's.
  const auto setNone = tool({"set", "--set", "nothing", "filename", "site-b.dat"});
  EXPECT_EQ(setNone.exitCode, 1);
  EXPECT_EQ(setNone.err, none.err);
}

TEST_F(ToolVerbs, ResetIsRefusedOutsideTheErrorState)
{
  const auto run = tool({"reset"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "atlasmind: Atlasmind0 is INACTIVE, not in the ERROR state: there is nothing to reset\n");
}

TEST_F(ToolVerbs, ExitEndsTheProcessWithStatusZero)
{
  ASSERT_EQ(tool({"activate"}).exitCode, 0);
  const auto run = tool({"exit"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Atlasmind0 has exited\n");
  // The tool's own report isn't enough: the process must end within 20 seconds, and -1 means it
  // has not.
  const int status = comp_->process().wait(20s);
  ASSERT_NE(status, -1) << "still running after exit";
  e2e::expectCleanExit(status, comp_->process());
}

} // namespace
