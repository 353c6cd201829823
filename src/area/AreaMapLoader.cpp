#include "AreaMapLoader.h"

#include "AreaFileSections.h"

#include <cstring>
#include <iostream>

namespace atlasmind {

bool AreaMapLoader::load(const std::string& name)
{
  if (loaded_) return true;
  opened_ = false;
  problem_.clear();
  cause_.clear();
  AreaFile input; // open only while this call runs
  std::string why;
  if (!input.open(name, &why)) {
    cause_ = why.empty() && input.openError() != 0 ? std::strerror(input.openError()) : why;
    problem_ = "File " + name + " could not be opened.";
    std::string lines = problem_ + "\n";
    if (!why.empty()) {
      problem_ = "File " + name + " " + why + ".";
      lines += problem_ + "\n";
    }
    std::cerr << lines;
    return false;
  }
  opened_ = true;
  std::cerr << ("File " + name + " is opened.\n");
  // Numbers are always in the C locale's notation, whatever the process's
  // global locale says (FormattedExtraction.h).
  AreaFileText text(input);
  std::string wrong = readGridSection(input, text, gridMap_);
  if (wrong.empty()) wrong = readAreaSection(input, text, areaInfo_);
  if (wrong.empty()) {
    loaded_ = true;
  } else {
    problem_ = "File " + name + ": " + wrong + ".";
    std::cerr << (problem_ + "\n");
  }
  return loaded_;
}

} // namespace atlasmind
