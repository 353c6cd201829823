// The service port: its profile, what it publishes for its providers when
// connected, and the providers' lifetime.
#include <atomic>

#include <gtest/gtest.h>

#include <rtm/CorbaPort.h>

#include "port_fixture.h"

namespace {

using namespace porttest;

// A provider of an interface the host layer knows; the component's own
// interfaces work the same way.
class CountingInPortCdr : public virtual POA_OpenRTM::InPortCdr, public virtual PortableServer::RefCountServantBase
{
public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData&) override
  {
    ++calls;
    return OpenRTM::BUFFER_EMPTY;
  }
  // Compared before and after a call, not with fixed totals: each round of the connect test puts
  // twice, so the count is 0 when the first round starts and 2 when the second does.
  std::atomic<int> calls{0};
};

// Also spelled out inside the property keys the tests look up, such as
// port.OpenRTM::InPortCdr.counter, so a change here has to be made there too.
const char* const kType = "OpenRTM::InPortCdr";

class CorbaPortTest : public PortTest
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(service.registerProvider("counter", kType, provider));
    service.setOwner(RTC::RTObject::_nil(), "Comp0");
    consumer.setOwner(RTC::RTObject::_nil(), "Peer0");
  }

  // Declared first, so it outlives the ports, as in a component that
  // deactivates its ports before destroying its members.
  CountingInPortCdr provider;
  RTC::CorbaPort service{"svc"};
  RTC::CorbaPort consumer{"use"};
};

TEST_F(CorbaPortTest, ProfileListsEachProvidedInterface)
{
  // SetUp already took this name. The refusal must leave the first entry alone, which the single
  // interface below confirms.
  EXPECT_FALSE(service.registerProvider("counter", kType, provider));
  RTC::PortProfile_var profile = service.getPortRef()->get_port_profile();
  EXPECT_STREQ(profile->name, "Comp0.svc");
  ASSERT_EQ(profile->properties.length(), 1u);
  EXPECT_STREQ(profile->properties[0].name, "port.port_type");
  const char* type = nullptr;
  // Extracting into a const char* copies nothing: the string stays owned by the Any, so type is
  // valid only as long as profile.
  ASSERT_TRUE(profile->properties[0].value >>= type);
  EXPECT_STREQ(type, "CorbaPort");
  ASSERT_EQ(profile->interfaces.length(), 1u);
  EXPECT_STREQ(profile->interfaces[0].instance_name, "counter");
  EXPECT_STREQ(profile->interfaces[0].type_name, kType);
  EXPECT_EQ(profile->interfaces[0].polarity, RTC::PROVIDED);
}

TEST_F(CorbaPortTest, ConnectPublishesTheProviderUnderBothKeys)
{
  for (bool serviceFirst : {true, false}) {
    SCOPED_TRACE(serviceFirst ? "service port first" : "consumer port first");
    RTC::PortService_ptr first = serviceFirst ? service.getPortRef() : consumer.getPortRef();
    RTC::PortService_ptr second = serviceFirst ? consumer.getPortRef() : service.getPortRef();
    RTC::ConnectorProfile cprof = profileFor({first, second}, {{"port.port_type", "CorbaPort"}});
    // connect fills in the profile it is given: profileFor leaves connector_id empty, and the id
    // passed to disconnect and the keys read below come from this call.
    ASSERT_EQ(first->connect(cprof), RTC::RTC_OK);

    const std::string current = stringProp(cprof, "Comp0.port.svc.provided.OpenRTM::InPortCdr.counter");
    const std::string old = stringProp(cprof, "port.OpenRTM::InPortCdr.counter");
    // An empty value fails here too, which stops the test before string_to_object sees it.
    ASSERT_EQ(current.compare(0, 4, "IOR:"), 0);
    EXPECT_EQ(current, old);

    // The published reference narrows to the interface and reaches the
    // provider.
    CORBA::Object_var obj = orb()->string_to_object(old.c_str());
    OpenRTM::InPortCdr_var remote = OpenRTM::InPortCdr::_narrow(obj.in());
    ASSERT_FALSE(CORBA::is_nil(remote));
    const int before = provider.calls;
    EXPECT_EQ(remote->put(OpenRTM::CdrData()), OpenRTM::BUFFER_EMPTY);
    EXPECT_EQ(provider.calls, before + 1);

    RTC::ConnectorProfileList_var stored = service.getPortRef()->get_connector_profiles();
    ASSERT_EQ(stored->length(), 1u);
    // Disconnecting through the port that did not start the connection must clear the profile on
    // both, so the next round starts from none.
    ASSERT_EQ(second->disconnect(cprof.connector_id), RTC::RTC_OK);
    stored = service.getPortRef()->get_connector_profiles();
    EXPECT_EQ(stored->length(), 0u);
    stored = consumer.getPortRef()->get_connector_profiles();
    EXPECT_EQ(stored->length(), 0u);
    // Providers do not depend on connections.
    EXPECT_EQ(remote->put(OpenRTM::CdrData()), OpenRTM::BUFFER_EMPTY);
  }
}

TEST_F(CorbaPortTest, DeactivateEndsTheProvidersWithoutDeletingThem)
{
  RTC::ConnectorProfile cprof =
    profileFor({service.getPortRef(), consumer.getPortRef()}, {{"port.port_type", "CorbaPort"}});
  ASSERT_EQ(service.getPortRef()->connect(cprof), RTC::RTC_OK);
  CORBA::Object_var obj = orb()->string_to_object(stringProp(cprof, "port.OpenRTM::InPortCdr.counter").c_str());
  OpenRTM::InPortCdr_var remote = OpenRTM::InPortCdr::_narrow(obj.in());

  service.deactivate();
  service.deactivate();
  EXPECT_THROW(remote->put(OpenRTM::CdrData()), CORBA::OBJECT_NOT_EXIST);
  // A RefCountServantBase servant deletes itself when its count reaches 0. This one is a fixture
  // member, so the port may give back just the counts it took; one too many would delete an object
  // not made with new.
  EXPECT_EQ(provider._refcount_value(), 1u); // only the component's own count
  EXPECT_EQ(provider.put(OpenRTM::CdrData()), OpenRTM::BUFFER_EMPTY);
}

} // namespace
