#include "SiteLink.h"

#include <client/Client.h>

#include <atlasmind/LoadOutcomeKeys.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <time.h>

namespace atlasmind::web {

using client::Error;

// Wall-clock seconds for the times stored in snapshots; the duration of remote calls is measured
// with steady_clock instead, which clock adjustments do not move.
double unixNow()
{
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

std::string propertyOf(const Properties& properties, const char* key)
{
  for (const auto& [k, v] : properties)
    if (k == key) return v;
  return {};
}

// A load ended between the two polls: the component numbers its loads.
bool loadEnded(const Properties& before, const Properties& now)
{
  const std::string sequence = propertyOf(now, loadkeys::sequence);
  return !sequence.empty() && sequence != propertyOf(before, loadkeys::sequence);
}

// One connection to the component: its handle and its two services. Made
// anew after a failure, so a restarted component is found again.
struct Session
{
  Session(client::Orb& orb, client::NamingTree& naming, const std::string& name)
    : component(orb, naming, name), areas(orb, component), map(orb, component)
  {
  }
  client::RemoteComponent component;
  client::AreaClient areas;
  client::MapClient map;
};

// Compares ids, populations, corners and links exactly and in order, so the same areas in another
// order count as changed. The sample's time stamp is ignored; otherwise each poll could look like
// a change.
bool sameAreas(const VORN::TimedAreaInfo& a, const VORN::TimedAreaInfo& b)
{
  if (a.data.length() != b.data.length()) return false;
  for (CORBA::ULong i = 0; i < a.data.length(); ++i) {
    const auto& p = a.data[i];
    const auto& q = b.data[i];
    if (p.id != q.id || p.population != q.population || p.vertexes.length() != q.vertexes.length() ||
        p.links.length() != q.links.length())
      return false;
    for (CORBA::ULong j = 0; j < p.vertexes.length(); ++j)
      if (p.vertexes[j].x != q.vertexes[j].x || p.vertexes[j].y != q.vertexes[j].y) return false;
    for (CORBA::ULong k = 0; k < p.links.length(); ++k) {
      const auto& l = p.links[k];
      const auto& m = q.links[k];
      if (l.id != m.id || l.boder.p1.x != m.boder.p1.x || l.boder.p1.y != m.boder.p1.y ||
          l.boder.p2.x != m.boder.p2.x || l.boder.p2.y != m.boder.p2.y)
        return false;
    }
  }
  return true;
}

// Leaves out populations and links, so people moving between areas are not mistaken for a newly
// loaded map.
bool sameGeometry(const VORN::TimedAreaInfo& a, const VORN::TimedAreaInfo& b)
{
  if (a.data.length() != b.data.length()) return false;
  for (CORBA::ULong i = 0; i < a.data.length(); ++i) {
    const auto& p = a.data[i];
    const auto& q = b.data[i];
    if (p.id != q.id || p.vertexes.length() != q.vertexes.length()) return false;
    for (CORBA::ULong j = 0; j < p.vertexes.length(); ++j)
      if (p.vertexes[j].x != q.vertexes[j].x || p.vertexes[j].y != q.vertexes[j].y) return false;
  }
  return true;
}

// CPU time of the calling thread.
double threadSeconds()
{
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void mix(std::uint64_t& h, const std::string& text)
{
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  // Closes each text with an extra byte, so that "ab" then "c" does not hash like "a" then "bc".
  h = (h ^ 0xff) * 1099511628211ull;
}

void mix(std::uint64_t& h, double v)
{
  mix(h, std::to_string(v));
}

} // namespace

class SiteLink::Remote
{
public:
  Remote(std::shared_ptr<client::Orb> shared, std::string namingService, std::string name)
    : orbOwner(std::move(shared)), orb(*orbOwner), naming(std::move(namingService)), name_(std::move(name))
  {
  }

  std::shared_ptr<Session> session()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
  }
  std::shared_ptr<Session> connect()
  {
    if (auto s = session()) return s;
    if (!naming_) naming_ = std::make_unique<client::NamingTree>(orb, naming);
    auto s = std::make_shared<Session>(orb, *naming_, name_);
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = s;
    return s;
  }
  void drop()
  {
    std::shared_ptr<Session> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(session_);
    naming_.reset();
  }

  std::shared_ptr<client::Orb> orbOwner;
  client::Orb& orb;
  const std::string naming; // host:port of the naming service

private:
  std::string name_;
  std::mutex mutex_;
  std::unique_ptr<client::NamingTree> naming_; // poller thread only
  std::shared_ptr<Session> session_;
};

SiteLink::SiteLink(const client::OrbOptions& orb, const std::string& naming, const std::string& component,
                   double maxRate, const std::function<void(SiteLink&)>& beforePolling)
  : SiteLink(std::make_shared<client::Orb>(orb), naming, component, maxRate, 1, false, beforePolling)
{
}

SiteLink::SiteLink(std::shared_ptr<client::Orb> orb, const std::string& naming, const std::string& component,
                   double maxRate, double metaEvery, bool steady, const std::function<void(SiteLink&)>& beforePolling)
  : component_(component),
    period_(1.0 / std::max(0.1, std::min(maxRate, 10.0))),
    metaEvery_(metaEvery),
    remote_(std::make_unique<Remote>(std::move(orb), naming, component))
{
  if (steady) minPeriod_ = period_;
  auto first = std::make_shared<Snapshot>();
  first->areas = std::make_shared<VORN::TimedAreaInfo>();
  first->problem = "not polled yet";
  latest_ = first;
  if (beforePolling) beforePolling(*this);
  poller_ = std::thread([this] { poll(); });
}

SiteLink::~SiteLink()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex so that a thread about to wait cannot miss the notification that
    // follows.
    stop_ = true;
  }
  changed_.notify_all();
  // Joined before the session is dropped, since the poller could otherwise connect again
  // afterwards.
  poller_.join();
  remote_->drop();
}

