// The client kit on its own: component addresses and the connection chain of
// its peer ports, on a real ORB in this process.
#include <client/Client.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace atlasmind::client;

TEST(clientAddress, TheAddressedFormNamesServiceComponentAndPort)
{
  struct Case
  {
    const char* text;
    const char* namingService;
    const char* path;
    // Empty when the address names a component without a port.
    const char* port;
  };
  const Case cases[] = {
    {"/127.0.0.1:2809/host.host_cxt/Atlasmind0.rtc", "127.0.0.1:2809", "host.host_cxt/Atlasmind0.rtc", ""},
    {"/127.0.0.1:2809/host.host_cxt/Atlasmind0.rtc:persons", "127.0.0.1:2809", "host.host_cxt/Atlasmind0.rtc",
     "persons"},
    {"/localhost/Atlasmind0.rtc", "localhost:2809", "Atlasmind0.rtc", ""},
    {"/127.0.0.1:5000/a.host_cxt/b.cxt/Atlasmind0", "127.0.0.1:5000", "a.host_cxt/b.cxt/Atlasmind0.rtc", ""},
    {"/127.0.0.1:5000/Atlasmind0:AreaInfoService", "127.0.0.1:5000", "Atlasmind0.rtc", "AreaInfoService"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(isComponentAddress(c.text));
    const ComponentAddress a = parseComponentAddress(c.text);
    EXPECT_EQ(a.namingService, c.namingService);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.port, c.port);
  }
}

