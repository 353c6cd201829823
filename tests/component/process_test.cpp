// AtlasmindComp as a process: its banner, its export table, its exit.
#include "Process.h"

#include <gtest/gtest.h>

#include <regex>

#include <csignal>
#include <cstdio>
#include <thread>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Everything a normal start writes to the standard error, down to the trailing blank line. The
// signal test compares the whole output with it, so a change to the banner must be made here too.
const char* const kBanner = "------------------------------------------------------------+\n"
                            " Atlasmind Component (Ver. 8th February 2012)\n"
                            "------------------------------------------------------------+\n\n";

// Returns what a shell command writes to its standard output. The exit status is dropped and a
// failed popen gives an empty string, so a caller notices a failing command only by the text it
// misses.
std::string run(const std::string& command)
{
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

TEST(AtlasmindCompProcess, ExportsAtlasmindInitUnmangled)
{
  // The dynamic symbol table is what a loader looks names up in, and --defined-only leaves out the
  // symbols the program merely imports.
  const std::string symbols = run(std::string("nm -D --defined-only ") + ATLASMIND_COMP);
  // T marks a global symbol in the code section. The match runs from the type letter to the
  // newline, so a C++ mangled name, which begins with _Z, does not pass, nor does a longer name
  // that only starts with AtlasmindInit.
  EXPECT_NE(symbols.find(" T AtlasmindInit\n"), std::string::npos) << symbols.substr(0, 2000);
}

// Started bare, it prints its banner, blocks in the manager, and ends with
// status 0 when a signal shuts the manager down.
TEST(AtlasmindCompProcess, BannerThenCleanExitOnSignal)
{
  // Each signal gets its own naming service and process, because the first signal already ends the
  // process it is sent to.
  for (int sig : {SIGTERM, SIGINT}) {
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    // The endpoint has nothing after its last colon, which leaves the choice of a free port to the
    // ORB, so that test runs side by side do not collide.
    testsupport::ChildProcess comp(
      {ATLASMIND_COMP, "-o", "corba.nameservers:" + naming.hostPort(), "-o", "corba.endpoint:127.0.0.1:"}, dir.path());
    ASSERT_TRUE(comp.waitForErr(kBanner, 10s)) << comp.err();
    // The banner may be followed by an early exit or by further output. The pause gives both time
    // to show before the two checks below.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(comp.running());
    EXPECT_EQ(comp.err(), kBanner) << "nothing else on a normal start";
    comp.signal(sig);
    const int status = comp.wait(20s);
    // -1 means that the wait timed out and is no wait status, so the macros below must not see it.
    ASSERT_NE(status, -1) << "still running after signal " << sig;
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << sig << " status " << status;
    // The exit code means something only for a process that exited. Death by signal is reported by
    // the check above.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Help is printed without starting anything: no banner, no manager.
TEST(AtlasmindCompProcess, HelpPrintsTheOptionsAndExitsZero)
{
  // The flag comes after a valid -o option, so it has to take effect wherever it stands. No naming
  // service is started here, and the process must end without one.
  for (const char* flag : {"-h", "--help"}) {
    testsupport::TempDir dir;
    testsupport::ChildProcess comp({ATLASMIND_COMP, "-o", "corba.nameservers:127.0.0.1:1", flag}, dir.path());
    const int status = comp.wait(10s);
    ASSERT_NE(status, -1) << flag << " still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << flag << " status " << status;
    EXPECT_EQ(comp.err(), "") << flag;
    const std::string out = comp.out();
    // With a start position of 0, rfind tries that position only, which makes this a test of how
    // the text begins.
    EXPECT_EQ(out.rfind("Usage: AtlasmindComp", 0), 0u) << out;
    for (const char* mentioned : {"-f FILE", "-o KEY:VALUE", "-p PORT", "--help", "corba.nameservers",
                                  "Atlasmin.Atlasmind.conf.default.filename", "exec_cxt.periodic.rate"})
      EXPECT_NE(out.find(mentioned), std::string::npos) << flag << " does not mention " << mentioned;
  }
}

// The version, the commit and the ORB's version, and nothing started.
TEST(AtlasmindCompProcess, VersionPrintsTheVersionsAndExitsZero)
{
  testsupport::TempDir dir;
  testsupport::ChildProcess comp({ATLASMIND_COMP, "-o", "corba.nameservers:127.0.0.1:1", "--version"}, dir.path());
  const int status = comp.wait(10s);
  ASSERT_NE(status, -1) << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(comp.err(), "");
  // regex_match has to cover the whole output, so an extra line fails as well. For the commit,
  // "0123456789ab-dirty" and "unknown" pass, while "unknown-dirty" or a shorter hash does not.
  EXPECT_TRUE(std::regex_match(
    comp.out(),
    std::regex(R"(AtlasmindComp \d+\.\d+\.\d+ \(commit ([0-9a-f]{12}(-dirty)?|unknown)\), omniORB 4\.\d+\.\d+\n)")))
    << comp.out();
}

// What the manager would ignore in silence gets one warning line each; the
// component starts all the same, and a right key gets no warning.
TEST(AtlasmindCompProcess, WarnsOfIgnoredOptionsAndKeysForNoComponent)
{
  // One row of arguments and the warning they cause. The rows are not run one by one: their
  // arguments are joined into a single command line.
  struct Case
  {
    std::vector<std::string> args;
    std::string warning; // "" when none is due
  };
  // The order of the rows matters, since the warnings are compared as one text. Unknown options
  // and stray arguments come first, as they are reported before the manager starts, and the -o
  // keys follow. The second bad key is written without a space after -o, to cover that form too.
  const Case cases[] = {
    {{"-x"}, "AtlasmindComp: unknown option -x ignored (AtlasmindComp --help lists the options)\n"},
    {{"--verbose"}, "AtlasmindComp: unknown option --verbose ignored (AtlasmindComp --help lists the options)\n"},
    {{"areainfo.dat"}, "AtlasmindComp: argument areainfo.dat ignored: AtlasmindComp takes options only\n"},
    {{"-o", "Atlasmind.Atlasmind.conf.default.filename:b.dat"},
     "AtlasmindComp: option -o Atlasmind.Atlasmind.conf.default.filename names no component here: "
     "Atlasmind.Atlasmind is none of Atlasmin.Atlasmind, Atlasmin.Atlasmind0\n"},
    {{"-oAtlasmin.Other.config_file:x.conf"},
     "AtlasmindComp: option -o Atlasmin.Other.config_file names no component here: "
     "Atlasmin.Other is none of Atlasmin.Atlasmind, Atlasmin.Atlasmind0\n"},
    {{"-o", "Atlasmin.Atlasmind0.conf.default.filename:b.dat"}, ""},
    {{"-o", "Atlasmin.Atlasmind.conf.default.filename:b.dat"}, ""},
  };
  testsupport::NamingService naming;
  std::vector<std::string> argv = {ATLASMIND_COMP, "-o", "corba.nameservers:" + naming.hostPort(), "-o",
                                   "corba.endpoint:127.0.0.1:"};
  // Grows in step with argv. Rows without a warning add nothing, so an unexpected warning about a
  // right key shows up as a difference.
  std::string expected;
  for (const Case& c : cases) {
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    expected += c.warning;
  }
  testsupport::TempDir dir;
  testsupport::ChildProcess comp(argv, dir.path());
  ASSERT_TRUE(comp.waitForErr(kBanner, 10s)) << comp.err();
  // Key warnings can arrive later than the banner. Atlasmin.Other belongs to the last warning in
  // the table, so waiting for it covers the earlier ones.
  ASSERT_TRUE(testsupport::eventually([&] { return comp.err().find("Atlasmin.Other") != std::string::npos; }, 10s))
    << comp.err();
  // The wait above is satisfied by a name in the middle of a line. The pause lets the rest of that
  // line arrive, and also any warning that should not be there.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(comp.running());
  // Option warnings come before the manager starts, key warnings once the
  // component exists.
  const std::string err = comp.err();
  std::string lines;
  // Picks out the lines with the program's own prefix, newline included, and so drops the banner.
  // Comparing the joined lines checks wording, order and repetition at once.
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at + 1);
    if (line.rfind("AtlasmindComp: ", 0) == 0) lines += line;
    at = end + 1;
  }
  EXPECT_EQ(lines, expected);
  comp.signal(SIGTERM);
  EXPECT_NE(comp.wait(20s), -1);
}

} // namespace