const std::string& SiteLink::namingService() const
{
  return remote_->naming;
}

std::shared_ptr<const Snapshot> SiteLink::latest() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

std::shared_ptr<const Snapshot> SiteLink::waitNewer(std::uint64_t seen, std::chrono::milliseconds timeout) const
{
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t interrupts = interrupts_;
  changed_.wait_for(lock, timeout, [&] { return stop_ || latest_->seq > seen || interrupts_ != interrupts; });
  return latest_;
}

void SiteLink::interruptWaits() const
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++interrupts_;
  }
  changed_.notify_all();
}

bool SiteLink::stopping() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

LinkTimings SiteLink::timings() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return timings_;
}

// Copies the current snapshot, changes the copy and swaps the pointer, so a published snapshot is
// never altered and readers can use theirs without a lock. Without bump the new content is visible
// to latest(), but seq stays and nobody is woken.
void SiteLink::publish(std::function<void(Snapshot&)> change, bool bump)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<Snapshot>(*latest_);
    // Runs with mutex_ held, so the change must not call a SiteLink method that locks it, such as
    // latest().
    change(*next);
    if (bump) ++next->seq;
    latest_ = next;
  }
  if (bump) changed_.notify_all();
}

void SiteLink::withComponent(const std::function<void(client::RemoteComponent&)>& f)
{
  // The poller alone makes connections (the naming tree is its own); a
  // request uses the one it made.
  auto session = remote_->session();
  if (!session) throw std::runtime_error("the component " + component_ + " is not reachable now");
  // The local shared pointer keeps the session alive for the whole call, even if the poller drops
  // it meanwhile.
  f(session->component);
}

client::Orb& SiteLink::orb()
{
  return remote_->orb;
}

void SiteLink::setPersons(std::vector<PersonPosition> persons)
{
  const double now = unixNow();
  // A tracker may send far faster than the page redraws: the live events
  // stay at the poller's rate, and a sample held back goes out with the next poll.
  bool bump = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bump = now - personsSentAt_ >= period_;
    if (bump) personsSentAt_ = now;
    personsPending_ = !bump;
    sampleArrived_ = true;
  }
  changed_.notify_all();
  publish(
    [&](Snapshot& s) {
      s.personsReceived += persons.size();
      s.persons = std::move(persons);
      s.personsAt = now;
    },
    bump);
}

