// `serve --history FILE`: a thread of the server's own that writes what the
// poller sees into the history store: every area's population once a second
// while the component is reached, the lifecycle state and load outcome when
// they change, and the persons from --persons-from as they arrive. A site
// whose areas or grid changed starts a new segment of the store.
#pragma once

#include "SiteLink.h"

#include <HistoryStore.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace atlasmind::web {

class HistoryRecorder
{
public:
  HistoryRecorder(SiteLink& site, std::shared_ptr<site::HistoryStore> store);
  // Stops the thread and writes what is queued; before the link goes.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

private:
  void run();
  void observe(const Snapshot& s);
  void recordSecond(const Snapshot& s, double second);

  SiteLink& site_;
  std::shared_ptr<site::HistoryStore> store_;
  std::atomic<bool> stop_{false};
  std::string identity_, state_, load_;
  double personsAt_ = 0;
  std::thread thread_;
};

// What a segment of the store is keyed by: a digest of the component's name,
// its grid's configuration and every area's id, corners and links.
std::string siteIdentity(const std::string& component, const Snapshot& s);

} // namespace atlasmind::web
