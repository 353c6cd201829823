// The data input port over corba_cdr push: what it announces, what it
// publishes, byte-order negotiation, decoding at put time, the put results
// of each buffer policy, and the shared buffer the component drains.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <rtm/DataInPort.h>
#include <rtm/InPortCorbaCdrProvider.h>

#include "port_fixture.h"

namespace {

using namespace porttest;
using Props = std::vector<std::pair<std::string, std::string>>;

// Drives an input port the way a remote sender does. A test binds an InPort to a variable,
// connects it through its PortService reference, takes the InPortCdr reference out of the profile
// that the connection filled in, and pushes encoded samples through it. put() decodes a sample in
// the connector's byte order and stores it in the port's buffer; read() takes the oldest one into
// the bound variable. Connecting has to come first, as the InPortCdr object lasts no longer than
// its connection.
class InPortTest : public PortTest
{
protected:
  // Connects the port on its own (it is ports[0] and the only port), the
  // way a tool would after naming our port first.
  template <class Port>
  RTC::ReturnCode_t connect(Port& port, RTC::ConnectorProfile& cprof)
  {
    return port.getPortRef()->connect(cprof);
  }
  template <class Port>
  RTC::ConnectorProfile connected(Port& port, const Props& props)
  {
    RTC::ConnectorProfile cprof = profileFor({port.getPortRef()}, props);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns the profile.
    EXPECT_EQ(connect(port, cprof), RTC::RTC_OK);
    return cprof;
  }
  static RTC::TimedLong sample(CORBA::Long value)
  {
    RTC::TimedLong s;
    s.tm.sec = static_cast<CORBA::ULong>(value);
    // Four different octets make a wrong byte order visible: swapped, this reads 0x04030201. The
    // value is still below 10^9, as a nanosecond count must be.
    s.tm.nsec = 0x01020304;
    s.data = value;
    return s;
  }
};

TEST_F(InPortTest, ProfileAnnouncesTypeAndTransportInOrder)
{
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in("in", value);
  EXPECT_STREQ(in.getName(), "unknown.in");
  coil::Properties conf;
  conf.setProperty("buffer.length", "4");
  in.init(conf);
  in.setOwner(RTC::RTObject::_nil(), "Comp0");

  RTC::PortProfile_var profile = in.getPortRef()->get_port_profile();
  EXPECT_STREQ(profile->name, "Comp0.in");
  EXPECT_EQ(profile->interfaces.length(), 0u);
  EXPECT_TRUE(profile->port_ref->_is_equivalent(in.getPortRef()));
  const std::vector<std::pair<std::string, std::string>> expected = {
    {"port.port_type", "DataInPort"},      {"dataport.data_type", "TimedLong,IDL:RTC/TimedLong:1.0"},
    {"dataport.subscription_type", "Any"}, {"buffer.length", "4"},
    {"dataport.dataflow_type", "push"},    {"dataport.interface_type", "corba_cdr"}};
  // The length is asserted before the loop indexes both lists by the same position. That makes the
  // order part of the check: buffer.length from init() comes before the two transport properties.
  ASSERT_EQ(profile->properties.length(), expected.size());
  for (CORBA::ULong i = 0; i < expected.size(); ++i) {
    const char* text = nullptr;
    EXPECT_STREQ(profile->properties[i].name, expected[i].first.c_str());
    // Extraction hands out a pointer into the Any, so text must not be freed. It fails for a value
    // that is not a string, which ends the test here.
    ASSERT_TRUE(profile->properties[i].value >>= text) << expected[i].first;
    EXPECT_STREQ(text, expected[i].second.c_str());
  }
  // The type string comes from the TypeCode, not from a table.
  EXPECT_EQ(RTC::dataTypeOf<RTC::TimedLongSeq>(), "TimedLongSeq,IDL:RTC/TimedLongSeq:1.0");
}

TEST_F(InPortTest, ConnectPublishesTheInPortCdrAndNegotiatesTheByteOrder)
{
  struct Case
  {
    const char* endian; // nullptr: not in the profile
    bool viaConnect;    // connect() on our port, or notify_connect only
    RTC::ReturnCode_t result;
    bool little;
  } cases[] = {
    {nullptr, true, RTC::RTC_OK, true},  // connect adds little,big
    {nullptr, false, RTC::RTC_OK, true}, // absent: little
    {"little,big", true, RTC::RTC_OK, true}, {"big,little", true, RTC::RTC_OK, false},
    {" BIG ", false, RTC::RTC_OK, false},    {"middle", true, RTC::UNSUPPORTED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.endian ? c.endian : "(absent)") + (c.viaConnect ? " connect" : " notify"));
    RTC::TimedLong value;
    RTC::InPort<RTC::TimedLong> in("in", value);
    Props props = pushProps();
    if (c.endian) props.emplace_back("dataport.serializer.cdr.endian", c.endian);
    RTC::ConnectorProfile cprof = profileFor({in.getPortRef()}, props, c.viaConnect ? "" : "given-id");
    const RTC::ReturnCode_t result =
      c.viaConnect ? in.getPortRef()->connect(cprof) : in.getPortRef()->notify_connect(cprof);
    ASSERT_EQ(result, c.result);
    if (c.viaConnect && !c.endian) {
      EXPECT_EQ(stringProp(cprof, "dataport.serializer.cdr.endian"), "little,big");
    }

    // Even the refused "middle" connection leaves its reference in the profile, so the test can go
    // on to show that the object behind it is gone.
    OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);
    ASSERT_FALSE(CORBA::is_nil(inport));
    if (c.result != RTC::RTC_OK) {
      // The failed connection is undone: no connector, no servant.
      RTC::ConnectorProfileList_var left = in.getPortRef()->get_connector_profiles();
      EXPECT_EQ(left->length(), 0u);
      EXPECT_TRUE(in.connectors().empty());
      EXPECT_THROW(inport->put(encode(sample(1), true)), CORBA::OBJECT_NOT_EXIST);
      continue;
    }
    EXPECT_TRUE(inport->_is_a("IDL:OpenRTM/InPortCdr:1.0"));
    // inport_ref holds the same object as a typed reference.
    const long refIndex = RTC::PortNV::find(cprof.properties, "dataport.corba_cdr.inport_ref");
    // A negative index means the name was not found; cast to ULong it would become a huge index,
    // so it is ruled out first.
    ASSERT_GE(refIndex, 0);
    // The Any keeps ownership of the extracted reference, hence a _ptr; a _var would release it a
    // second time.
    OpenRTM::InPortCdr_ptr ref = OpenRTM::InPortCdr::_nil();
    ASSERT_TRUE(cprof.properties[static_cast<CORBA::ULong>(refIndex)].value >>= ref);
    EXPECT_TRUE(ref->_is_equivalent(inport));