std::vector<std::uint8_t> SiteLink::window(long firstCol, long firstRow, unsigned long width, unsigned long height,
                                           const RTC::OGMapConfig& config)
{
  auto session = remote_->session();
  if (!session) throw std::runtime_error("the component " + component_ + " is not reachable now");
  // A point inside the first cell, so that the service's truncation lands on it.
  const double x = config.origin.position.x + (static_cast<double>(firstCol) + 0.5) * config.xScale;
  const double y = config.origin.position.y + (static_cast<double>(firstRow) + 0.5) * config.yScale;
  const auto start = std::chrono::steady_clock::now();
  ZADU::TimedAbsoluteOGMapData_var reply;
  try {
    reply = session->map.component.call("getAbsoluteOGMap", [&] {
      return session->map.service->getAbsoluteOGMap(x, y, static_cast<CORBA::ULong>(width),
                                                    static_cast<CORBA::ULong>(height));
    });
  } catch (const Error& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++timings_.failures;
    throw std::runtime_error(e.what());
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++timings_.mapCalls;
    timings_.mapSeconds += took;
  }
  if (reply->cells.length() != width * height)
    throw std::runtime_error("the map service returned " + std::to_string(reply->cells.length()) +
                             " cells for a window of " + std::to_string(width * height));
  const CORBA::Octet* cells = reply->cells.get_buffer();
  return std::vector<std::uint8_t>(cells, cells + reply->cells.length());
}

// What the poller carries from one poll to the next.
struct SiteLink::PollState
{
  using clock = std::chrono::steady_clock;
  clock::time_point metaDue = clock::now();
  bool wasActive = false, first = true;
  std::uint64_t epoch = 0;
  RTC::OGMapConfig config{};
  std::string file;
  std::vector<std::pair<std::string, std::string>> loadProperties;
};

namespace {

// The map's configuration, the component's published load outcome and its
// configured file name: what changes only with a load or a reconfiguration.
void readFacts(Session& session, RTC::OGMapConfig& config, std::string& file,
               std::vector<std::pair<std::string, std::string>>& loadProperties)
{
  config = session.map.config();
  RTC::RTObject_ptr rtc = session.component.object();
  RTC::ComponentProfile_var profile =
    session.component.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  loadProperties.clear();
  for (CORBA::ULong i = 0; i < profile->properties.length(); ++i) {
    const std::string key = profile->properties[i].name.in();
    if (key.rfind(loadkeys::prefix, 0) == 0)
      loadProperties.emplace_back(key.substr(std::strlen(loadkeys::prefix)),
                                  client::anyText(profile->properties[i].value));
  }
  file.clear();
  try {
    SDOPackage::Configuration_var c = rtc->get_configuration();
    SDOPackage::ConfigurationSet_var set = c->get_active_configuration_set();
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i)
      if (std::string(set->configuration_data[i].name.in()) == "filename")
        file = client::anyText(set->configuration_data[i].value);
  } catch (const CORBA::Exception&) {
    // The file name is only shown; the rest of the poll stands.
  }
}

} // namespace

std::uint64_t SiteLink::mapIdentity(const PollState& p)
{
  std::uint64_t identity = 14695981039346656037ull;
  mix(identity, p.config.xScale), mix(identity, p.config.yScale), mix(identity, std::to_string(p.config.width)),
    mix(identity, std::to_string(p.config.height)), mix(identity, p.config.origin.position.x),
    mix(identity, p.config.origin.position.y), mix(identity, p.file), mix(identity, std::to_string(p.epoch));
  for (const auto& [k, v] : p.loadProperties) mix(identity, k), mix(identity, v);
  return identity;
}

// One poll: the areas and the state, the slower facts when due, published
// as one snapshot. Returns the time the areas call took.
double SiteLink::pollOnce(PollState& p)
{
  using clock = std::chrono::steady_clock;
  auto session = remote_->connect();
  const auto start = clock::now();
  VORN::TimedAreaInfo_var info = session->areas.get();
  const double took = std::chrono::duration<double>(clock::now() - start).count();
  const std::string state = client::stateName(session->component.state());
  const bool active = state == "ACTIVE";
  const bool activated = !p.first && active && !p.wasActive;
  if (p.first || activated || clock::now() >= p.metaDue || active != p.wasActive) {
    p.metaDue = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(metaEvery_));
    readFacts(*session, p.config, p.file, p.loadProperties);
    // An activation is a reload; a component that publishes its loads says
    // when that one ended (a new sequence), and until then its map may still
    // be the old one. Only one that does not is told by the activation itself.
    if (activated && p.loadProperties.empty()) ++p.epoch;
    if (activated) p.metaDue = clock::now();
    // Areas taken after the map's facts: what is published is never older
    // than the identity it is published with.
    info = session->areas.get();
  }
  p.first = false;
  p.wasActive = active;
  const auto before = latest();
  // Other corners or ids than before: a load happened; look at the map at once.
  if (!sameGeometry(*before->areas, info.in())) p.metaDue = clock::now();
  publishPoll(p, info.in(), state, took);
  return took;
}

