// The tests' private naming service is omniNames itself, never whatever
// else answers on the port it was given.
#include "Process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Another server holds the port omniNames was to take (as when another
// process takes a free port between the probe and the start): omniNames
// cannot start there, and the port answering must not pass for it.
TEST(NamingService, APortHeldByAnotherServerIsNotTakenForIt)
{
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 16), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_THROW(testsupport::NamingService naming(ntohs(address.sin_port)), std::runtime_error);
  ::close(other);
}

} // namespace
