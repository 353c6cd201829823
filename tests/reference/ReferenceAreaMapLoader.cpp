/*
 * Reads the grid section and then the area section from one stream, the second going on where the
 * first stopped; an empty problem text from both is what sets loaded.
 */
#include "ReferenceAreaMapLoader.h"

#include <iostream>
#include <locale>

namespace reference {

AreaMapLoader::AreaMapLoader(const char* fileName) : loaded(false), input(), gridMap(), areaInfo()
{
  load(fileName);
}

void AreaMapLoader::load(const char* fileName)
{
  // Once a load has succeeded, later calls do nothing; after a failed one the caller may try
  // again.
  if (loaded) return;
  const std::string name(fileName);
  input.open(name, std::ios::in);
  if (!input.is_open()) {
    std::cerr << ("File " + name + " could not be opened.\n");
    return;
  }
  std::cerr << ("File " + name + " is opened.\n");
  // Numbers are always in the C locale's notation, whatever the process's
  // global locale says.
  input.imbue(std::locale::classic());

  std::string problem = readGridMap();
  if (problem.empty()) problem = readAreas();
  if (problem.empty())
    loaded = true;
  else
    std::cerr << ("File " + name + ": " + problem + ".\n");
  input.close();
  // close() keeps the end and failure flags.
  input.clear();
}

std::string AreaMapLoader::readGridMap()
{
  return readGridSection(input, gridMap);
}

std::string AreaMapLoader::readAreas()
{
  return readAreaSection(input, areaInfo);
}

} // namespace reference
