// The connection protocol between our port and a peer port in another
// process (rtm_port_peer_main, an output port written from the wire
// contract): connect in both orders, connector ids, disconnecting, and what
// happens to connectors whose peer has died.
#include <signal.h>

#include <chrono>

#include <gtest/gtest.h>

#include <rtm/DataInPort.h>

#include "port_fixture.h"

namespace {

using namespace porttest;

class PortProtocolTest : public PortTest
{
protected:
  void SetUp() override
  {
    peerPort = peer.port(orb());
    ASSERT_FALSE(CORBA::is_nil(peerPort)) << "the peer program did not start";
  }

  // Connects our port and the peer; `oursFirst` names our port first (and
  // calls connect on it, as a tool does with the port it names first).
  RTC::ReturnCode_t connect(bool oursFirst, RTC::ConnectorProfile& cprof,
                            const std::vector<std::pair<std::string, std::string>>& extra = {},
                            const std::string& id = "")
  {
    RTC::PortService_ptr ours = in.getPortRef();
    cprof = oursFirst ? profileFor({ours, peerPort.in()}, pushProps(extra), id)
                      : profileFor({peerPort.in(), ours}, pushProps(extra), id);
    return (oursFirst ? ours : peerPort.in())->connect(cprof);
  }

  // Asks the peer to put samples with these values; returns its results.
  std::string peerPuts(const std::string& id, const std::string& values)
  {
    RTC::ConnectorProfile_var reply = peerPort->get_connector_profile(("put " + id + " " + values).c_str());
    return stringProp(reply.in(), "results");
  }

  static size_t count(RTC::PortService_ptr port)
  {
    RTC::ConnectorProfileList_var list = port->get_connector_profiles();
    return list->length();
  }

  PeerProcess peer;
  RTC::PortService_var peerPort;
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in{"in", value};
};

bool looksLikeUuid(const std::string& id)
{
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !isxdigit(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

TEST_F(PortProtocolTest, ConnectsWithEitherPortFirstInEitherByteOrder)
{
  struct Case
  {
    bool oursFirst;
    const char* endian; // nullptr: left to connect()
  } cases[] = {{true, nullptr}, {true, "big,little"}, {false, nullptr}, {false, "big,little"}};
  CORBA::Long next = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oursFirst ? "ours first, " : "peer first, ") + (c.endian ? c.endian : "default order"));
    RTC::ConnectorProfile cprof;
    std::vector<std::pair<std::string, std::string>> extra;
    if (c.endian) extra.emplace_back("dataport.serializer.cdr.endian", c.endian);
    ASSERT_EQ(connect(c.oursFirst, cprof, extra), RTC::RTC_OK);

    const std::string id(cprof.connector_id);
    // The port that connect() was called on made the id.
    if (c.oursFirst)
      EXPECT_TRUE(looksLikeUuid(id)) << id;
    else
      EXPECT_EQ(id.compare(0, 5, "peer-"), 0) << id;
    EXPECT_EQ(stringProp(cprof, "dataport.serializer.cdr.endian"), c.endian ? c.endian : "little,big");
    EXPECT_EQ(stringProp(cprof, "dataport.corba_cdr.inport_ior").compare(0, 4, "IOR:"), 0);

    // Both ends keep the same connector.
    RTC::ConnectorProfile_var ours = in.getPortRef()->get_connector_profile(id.c_str());
    RTC::ConnectorProfile_var theirs = peerPort->get_connector_profile(id.c_str());
    EXPECT_STREQ(ours->connector_id, id.c_str());
    EXPECT_STREQ(theirs->connector_id, id.c_str());
    ASSERT_EQ(in.connectors().size(), 1u);
    EXPECT_EQ(in.connectors()[0]->isLittleEndian(), c.endian == nullptr);

    const std::string values = std::to_string(next) + "," + std::to_string(next + 1);
    EXPECT_EQ(peerPuts(id, values), "PORT_OK,PORT_OK");
    for (CORBA::Long expected : {next, next + 1}) {
      ASSERT_TRUE(in.read());
      EXPECT_EQ(value.data, expected);
      EXPECT_EQ(value.tm.sec, static_cast<CORBA::ULong>(expected));
    }
    next += 2;
    ASSERT_EQ(in.getPortRef()->disconnect(id.c_str()), RTC::RTC_OK);
  }
}

TEST_F(PortProtocolTest, AGivenIdIsKeptAndAKnownOneRefused)
{
  RTC::ConnectorProfile cprof;
  ASSERT_EQ(connect(true, cprof, {}, "fixed-id"), RTC::RTC_OK);
  EXPECT_STREQ(cprof.connector_id, "fixed-id");

  RTC::ConnectorProfile again;
  EXPECT_EQ(connect(true, again, {}, "fixed-id"), RTC::PRECONDITION_NOT_MET);
  // The existing connection is untouched.
  EXPECT_EQ(count(in.getPortRef()), 1u);
  EXPECT_EQ(count(peerPort), 1u);
  EXPECT_EQ(peerPuts("fixed-id", "5"), "PORT_OK");
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.data, 5);
}

