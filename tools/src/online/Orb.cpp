/*
 * Starts and stops the omniORB runtime for the tool and turns CORBA errors and RTC codes into
 * text. The constructor builds one argument list from the timeout, the message size and the user's
 * own options and hands it to ORB_init; a system exception there becomes a UsageError. The root
 * POA is fetched later, at the first poa() call, so a run that serves nothing does without it. The
 * destructor destroys the ORB, so references obtained from it must not be used afterwards.
 */
#include "Orb.h"

#include "ToolError.h"

#include <RTC.hh>
#include <SDOPackage.hh>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace atlasmind::tools {

namespace {

// The largest message the tool's ORB accepts, in practice the largest reply:
// 1 GiB, the same as the component's host, so that any window the component
// sends arrives. A -ORBgiopMaxMsgSize on the command line or ORBgiopMaxMsgSize
// in the environment sets it instead (omniORB's default would be 2 MiB).
const char* const defaultMaxMessageSize = "1073741824";

bool setsMaxMessageSize(const std::vector<std::string>& orbArgs)
{
  // Presence alone counts here, whatever the value.
  if (std::getenv("ORBgiopMaxMsgSize") != nullptr) return true;
  return std::find(orbArgs.begin(), orbArgs.end(), "-ORBgiopMaxMsgSize") != orbArgs.end();
}

std::string joined(const std::vector<std::string>& words)
{
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

} // namespace

Orb::Orb(const GlobalOptions& options) : options_(options)
{
  // The timeout in seconds becomes whole milliseconds: 2.5 gives 2500. The floor of 1 matters
  // because omniORB reads 0 as no time limit.
  const long callMs = std::max(1L, static_cast<long>(options.timeout * 1000));
  // Connecting gets at most 3 seconds of that: a timeout of 10 gives 10000 and 3000, a timeout of
  // 1 gives 1000 for both.
  const long connectMs = std::min(callMs, 3000L);
  std::vector<std::string> args{"atlasmind", "-ORBclientCallTimeOutPeriod", std::to_string(callMs),
                                "-ORBclientConnectTimeOutPeriod", std::to_string(connectMs)};
  if (!setsMaxMessageSize(options.orbArgs)) {
    args.push_back("-ORBgiopMaxMsgSize");
    args.push_back(defaultMaxMessageSize);
  }
  args.insert(args.end(), options.orbArgs.begin(), options.orbArgs.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change until ORB_init has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  try {
    orb_ = CORBA::ORB_init(argc, argv.data());
  } catch (const CORBA::SystemException& e) {
    // The ORB has written which option and value it refused.
    const char* env = std::getenv("ORBgiopMaxMsgSize");
    throw UsageError("the ORB refused its options (" +
                     (options.orbArgs.empty() ? std::string("none on the command line") : joined(options.orbArgs)) +
                     (env != nullptr ? std::string(", ORBgiopMaxMsgSize=") + env + " in the environment" : "") +
                     "): " + describe(e));
  }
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
    // A new POA manager holds requests back; until it is activated, calls to the tool's servants
    // would wait.
    manager->activate();
  }
  return poa_.in();
}

std::string describe(const CORBA::Exception& e)
{
  std::string text = e._name();
  // System exceptions explain themselves by a minor code, whose text is null when omniORB does not
  // know the code.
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
