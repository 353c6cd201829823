// The plain area-info loader (formatted stream extraction, one value at a
// time), kept as the reference for the fast loader's differential tests.
#pragma once

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <fstream>
#include <istream>
#include <string>

namespace reference {

std::string readGridSection(std::istream& in, ZADU::TimedAbsoluteOGMapData& grid);
std::string readAreaSection(std::istream& in, VORN::TimedAreaInfo& info);

class AreaMapLoader
{
public:
  explicit AreaMapLoader(const char* fileName);
  void load(const char* fileName);

  bool loaded;

private:
  std::ifstream input;

public:
  ZADU::TimedAbsoluteOGMapData gridMap;
  VORN::TimedAreaInfo areaInfo;

private:
  std::string readGridMap();
  std::string readAreas();
};

} // namespace reference
