// AtlasmindComp as a process: its banner, its export table, its exit.
#include "Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

const char* const kBanner =
    "------------------------------------------------------------+\n"
    " Atlasmind Component (Ver. 8th February 2012)\n"
    "------------------------------------------------------------+\n\n";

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
  const std::string symbols = run(std::string("nm -D --defined-only ") + ATLASMIND_COMP);
  EXPECT_NE(symbols.find(" T AtlasmindInit\n"), std::string::npos) << symbols.substr(0, 2000);
}

// Started bare, it prints its banner, blocks in the manager, and ends with
// status 0 when a signal shuts the manager down.
TEST(AtlasmindCompProcess, BannerThenCleanExitOnSignal)
{
  for (int sig : {SIGTERM, SIGINT}) {
    testsupport::TempDir dir;
    testsupport::NamingService naming;
    testsupport::ChildProcess comp({ATLASMIND_COMP, "-o", "corba.nameservers:" + naming.hostPort(), "-o",
                                    "corba.endpoint:127.0.0.1:"},
                                   dir.path());
    ASSERT_TRUE(comp.waitForErr(kBanner, 10s)) << comp.err();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(comp.running());
    EXPECT_EQ(comp.err(), kBanner) << "nothing else on a normal start";
    comp.signal(sig);
    const int status = comp.wait(20s);
    ASSERT_NE(status, -1) << "still running after signal " << sig;
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << sig << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

} // namespace