    ASSERT_EQ(in.connectors().size(), 1u);
    EXPECT_EQ(in.connectors()[0]->isLittleEndian(), c.little);
    // put() carries bare octets with no byte-order flag, so both ends rely on the negotiated
    // order. Read the wrong way round, 0x0A0B0C0D would come out as 0x0D0C0B0A. The " BIG " case
    // shows that blanks and letter case in the endian property do not matter.
    EXPECT_EQ(inport->put(encode(sample(0x0A0B0C0D), c.little)), OpenRTM::PORT_OK);
    ASSERT_TRUE(in.read());
    EXPECT_EQ(value.data, 0x0A0B0C0D);
    EXPECT_EQ(value.tm.nsec, 0x01020304u);
  }
}

TEST_F(InPortTest, TransportAndDataflowMustBeCorbaCdrPush)
{
  // The first case fails for lack of an interface_type. In the third,
  // dataport.inport.interface_type takes precedence over the general key, so corba_cdr is chosen.
  // A missing dataflow_type passes, but pull is refused.
  struct Case
  {
    Props props;
    RTC::ReturnCode_t result;
  } cases[] = {
    {{{"dataport.dataflow_type", "push"}}, RTC::BAD_PARAMETER},
    {{{"dataport.interface_type", "shared_memory"}}, RTC::BAD_PARAMETER},
    {{{"dataport.interface_type", "shared_memory"}, {"dataport.inport.interface_type", "corba_cdr"}}, RTC::RTC_OK},
    {{{"dataport.interface_type", "corba_cdr"}, {"dataport.dataflow_type", "pull"}}, RTC::BAD_PARAMETER},
    {{{"dataport.interface_type", "corba_cdr"}}, RTC::RTC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.props));
    RTC::TimedLong value;
    RTC::InPort<RTC::TimedLong> in("in", value);
    RTC::ConnectorProfile cprof = profileFor({in.getPortRef()}, c.props);
    EXPECT_EQ(connect(in, cprof), c.result);
    RTC::ConnectorProfileList_var stored = in.getPortRef()->get_connector_profiles();
    // A refused transport leaves no stored profile, no connector and no IOR in the profile, unlike
    // the endian refusal above, where the reference has already been published.
    const size_t live = c.result == RTC::RTC_OK ? 1 : 0;
    EXPECT_EQ(stored->length(), live);
    EXPECT_EQ(in.connectors().size(), live);
    EXPECT_EQ(stringProp(cprof, "dataport.corba_cdr.inport_ior").empty(), live == 0);
  }
}