void SiteLink::publishPoll(const PollState& p, const VORN::TimedAreaInfo& info, const std::string& state, double took)
{
  const std::uint64_t identity = mapIdentity(p);
  const double now = unixNow();
  const auto before = latest();
  const bool areasChanged = !sameAreas(*before->areas, info);
  const bool bump = areasChanged || !before->reachable || before->state != state || before->mapIdentity != identity ||
                    before->file != p.file || before->loadProperties != p.loadProperties;
  std::shared_ptr<const VORN::TimedAreaInfo> areas =
    areasChanged ? std::make_shared<VORN::TimedAreaInfo>(info) : before->areas;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++timings_.areaCalls;
    timings_.areaSeconds += took;
  }
  publish(
    [&](Snapshot& s) {
      s.reachable = true;
      s.problem.clear();
      s.state = state;
      s.file = p.file;
      if (loadEnded(s.loadProperties, p.loadProperties)) ++s.loadsSeen[propertyOf(p.loadProperties, loadkeys::outcome)];
      s.loadProperties = p.loadProperties;
      s.config = p.config;
      s.mapIdentity = identity;
      s.areas = areas;
      if (areasChanged) s.updatedAt = now;
      s.polledAt = now;
      s.reachedAt = now;
    },
    bump);
}

void SiteLink::publishUnreachable(const std::string& why, bool counted)
{
  remote_->drop();
  if (counted) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++timings_.failures;
  }
  const bool bump = !counted || latest()->reachable || latest()->problem != why;
  publish(
    [&](Snapshot& s) {
      s.reachable = false;
      s.problem = why;
      s.state.clear();
      s.polledAt = unixNow();
    },
    bump);
}

// The next poll is due sooner when a call is cheap: the calls take at most
// a fiftieth of the time, the poller's own work on them (reading the reply,
// comparing, publishing) at most 1/75 of a core (with what other threads do
// for a poll, under 2 % of a core), and never more often
// than the rate allows. The cost is the median of the last polls', so that
// one call held up by a busy machine does not slow the view down to the
// slowest rate. A sample that reached the server's own input makes a poll
// due a cycle of the component later, when its counts have it too.
std::chrono::steady_clock::duration SiteLink::nextPeriod(std::array<double, 5> wanted) const
{
  std::nth_element(wanted.begin(), wanted.begin() + 2, wanted.end());
  const double seconds = std::min(std::max(minPeriod_, wanted[2]), period_);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void SiteLink::poll()
{
  using clock = std::chrono::steady_clock;
  auto due = clock::now();
  PollState state;
  std::array<double, 5> wanted{}; // the periods the last polls' costs ask for
  std::size_t polls = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_until(lock, due, [&] { return stop_ || sampleArrived_; })) {
        if (stop_) return;
        sampleArrived_ = false;
        due = std::min(due, clock::now() + std::chrono::milliseconds(12));
        continue;
      }
    }
    bool personsHeld = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(personsHeld, personsPending_);
    }
    if (personsHeld) publish([](Snapshot&) {}, true);
    try {
      const double cpu = threadSeconds();
      const double took = pollOnce(state);
      const double worked = threadSeconds() - cpu;
      // The first poll stands for the ones before it.
      if (polls++ == 0) wanted.fill(std::max(took * 50, worked * 75));
      wanted[polls % wanted.size()] = std::max(took * 50, worked * 75);
      due = clock::now() + nextPeriod(wanted);
    } catch (const std::exception& e) {
      publishUnreachable(e.what(), true);
      state.first = true;
      due = clock::now() + std::chrono::seconds(1);
    } catch (const CORBA::Exception& e) {
      publishUnreachable(client::describe(e), false);
      state.first = true;
      due = clock::now() + std::chrono::seconds(1);
    }
  }
}

} // namespace atlasmind::web
