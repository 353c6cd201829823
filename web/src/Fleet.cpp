/*
 * Finds components through CORBA naming services and keeps a polled link to each one that
 * identifies itself as atlasmind. One thread lists the services, asks unknown components what they
 * are and adds the matches; another adds up each site's population about once a second. Both
 * threads and the outside callers share the sites, watches and naming states under mutex_, which
 * is let go during remote listing and asking. Sites are removed only on destruction, after both
 * threads have ended, so the FleetSite pointers handed out stay valid until then.
 */
#include "Fleet.h"

#include <client/Discovery.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace atlasmind::web {

namespace {

// Empty pieces are dropped: "/a//b/" gives "a" and "b".
std::vector<std::string> parts(const std::string& path)
{
  std::vector<std::string> out;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) out.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// Splits at the last dot, so "robot.1.rtc" gives "robot.1" and "rtc"; without a dot the kind is
// empty.
std::pair<std::string, std::string> idAndKind(const std::string& part)
{
  const std::size_t dot = part.rfind('.');
  if (dot == std::string::npos) return {part, ""};
  return {part.substr(0, dot), part.substr(dot + 1)};
}

} // namespace

// Kinds are dropped and other characters become underscores: "/pc 1.host_cxt/Map0.rtc" gives
// "pc_1-Map0". Different paths can give the same name; add() tells them apart.
std::string siteName(const std::string& path)
{
  std::string name;
  for (const auto& part : parts(path)) {
    if (!name.empty()) name += '-';
    for (char c : idAndKind(part).first)
      name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ? c : '_';
  }
  return name.empty() ? "site" : name;
}

// With several host contexts in the path the last one wins; with none the result is empty.
std::string hostOf(const std::string& path)
{
  std::string host;
  for (const auto& part : parts(path)) {
    const auto [id, kind] = idAndKind(part);
    if (kind == "host_cxt") host = id;
  }
  return host;
}

// The naming entries are filled in the order of the options, which discoverOnce relies on, and the
// threads start last, when the state they use is ready.
Fleet::Fleet(const FleetOptions& options, std::function<void(FleetSite&)> added)
  : options_(options), added_(std::move(added)), orb_(std::make_shared<client::Orb>(options.orb))
{
  for (const auto& address : options_.namingServices)
    naming_.push_back(NamingWatch{address, false, "not listed yet", 0});
  client::makeNilReferences();
  discoverer_ = std::thread([this] { discover(); });
  sampler_ = std::thread([this] { sample(); });
}

void Fleet::stop()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a thread in waitFor cannot miss the wake-up between testing the flag
    // and going to sleep.
    stopping_ = true;
  }
  stop_.notify_all();
  if (discoverer_.joinable()) discoverer_.join();
  if (sampler_.joinable()) sampler_.join();
}

Fleet::~Fleet()
{
  stop();
  // Every link stops its poller before the shared ORB goes.
  std::vector<std::unique_ptr<FleetSite>> sites;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but ended outside it, so that no one waits on mutex_ while the
    // links shut down.
    sites.swap(sites_);
  }
  for (auto& s : sites) s->link.reset();
}

// True when the whole time has passed, false as soon as the fleet is stopping, so it serves
// directly as a loop condition.
bool Fleet::waitFor(double seconds)
{
  std::unique_lock<std::mutex> lock(mutex_);
  return !stop_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

std::vector<FleetSite*> Fleet::sites() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FleetSite*> out;
  for (const auto& s : sites_) out.push_back(s.get());
  return out;
}

FleetSite* Fleet::find(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : sites_)
    if (s->name == name) return s.get();
  return nullptr;
}

SiteWatch Fleet::watch(const FleetSite& site) const
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = watches_.find(&site);
  return it == watches_.end() ? SiteWatch{} : it->second;
}

std::vector<NamingWatch> Fleet::naming() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return naming_;
}

double Fleet::staleAfter() const
{
  // Three poll periods, but at least 3 s: a rate of 0.5 gives 6 s, a rate of 10 gives 3 s.
  return std::max(3.0, 3.0 / options_.pollRate);
}

void Fleet::discover()
{
  do discoverOnce();
  while (waitFor(options_.discoverEvery));
}

