#include "AreaMapLoader.h"

#include "AreaFileSections.h"

#include <iostream>

AreaMapLoader::AreaMapLoader(const char* fileName) : loaded(false), input(), gridMap(), areaInfo()
{
  load(fileName);
}

void AreaMapLoader::load(const char* fileName)
{
  if (loaded) return;
  const std::string name(fileName);
  if (!input.open(name)) {
    std::cerr << ("File " + name + " could not be opened.\n");
    return;
  }
  std::cerr << ("File " + name + " is opened.\n");
  // Numbers are always in the C locale's notation, whatever the process's
  // global locale says (FormattedExtraction.h).
  atlasmind::AreaFileText text(input);
  std::string problem = readGridMap(text);
  if (problem.empty()) problem = readAreas(text);
  if (problem.empty())
    loaded = true;
  else
    std::cerr << ("File " + name + ": " + problem + ".\n");
  input.close();
}

std::string AreaMapLoader::readGridMap(atlasmind::AreaFileText& text)
{
  return atlasmind::readGridSection(input, text, gridMap);
}

std::string AreaMapLoader::readAreas(atlasmind::AreaFileText& text)
{
  return atlasmind::readAreaSection(text, areaInfo);
}