TEST_F(InPortTest, PutResultsFollowTheBufferPolicy)
{
  // With 1 and 2 filling the buffer, 3 decides: overwrite drops 1 and accepts 3, do_nothing
  // refuses 3, and block waits for a free place until the timeout and then refuses it. Nobody
  // reads meanwhile, as the test reads after its last put.
  struct Case
  {
    const char* policy;
    std::vector<OpenRTM::PortStatus> results; // of putting 1, 2, 3 into a buffer of 2
    std::vector<CORBA::Long> read;
  } cases[] = {
    {"overwrite", {OpenRTM::PORT_OK, OpenRTM::PORT_OK, OpenRTM::PORT_OK}, {2, 3}},
    {"do_nothing", {OpenRTM::PORT_OK, OpenRTM::PORT_OK, OpenRTM::BUFFER_FULL}, {1, 2}},
    {"block", {OpenRTM::PORT_OK, OpenRTM::PORT_OK, OpenRTM::BUFFER_TIMEOUT}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    RTC::TimedLong value;
    RTC::InPort<RTC::TimedLong> in("in", value);
    RTC::ConnectorProfile cprof = connected(in, pushProps({{"dataport.buffer.length", "2"},
                                                           {"dataport.buffer.write.full_policy", c.policy},
                                                           {"dataport.buffer.write.timeout", "0.05"}}));
    OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);
    for (CORBA::Long v = 1; v <= 3; ++v) {
      EXPECT_EQ(inport->put(encode(sample(v), true)), c.results[static_cast<size_t>(v - 1)]) << v;
    }
    EXPECT_EQ(in.connectors()[0]->getBuffer()->readable(), 2u);
    for (CORBA::Long expected : c.read) {
      ASSERT_TRUE(in.read());
      EXPECT_EQ(value.data, expected);
    }
    EXPECT_FALSE(in.read());
  }
}

TEST_F(InPortTest, PutWithoutAConnectorIsAPortError)
{
  RTC::InPortCorbaCdrProvider* provider = new RTC::InPortCorbaCdrProvider(manager().getPOA());
  EXPECT_EQ(provider->getObjRef()->put(encode(sample(1), true)), OpenRTM::PORT_ERROR);
  // Deactivation has to come before the creator's reference is dropped, since the servant may be
  // destroyed by _remove_ref().
  provider->deactivate();
  provider->_remove_ref();
}