// An ORB that cannot start ends the process with status 1 and one line that
// names the option behind it, never with an abort.
TEST(AtlasmindCompProcess, AnOrbThatCannotStartIsOneLineAndStatusOne)
{
  // Holds a loopback port for the whole test, so that one case below can ask for an endpoint that
  // is already taken.
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(busy, 0);
  // The zeroed structure leaves the port at 0, which makes bind pick a free one. getsockname then
  // writes the chosen port back into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(busy, 1), 0);
  ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string busyEndpoint = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  struct Case
  {
    std::string option;
    // Only the beginning is compared. The text after the last colon is left open.
    std::string start; // of the one line
  };
  // Four ways to fail: an endpoint that already carries the giop:tcp: prefix, a port above the
  // limit of 65535, a port in use, and an argument the ORB does not know.
  const Case cases[] = {
    {"corba.endpoints:giop:tcp:127.0.0.1:",
     "rtm: the ORB could not start with corba.endpoints \"giop:tcp:127.0.0.1:\" (host:port; giop:tcp: is added): "},
    {"corba.endpoint:127.0.0.1:70000", "rtm: the ORB could not start with corba.endpoint \"127.0.0.1:70000\": "},
    {"corba.endpoint:" + busyEndpoint, "rtm: the ORB could not start with corba.endpoint \"" + busyEndpoint + "\": "},
    {"corba.args:-ORBnoSuchOption 1", "rtm: the ORB could not start with corba.args \"-ORBnoSuchOption 1\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    testsupport::TempDir dir;
    testsupport::ChildProcess comp({ATLASMIND_COMP, "-o", "corba.nameservers:127.0.0.1:1", "-o", c.option}, dir.path());
    const int status = comp.wait(20s);
    ASSERT_NE(status, -1) << "still running";
    // An abort ends a process by SIGABRT, for which WIFEXITED is false, so this check is the one
    // that tells it from an orderly failure.
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << comp.err();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = comp.err();
    EXPECT_EQ(err.compare(0, c.start.size(), c.start), 0) << err;
    // Together with the prefix check this allows one line and no more: a second message or a
    // banner would add newlines.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  ::close(busy);
}