TEST(clientAddress, IncompleteAddressesAreRefusedSayingWhy)
{
  const struct
  {
    const char* text;
    const char* why;
  } cases[] = {
    {"Atlasmind0", "does not start with /"},
    {"/", "no naming service address"},
    {"//Atlasmind0.rtc", "no naming service address"},
    {"/127.0.0.1:2809", "no component name"},
    {"/127.0.0.1:2809/", "no component name"},
    {"/127.0.0.1:2809/ctx/", "no component name"},
    {"/:2809/Atlasmind0.rtc", "lacks its host or its port"},
    {"/127.0.0.1:/Atlasmind0.rtc", "lacks its host or its port"},
    {"/127.0.0.1:2809/Atlasmind0.rtc:", "no port name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseComponentAddress(c.text);
      // Reached only when the call above returns. An exception of another type passes the handler
      // below and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      // The message has to quote the whole address, so that a user who gave several can tell which
      // one was refused.
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

Orb& loopbackOrb()
{
  // Built on first use and deliberately not deleted: the ports of every test share it, and no
  // destructor at exit can pull it away from under them.
  static auto* orb = [] {
    OrbOptions options;
    // The port after the last colon is left empty, so a free one is picked and test processes can
    // run side by side.
    options.endpoint = "giop:tcp:127.0.0.1:";
    options.timeout = 10;
    return new Orb(options);
  }();
  return *orb;
}

std::unique_ptr<PeerPort> newPort(const std::string& name)
{
  return std::make_unique<PeerPort>(loopbackOrb(), name, SDOPackage::NVList(), RTC::PortInterfaceProfileList());
}

// The returned list belongs to the caller; the _var frees it when the function returns.
std::size_t connectors(RTC::PortService_ptr port)
{
  RTC::ConnectorProfileList_var list = port->get_connector_profiles();
  return list->length();
}

// Builds the profile for a connection through the ports in the given order. The empty connector_id
// leaves the choice of an id to connect(), which writes it back into the profile. Each reference
// is duplicated because the sequence releases its elements when it goes.
RTC::ConnectorProfile chainOf(const std::vector<std::unique_ptr<PeerPort>>& ports)
{
  RTC::ConnectorProfile profile;
  profile.name = CORBA::string_dup("chain");
  profile.connector_id = CORBA::string_dup("");
  profile.ports.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i)
    profile.ports[i] = RTC::PortService::_duplicate(ports[i]->ref());
  return profile;
}

// Entries are trimmed and completed before repeats are dropped, and the first occurrence keeps its
// place: " a:1 , b:2 ,a:1" becomes a:1, b:2.
TEST(clientDiscovery, ANamingServiceListIsSplitCompletedAndFreedOfRepeats)
{
  const struct
  {
    const char* text;
    std::vector<std::string> services;
  } cases[] = {
    {"127.0.0.1:2809", {"127.0.0.1:2809"}},
    {"a:1,b", {"a:1", "b:2809"}},
    {" a:1 , b:2 ,a:1", {"a:1", "b:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(namingServiceList(c.text), c.services);
  }
  // An empty entry is an error wherever it stands, also after a trailing comma or when it holds
  // nothing but a blank.
  for (const char* bad : {"", ",", "a:1,", "a:1,,b:2", " "}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(namingServiceList(bad), UsageError);
  }
}

// Port names carry the instance name and a dot in front of the service name. Both the type and the
// service names must match whole: Atlasmind2 is not the type, and AreaInfoServiceX does not stand
// in for AreaInfoService.
TEST(clientDiscovery, AnAtlasmindIsKnownByItsTypeOrByBothOfItsServices)
{
  const struct
  {
    const char* typeName;
    std::vector<std::string> ports;
    bool atlasmind;
  } cases[] = {
    {"Atlasmind", {}, true},
    {"FloorMap", {"FloorMap0.AreaInfoService", "FloorMap0.AbsoluteMapService", "FloorMap0.persons"}, true},
    {"FloorMap", {"FloorMap0.AreaInfoService"}, false},
    {"Tracker", {"Tracker0.persons"}, false},
    {"Atlasmind2", {"Atlasmind20.AreaInfoServiceX", "Atlasmind20.AbsoluteMapService"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeName);
    RTC::ComponentProfile profile;
    profile.type_name = CORBA::string_dup(c.typeName);
    profile.port_profiles.length(static_cast<CORBA::ULong>(c.ports.size()));
    for (std::size_t i = 0; i < c.ports.size(); ++i)
      profile.port_profiles[static_cast<CORBA::ULong>(i)].name = CORBA::string_dup(c.ports[i].c_str());
    EXPECT_EQ(isAtlasmind(profile), c.atlasmind);
  }
}

TEST(clientPeerPort, EveryPortOfTheChainKeepsTheConnectorUntilAnyOneDisconnects)
{
  // Each round builds fresh ports, so the disconnect starts once from the head, once from the
  // middle and once from the end of the chain, and must reach the others from there.
  for (std::size_t from = 0; from < 3; ++from) {
    SCOPED_TRACE("disconnect from port " + std::to_string(from));
    std::vector<std::unique_ptr<PeerPort>> ports;
    for (const char* name : {"a.out", "b.in", "c.in"}) ports.push_back(newPort(name));
    RTC::ConnectorProfile profile = chainOf(ports);
    ASSERT_EQ(ports[0]->ref()->connect(profile), RTC::RTC_OK);
    // Copied out of the profile that connect() has filled in; this id is the key for the lookups
    // and disconnects below.
    const std::string id = profile.connector_id.in();
    // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u) << id;
    for (const auto& p : ports) {
      RTC::ConnectorProfile_var stored = p->ref()->get_connector_profile(id.c_str());
      EXPECT_EQ(std::string(stored->connector_id.in()), id);
      EXPECT_EQ(stored->ports.length(), 3u);
    }
    // The same id again is refused where it is known.
    EXPECT_EQ(ports[0]->ref()->connect(profile), RTC::PRECONDITION_NOT_MET);

    EXPECT_EQ(ports[from]->ref()->disconnect(id.c_str()), RTC::RTC_OK);
    for (const auto& p : ports) EXPECT_EQ(connectors(p->ref()), 0u);
    // The connector is already gone, so a second disconnect finds no such id.
    EXPECT_EQ(ports[from]->ref()->disconnect(id.c_str()), RTC::BAD_PARAMETER);
  }
}

// A port whose servant says when it is gone.
class CountedServant : public PortServant
{
public:
  // The flag must outlive the servant, which writes to it from its destructor.
  explicit CountedServant(bool& gone)
    : PortServant("counted.in", SDOPackage::NVList(), RTC::PortInterfaceProfileList()), gone_(gone)
  {
  }
  ~CountedServant() override { gone_ = true; }

private:
  bool& gone_;
};

// A POA that refuses the activation (destroyed here) must not leave the
// servant behind. Run in a process of its own: the destroyed POA is the ORB's.
TEST(clientPeerPortDeathTest, AServantWhoseActivationFailsIsReleased)
{
  // The child process runs the test program anew up to this statement instead of continuing from a
  // bare fork, which would copy the calling thread but not the others an ORB may have started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      OrbOptions options;
      options.endpoint = "giop:tcp:127.0.0.1:";
      Orb orb(options);
      orb.poa()->destroy(false, true);
      bool gone = false;
      bool refused = false;
      try {
        // The constructor throws, so the destructor of port does not run; the servant has to be
        // released on the way out of the constructor itself. The exit code is 0 only if both the
        // exception arrived and the servant's destructor set gone.
        PeerPort port(orb, new CountedServant(gone));
      } catch (const CORBA::Exception&) {
        refused = true;
      }
      std::exit(refused && gone ? 0 : 1);
    },
    ::testing::ExitedWithCode(0), "");
}

TEST(clientPeerPort, ANotificationForAChainWithoutThePortIsRefused)
{
  std::vector<std::unique_ptr<PeerPort>> ports;
  for (const char* name : {"a.out", "b.in"}) ports.push_back(newPort(name));
  const auto stranger = newPort("c.in");
  RTC::ConnectorProfile profile = chainOf(ports);
  // The id is filled in by hand because notify_connect is called directly, without the connect()
  // that would have made one.
  profile.connector_id = CORBA::string_dup("given");
  EXPECT_EQ(stranger->ref()->notify_connect(profile), RTC::BAD_PARAMETER);
  // The refusal must leave nothing stored, which is also why the notify_disconnect below finds no
  // connector.
  EXPECT_EQ(connectors(stranger->ref()), 0u);
  EXPECT_EQ(stranger->ref()->notify_disconnect("given"), RTC::BAD_PARAMETER);
}

TEST(clientPeerPort, ADataOutputPortOffersBothByteOrdersUnlessOneIsAsked)
{
  // The empty string stands for a connection that asks for no byte order; the property is then
  // left out rather than added empty.
  for (const char* asked : {"", "big"}) {
    SCOPED_TRACE(std::string("asked: ") + asked);
    std::vector<std::unique_ptr<PeerPort>> ports;
    ports.push_back(std::make_unique<PeerPort>(
      loopbackOrb(), new DataOutPortServant("a.out", SDOPackage::NVList(), RTC::PortInterfaceProfileList())));
    ports.push_back(newPort("b.in"));
    RTC::ConnectorProfile profile = chainOf(ports);
    if (*asked != '\0') addStringProperty(profile.properties, "dataport.serializer.cdr.endian", asked);
    ASSERT_EQ(ports[0]->ref()->connect(profile), RTC::RTC_OK);
    // Read at the second port, not at the output port, which shows that the byte orders were in
    // the profile by the time it was passed along the chain.
    const RTC::ConnectorProfile seen = ports[1]->servant().lastStored();
    // A missing property reads as "none", which matches neither expected value.
    EXPECT_EQ(stringProperty(seen.properties, "dataport.serializer.cdr.endian").value_or("none"),
              *asked != '\0' ? asked : "little,big");
  }
}

} // namespace
