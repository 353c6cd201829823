/*
 * Starts the CORBA ORB with options assembled from the program's settings and shuts it down again.
 * The constructor turns timeout, endpoint and message size into ORB arguments, followed by those
 * the user gave. The root POA is fetched and activated on first use, so a program that just makes
 * calls never asks for it. describe() turns CORBA exceptions into the text used in error messages.
 */
#include <client/Orb.h>

#include <client/Error.h>

#include <SDOPackage.hh>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace atlasmind::client {

namespace {

// True when the user chose a limit through the environment or an argument; the constructor then
// adds none, as its own argument would compete with that choice.
bool setsMaxMessageSize(const std::vector<std::string>& orbArgs)
{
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

// The default limit (1 GiB) is the component host's, so that any window the
// component sends arrives; omniORB's own would be 2 MiB.
Orb::Orb(const OrbOptions& options) : options_(options)
{
  std::vector<std::string> args{"atlasmind"};
  if (options.timeout > 0) {
    // At least 1 ms, because omniORB takes 0 as no timeout: 0.0004 s would otherwise be cut to 0
    // and wait forever.
    const long callMs = std::max(1L, static_cast<long>(options.timeout * 1000));
    // Connecting gets at most 3 s of the call time: a 10 s timeout gives 10000 and 3000 ms, a 0.5
    // s timeout 500 and 500.
    const long connectMs = std::min(callMs, 3000L);
    args.insert(args.end(), {"-ORBclientCallTimeOutPeriod", std::to_string(callMs), "-ORBclientConnectTimeOutPeriod",
                             std::to_string(connectMs)});
  }
  if (!options.endpoint.empty()) args.insert(args.end(), {"-ORBendPoint", options.endpoint});
  if (!setsMaxMessageSize(options.args))
    args.insert(args.end(), {"-ORBgiopMaxMsgSize", std::to_string(options.maxMessageSize)});
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change from here until ORB_init
  // has returned.
  for (auto& a : args) argv.push_back(a.data());
  int argc = static_cast<int>(argv.size());
  // Added after argc was taken: the terminating null is not counted as an argument.
  argv.push_back(nullptr);
  try {
    orb_ = CORBA::ORB_init(argc, argv.data());
  } catch (const CORBA::SystemException& e) {
    // The ORB has written which option and value it refused.
    const char* env = std::getenv("ORBgiopMaxMsgSize");
    throw UsageError("the ORB refused its options (" +
                     (options.args.empty() ? std::string("none on the command line") : joined(options.args)) +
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

// The returned pointer is borrowed from poa_; a caller that keeps it must duplicate it.
PortableServer::POA_ptr Orb::poa()
{
  if (CORBA::is_nil(poa_)) {
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    // A POA manager starts in the holding state, where incoming requests are queued; without this,
    // calls on the client's own ports would not be served.
    manager->activate();
  }
  return poa_.in();
}

std::string describe(const CORBA::Exception& e)
{
  std::string text = e._name();
  if (const auto* sys = CORBA::SystemException::_downcast(&e)) {
    // Null when the ORB has no text for the minor code; the exception name then stands alone.
    const char* minor = sys->NP_minorString();
    if (minor != nullptr) text += std::string(" (") + minor + ")";
    return text;
  }
  // These user exceptions carry a description from the remote side, which often says more than the
  // name.
  if (const auto* x = SDOPackage::InvalidParameter::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::NotAvailable::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::InternalError::_downcast(&e)) return text + ": " + x->description.in();
  if (const auto* x = SDOPackage::InterfaceNotImplemented::_downcast(&e)) return text + ": " + x->description.in();
  return text;
}

} // namespace atlasmind::client
