// Test bodies that let a CORBA exception escape, run as a child process by
// escaped_exception_test to see what the report says of them.
#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

namespace {

TEST(Escapes, ASystemException)
{
  throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO);
}

TEST(Escapes, AUserException)
{
  throw CosNaming::NamingContext::NotFound();
}

} // namespace
