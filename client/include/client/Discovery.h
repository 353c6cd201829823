// Every component bound in several naming services at once. Each naming
// service and each component is asked on a thread of its own under a
// deadline of its own, so that one that does not answer (a host gone, a
// process stopped) delays nothing but its own line.
#pragma once

#include <client/Orb.h>

#include <RTC.hh>

#include <string>
#include <vector>

namespace atlasmind::client {

// For as long as it lives, every remote call the calling thread makes fails
// with CORBA::TIMEOUT once `seconds` have passed (0: the ORB's own limit).
class CallDeadline
{
public:
  explicit CallDeadline(double seconds);
  ~CallDeadline();
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

private:
  bool dummy_ = false;
};

// "a:2809,b" -> {"a:2809", "b:2809"}, in order, each once; throws UsageError
// for an empty item.
std::vector<std::string> namingServiceList(const std::string& text);

// What a component says of itself.
struct ComponentFacts
{
  std::string typeName;   // the profile's type_name
  std::string state;      // "ACTIVE", ..., or "no context"
  bool atlasmind = false; // see isAtlasmind
};

struct FoundComponent
{
  std::string namingService; // "127.0.0.1:2809"
  std::string path;          // "floor2.host_cxt/Atlasmind0.rtc"
  std::string id;            // "Atlasmind0"
  CORBA::Object_var object;
  bool asked = false;     // facts were asked for
  bool reachable = false; // and the component answered
  std::string problem;    // why not, when not
  ComponentFacts facts;
  // "/127.0.0.1:2809/floor2.host_cxt/Atlasmind0.rtc", as the tool takes it.
  std::string address() const { return "/" + namingService + "/" + path; }
};

struct NamingListing
{
  std::string namingService;
  bool reachable = false;
  std::string problem; // why not, as a whole sentence
  std::vector<FoundComponent> components;
};

// An Atlasmind by its type, or by the two services only it provides (a
// component built under another type name).
bool isAtlasmind(const RTC::ComponentProfile& profile);

// The components bound in each of `services` (nested contexts included), in
// the order given; the facts are not asked for yet.
std::vector<NamingListing> listNamingServices(Orb& orb, const std::vector<std::string>& services,
                                              double deadlineSeconds);
// Asks each of `components` for its facts, all at once.
void askComponents(std::vector<FoundComponent*>& components, double deadlineSeconds);
// Both: what `atlasmind ls` shows.
std::vector<NamingListing> discover(Orb& orb, const std::vector<std::string>& services, double deadlineSeconds);

// The stubs make an interface's nil reference on its first use, looked at
// without a lock: made on one thread before several threads call components,
// no two of them race to make it.
void makeNilReferences();

} // namespace atlasmind::client
