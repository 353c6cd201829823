/*
 * Holds encoded tiles up to a byte limit and drops the least recently used first. The map finds a
 * tile by key, the list keeps the keys by age, and both change together under one mutex.
 */
#include "TileCache.h"

namespace atlasmind::web {

void TileCache::retarget(std::uint64_t identity)
{
  if (identity == identity_) return;
  identity_ = identity;
  entries_.clear();
  order_.clear();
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
  // Moving the node within the list keeps its iterator valid, so the entry's age needs no update.
  order_.splice(order_.begin(), order_, it->second.age);
  return it->second.png;
}

void TileCache::store(std::uint64_t identity, const Key& key, std::shared_ptr<const std::string> png)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Two requests may encode the same tile at once; the first copy stays, so order_ holds each key
  // once.
  if (identity != identity_ || entries_.count(key) != 0) return;
  order_.push_front(key);
  counts_.bytes += png->size();
  ++counts_.tiles;
  entries_[key] = Entry{std::move(png), order_.begin()};
  // The newest tile stays even if it alone exceeds the limit.
  while (counts_.bytes > maxBytes_ && order_.size() > 1) {
    const auto old = entries_.find(order_.back());
    counts_.bytes -= old->second.png->size();
    --counts_.tiles;
    entries_.erase(old);
    order_.pop_back();
  }
}

TileCache::Counts TileCache::counts() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

} // namespace atlasmind::web
