// The web server's one view of the component: a poller thread keeps the
// latest area snapshot, lifecycle state, map configuration and profile, and
// request threads fetch map windows. Everything reaches the component over
// CORBA, as any other client does.
#pragma once

#include <client/Orb.h>

#include <KoruGlobalPlanning.hh>
#include <InterfaceDataTypes.hh>
#include <RTC.hh>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace atlasmind::client {
class Orb;
class RemoteComponent;
} // namespace atlasmind::client

namespace atlasmind::web {

struct PersonPosition
{
  double x = 0, y = 0;
};

// What the page shows, as one consistent picture taken by the poller.
struct Snapshot
{
  std::uint64_t seq = 0;  // grows with every change of populations, areas or state
  bool reachable = false; // the last poll reached the component
  std::string problem;    // why not, when not
  std::string state;      // "ACTIVE", "INACTIVE", ... ("" when unreachable)
  std::string file;       // the active configuration's filename
  std::vector<std::pair<std::string, std::string>> loadProperties; // atlasmind.load.* without the prefix
  RTC::OGMapConfig config{};                                       // of the whole map
  std::uint64_t mapIdentity = 0;                                   // changes whenever the map may have changed
  std::shared_ptr<const VORN::TimedAreaInfo> areas;                // never null
  double updatedAt = 0;                // Unix seconds when populations or areas last changed
  double polledAt = 0;                 // Unix seconds of the last poll
  double reachedAt = 0;                // Unix seconds of the last poll that reached the component
  std::vector<PersonPosition> persons; // from --persons-from; empty otherwise
  double personsAt = 0;
  std::uint64_t personsReceived = 0;              // in all samples from --persons-from
  std::map<std::string, std::uint64_t> loadsSeen; // loads this server saw end, by outcome
};

struct LinkTimings
{
  std::uint64_t areaCalls = 0, mapCalls = 0, failures = 0;
  double areaSeconds = 0, mapSeconds = 0;
};

class SiteLink
{
public:
  // `component` as the tool takes it, in the naming service `naming`
  // (host:port; empty: the ORB's default); the poller fetches at most
  // `maxRate` area snapshots a second.
  // `beforePolling` runs on this thread before the poller starts (the ORB's
  // generated stubs set up some statics on first use without a lock).
  SiteLink(const client::OrbOptions& orb, const std::string& naming, const std::string& component, double maxRate = 10,
           const std::function<void(SiteLink&)>& beforePolling = {});
  // The same on an ORB that other links share: omniORB has one per process,
  // and the first link to destroy its own would end it for all. The map's
  // configuration, the profile and the file name are asked again every
  // `metaEvery` seconds (and at once after an activation or a change of
  // areas); a `steady` link polls at maxRate, not faster when calls are
  // cheap, as one of many does.
  SiteLink(std::shared_ptr<client::Orb> orb, const std::string& naming, const std::string& component,
           double maxRate = 10, double metaEvery = 1, bool steady = false,
           const std::function<void(SiteLink&)>& beforePolling = {});
  ~SiteLink();
  SiteLink(const SiteLink&) = delete;
  SiteLink& operator=(const SiteLink&) = delete;

  const std::string& componentName() const { return component_; }
  const std::string& namingService() const;

  std::shared_ptr<const Snapshot> latest() const;
  // The first snapshot with seq > `seen`, or the latest after `timeout`
  // (also when the link is stopping).
  std::shared_ptr<const Snapshot> waitNewer(std::uint64_t seen, std::chrono::milliseconds timeout) const;
  // Ends every waitNewer() now, with the latest: for a waiter that stops.
  void interruptWaits() const;
  bool stopping() const;

  // Window of whole cells, as the map service cuts it; throws
  // std::runtime_error with a readable cause when the call fails.
  std::vector<std::uint8_t> window(long firstCol, long firstRow, unsigned long width, unsigned long height,
                                   const RTC::OGMapConfig& config);

  // Runs `f` on the component's handle from a request thread (the editor's
  // set filename and reload) on the poller's connection; throws
  // std::runtime_error when there is none. Failures come out of `f` as they are.
  void withComponent(const std::function<void(client::RemoteComponent&)>& f);

  // Persons from a tracker, when the server hosts its own input port.
  void setPersons(std::vector<PersonPosition> persons);

  LinkTimings timings() const;

  // The ORB of the link, for ports the server hosts itself.
  client::Orb& orb();
  class Remote;
  Remote& remote() { return *remote_; }

private:
  struct PollState;
  void poll();
  double pollOnce(PollState& state);
  void publishPoll(const PollState& state, const VORN::TimedAreaInfo& info, const std::string& componentState,
                   double took);
  void publishUnreachable(const std::string& why, bool counted);
  std::chrono::steady_clock::duration nextPeriod(std::array<double, 5> wanted) const;
  static std::uint64_t mapIdentity(const PollState& state);
  void publish(std::function<void(Snapshot&)> change, bool bump);

  std::string component_;
  double period_;           // the slowest poll
  double minPeriod_ = 0.01; // the fastest, when a call is cheap
  double metaEvery_ = 1;    // seconds between the map's facts and the profile
  std::unique_ptr<Remote> remote_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::uint64_t interrupts_ = 0; // by interruptWaits(), guarded by mutex_
  std::shared_ptr<const Snapshot> latest_;
  bool stop_ = false;
  double personsSentAt_ = 0;    // when a persons sample last made an event
  bool personsPending_ = false; // a later one is waiting for the next poll
  bool sampleArrived_ = false;  // the server's own input had a sample: poll soon
  LinkTimings timings_;
  std::thread poller_;
};

double unixNow();

} // namespace atlasmind::web
