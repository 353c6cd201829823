// Encoded tiles of one map identity: a new identity (a reload, another
// grid) empties the cache, so a tile is never served from an older map. A
// tile is built once however many ask for it at the same time: the others
// wait for that one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <set>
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
  std::size_t maxBytes() const { return maxBytes_; }

  // The tile from the cache, or from whoever is building it now, or else
  // built here by `build`, which says by `keep` whether it may be kept.
  // `counted`: a request's, counted in hits and misses (the drawing ahead
  // of requests is not). Exceptions from `build` come out as they are.
  using Build = std::function<std::shared_ptr<const std::string>(bool& keep)>;
  std::shared_ptr<const std::string> obtain(std::uint64_t identity, const Key& key, const Build& build,
                                            bool counted = true);

private:
  void retarget(std::uint64_t identity);                             // mutex_ held
  void keep(const Key& key, std::shared_ptr<const std::string> png); // mutex_ held, identity current

  struct Entry
  {
    std::shared_ptr<const std::string> png;
    std::list<Key>::iterator age;
  };
  std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::uint64_t identity_ = 0;
  std::map<Key, Entry> entries_;
  std::list<Key> order_;   // most recently used first
  std::set<Key> building_; // of identity_
  std::condition_variable built_;
  Counts counts_;
};

} // namespace atlasmind::web
