// Naming: the component bound under every format in every name server
// (private omniNames instances on free loopback ports), kept running without
// a server, bound once one comes up, and unbound at shutdown.
#include "RtmTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

using namespace rtmtest;

namespace {
// Each pair is the id and kind of one step from the root context. A missing name throws, and the
// caller owns the returned reference.
CORBA::Object_ptr resolve(NameServer& ns, const std::vector<std::pair<std::string, std::string>>& path)
{
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(path.size()));
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    name[i].id = CORBA::string_dup(path[i].first.c_str());
    name[i].kind = CORBA::string_dup(path[i].second.c_str());
  }
  return ns.root()->resolve(name);
}

// False covers an unreachable server as well as a missing name, so tests can poll this while a
// server is still starting. True says only that the name exists, not that its object answers.
bool bound(NameServer& ns, const std::vector<std::pair<std::string, std::string>>& path)
{
  try {
    CORBA::Object_var obj = resolve(ns, path);
    return !CORBA::is_nil(obj);
  } catch (const CORBA::Exception&) {
    return false;
  }
}

// Counts newlines, so a last line still being written is not counted yet.
size_t lineCount(const std::string& text)
{
  size_t n = 0;
  for (char c : text)
    if (c == '\n') ++n;
  return n;
}

TEST(Naming, BoundUnderEveryFormatInEveryServerAndUnboundAtShutdown)
{
  NameServer ns1, ns2;
  // Two formats, split at the comma. A slash separates the steps and a dot the id from the kind:
  // "site/area.ctx/%t_%N" becomes site with an empty kind, area of kind ctx, and TestComp_0.
  ComponentProcess proc({"-o", "corba.nameservers:" + ns1.address() + "," + ns2.address(), "-o",
                         "naming.formats:%h.host_cxt/%n.rtc, site/area.ctx/%t_%N"});
  RTC::RTObject_ptr comp = proc.first();
  const std::vector<std::pair<std::string, std::string>> by_host = {{hostName(), "host_cxt"}, {"TestComp0", "rtc"}};
  const std::vector<std::pair<std::string, std::string>> by_type = {{"site", ""}, {"area", "ctx"}, {"TestComp_0", ""}};
  for (NameServer* ns : {&ns1, &ns2}) {
    ASSERT_TRUE(waitFor([&] { return bound(*ns, by_host) && bound(*ns, by_type); }));
    CORBA::Object_var obj = resolve(*ns, by_host);
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(rtc));
    // The name must lead to the very component that the process published, not just to some
    // object.
    EXPECT_TRUE(rtc->_is_equivalent(comp));
    RTC::ComponentProfile_var prof = rtc->get_component_profile();
    EXPECT_STREQ(prof->instance_name, "TestComp0");
  }
  EXPECT_EQ(proc.child().err(), "");

  const int status = proc.terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (NameServer* ns : {&ns1, &ns2}) {
    EXPECT_FALSE(bound(*ns, by_host));
    EXPECT_FALSE(bound(*ns, by_type));
    EXPECT_TRUE(bound(*ns, {{hostName(), "host_cxt"}})); // contexts stay
  }
}

TEST(Naming, RunsWithoutAServerAndBindsWhenOneComesUp)
{
  // Nothing listens on this port until the test starts a server there further down.
  const int port = freeLoopbackPort();
  ComponentProcess proc(
    {"-o", "corba.nameservers:127.0.0.1:" + std::to_string(port), "-o", "naming.update.interval:0.2"});
  RTC::RTObject_ptr comp = proc.first();
  RTC::ComponentProfile_var prof = comp->get_component_profile();
  EXPECT_STREQ(prof->instance_name, "TestComp0");
  ASSERT_TRUE(waitFor([&] { return lineCount(proc.child().err()) >= 1; }));
  std::this_thread::sleep_for(600ms); // a few retries
  const std::string err = proc.child().err();
  // At an interval of 0.2 s the 600 ms allow about three more attempts, yet the failure is
  // reported once and not for each.
  EXPECT_EQ(lineCount(err), 1u) << err;
  EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;

  NameServer ns(port);
  const std::vector<std::pair<std::string, std::string>> path = {{hostName(), "host_cxt"}, {"TestComp0", "rtc"}};
  EXPECT_TRUE(waitFor([&] { return bound(ns, path); }));
  // The late success adds no line either.
  EXPECT_EQ(lineCount(proc.child().err()), 1u);
}

TEST(Naming, ARestartedServerGetsTheNamesAgain)
{
  const int port = freeLoopbackPort();
  std::unique_ptr<NameServer> ns(new NameServer(port));
  ComponentProcess proc({"-o", "corba.nameservers:" + ns->address(), "-o", "naming.update.interval:0.2"});
  const std::vector<std::pair<std::string, std::string>> path = {{hostName(), "host_cxt"}, {"TestComp0", "rtc"}};
  ASSERT_TRUE(waitFor([&] { return bound(*ns, path); }));
  // The old server must be gone before the new one is made: a single reset(new ...) would start
  // the second while the first still held the port.
  ns.reset();                     // its data goes with it
  ns.reset(new NameServer(port)); // a fresh one on the same port
  // The new server starts empty, so finding the path means that the process bound it again.
  EXPECT_TRUE(waitFor([&] { return bound(*ns, path); }));
  EXPECT_TRUE(proc.child().running());
}

TEST(Naming, DisabledNamingContactsNoServer)
{
  NameServer ns;
  ComponentProcess proc({"-o", "corba.nameservers:" + ns.address(), "-o", "naming.enable:NO"});
  // Time in which a process that ignored the option would have made its bindings.
  std::this_thread::sleep_for(300ms);
  // Looks for the host context, not the component, so that even a half-done binding would show.
  EXPECT_FALSE(bound(ns, {{hostName(), "host_cxt"}}));
}
} // namespace