TEST_F(PortProtocolTest, UnknownIdsAreBadParametersAndAnEmptyProfile)
{
  EXPECT_EQ(in.getPortRef()->disconnect("no-such-id"), RTC::BAD_PARAMETER);
  EXPECT_EQ(in.getPortRef()->notify_disconnect("no-such-id"), RTC::BAD_PARAMETER);
  RTC::ConnectorProfile_var none = in.getPortRef()->get_connector_profile("no-such-id");
  EXPECT_STREQ(none->name, "");
  EXPECT_STREQ(none->connector_id, "");
  EXPECT_EQ(none->ports.length(), 0u);
  EXPECT_EQ(none->properties.length(), 0u);
}

TEST_F(PortProtocolTest, DisconnectFromEitherEndClearsBoth)
{
  struct Case
  {
    bool oursFirst;
    bool fromOurs;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ours first " << c.oursFirst << ", from ours " << c.fromOurs);
    RTC::ConnectorProfile cprof;
    ASSERT_EQ(connect(c.oursFirst, cprof), RTC::RTC_OK);
    RTC::PortService_ptr from = c.fromOurs ? in.getPortRef() : peerPort.in();
    EXPECT_EQ(from->disconnect(cprof.connector_id), RTC::RTC_OK);
    EXPECT_EQ(count(in.getPortRef()), 0u);
    EXPECT_EQ(count(peerPort), 0u);
    EXPECT_TRUE(in.connectors().empty());
    EXPECT_THROW(publishedInPort(orb(), cprof)->put(encode(RTC::TimedLong(), true)), CORBA::OBJECT_NOT_EXIST);
  }
}

TEST_F(PortProtocolTest, DisconnectAllEndsEveryConnection)
{
  RTC::ConnectorProfile a, b;
  ASSERT_EQ(connect(true, a), RTC::RTC_OK);
  ASSERT_EQ(connect(false, b), RTC::RTC_OK);
  EXPECT_EQ(in.connectors().size(), 2u);
  EXPECT_EQ(in.getPortRef()->disconnect_all(), RTC::RTC_OK);
  EXPECT_EQ(count(in.getPortRef()), 0u);
  EXPECT_EQ(count(peerPort), 0u);
  EXPECT_TRUE(in.connectors().empty());
  EXPECT_EQ(in.getPortRef()->disconnect_all(), RTC::RTC_OK);
}

TEST_F(PortProtocolTest, AConnectorThePeerHasLostCanStillBeDisconnectedHere)
{
  // The peer is first in the list, so our disconnect asks it, and it no
  // longer knows the connection (as after it dropped it while we were
  // unreachable). Our side must not keep it for good.
  RTC::ConnectorProfile cprof;
  ASSERT_EQ(connect(false, cprof), RTC::RTC_OK);
  RTC::ConnectorProfile_var forgot =
    peerPort->get_connector_profile((std::string("forget ") + cprof.connector_id.in()).c_str());
  EXPECT_EQ(in.getPortRef()->disconnect(cprof.connector_id), RTC::BAD_PARAMETER);
  EXPECT_EQ(count(in.getPortRef()), 0u);
  EXPECT_TRUE(in.connectors().empty());
}

TEST_F(PortProtocolTest, ConnectorsOfADeadOrHungPeerAreDropped)
{
  RTC::ConnectorProfile cprof;
  ASSERT_EQ(connect(true, cprof), RTC::RTC_OK);
  EXPECT_EQ(count(in.getPortRef()), 1u);
  // A peer that stops answering: the check must give up on it after its
  // timeout instead of hanging whoever asked for the profile.
  peer.stop();
  const auto start = std::chrono::steady_clock::now();
  RTC::PortProfile_var profile = in.getPortRef()->get_port_profile();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(profile->connector_profiles.length(), 0u);
  EXPECT_TRUE(in.connectors().empty());
  EXPECT_THROW(publishedInPort(orb(), cprof)->put(encode(RTC::TimedLong(), true)), CORBA::OBJECT_NOT_EXIST);
}

TEST_F(PortProtocolTest, AHungPeerDoesNotHoldADisconnectForGood)
{
  // As at shutdown, which disconnects every connector: the peer's answer is
  // waited for only up to the port's call timeout.
  RTC::ConnectorProfile cprof;
  ASSERT_EQ(connect(true, cprof), RTC::RTC_OK);
  peer.stop();
  EXPECT_EQ(in.getPortRef()->disconnect_all(), RTC::RTC_ERROR);
  EXPECT_TRUE(in.connectors().empty());
  RTC::PortProfile_var profile = in.copyPortProfile();
  EXPECT_EQ(profile->connector_profiles.length(), 0u);
}

TEST_F(PortProtocolTest, ConnectorsOfAKilledPeerAreDropped)
{
  RTC::ConnectorProfile a, b;
  ASSERT_EQ(connect(true, a), RTC::RTC_OK);
  ASSERT_EQ(connect(false, b), RTC::RTC_OK);
  peer.killNow();
  EXPECT_EQ(count(in.getPortRef()), 0u);
  EXPECT_TRUE(in.connectors().empty());
  // Disconnecting what is already gone is an unknown id.
  EXPECT_EQ(in.getPortRef()->disconnect(a.connector_id), RTC::BAD_PARAMETER);
}

} // namespace
