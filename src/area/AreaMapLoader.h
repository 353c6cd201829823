// Reads an area-info file into a grid map and the list of areas.
#pragma once

#include "AreaFile.h"
#include "cellByte.h"

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <string>

// The whole file is read by the time the constructor returns. Messages go to
// the standard error stream: "File <name> is opened." or "File <name> could
// not be opened.", and for a file that ends early or holds something that is
// not a value of the expected type, one more line naming the first such place.
// Only regular files are read; for a name that is something else (a FIFO, a
// device, a directory) a second line says what it is.
// Whatever was read before that place is kept in the results.
class AreaMapLoader
{
public:
  explicit AreaMapLoader(const char* fileName);

  // Does nothing once a file has been read in full.
  void load(const char* fileName);

  static CORBA::Octet cellByte(float value) { return atlasmind::cellByte(value); }

  // True once a file was opened and both of its sections were read in full.
  bool loaded;
  // True once a file was opened, however it then read.
  bool opened;
  // The last message line that said something went wrong (without its line
  // end), empty when none did; the component publishes it as it is.
  std::string problem;
  // Time stamp and origin heading are not in the file and stay zero; so does
  // everything when the file cannot be opened.
  ZADU::TimedAbsoluteOGMapData gridMap;
  VORN::TimedAreaInfo areaInfo;

private:
  atlasmind::AreaFile input; // open only while load runs

  // Each returns what was wrong and where, or an empty string when the whole
  // section was read.
  std::string readGridMap(atlasmind::AreaFileText& text);
  std::string readAreas(atlasmind::AreaFileText& text);
};
