/*
 * Finds the borders that neighbouring areas share, narrows them to the passable stretches of a
 * grid and writes the result back into each area's links; a separate helper swaps a file's content
 * in one step. relinkAreas collects the corner outlines of all areas first, because border finding
 * compares areas with each other and its results refer to areas by their index in the same
 * sequence. Each area then goes through areaLinks, which reads the area's old links before they
 * are overwritten. An old link that a computed one confirms wins over it, so running this again
 * leaves hand-written corners untouched.
 */
#include "Links.h"

#include "SiteFile.h"
#include "SiteError.h"

#include <BorderLinks.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atlasmind::site {

namespace {

// The result only borrows the map's cell buffer, so the map must outlive it.
PassableGrid passableGrid(const ZADU::TimedAbsoluteOGMapData& map, int freeBelow)
{
  PassableGrid grid;
  grid.originX = map.mapconfig.origin.position.x;
  grid.originY = map.mapconfig.origin.position.y;
  grid.xScale = map.mapconfig.xScale;
  grid.yScale = map.mapconfig.yScale;
  grid.width = map.mapconfig.width;
  grid.height = map.mapconfig.height;
  grid.cells = map.cells.get_buffer();
  grid.cellCount = map.cells.length();
  // Without the clamp a value outside a byte would wrap: 256 would become 0.
  grid.freeBelow = static_cast<std::uint8_t>(std::clamp(freeBelow, 0, 255));
  return grid;
}

VORN::AreaLink areaLink(CORBA::Long neighbour, const Vec2& p1, const Vec2& p2)
{
  VORN::AreaLink link{};
  link.id = neighbour;
  link.boder.p1.x = p1.x;
  link.boder.p1.y = p1.y;
  link.boder.p2.x = p2.x;
  link.boder.p2.y = p2.y;
  return link;
}

// Compares each axis on its own, so the tolerance is a square around q, edges included, not a
// circle.
bool near(const RTC::Point2D& p, const Vec2& q, double within)
{
  return std::fabs(p.x - q.x) <= within && std::fabs(p.y - q.y) <= within;
}

std::vector<VORN::AreaLink> linksOf(const VORN::AreaInfo& area)
{
  std::vector<VORN::AreaLink> links;
  for (CORBA::ULong k = 0; k < area.links.length(); ++k) links.push_back(area.links[k]);
  return links;
}

// Where among `old` the link is that `computed` confirms, or old.size().
std::size_t confirmedBy(const std::vector<VORN::AreaLink>& old, const std::vector<bool>& taken,
                        const VORN::AreaLink& computed, double within)
{
  // Ends are compared in both directions, since the stored link may run along the border the other
  // way round. With cells of 0.05 the caller passes 0.125, so an old end at x = 2.0 is confirmed
  // by a computed one at 2.1, but not by one at 2.2.
  const Vec2 p1(computed.boder.p1.x, computed.boder.p1.y);
  const Vec2 p2(computed.boder.p2.x, computed.boder.p2.y);
  for (std::size_t k = 0; k < old.size(); ++k) {
    // A link already claimed is passed over, so two openings close together can't both keep the
    // same old link.
    if (taken[k] || old[k].id != computed.id) continue;
    const bool same = near(old[k].boder.p1, p1, within) && near(old[k].boder.p2, p2, within);
    const bool reversed = near(old[k].boder.p1, p2, within) && near(old[k].boder.p2, p1, within);
    if (same || reversed) return k;
  }
  return old.size();
}

// An area's links from its shared pieces: on a grid, one per passable
// stretch; the links it had that these confirm stay as they were and where
// they were, new ones follow in the order of the area's edges.
std::vector<VORN::AreaLink> areaLinks(const VORN::AreaInfo& area, const std::vector<VORN::AreaLink>& pieces,
                                      const PassableGrid* grid, const LinkRules& rules, double blur)
{
  // Without a grid the old links are not consulted: the shared pieces replace them as they are.
  if (!grid) return pieces;
  const std::vector<VORN::AreaLink> old = linksOf(area);
  std::vector<bool> taken(old.size(), false);
  std::vector<std::pair<std::size_t, VORN::AreaLink>> found; // old index (old.size(): new), link
  for (const VORN::AreaLink& piece : pieces) {
    const Vec2 p1(piece.boder.p1.x, piece.boder.p1.y), p2(piece.boder.p2.x, piece.boder.p2.y);
    for (const Stretch& s : passableStretches(p1, p2, *grid, rules.minWidth)) {
      const VORN::AreaLink link = areaLink(piece.id, s.p1, s.p2);
      const std::size_t k = confirmedBy(old, taken, link, blur);
      if (k < old.size()) taken[k] = true;
      found.emplace_back(k, k < old.size() ? old[k] : link);
    }
  }
  // New links all carry the key old.size() and so sort last. With two old links, found keys 2, 1,
  // 0 become 0, 1, 2: both old links in their former order, then the new one. The sort must be
  // stable to keep several new links in edge order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<VORN::AreaLink> links;
  for (const auto& f : found) links.push_back(f.second);
  return links;
}

} // namespace

