#include "Links.h"

#include "SiteFile.h"
#include "SiteError.h"

#include <BorderLinks.h>

#include <cerrno>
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

void relinkAreas(VORN::TimedAreaInfo& areas, double tolerance)
{
  auto& data = areas.data;
  std::vector<std::vector<Vec2>> outlines(data.length());
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    for (CORBA::ULong j = 0; j < data[i].vertexes.length(); ++j)
      outlines[i].emplace_back(data[i].vertexes[j].x, data[i].vertexes[j].y);
  }
  const auto links = findBorderLinks(outlines, tolerance);
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    std::vector<VORN::AreaLink> kept;
    for (const BorderLink& l : links[i]) {
      const CORBA::Long neighbour = data[static_cast<CORBA::ULong>(l.neighbour)].id;
      if (neighbour == data[i].id) continue;
      VORN::AreaLink link{};
      link.id = neighbour;
      link.boder.p1.x = l.p1.x;
      link.boder.p1.y = l.p1.y;
      link.boder.p2.x = l.p2.x;
      link.boder.p2.y = l.p2.y;
      kept.push_back(link);
    }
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
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw Error("cannot write " + path + ": " + std::strerror(errno) + " (in " + dir.string() + ")");
  struct stat old
  {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::size_t done = 0;
  bool ok = ::fchmod(fd, mode) == 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  const int writeErrno = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : writeErrno;
    ::unlink(temp.c_str());
    throw Error("cannot write " + path + ": " + std::strerror(e));
  }
}

} // namespace atlasmind::site
