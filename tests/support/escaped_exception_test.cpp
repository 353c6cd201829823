// What a test's report says of a CORBA exception that escaped its body.
#include "Process.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapedException, IsNamedWithItsMinorCodeUnderTheFailure)
{
  struct Case
  {
    const char* test;
    const char* says;
  };
  const Case cases[] = {
    {"Escapes.ASystemException", "The exception was CORBA::TRANSIENT (minor TRANSIENT_ConnectFailed, COMPLETED_NO)"},
    {"Escapes.AUserException", "The exception was NotFound (IDL:omg.org/CosNaming/NamingContext/NotFound:1.0)"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    testsupport::ChildProcess run({ESCAPING_TEST_BODY, std::string("--gtest_filter=") + c.test}, dir.path());
    // The child's test is meant to fail, so its exit status is not checked; only a time-out, -1,
    // ends this test.
    ASSERT_NE(run.wait(std::chrono::seconds(60)), -1);
    const std::string out = run.out();
    const size_t unknown = out.find("Unknown C++ exception thrown in the test body");
    ASSERT_NE(unknown, std::string::npos) << out;
    // The search starts at the failure message, so the exception's description counts only when it
    // comes after it, not when it appears earlier in the output.
    EXPECT_NE(out.find(c.says, unknown), std::string::npos) << out;
  }
}

} // namespace
