// Encoded tiles of one map identity: a new identity (a reload, another
// grid) empties the cache, so a tile is never served from an older map.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace atlasmind::web {

class TileCache
{
public:
  explicit TileCache(std::size_t maxBytes = 64u << 20) : maxBytes_(maxBytes) {}

  using Key = std::tuple<int, long, long>; // z, x, y
  std::shared_ptr<const std::string> find(std::uint64_t identity, const Key& key);
  // Kept only if `identity` is still the newest one seen.
  void store(std::uint64_t identity, const Key& key, std::shared_ptr<const std::string> png);

  struct Counts
  {
    std::uint64_t hits = 0, misses = 0, tiles = 0, bytes = 0;
  };
  Counts counts() const;

private:
  void retarget(std::uint64_t identity); // mutex_ held

  struct Entry
  {
    std::shared_ptr<const std::string> png;
    std::list<Key>::iterator age;
  };
  std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::uint64_t identity_ = 0;
  std::map<Key, Entry> entries_;
  std::list<Key> order_; // most recently used first
  Counts counts_;
};

} // namespace atlasmind::web
