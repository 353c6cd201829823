/*
 * Keeps shared grids in a list, newest first, with a running count of their bytes under one lock.
 * keep() measures the grid and draws a token, has makeRoom() drop older ones, and puts the new one
 * in front. find() gives out a shared pointer, so a grid dropped meanwhile lives on for the
 * request that uses it.
 */
#include "GridStore.h"

#include "Refusal.h"

#include <openssl/rand.h>

#include <algorithm>

namespace atlasmind::web {

namespace {

// 16 random bytes as 32 hex digits, high half first: 0x3f becomes "3f".
std::string newToken()
{
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Refused(500, "no random bytes for a grid's token");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

std::size_t bytesOf(const Grid& grid)
{
  return sizeof(*grid) + grid->cells.length();
}

} // namespace

GridStore::GridStore(std::size_t maxBytes, std::size_t perBrowser, std::function<bool(const std::string&)> pageOpen)
  : maxBytes_(maxBytes), perBrowser_(perBrowser), pageOpen_(std::move(pageOpen))
{
}

// What it dropped stays dropped, even when it returns false. pageOpen_ runs with mutex_ held, so
// it must not call back into the store.
bool GridStore::makeRoom(const std::string& browser, std::size_t bytes)
{
  // The same browser's oldest grids past its share go first, whatever else.
  std::size_t own = 0;
  for (auto it = grids_.begin(); it != grids_.end();) {
    // Counts from the newest and leaves room for the one to come: with a share of 3, the two
    // newest stay.
    if (it->browser == browser && ++own >= perBrowser_) {
      bytes_ -= it->bytes;
      it = grids_.erase(it);
    } else {
      ++it;
    }
  }
  auto drop = [&](auto&& droppable) {
    while (bytes_ + bytes > maxBytes_) {
      auto victim = std::find_if(grids_.rbegin(), grids_.rend(), droppable);
      if (victim == grids_.rend()) return;
      bytes_ -= victim->bytes;
      // A reverse iterator's base() is one element further on, hence the next() to erase the
      // victim itself.
      grids_.erase(std::next(victim).base());
    }
  };
  drop([&](const Kept& k) { return !pageOpen_(k.browser); });
  drop([&](const Kept& k) { return k.browser == browser; });
  return bytes_ + bytes <= maxBytes_;
}

std::string GridStore::keep(const std::string& browser, Grid grid)
{
  const std::size_t bytes = bytesOf(grid);
  if (bytes > maxBytes_)
    throw Refused(507, "the site's grid (" + std::to_string(bytes >> 20) + " MiB) is larger than the " +
                         std::to_string(maxBytes_ >> 20) + " MiB the server keeps for editing");
  const std::string token = newToken();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!makeRoom(browser, bytes))
    throw Refused(507, "the server keeps " + std::to_string(bytes_ >> 20) +
                         " MiB of sites that open pages are editing; close one of them or try again later");
  grids_.push_front({token, browser, std::move(grid), bytes});
  bytes_ += bytes;
  return token;
}

Grid GridStore::find(const std::string& browser, const std::string& token)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Kept& k : grids_)
    if (k.token == token && k.browser == browser) return k.grid;
  return nullptr;
}

std::size_t GridStore::bytes() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

} // namespace atlasmind::web
