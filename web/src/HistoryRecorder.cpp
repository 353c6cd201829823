/*
 * Follows a site's snapshots on a thread of its own, writes changes and per-second populations to
 * the store, and keeps running totals of crossings and stays. run() waits for a snapshot, passes
 * each to observe(), and calls recordSecond() when a new second has begun. observe() compares the
 * snapshot with the last values it kept, so an unchanged one writes nothing. Those last values
 * belong to the recorder's thread alone; the totals are shared with writeCrossings() and
 * writeDwell() and are guarded by countsMutex_.
 */
#include "HistoryRecorder.h"

#include "Metrics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

namespace atlasmind::web {

namespace {

// FNV-1a over the bytes of each value, in a fixed order.
class Digest
{
public:
  // Hashes the object's raw bytes, so T must be a plain type without padding, whose bytes have no
  // set value. The type's width and byte order are part of the result.
  template <typename T>
  void add(const T& value)
  {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 1099511628211ull;
  }
  void add(const std::string& text)
  {
    // The length goes first, so that "ab" then "c" hashes differently from "a" then "bc".
    add(text.size());
    for (char c : text) add(c);
  }
  std::string hex() const
  {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash_));
    return out;
  }

private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

} // namespace

std::string siteIdentity(const std::string& component, const Snapshot& s)
{
  // Populations are left out, so they may change without starting a segment. The order of areas,
  // corners and links counts: the same areas listed in another order give another identity.
  Digest d;
  d.add(component);
  const auto& c = s.config;
  d.add(c.width), d.add(c.height), d.add(c.xScale), d.add(c.yScale);
  d.add(c.origin.position.x), d.add(c.origin.position.y);
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i) {
    const auto& a = s.areas->data[i];
    d.add(a.id);
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) d.add(a.vertexes[j].x), d.add(a.vertexes[j].y);
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      const auto& b = a.links[k].boder;
      d.add(a.links[k].id), d.add(b.p1.x), d.add(b.p1.y), d.add(b.p2.x), d.add(b.p2.y);
    }
  }
  return d.hex();
}

// thread_ is the last member declared, so everything run() touches is built before the thread
// starts. Keep it last.
HistoryRecorder::HistoryRecorder(SiteLink& site, std::shared_ptr<site::HistoryStore> store)
  : site_(site), store_(std::move(store)), thread_([this] { run(); })
{
}

HistoryRecorder::~HistoryRecorder()
{
  // stop_ is set before the wait is interrupted, so that run() sees it on waking. The join comes
  // before the flush, so nothing is being recorded any more when the queue is written.
  stop_ = true;
  site_.interruptWaits();
  thread_.join();
  try {
    if (store_) store_->flush();
  } catch (const std::exception&) {
    // Reported by the routes' next query; nothing more to do while stopping.
  }
}

void HistoryRecorder::run()
{
  double next = std::floor(unixNow()) + 1;
  std::uint64_t seen = 0;
  while (!stop_ && !site_.stopping()) {
    // Until the next second unless the site changes first: a site among
    // many that stays the same costs a wake-up a second, not five.
    const double wait = std::clamp(next - unixNow(), 0.0, 1.0);
    // The extra millisecond makes up for the cast cutting off the fraction, which could end the
    // wait just short of the second.
    const auto s = site_.waitNewer(seen, std::chrono::milliseconds(static_cast<long>(wait * 1000) + 1));
    if (stop_) break;
    seen = s->seq;
    observe(*s);
    const double now = unixNow();
    // A snapshot that comes early is observed but records no second. After a delay only the
    // current second is written: with next at 101 and now at 103.2, 103 is recorded, 101 and 102
    // stay empty, and next becomes 104.
    if (now >= next) {
      recordSecond(*s, std::floor(now));
      next = std::floor(now) + 1;
    }
  }
}

void HistoryRecorder::observe(const Snapshot& s)
{
  // The last values are kept while the site is away, so one that returns unchanged goes on in its
  // old segment.
  if (!s.reachable) return;
  const std::string identity = siteIdentity(site_.componentName(), s);
  // identity_ starts empty and a digest has 16 digits, so the first reachable snapshot opens a
  // segment. This comes before the events and positions below, which then fall into the new
  // segment.
  if (identity != identity_) {
    if (store_) store_->beginSegment(identity, s.polledAt);
    identity_ = identity;
    // Must come before the new counter's first countFlows(), which overwrites dwellNow_ and would
    // lose the old segment's stays.
    keepDwell();
    flows_ = std::make_unique<site::FlowCounter>(*s.areas);
    listLinks(s);
  }
  if (s.state != state_) {
    if (store_) store_->recordEvent(s.polledAt, "state", s.state);
    state_ = s.state;
  }
  std::string load;
  for (const auto& [k, v] : s.loadProperties) load += k + "=" + v + ";";
  if (load != load_) {
    std::string outcome;
    for (const auto& [k, v] : s.loadProperties)
      if (k == "outcome") outcome = v;
    // The first properties seen make an event only if they hold an outcome; later changes are
    // recorded even when the outcome is empty.
    if (store_ && (!load_.empty() || !outcome.empty())) store_->recordEvent(s.polledAt, "load", outcome);
    load_ = load;
  }
  // Several snapshots may carry the same persons; their time stamp lets each set be counted and
  // stored once.
  if (s.personsAt != personsAt_ && s.personsAt > 0) {
    std::vector<site::Point> persons;
    persons.reserve(s.persons.size());
    for (const PersonPosition& p : s.persons) persons.push_back({p.x, p.y});
    // Counting only reads the positions, so it goes before the store call that moves them away.
    countFlows(s, persons);
    if (store_) store_->recordPositions(s.personsAt, std::move(persons));
    personsAt_ = s.personsAt;
  }
}