void relinkAreas(VORN::TimedAreaInfo& areas, const ZADU::TimedAbsoluteOGMapData* grid, const LinkRules& rules)
{
  auto& data = areas.data;
  std::vector<std::vector<Vec2>> outlines(data.length());
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    for (CORBA::ULong j = 0; j < data[i].vertexes.length(); ++j)
      outlines[i].emplace_back(data[i].vertexes[j].x, data[i].vertexes[j].y);
  }
  const auto links = findBorderLinks(outlines, rules.tolerance);
  const PassableGrid cells = grid ? passableGrid(*grid, rules.freeBelow) : PassableGrid{};
  // A wall a cell or two thick blurs where an opening ends by as much.
  const double blur = grid ? 2.5 * std::max(grid->mapconfig.xScale, grid->mapconfig.yScale) : 0.0;
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    std::vector<VORN::AreaLink> pieces;
    for (const BorderLink& l : links[i]) {
      // The border finder names a neighbour by its index, while a stored link holds the area's id,
      // hence the lookup.
      const CORBA::Long neighbour = data[static_cast<CORBA::ULong>(l.neighbour)].id;
      if (neighbour != data[i].id) pieces.push_back(areaLink(neighbour, l.p1, l.p2));
    }
    const std::vector<VORN::AreaLink> kept = areaLinks(data[i], pieces, grid ? &cells : nullptr, rules, blur);
    // The sequence must have its new length before elements are assigned, as indexing doesn't grow
    // it. An area with nothing kept ends with length 0, which drops its old links.
    data[i].links.length(static_cast<CORBA::ULong>(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) data[i].links[static_cast<CORBA::ULong>(k)] = kept[k];
  }
}

CORBA::ULong linkCount(const VORN::TimedAreaInfo& areas)
{
  CORBA::ULong n = 0;
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) n += areas.data[i].links.length();
  return n;
}

// Writes beside the target and renames, so that a reader (the component
// reloading) sees the old file or the new one, never half of one.
void replaceFile(const std::string& path, const std::string& content)
{
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // The temporary file goes in the target's own directory because rename can't move a file across
  // file systems.
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw Error("cannot write " + path + ": " + std::strerror(errno) + " (in " + dir.string() + ")");
  struct stat old
  {};
  // mkstemp creates the file readable by its owner only, so the mode of the file being replaced is
  // carried over; a new file gets 0644.
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::size_t done = 0;
  bool ok = ::fchmod(fd, mode) == 0;
  // write may take only part of the data or be interrupted by a signal, so the loop goes on from
  // what has been written.
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Saved before close, which may overwrite the errno of a failed write.
  const int writeErrno = errno;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : writeErrno;
    ::unlink(temp.c_str());
    throw Error("cannot write " + path + ": " + std::strerror(e));
  }
}

} // namespace atlasmind::site