TEST_F(InPortTest, BlockedPutWaitsWithoutStoppingThePortOrTheReader)
{
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in("in", value);
  RTC::ConnectorProfile cprof = connected(in, pushProps({{"dataport.buffer.length", "1"},
                                                         {"dataport.buffer.write.full_policy", "block"},
                                                         {"dataport.buffer.write.timeout", "30"}}));
  OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);
  ASSERT_EQ(inport->put(encode(sample(1), true)), OpenRTM::PORT_OK);

  // Starts as UNKNOWN_ERROR so that PORT_OK can come from put() alone. The sender writes it and
  // this thread reads it after join(), which orders the two accesses.
  OpenRTM::PortStatus second = OpenRTM::UNKNOWN_ERROR;
  std::thread sender([&] { second = inport->put(encode(sample(2), true)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // While the sender waits, the port answers and the reader reads.
  RTC::PortProfile_var profile = in.getPortRef()->get_port_profile();
  EXPECT_EQ(profile->connector_profiles.length(), 1u);
  EXPECT_TRUE(in.isNew());
  // Reading 1 frees the single place that the waiting put needs. The join below must come before
  // the second read, or 2 might not be in the buffer yet.
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.data, 1);
  sender.join();
  EXPECT_EQ(second, OpenRTM::PORT_OK);
  ASSERT_TRUE(in.read());
  EXPECT_EQ(value.data, 2);
}

TEST_F(InPortTest, SamplesThatDoNotDecodeAreRefusedAndDisturbNothing)
{
  RTC::TimedLongSeq value;
  RTC::InPort<RTC::TimedLongSeq> in("in", value);
  RTC::ConnectorProfile cprof = connected(in, pushProps());
  OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);

  RTC::TimedLongSeq good;
  good.tm.sec = 1;
  good.tm.nsec = 2;
  good.data.length(2);
  good.data[0] = 10;
  good.data[1] = 20;
  const OpenRTM::CdrData goodData = encode(good, true);
  // Twenty octets: sec, nsec and the count take 4 each, and the two longs 8. Several of the broken
  // samples are cut from these or extend them.
  std::vector<unsigned char> goodBytes(goodData.get_buffer(), goodData.get_buffer() + goodData.length());
  // Builds 20 octets with a count of choice, low octet first: 0x7fffffff becomes ff ff ff 7f. The
  // eight zero octets hold two longs, far fewer than the count claims.
  auto withCount = [](CORBA::ULong count) {
    std::vector<unsigned char> b = {1, 0, 0, 0, 2, 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(count >> (8 * i)));
    for (int i = 0; i < 8; ++i) b.push_back(0);
    return b;
  };
  // A TimedDouble has 16 octets. Read as a TimedLongSeq, the low half of 1.5 is zero and gives a
  // count of 0, which leaves 4 octets over, and left-over octets are refused like the trailing
  // octet.
  RTC::TimedDouble otherType;
  otherType.tm.sec = 1;
  otherType.tm.nsec = 2;
  otherType.data = 1.5;
  const OpenRTM::CdrData otherData = encode(otherType, true);

  struct Case
  {
    const char* what;
    OpenRTM::CdrData data;
  } cases[] = {
    {"no octets", octets({})},
    {"shorter than the time stamp", octets({goodBytes.begin(), goodBytes.begin() + 7})},
    {"sequence cut short", octets({goodBytes.begin(), goodBytes.end() - 4})},
    {"count far beyond the octets", octets(withCount(0x7fffffffu))},
    {"count of 2^32-1", octets(withCount(0xffffffffu))},
    {"trailing octet",
     [&] {
       auto b = goodBytes;
       b.push_back(0);
       return octets(b);
     }()},
    {"other data type (TimedDouble)", otherData},
    {"other byte order", encode(good, false)},
  };

  // A good sample goes in before the bad ones and another after them, so the final reads show that
  // the refusals neither added nor removed a sample. The one in the other byte order fails on its
  // count: 2 read the wrong way round is 0x02000000.
  ASSERT_EQ(inport->put(goodData), OpenRTM::PORT_OK);
  for (const Case& c : cases) {
    EXPECT_EQ(inport->put(c.data), OpenRTM::PORT_ERROR) << c.what;
  }
  EXPECT_EQ(in.connectors()[0]->getBuffer()->readable(), 1u);
  good.data[1] = 21;
  EXPECT_EQ(inport->put(encode(good, true)), OpenRTM::PORT_OK);

  for (CORBA::Long last : {20, 21}) {
    ASSERT_TRUE(in.read());
    ASSERT_EQ(value.data.length(), 2u);
    EXPECT_EQ(value.data[0], 10);
    EXPECT_EQ(value.data[1], last);
  }
  EXPECT_FALSE(in.isNew());
}

TEST_F(InPortTest, AnOversizedCountRaisesMarshalBeforeAnyAllocation)
{
  // 2^31-1 longs would be 8 GiB; the ORB compares the count with the octets
  // that remain and raises MARSHAL instead of allocating.
  const OpenRTM::CdrData data = octets({1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0});
  // Uses the reader directly because put() reports a decoding failure as PORT_ERROR, which would
  // hide the exception. The octets are read as little endian, so ff ff ff 7f is the count
  // 0x7fffffff.
  RTC::CdrSampleReader reader(data, true);
  RTC::TimedLongSeq value;
  EXPECT_THROW(value <<= reader.stream(), CORBA::MARSHAL);
}

TEST_F(InPortTest, NothingIsNewWithoutAConnection)
{
  RTC::TimedLong value;
  // A marker: 42 must survive the failed reads, and also the disconnect below, after which the
  // unread sample 7 is no longer available.
  value.data = 42;
  RTC::InPort<RTC::TimedLong> in("in", value);
  EXPECT_FALSE(in.isNew());
  EXPECT_TRUE(in.isEmpty());
  EXPECT_FALSE(in.read());
  EXPECT_EQ(value.data, 42);
  EXPECT_TRUE(in.connectors().empty());

  RTC::ConnectorProfile cprof = connected(in, pushProps());
  OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);
  ASSERT_EQ(inport->put(encode(sample(7), true)), OpenRTM::PORT_OK);
  EXPECT_TRUE(in.isNew());
  EXPECT_FALSE(in.isEmpty());

  ASSERT_EQ(in.getPortRef()->disconnect(cprof.connector_id), RTC::RTC_OK);
  EXPECT_FALSE(in.isNew());
  EXPECT_TRUE(in.isEmpty());
  EXPECT_FALSE(in.read());
  EXPECT_EQ(value.data, 42);
  EXPECT_THROW(inport->put(encode(sample(8), true)), CORBA::OBJECT_NOT_EXIST);
}

