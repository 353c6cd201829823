// Which browsers show the page: a page holds its live stream open while it
// is shown, so a browser with a stream, or with one closed a moment ago (a
// reload), has its page open.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace atlasmind::web {

class OpenPages
{
public:
  explicit OpenPages(std::chrono::seconds grace = std::chrono::seconds(120)) : grace_(grace) {}

  void opened(const std::string& browser)
  {
    if (browser.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++pages_[browser].streams;
  }
  void closed(const std::string& browser)
  {
    if (browser.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pages_.find(browser);
    if (it == pages_.end()) return;
    if (--it->second.streams == 0) it->second.closedAt = std::chrono::steady_clock::now();
    forgetOld();
  }
  bool isOpen(const std::string& browser) const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(browser);
    return it != pages_.end() &&
           (it->second.streams > 0 || std::chrono::steady_clock::now() - it->second.closedAt < grace_);
  }

private:
  void forgetOld() // mutex_ held
  {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pages_.begin(); it != pages_.end();)
      it = it->second.streams == 0 && now - it->second.closedAt >= grace_ ? pages_.erase(it) : std::next(it);
  }
  struct Page
  {
    int streams = 0;
    std::chrono::steady_clock::time_point closedAt;
  };
  std::chrono::seconds grace_;
  mutable std::mutex mutex_;
  std::map<std::string, Page> pages_;
};

} // namespace atlasmind::web