void Fleet::discoverOnce()
{
  const auto listings = client::listNamingServices(*orb_, options_.namingServices, options_.deadline);
  std::vector<client::FoundComponent> fresh;
  std::set<std::string> bound;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < listings.size(); ++i) {
      // Matched by position, so listings must come in the order of the configured services.
      // listedAt keeps the time of the last success.
      naming_[i].reachable = listings[i].reachable;
      naming_[i].problem = listings[i].problem;
      if (listings[i].reachable) naming_[i].listedAt = unixNow();
    }
  }
  for (const auto& listing : listings) {
    for (const auto& c : listing.components) {
      const std::string key = c.namingService + "/" + c.path;
      bound.insert(key);
      const CORBA::String_var ior = orb_->orb()->object_to_string(c.object);
      std::lock_guard<std::mutex> lock(mutex_);
      const bool site = std::any_of(sites_.begin(), sites_.end(),
                                    [&](const auto& s) { return s->namingService + "/" + s->path == key; });
      const auto other = others_.find(key);
      // A site is known by its path alone, any other component by path and object reference, so
      // something new bound at an old path is asked again.
      const bool known = site || (other != others_.end() && other->second == ior.in());
      if (!known) fresh.push_back(c);
    }
  }
  // Pointers into fresh: nothing may be added to it from here on. Components that do not answer
  // are recorded nowhere and so are asked again next round.
  std::vector<client::FoundComponent*> ask;
  for (auto& c : fresh) ask.push_back(&c);
  client::askComponents(ask, options_.deadline);
  for (const auto& c : fresh) {
    if (c.reachable && c.facts.atlasmind) {
      add(c.namingService, c.path, c.id);
    } else if (c.reachable) {
      // Asked again only when something else is bound there.
      std::lock_guard<std::mutex> lock(mutex_);
      others_[c.namingService + "/" + c.path] = CORBA::String_var(orb_->orb()->object_to_string(c.object)).in();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : sites_) {
    const bool listed = std::any_of(listings.begin(), listings.end(), [&](const client::NamingListing& l) {
      return l.reachable && l.namingService == s->namingService;
    });
    // A service that could not be listed says nothing about its sites, so their last known state
    // stays.
    if (listed) watches_[s.get()].bound = bound.count(s->namingService + "/" + s->path) > 0;
  }
}

void Fleet::add(const std::string& namingService, const std::string& path, const std::string& id)
{
  auto site = std::make_unique<FleetSite>();
  site->namingService = namingService;
  site->path = path;
  site->id = id;
  site->host = hostOf(path);
  site->firstSeen = unixNow();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string base = siteName(path);
    std::string name = base;
    // A second "pc1-Map0" becomes "pc1-Map0-2", a third "pc1-Map0-3".
    for (int n = 2; std::any_of(sites_.begin(), sites_.end(), [&](const auto& s) { return s->name == name; }); ++n)
      name = base + "-" + std::to_string(n);
    site->name = name;
  }
  site->link = std::make_unique<SiteLink>(orb_, namingService, path, options_.pollRate, options_.metaEvery, true);
  // Runs without the lock and before the site can be found through sites() or find().
  if (added_) added_(*site);
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the move below, which empties the pointer used as key.
  watches_[site.get()] = SiteWatch{};
  sites_.push_back(std::move(site));
}

void Fleet::sample()
{
  while (waitFor(1.0)) {
    for (FleetSite* site : sites()) {
      const auto s = site->link->latest();
      // -1 marks a sample without fresh data, as distinct from 0 persons.
      long persons = -1;
      if (s->reachable && unixNow() - s->polledAt < staleAfter()) {
        persons = 0;
        for (CORBA::ULong i = 0; i < s->areas->data.length(); ++i) persons += s->areas->data[i].population;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      SiteWatch& w = watches_[site];
      if (s->reachable) w.lastSeen = std::max(w.lastSeen, s->polledAt);
      w.persons.push_back(persons);
      // Drops the oldest sample, so the history holds at most options_.sparkline entries.
      if (w.persons.size() > options_.sparkline) w.persons.erase(w.persons.begin());
    }
  }
}

} // namespace atlasmind::web
