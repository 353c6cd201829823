// A CORBA exception that escapes a test body is reported by the test
// framework only as an "Unknown C++ exception": which one it was, and why,
// is lost. Every test program links this listener, which names it (with
// the minor code and completion status of a system exception) right under
// that line. The framework reports the failure from inside its catch
// block, so the exception is still the one being handled.
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

const char* completion(CORBA::CompletionStatus status)
{
  switch (status) {
  case CORBA::COMPLETED_YES: return "COMPLETED_YES";
  case CORBA::COMPLETED_NO: return "COMPLETED_NO";
  default: return "COMPLETED_MAYBE";
  }
}

std::string describe(const std::exception_ptr& escaped)
{
  try {
    std::rethrow_exception(escaped);
  } catch (const CORBA::SystemException& e) {
    const char* minor = e.NP_minorString();
    char code[16];
    std::snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(e.minor()));
    return std::string("CORBA::") + e._name() + " (minor " + (minor != nullptr ? minor : code) + ", " +
           completion(e.completed()) + ")";
  } catch (const CORBA::Exception& e) {
    return std::string(e._name()) + " (" + e._rep_id() + ")";
  } catch (...) {
    return "";
  }
}

class EscapedCorbaExceptions : public ::testing::EmptyTestEventListener
{
  void OnTestPartResult(const ::testing::TestPartResult& result) override
  {
    if (!result.failed() || std::string(result.message()).find("Unknown C++ exception") == std::string::npos) return;
    const std::exception_ptr escaped = std::current_exception();
    if (!escaped) return;
    const std::string what = describe(escaped);
    if (what.empty()) return;
    std::printf("The exception was %s\n", what.c_str());
    std::fflush(stdout);
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EscapedCorbaExceptions);
  return true;
}();

} // namespace
