/*
 * Lists what is registered at several naming services and asks the components found there for
 * their type and state. The work runs on one thread per naming service and one per component, so a
 * slow peer mostly delays its own entry. Every thread has its own element to write to, so the
 * results need no lock. A CORBA failure becomes text in that entry's `problem`, and the other
 * entries are still filled.
 */
#include <client/Discovery.h>

#include <client/Error.h>
#include <client/Names.h>
#include <client/Naming.h>

#include <omniORB4/omniORB.h>

#include <algorithm>
#include <thread>

namespace atlasmind::client {

// Limits single remote calls of the current thread, not their sum. Zero or negative `seconds`
// removes the thread's limit.
CallDeadline::CallDeadline(double seconds)
{
  // The ORB keeps deadlines per thread of its own kind; a std::thread gets a
  // stand-in for its lifetime.
  if (omni_thread::self() == nullptr) {
    omni_thread::create_dummy();
    dummy_ = true;
  }
  // 0.0004 s is 0.4 ms, which the cast cuts to 0; max raises it to 1, because 0 would mean no
  // limit. The cap keeps the value within a 32-bit unsigned long.
  const double ms = std::min(seconds * 1000.0, 4.0e9);
  omniORB::setClientThreadCallTimeout(seconds > 0 ? std::max(1UL, static_cast<unsigned long>(ms)) : 0UL);
}

CallDeadline::~CallDeadline()
{
  // Clears the limit instead of restoring an earlier one, so deadlines must not be nested on one
  // thread.
  omniORB::setClientThreadCallTimeout(0);
  if (dummy_) omni_thread::release_dummy();
}

// "a, b:2810,a:2809" gives a:2809 and b:2810: the default port is added before the search for
// duplicates, and the first of equal entries keeps its place.
std::vector<std::string> namingServiceList(const std::string& text)
{
  std::vector<std::string> services;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    std::string item = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    // For a blank item the first erase removes everything, and npos + 1 wraps to 0 in the second,
    // which leaves it empty.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    // Empty text and a trailing comma end up here too.
    if (item.empty())
      throw UsageError("'" + text + "' holds an empty naming service address; write HOST:PORT,HOST:PORT");
    if (item.find(':') == std::string::npos) item += ":2809";
    if (std::find(services.begin(), services.end(), item) == services.end()) services.push_back(item);
    if (comma == std::string::npos) return services;
    begin = comma + 1;
  }
}

bool isAtlasmind(const RTC::ComponentProfile& profile)
{
  if (std::string(profile.type_name.in()) == "Atlasmind") return true;
  bool areas = false, map = false;
  for (CORBA::ULong i = 0; i < profile.port_profiles.length(); ++i) {
    const std::string name = profile.port_profiles[i].name.in();
    // A port name may carry a prefix up to its last dot: "x.AreaInfoService" counts as
    // AreaInfoService.
    const std::string shortName = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    areas = areas || shortName == "AreaInfoService";
    map = map || shortName == "AbsoluteMapService";
  }
  return areas && map;
}

namespace {

// `f` runs concurrently on different items and must let no exception out, since that would end the
// process. The joins keep `items` and `f` alive for the references the threads hold.
template <class Item, class F>
void eachOnItsOwnThread(std::vector<Item>& items, F f)
{
  makeNilReferences();
  std::vector<std::thread> threads;
  threads.reserve(items.size());
  for (auto& item : items) threads.emplace_back([&item, &f] { f(item); });
  for (auto& t : threads) t.join();
}

void ask(FoundComponent& c, double deadlineSeconds)
{
  CallDeadline deadline(deadlineSeconds);
  c.asked = true;
  try {
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(c.object);
    if (CORBA::is_nil(rtc)) {
      c.problem = "not an RT component";
      return;
    }
    RTC::ComponentProfile_var profile = rtc->get_component_profile();
    c.facts.typeName = profile->type_name.in();
    c.facts.atlasmind = isAtlasmind(profile.in());
    RTC::ExecutionContextList_var contexts = rtc->get_owned_contexts();
    c.facts.state = contexts->length() == 0 ? "no context" : stateName(contexts[0]->get_component_state(rtc));
    // Set last: after a failure halfway, some facts may be filled in although this flag was not
    // set.
    c.reachable = true;
  } catch (const CORBA::Exception& e) {
    c.problem = describe(e);
  }
}

} // namespace

namespace {

void list(Orb& orb, NamingListing& listing, double deadlineSeconds)
{
  CallDeadline deadline(deadlineSeconds);
  try {
    NamingTree tree(orb, listing.namingService);
    for (auto& named : tree.components()) {
      FoundComponent c;
      c.namingService = listing.namingService;
      c.path = named.path;
      c.id = named.id;
      c.object = named.object._retn();
      listing.components.push_back(std::move(c));
    }
    listing.reachable = true;
  } catch (const Error& e) {
    listing.problem = e.what();
  } catch (const CORBA::Exception& e) {
    listing.problem = "no naming service answers at " + listing.namingService + ": " + describe(e);
  }
}

std::vector<NamingListing> listings(const std::vector<std::string>& services)
{
  std::vector<NamingListing> all(services.size());
  for (std::size_t i = 0; i < services.size(); ++i) all[i].namingService = services[i];
  return all;
}

} // namespace

void makeNilReferences()
{
  // Those a component's profile, its ports and its contexts hold.
  RTC::RTObject::_nil();
  RTC::PortService::_nil();
  RTC::ExecutionContext::_nil();
}

std::vector<NamingListing> listNamingServices(Orb& orb, const std::vector<std::string>& services,
                                              double deadlineSeconds)
{
  auto all = listings(services);
  eachOnItsOwnThread(all, [&](NamingListing& listing) { list(orb, listing, deadlineSeconds); });
  return all;
}

void askComponents(std::vector<FoundComponent*>& components, double deadlineSeconds)
{
  eachOnItsOwnThread(components, [deadlineSeconds](FoundComponent* c) { ask(*c, deadlineSeconds); });
}

std::vector<NamingListing> discover(Orb& orb, const std::vector<std::string>& services, double deadlineSeconds)
{
  auto all = listings(services);
  // A naming service's components are asked as soon as it has answered, not
  // after the slowest of the others.
  eachOnItsOwnThread(all, [&](NamingListing& listing) {
    list(orb, listing, deadlineSeconds);
    std::vector<FoundComponent*> components;
    // The pointers are taken once the list is complete, as a later push_back could move the
    // elements.
    for (auto& c : listing.components) components.push_back(&c);
    askComponents(components, deadlineSeconds);
  });
  return all;
}

} // namespace atlasmind::client
