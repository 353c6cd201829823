// Everything one load of an area-info file yields, written out in a form that
// compares exactly (doubles by their bits), so that two loaders can be
// checked against each other by comparing two strings.
#pragma once

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <cstdio>
#include <sstream>
#include <string>

namespace reference {

inline std::string bitsOf(double v)
{
  char out[32];
  std::snprintf(out, sizeof out, "%a", v);
  return out;
}

// messages are what the loader wrote to the standard error stream.
inline std::string describeLoad(const std::string& messages, bool loaded, const ZADU::TimedAbsoluteOGMapData& grid,
                                const VORN::TimedAreaInfo& areas)
{
  std::ostringstream out;
  out << "messages: " << messages << "loaded: " << loaded << "\n";
  const RTC::OGMapConfig& c = grid.mapconfig;
  out << "grid: tm " << grid.tm.sec << "/" << grid.tm.nsec << " width " << c.width << " height " << c.height
      << " scales " << bitsOf(c.xScale) << " " << bitsOf(c.yScale) << " origin " << bitsOf(c.origin.position.x) << " "
      << bitsOf(c.origin.position.y) << " " << bitsOf(c.origin.heading) << " cells " << grid.cells.length() << ":";
  for (CORBA::ULong i = 0; i < grid.cells.length(); ++i) out << " " << int(grid.cells[i]);
  out << "\nareas: tm " << areas.tm.sec << "/" << areas.tm.nsec << " count " << areas.data.length() << "\n";
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    const VORN::AreaInfo& a = areas.data[i];
    out << " area " << a.id << " pop " << a.population << " vertices";
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j)
      out << " " << bitsOf(a.vertexes[j].x) << "," << bitsOf(a.vertexes[j].y);
    out << " links";
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      const VORN::AreaLink& l = a.links[k];
      out << " " << l.id << ":" << bitsOf(l.boder.p1.x) << "," << bitsOf(l.boder.p1.y) << "," << bitsOf(l.boder.p2.x)
          << "," << bitsOf(l.boder.p2.y);
    }
    out << "\n";
  }
  return out.str();
}

} // namespace reference
