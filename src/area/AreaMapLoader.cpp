#include "AreaMapLoader.h"

#include "AreaFileSections.h"

#include <iostream>

AreaMapLoader::AreaMapLoader(const char* fileName)
  : loaded(false), opened(false), problem(), gridMap(), areaInfo(), input()
{
  load(fileName);
}

void AreaMapLoader::load(const char* fileName)
{
  if (loaded) return;
  opened = false;
  problem.clear();
  const std::string name(fileName);
  std::string why;
  if (!input.open(name, &why)) {
    problem = "File " + name + " could not be opened.";
    std::string lines = problem + "\n";
    if (!why.empty()) {
      problem = "File " + name + " " + why + ".";
      lines += problem + "\n";
    }
    std::cerr << lines;
    return;
  }
  opened = true;
  std::cerr << ("File " + name + " is opened.\n");
  // Numbers are always in the C locale's notation, whatever the process's
  // global locale says (FormattedExtraction.h).
  atlasmind::AreaFileText text(input);
  std::string wrong = readGridMap(text);
  if (wrong.empty()) wrong = readAreas(text);
  if (wrong.empty()) {
    loaded = true;
  } else {
    problem = "File " + name + ": " + wrong + ".";
    std::cerr << (problem + "\n");
  }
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
