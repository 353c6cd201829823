// `serve --all`: every Atlasmind bound in a list of naming services, found
// again every few seconds. Each site has a link of its own (its own poller,
// so its own deadlines): one that does not answer holds up nobody else. A
// site that goes away keeps its place, greyed, with the time it was last seen.
#pragma once

#include "SiteLink.h"

#include <client/Orb.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace atlasmind::web {

struct FleetOptions
{
  std::vector<std::string> namingServices; // host:port each
  client::OrbOptions orb;
  double discoverEvery = 3;   // seconds between listings of the naming services
  double deadline = 3;        // seconds for a naming service's listing, and for a new component's profile
  double pollRate = 1;        // area snapshots per second and site
  double metaEvery = 5;       // seconds between a site's profile and map facts (its state is polled every time)
  std::size_t sparkline = 60; // samples of persons kept per site, one per second
};

struct FleetSite
{
  std::string name;          // the part of /site/NAME/: readable, unique in the fleet
  std::string namingService; // "127.0.0.1:2809"
  std::string path;          // "floor2.host_cxt/Atlasmind0.rtc"
  std::string id;            // "Atlasmind0"
  std::string host;          // "floor2", from the host context, or ""
  double firstSeen = 0;
  std::unique_ptr<SiteLink> link;
};

// What the fleet saw of a site, beside its link's snapshot.
struct SiteWatch
{
  bool bound = true;         // in the last listing of its naming service
  double lastSeen = 0;       // Unix seconds of the last poll that reached it
  std::vector<long> persons; // oldest first; -1 where it was not reached
};

struct NamingWatch
{
  std::string address;
  bool reachable = false;
  std::string problem;
  double listedAt = 0; // Unix seconds of the last listing that answered
};

class Fleet
{
public:
  // `added` runs on the discovery thread for each new site before anyone
  // can find it (the routes make the site's own table there).
  Fleet(const FleetOptions& options, std::function<void(FleetSite&)> added);
  ~Fleet();
  // Stops finding and sampling; the links poll on until the fleet goes.
  void stop();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // In the order they were found; a site stays for the fleet's life.
  std::vector<FleetSite*> sites() const;
  FleetSite* find(const std::string& name) const;
  SiteWatch watch(const FleetSite& site) const;
  std::vector<NamingWatch> naming() const;
  // Seconds without a finished poll after which a site counts as not answering.
  double staleAfter() const;
  const FleetOptions& options() const { return options_; }

private:
  void discover();
  void discoverOnce();
  void sample();
  void add(const std::string& namingService, const std::string& path, const std::string& id);
  bool waitFor(double seconds); // false once stopping

  FleetOptions options_;
  std::function<void(FleetSite&)> added_;
  std::shared_ptr<client::Orb> orb_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<FleetSite>> sites_;
  std::map<const FleetSite*, SiteWatch> watches_;
  std::vector<NamingWatch> naming_;
  std::map<std::string, std::string> others_; // naming service + path -> reference of a component that is no Atlasmind
  std::thread discoverer_, sampler_;
};

// "tower.site_cxt/floor2.host_cxt/Atlasmind0.rtc" -> "tower-floor2-Atlasmind0".
std::string siteName(const std::string& path);
// The id of the last host context of `path`, or "".
std::string hostOf(const std::string& path);

} // namespace atlasmind::web
