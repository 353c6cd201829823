#include "Orb.h"

#include <RTC.hh>
#include <SDOPackage.hh>

#include <algorithm>
#include <vector>

namespace atlasmind::tools {

Orb::Orb(const GlobalOptions& options) : options_(options)
{
  const long callMs = std::max(1L, static_cast<long>(options.timeout * 1000));
  const long connectMs = std::min(callMs, 3000L);
  std::vector<std::string> args{"atlasmind",
                                // Replies with large map windows must not hit the ORB's 2 MiB default.
                                "-ORBgiopMaxMsgSize", "268435456",
                                "-ORBclientCallTimeOutPeriod", std::to_string(callMs),
                                "-ORBclientConnectTimeOutPeriod", std::to_string(connectMs)};
  args.insert(args.end(), options.orbArgs.begin(), options.orbArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  orb_ = CORBA::ORB_init(argc, argv.data());
}

Orb::~Orb()
{
  try {
    if (!CORBA::is_nil(orb_)) orb_->destroy();
  } catch (...) {
    // Leaving anyway: nothing to report to.
  }
}

PortableServer::POA_ptr Orb::poa()
{
  if (CORBA::is_nil(poa_)) {
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    manager->activate();
  }
  return poa_.in();
}

std::string describe(const CORBA::Exception& e)
{
  std::string text = e._name();
  if (const auto* sys = CORBA::SystemException::_downcast(&e)) {
    const char* minor = sys->NP_minorString();
    if (minor != nullptr) text += std::string(" (") + minor + ")";
    return text;
  }
  if (const auto* x = SDOPackage::InvalidParameter::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::NotAvailable::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::InternalError::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::InterfaceNotImplemented::_downcast(&e)) return text + ": " + x->description.in();
  return text;
}

std::string stateName(int state)
{
  switch (state) {
  case RTC::CREATED_STATE: return "CREATED";
  case RTC::INACTIVE_STATE: return "INACTIVE";
  case RTC::ACTIVE_STATE: return "ACTIVE";
  case RTC::ERROR_STATE: return "ERROR";
  default: return "state " + std::to_string(state);
  }
}

std::string returnCodeName(int code)
{
  switch (code) {
  case RTC::RTC_OK: return "RTC_OK";
  case RTC::RTC_ERROR: return "RTC_ERROR";
  case RTC::BAD_PARAMETER: return "BAD_PARAMETER";
  case RTC::UNSUPPORTED: return "UNSUPPORTED";
  case RTC::OUT_OF_RESOURCES: return "OUT_OF_RESOURCES";
  case RTC::PRECONDITION_NOT_MET: return "PRECONDITION_NOT_MET";
  default: return "return code " + std::to_string(code);
  }
}

} // namespace atlasmind::tools
