// The tool across several naming services: three components, one of them in
// a nested context, on two naming services, and a peer component that is no
// Atlasmind; each test may stop (SIGSTOP) one process to show that it holds
// up nobody else.
#include "PeerComponent.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <sstream>
#include <memory>

using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

class NamingServices : public ::testing::Test
{
protected:
  void SetUp() override
  {
    start("floor1.host_cxt/%n.rtc", a_);
    start("tower.site_cxt/floor2.host_cxt/%n.rtc", a_);
    start("floor3.host_cxt/%n.rtc", b_);
    ASSERT_TRUE(eventually([&] { return count(tool({"ls"}).out, "INACTIVE") == 3; }, 30s)) << tool({"ls"}).out;
  }

  void TearDown() override
  {
    // A stopped process would keep a pending SIGTERM for ever.
    for (auto& c : components_) {
      c->signal(SIGCONT);
      c->signal(SIGTERM);
      if (c->wait(10s) < 0) c->signal(SIGKILL);
    }
  }

  void start(const std::string& format, const testsupport::NamingService& naming)
  {
    components_.push_back(std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{
        ATLASMIND_COMP, "-o", "corba.nameservers:" + naming.hostPort(), "-o", "corba.endpoint:127.0.0.1:", "-o",
        "exec_cxt.periodic.rate:50", "-o", "naming.formats:" + format, "-o",
        std::string("Atlasmin.Atlasmind.conf.default.filename:") + ATLASMIND_EXAMPLES_DIR + "/worked-example.dat"},
      dir_.path()));
  }

  // The rows of a table as the tool prints it, each cell a word.
  static std::vector<std::vector<std::string>> rows(const std::string& table)
  {
    std::vector<std::vector<std::string>> all;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      all.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return all;
  }

  static int count(const std::string& text, const std::string& word)
  {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  }

  tooltest::Run tool(std::vector<std::string> args, const std::string& naming = "")
  {
    args.insert(args.begin(), {"--timeout", "2", "-n", naming.empty() ? both() : naming});
    return tooltest::runTool(args, dir_.path());
  }
  std::string both() const { return a_.hostPort() + "," + b_.hostPort(); }

  testsupport::TempDir dir_;
  testsupport::NamingService a_, b_;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> components_;
};

TEST_F(NamingServices, LsListsEveryComponentWithItsNamingService)
{
  e2e::PeerComponent tracker(b_, "Tracker0");
  const auto run = tool({"ls"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto table = rows(run.out);
  const std::vector<std::vector<std::string>> expected{
    {"NAME", "STATE", "PATH", "NAMING"},
    {"Atlasmind0", "INACTIVE", "floor1.host_cxt/Atlasmind0.rtc", a_.hostPort()},
    {"Atlasmind0", "INACTIVE", "tower.site_cxt/floor2.host_cxt/Atlasmind0.rtc", a_.hostPort()},
    {"Atlasmind0", "INACTIVE", "floor3.host_cxt/Atlasmind0.rtc", b_.hostPort()},
    {"Tracker0", "no", "context", testsupport::hostName() + ".host_cxt/Tracker0.rtc", b_.hostPort()}};
  for (const auto& row : expected)
    EXPECT_NE(std::find(table.begin(), table.end(), row), table.end()) << row[2] << "\n" << run.out;
}

TEST_F(NamingServices, AStoppedComponentOrNamingServiceCostsOnlyItsOwnLines)
{
  components_[1]->signal(SIGSTOP);
  const auto frozenComponent = tool({"ls"});
  EXPECT_EQ(frozenComponent.exitCode, 0) << frozenComponent.err;
  EXPECT_EQ(count(frozenComponent.out, "INACTIVE"), 2) << frozenComponent.out;
  EXPECT_NE(frozenComponent.out.find("Atlasmind0  unreachable: TIMEOUT"), std::string::npos) << frozenComponent.out;
  components_[1]->signal(SIGCONT);

  // A naming service that answers nothing is named; the others are listed.
  const int dead = testsupport::freeLoopbackPort();
  const auto deadNaming = tool({"ls"}, both() + ",127.0.0.1:" + std::to_string(dead));
  EXPECT_EQ(deadNaming.exitCode, 1);
  EXPECT_EQ(count(deadNaming.out, "INACTIVE"), 3) << deadNaming.out;
  EXPECT_EQ(deadNaming.err.rfind("atlasmind: no naming service answers at 127.0.0.1:" + std::to_string(dead), 0), 0u)
    << deadNaming.err;
}

TEST_F(NamingServices, CommandsTakingANameFindItInAnyOfTheNamingServices)
{
  const std::string floor3 = "/" + b_.hostPort() + "/floor3.host_cxt/Atlasmind0.rtc";
  const struct
  {
    std::vector<std::string> args;
    std::string naming;
    int exitCode;
    std::string says; // on the standard output, or the standard error when the command fails
  } cases[] = {
    // The address names its naming service, whichever -n gives.
    {{"activate", floor3}, a_.hostPort(), 0, "Atlasmind0: ACTIVE"},
    {{"status", floor3}, both(), 0, "in the naming service at " + b_.hostPort()},
    {{"status", "/" + a_.hostPort() + "/tower.site_cxt/floor2.host_cxt/Atlasmind0"}, b_.hostPort(), 0, "INACTIVE"},
    // A path is looked for in each of them.
    {{"status", "floor1.host_cxt/Atlasmind0.rtc"}, both(), 0, "in the naming service at " + a_.hostPort()},
    {{"areas", "floor3.host_cxt/Atlasmind0"}, both(), 0, ""},
    // An instance name bound in more than one is refused, with the addresses to choose from.
    {{"status", "Atlasmind0"}, both(), 2, floor3 + "; give the address"},
    {{"status", "Nobody"}, both(), 1, "no component named Nobody in the naming services at " + both()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " -n " + c.naming);
    const auto run = tool(c.args, c.naming == both() ? "" : c.naming);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.says), std::string::npos) << run.out << run.err;
  }
}

} // namespace