void HistoryRecorder::countFlows(const Snapshot& s, const std::vector<site::Point>& persons)
{
  if (!flows_) return;
  const auto crossings = flows_->add(s.personsAt, persons);
  // The store is written before the lock is taken, so a slow store does not hold up /metrics.
  if (store_) {
    for (const site::Crossing& c : crossings) store_->recordCrossing(c.t, c.from, c.to);
    for (const site::Stay& stay : flows_->lastStays())
      store_->recordStay(stay.until, stay.area, stay.until - stay.since, stay.bound);
  }
  std::lock_guard<std::mutex> lock(countsMutex_);
  for (const site::Crossing& c : crossings) ++crossings_[{c.from, c.to}];
  // Replaced, not added: the counter's histograms already cover the whole current segment.
  dwellNow_ = flows_->dwell();
}

// Every link of the site in the counters from the start, at 0 until crossed:
// a series that first appears at 1 shows Prometheus's increase() nothing.
void HistoryRecorder::listLinks(const Snapshot& s)
{
  // emplace leaves an existing entry alone, so a link that is still there in a new segment keeps
  // its count.
  std::lock_guard<std::mutex> lock(countsMutex_);
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i)
    for (CORBA::ULong k = 0; k < s.areas->data[i].links.length(); ++k)
      crossings_.emplace(
        std::make_pair(static_cast<long>(s.areas->data[i].id), static_cast<long>(s.areas->data[i].links[k].id)), 0);
}

// The stays of the segment that ends, added to those before it.
void HistoryRecorder::keepDwell()
{
  std::lock_guard<std::mutex> lock(countsMutex_);
  for (const auto& [area, h] : dwellNow_) {
    site::DwellHistogram& kept = dwell_[area];
    // An area seen for the first time takes over the bucket bounds with zero counts; an id known
    // from earlier segments goes on from its old totals.
    if (kept.bounds.empty()) {
      kept.bounds = h.bounds;
      kept.counts.assign(h.counts.size(), 0);
    }
    for (std::size_t i = 0; i < h.counts.size() && i < kept.counts.size(); ++i) kept.counts[i] += h.counts[i];
    kept.sum += h.sum;
    kept.count += h.count;
  }
  // Without this the same stays would be added again when the next segment begins.
  dwellNow_.clear();
}

void HistoryRecorder::writeCrossings(std::ostream& out, const std::string& labels) const
{
  std::lock_guard<std::mutex> lock(countsMutex_);
  for (const auto& [link, n] : crossings_)
    writeSeries(out, "atlasmind_link_crossings_total", labels,
                "from=\"" + std::to_string(link.first) + "\",to=\"" + std::to_string(link.second) + "\"",
                std::to_string(n));
}

void HistoryRecorder::writeDwell(std::ostream& out, const std::string& labels) const
{
  // Earlier segments and the current one are merged into a copy under the lock; the formatting
  // happens after its release.
  std::map<long, site::DwellHistogram> all;
  {
    std::lock_guard<std::mutex> lock(countsMutex_);
    all = dwell_;
    for (const auto& [area, h] : dwellNow_) {
      site::DwellHistogram& a = all[area];
      if (a.bounds.empty()) a.bounds = h.bounds, a.counts.assign(h.counts.size(), 0);
      for (std::size_t i = 0; i < h.counts.size() && i < a.counts.size(); ++i) a.counts[i] += h.counts[i];
      a.sum += h.sum;
      a.count += h.count;
    }
  }
  const std::string name = "atlasmind_area_dwell_seconds";
  for (const auto& [area, h] : all) {
    const std::string id = "id=\"" + std::to_string(area) + "\"";
    // Prometheus buckets are cumulative: counts of 2, 3 and 1 are written as 2, 5 and 6. The +Inf
    // bucket takes the total count, which makes it equal to the _count series.
    std::uint64_t below = 0;
    for (std::size_t i = 0; i < h.bounds.size(); ++i) {
      below += h.counts[i];
      std::ostringstream bound;
      bound << h.bounds[i];
      writeSeries(out, name + "_bucket", labels, id + ",le=\"" + bound.str() + "\"", std::to_string(below));
    }
    writeSeries(out, name + "_bucket", labels, id + ",le=\"+Inf\"", std::to_string(h.count));
    std::ostringstream sum;
    sum << h.sum;
    writeSeries(out, name + "_sum", labels, id, sum.str());
    writeSeries(out, name + "_count", labels, id, std::to_string(h.count));
  }
}

void HistoryRecorder::recordSecond(const Snapshot& s, double second)
{
  // A site that is unreachable or not active leaves a gap in the history, not a row of zeros.
  if (!store_ || !s.reachable || s.state != "ACTIVE") return;
  std::vector<site::AreaPopulation> populations;
  populations.reserve(s.areas->data.length());
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i)
    populations.push_back({static_cast<long>(s.areas->data[i].id), static_cast<long>(s.areas->data[i].population)});
  store_->record(second, std::move(populations));
}

} // namespace atlasmind::web
