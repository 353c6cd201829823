/*
 * Keeps built tiles in memory for one map identity at a time and drops the least recently used
 * beyond a byte limit. obtain() lets one caller build a missing tile while others asking for it
 * wait; find() and store() serve callers that build by themselves. One mutex guards all state and
 * is released during a build.
 */
#include "TileCache.h"

namespace atlasmind::web {

// Call with mutex_ held. Hits and misses survive the change; waiters are woken to notice it.
void TileCache::retarget(std::uint64_t identity)
{
  if (identity == identity_) return;
  identity_ = identity;
  entries_.clear();
  order_.clear();
  building_.clear();
  built_.notify_all();
  counts_.tiles = counts_.bytes = 0;
}

std::shared_ptr<const std::string> TileCache::find(std::uint64_t identity, const Key& key)
{
  std::lock_guard<std::mutex> lock(mutex_);
  retarget(identity);
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    ++counts_.misses;
    return nullptr;
  }
  ++counts_.hits;
  // Splicing leaves list iterators valid, so the entry's age still points at its key.
  order_.splice(order_.begin(), order_, it->second.age);
  return it->second.png;
}

void TileCache::store(std::uint64_t identity, const Key& key, std::shared_ptr<const std::string> png)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A tile built for an earlier map is dropped here.
  if (identity == identity_) keep(key, std::move(png));
}

void TileCache::keep(const Key& key, std::shared_ptr<const std::string> png)
{
  if (entries_.count(key) != 0) return;
  order_.push_front(key);
  counts_.bytes += png->size();
  ++counts_.tiles;
  entries_[key] = Entry{std::move(png), order_.begin()};
  // With a limit of 100, adding 50 to 90 evicts from the back until at most 100 remain; the newest
  // tile stays even if larger alone.
  while (counts_.bytes > maxBytes_ && order_.size() > 1) {
    const auto old = entries_.find(order_.back());
    counts_.bytes -= old->second.png->size();
    --counts_.tiles;
    entries_.erase(old);
    order_.pop_back();
  }
}

std::shared_ptr<const std::string> TileCache::obtain(std::uint64_t identity, const Key& key, const Build& build,
                                                     bool counted)
{
  std::unique_lock<std::mutex> lock(mutex_);
  retarget(identity);
  for (;;) {
    if (identity != identity_) break; // retargeted while waiting: built apart
    if (const auto it = entries_.find(key); it != entries_.end()) {
      if (counted) ++counts_.hits;
      order_.splice(order_.begin(), order_, it->second.age);
      return it->second.png;
    }
    if (building_.count(key) == 0) break;
    built_.wait(lock);
  }
  if (counted) ++counts_.misses;
  const bool mine = identity == identity_ && building_.insert(key).second;
  lock.unlock();
  bool keepIt = false;
  std::shared_ptr<const std::string> png;
  try {
    png = build(keepIt);
  } catch (...) {
    // Without this release, waiters for the key would sleep on.
    lock.lock();
    if (mine && identity == identity_) building_.erase(key);
    built_.notify_all();
    throw;
  }
  lock.lock();
  if (mine && identity == identity_) {
    building_.erase(key);
    if (keepIt) keep(key, png);
  }
  built_.notify_all();
  return png;
}

TileCache::Counts TileCache::counts() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

} // namespace atlasmind::web
