// The grids of the sites being edited, by token, each tied to the browser
// that opened it: the page sends areas back, never the cells, and a token is
// only good for its own browser. The store is bounded by bytes; to make room
// it drops grids of browsers whose page is gone first, then the same
// browser's older ones, and refuses a new grid (507) rather than drop one an
// open page still edits.
#pragma once

#include <ZADU.hh>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace atlasmind::web {

using Grid = std::shared_ptr<const ZADU::TimedAbsoluteOGMapData>;

class GridStore
{
public:
  // `pageOpen(browser)`: whether that browser shows the page now (or did a
  // moment ago, across a reload).
  GridStore(std::size_t maxBytes, std::size_t perBrowser, std::function<bool(const std::string&)> pageOpen);

  // The new grid's token; throws Refused(507) when it does not fit.
  std::string keep(const std::string& browser, Grid grid);
  // Null when the token is unknown, dropped, or another browser's.
  Grid find(const std::string& browser, const std::string& token);

  std::size_t bytes() const;

private:
  struct Kept
  {
    std::string token, browser;
    Grid grid;
    std::size_t bytes;
  };
  bool makeRoom(const std::string& browser, std::size_t bytes); // mutex_ held

  std::size_t maxBytes_, perBrowser_;
  std::function<bool(const std::string&)> pageOpen_;
  mutable std::mutex mutex_;
  std::list<Kept> grids_; // newest first
  std::size_t bytes_ = 0;
};

} // namespace atlasmind::web
