/*
 * Starts the process's ORB on demand and serves test servants through it. The first orb() call
 * fills both globals and activates the root POA's manager; each Served then adds a child POA
 * sharing that manager, so its servant needs no further activation. A gtest environment clears the
 * globals at the end, so Served objects must be gone by then.
 */
#include "loopback_orb.h"

#include "Ior.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
  // Sibling POAs may not share a name, so the counter yields served-1, served-2 and so on.
  static std::atomic<int> serial{0};
  orb();
  PortableServer::POAManager_var manager = rootPoa->the_POAManager();
  // With no policies given, the standard defaults apply, under which activate_object assigns the
  // id itself.
  CORBA::PolicyList none;
  const std::string name = "served-" + std::to_string(++serial);
  poa_ = rootPoa->create_POA(name.c_str(), manager, none);
  PortableServer::ObjectId_var id = poa_->activate_object(servant);
  local_ = poa_->id_to_reference(id);
  CORBA::String_var ior = theOrb->object_to_string(local_);
  reference_ = theOrb->string_to_object(peer::withIiopAddress(ior.in(), "127.1", 0).c_str());
}

Served::~Served()
{
  reference_ = CORBA::Object::_nil();
  local_ = CORBA::Object::_nil();
  poa_->destroy(true, true);
}

} // namespace loopback