TEST_F(InPortTest, ConnectorsShareOneBufferThatEachNewConnectorStartsAfresh)
{
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in("in", value);
  // Both places are filled under do_nothing, so a third put would be refused. The next connection
  // replaces these settings and empties the buffer, which loses samples 1 and 2.
  RTC::ConnectorProfile first =
    connected(in, pushProps({{"dataport.buffer.length", "2"}, {"dataport.buffer.write.full_policy", "do_nothing"}}));
  OpenRTM::InPortCdr_var firstIn = publishedInPort(orb(), first);
  ASSERT_EQ(firstIn->put(encode(sample(1), true)), OpenRTM::PORT_OK);
  ASSERT_EQ(firstIn->put(encode(sample(2), true)), OpenRTM::PORT_OK);

  RTC::ConnectorProfile second = connected(
    in, pushProps({{"dataport.inport.buffer.length", "3"}, {"dataport.buffer.write.full_policy", "do_nothing"}}));
  std::vector<RTC::InPortConnector*>& connectors = in.connectors();
  ASSERT_EQ(connectors.size(), 2u);
  RTC::BufferBase* buffer = connectors[0]->getBuffer();
  EXPECT_EQ(connectors[1]->getBuffer(), buffer);
  EXPECT_EQ(buffer->readable(), 0u);
  EXPECT_EQ(buffer->length(), 3u);

  // The first connection now writes under the second one's settings.
  std::vector<OpenRTM::PortStatus> results;
  for (CORBA::Long v = 3; v <= 6; ++v) results.push_back(firstIn->put(encode(sample(v), true)));
  EXPECT_EQ(results, (std::vector<OpenRTM::PortStatus>{OpenRTM::PORT_OK, OpenRTM::PORT_OK, OpenRTM::PORT_OK,
                                                       OpenRTM::BUFFER_FULL}));

  // A connector listed by connectors() stays usable until the next call,
  // even when its connection goes meanwhile.
  RTC::InPortConnector* listedSecond = connectors[1];
  ASSERT_EQ(in.getPortRef()->disconnect(second.connector_id), RTC::RTC_OK);
  // Has to run before the next connectors() call, up to which listedSecond stays usable. Samples
  // 3, 4 and 5 remain: closing one of two connections does not empty the shared buffer.
  EXPECT_EQ(listedSecond->getBuffer()->readable(), 3u);
  EXPECT_EQ(in.connectors().size(), 1u);
  EXPECT_EQ(in.connectors()[0]->id(), std::string(first.connector_id));
}

TEST_F(InPortTest, ConnectionLimitRefusesTheConnectionBeyondIt)
{
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in("in", value);
  coil::Properties conf;
  conf.setProperty("connection_limit", "1");
  // The limit is set before anything connects. The first connection fits, and the refused second
  // one must leave the first one's profile and transport working.
  in.init(conf);
  RTC::ConnectorProfile first = connected(in, pushProps());
  RTC::ConnectorProfile second = profileFor({in.getPortRef()}, pushProps());
  EXPECT_EQ(connect(in, second), RTC::RTC_ERROR);
  RTC::ConnectorProfileList_var stored = in.getPortRef()->get_connector_profiles();
  ASSERT_EQ(stored->length(), 1u);
  EXPECT_STREQ(stored[0].connector_id, first.connector_id);
  OpenRTM::InPortCdr_var inport = publishedInPort(orb(), first);
  EXPECT_EQ(inport->put(encode(sample(1), true)), OpenRTM::PORT_OK);
}

TEST_F(InPortTest, DeactivateEndsThePortAndItsTransport)
{
  RTC::TimedLong value;
  RTC::InPort<RTC::TimedLong> in("in", value);
  RTC::ConnectorProfile cprof = connected(in, pushProps());
  OpenRTM::InPortCdr_var inport = publishedInPort(orb(), cprof);
  RTC::PortService_var ref = RTC::PortService::_duplicate(in.getPortRef());
  // The second call checks that repeating it does no harm. There is no disconnect first:
  // deactivating also ends the InPortCdr object of the open connection.
  in.deactivate();
  in.deactivate();
  EXPECT_THROW(ref->get_port_profile(), CORBA::OBJECT_NOT_EXIST);
  EXPECT_THROW(inport->put(encode(sample(1), true)), CORBA::OBJECT_NOT_EXIST);
  EXPECT_FALSE(in.isNew());
}

} // namespace
