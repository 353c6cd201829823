// The real AtlasmindComp against hostile inputs: a site file that is no file,
// and peers that hold descriptors, memory or the message limit. Each time the
// process keeps serving and its stop request ends it.
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>

using namespace std::chrono_literals;

namespace {

// A FIFO named as the site file: the activation neither waits for a writer
// nor holds the services; the load ends at once with two lines, the
// component is active with an empty site, and SIGTERM ends it.
TEST(Hostile, AFifoAsTheSiteFileEndsTheLoadAtOnce)
{
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("site.fifo").c_str(), 0600), 0);
  testsupport::NamingService naming;
  e2e::RunningComponent comp(dir.path(), naming);
  comp.setFilename("site.fifo");
  comp.activate();
  EXPECT_TRUE(comp.process().waitForErr(
      "File site.fifo could not be opened.\nFile site.fifo is a FIFO, not a regular file.\n", 10s))
      << comp.process().err();
  VORN::TimedAreaInfo_var areas = comp.areaService()->getAreaInfo();
  EXPECT_EQ(areas->data.length(), 0u);
  RTC::OGMapConfig config = comp.mapService()->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.width, 0u);
  comp.deactivate();
  comp.stopCleanly(20s);
}

} // namespace
