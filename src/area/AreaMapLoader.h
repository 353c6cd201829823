// Reads an area-info file into a grid map and the list of areas.
#pragma once

#include "AreaFile.h"
#include "cellByte.h"

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <string>

namespace atlasmind {

// Nothing is read until load is called. Messages go to the standard error
// stream: "File <name> is opened." or "File <name> could not be opened.",
// and for a file that ends early or holds something that is not a value of
// the expected type, one more line naming the first such place. Only regular
// files are read; for a name that is something else (a FIFO, a device, a
// directory) a second line says what it is. Whatever was read before that
// place is kept in the results.
class AreaMapLoader
{
public:
  AreaMapLoader() = default;

  // Reads the whole file before it returns; true when it was read in full.
  // Does nothing (and says true) once a file has been read in full.
  bool load(const std::string& fileName);

  static CORBA::Octet cellByte(float value) { return atlasmind::cellByte(value); }

  // True once a file was opened and both of its sections were read in full.
  bool loaded() const { return loaded_; }
  // True once a file was opened, however it then read.
  bool opened() const { return opened_; }
  // The last message line that said something went wrong (without its line
  // end), empty when none did; the component publishes it as it is.
  const std::string& problem() const { return problem_; }
  // Why the file could not be opened, in the system's words ("No such file
  // or directory"); empty when it was.
  const std::string& cause() const { return cause_; }
  // Time stamp and origin heading are not in the file and stay zero; so does
  // everything when the file cannot be opened. The mutable forms let a
  // caller take the buffers over instead of copying them.
  const ZADU::TimedAbsoluteOGMapData& gridMap() const { return gridMap_; }
  ZADU::TimedAbsoluteOGMapData& gridMap() { return gridMap_; }
  const VORN::TimedAreaInfo& areaInfo() const { return areaInfo_; }
  VORN::TimedAreaInfo& areaInfo() { return areaInfo_; }

private:
  bool loaded_ = false;
  bool opened_ = false;
  std::string problem_;
  std::string cause_;
  ZADU::TimedAbsoluteOGMapData gridMap_{};
  VORN::TimedAreaInfo areaInfo_{};
};

} // namespace atlasmind
