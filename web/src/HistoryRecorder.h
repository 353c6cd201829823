// `serve --history FILE`: a thread of the server's own that writes what the
// poller sees into the history store: every area's population once a second
// while the component is reached, the lifecycle state and load outcome when
// they change, and the persons from --persons-from as they arrive, with the
// crossings of border links and the stays in areas counted from them
// (FlowCounter.h). A site whose areas or grid changed starts a new segment of
// the store and a new flow counter. Without a store (serve --history-from)
// it only counts the crossings and stays for /metrics.
#pragma once

#include "SiteLink.h"

#include <FlowCounter.h>
#include <HistoryStore.h>

#include <atomic>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace atlasmind::web {

class HistoryRecorder
{
public:
  // A null store: counting for /metrics only.
  HistoryRecorder(SiteLink& site, std::shared_ptr<site::HistoryStore> store);
  // Stops the thread and writes what is queued; before the link goes.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // The series of atlasmind_link_crossings_total{from,to} and of the
  // atlasmind_area_dwell_seconds histogram, counted since the server
  // started, each with `labels` (the site's, maybe "") first.
  void writeCrossings(std::ostream& out, const std::string& labels) const;
  void writeDwell(std::ostream& out, const std::string& labels) const;

private:
  void run();
  void observe(const Snapshot& s);
  void recordSecond(const Snapshot& s, double second);
  void countFlows(const Snapshot& s, const std::vector<site::Point>& persons);
  void keepDwell();
  void listLinks(const Snapshot& s);

  SiteLink& site_;
  std::shared_ptr<site::HistoryStore> store_;
  std::atomic<bool> stop_{false};
  std::string identity_, state_, load_;
  double personsAt_ = 0;
  std::unique_ptr<site::FlowCounter> flows_; // of the current segment
  mutable std::mutex countsMutex_;           // the counts below, read by /metrics
  std::map<std::pair<long, long>, std::uint64_t> crossings_;
  std::map<long, site::DwellHistogram> dwell_; // of segments before the current one
  std::map<long, site::DwellHistogram> dwellNow_;
  std::thread thread_;
};

// What a segment of the store is keyed by: a digest of the component's name,
// its grid's configuration and every area's id, corners and links.
std::string siteIdentity(const std::string& component, const Snapshot& s);

} // namespace atlasmind::web
