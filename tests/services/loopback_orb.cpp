#include "loopback_orb.h"

#include <omniORB4/IIOP.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace loopback {
namespace {

CORBA::ORB_var theOrb;
PortableServer::POA_var rootPoa;

class OrbEnvironment : public ::testing::Environment
{
public:
  void TearDown() override
  {
    if (CORBA::is_nil(theOrb)) return;
    rootPoa = PortableServer::POA::_nil();
    theOrb->destroy();
    theOrb = CORBA::ORB::_nil();
  }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

std::vector<CORBA::Octet> fromHex(const char* hex)
{
  std::vector<CORBA::Octet> bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(static_cast<CORBA::Octet>(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

std::string toHex(const CORBA::Octet* bytes, std::size_t n)
{
  std::string hex;
  char pair[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

// The same IOR with every IIOP profile's host replaced.
std::string withHost(const char* ior, const char* host)
{
  const std::string prefix = "IOR:";
  if (std::string(ior).compare(0, prefix.size(), prefix) != 0) throw std::runtime_error("not an IOR");
  const std::vector<CORBA::Octet> bytes = fromHex(ior + prefix.size());
  cdrEncapsulationStream in(bytes.data(), static_cast<CORBA::ULong>(bytes.size()), 1);
  IOP::IOR decoded;
  decoded <<= in;
  for (CORBA::ULong i = 0; i < decoded.profiles.length(); ++i) {
    if (decoded.profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(decoded.profiles[i], body);
    body.address.host = host;
    IIOP::encodeProfile(body, decoded.profiles[i]);
  }
  cdrEncapsulationStream out;
  decoded >>= out;
  return prefix + toHex(static_cast<const CORBA::Octet*>(out.bufPtr()), out.bufSize());
}

} // namespace

CORBA::ORB_ptr orb()
{
  if (CORBA::is_nil(theOrb)) {
    char name[] = "services-test";
    char endPoint[] = "-ORBendPoint";
    char address[] = "giop:tcp:127.0.0.1:";
    char* argv[] = {name, endPoint, address, nullptr};
    int argc = 3;
    theOrb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var poa = theOrb->resolve_initial_references("RootPOA");
    rootPoa = PortableServer::POA::_narrow(poa);
    PortableServer::POAManager_var manager = rootPoa->the_POAManager();
    manager->activate();
  }
  return theOrb.in();
}

Served::Served(PortableServer::Servant servant)
{
  static std::atomic<int> serial{0};
  orb();
  PortableServer::POAManager_var manager = rootPoa->the_POAManager();
  CORBA::PolicyList none;
  const std::string name = "served-" + std::to_string(++serial);
  poa_ = rootPoa->create_POA(name.c_str(), manager, none);
  PortableServer::ObjectId_var id = poa_->activate_object(servant);
  CORBA::Object_var local = poa_->id_to_reference(id);
  CORBA::String_var ior = theOrb->object_to_string(local);
  reference_ = theOrb->string_to_object(withHost(ior, "127.1").c_str());
}

Served::~Served()
{
  reference_ = CORBA::Object::_nil();
  poa_->destroy(true, true);
}

} // namespace loopback
