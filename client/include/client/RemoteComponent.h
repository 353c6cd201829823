// A component found in the naming service, and the calls a client makes on
// it, each failure turned into a message that names the component.
#pragma once

#include <client/Error.h>
#include <client/Naming.h>
#include <client/Orb.h>

#include <OpenRTM.hh>
#include <RTC.hh>
#include <SDOPackage.hh>

#include <string>
#include <vector>

namespace atlasmind::client {

class RemoteComponent
{
public:
  // Looks `name` up: a plain instance name anywhere in the tree as
  // <...>/NAME.rtc, or a full path (with or without the .rtc kind).
  RemoteComponent(Orb& orb, NamingTree& naming, const std::string& name);

  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  const std::string& namingService() const { return where_; }
  RTC::RTObject_ptr object() const { return rtc_.in(); } // borrowed

  // The first owned execution context, looked up once.
  RTC::ExecutionContext_ptr context(); // borrowed
  RTC::LifeCycleState state();
  // Waits until the state is `wanted`, or fails after the ORB's call time-out
  // (10 s when it has none).
  void waitForState(RTC::LifeCycleState wanted, const std::string& after);

  // The port whose name (after the instance prefix) is `portName`; the caller
  // owns the reference (hold it in a PortService_var).
  RTC::PortService_ptr port(const std::string& portName);

  // Calls `f`, turning a CORBA failure into "<what> of <name>: <cause>".
  template <class F>
  auto call(const std::string& what, F&& f) -> decltype(f())
  {
    try {
      return f();
    } catch (const CORBA::TRANSIENT& e) {
      failed(what, describe(e) + "; is the component's process still running?");
    } catch (const CORBA::OBJECT_NOT_EXIST& e) {
      failed(what, describe(e) + "; the component is gone (stale name binding?)");
    } catch (const CORBA::TIMEOUT& e) {
      failed(what, describe(e) + "; no reply in time");
    } catch (const CORBA::Exception& e) {
      failed(what, describe(e));
    }
  }

private:
  [[noreturn]] void failed(const std::string& what, const std::string& cause) const;

  std::string name_, path_, where_;
  double timeout_;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var context_;
};

} // namespace atlasmind::client
