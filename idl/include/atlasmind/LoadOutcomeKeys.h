// The profile properties in which an Atlasmind component says what became of
// its last load: part of its interface, like the IDL beside this file. The
// component writes them; the tool, the web server and any peer read them.
//   file      the file name as it was read
//   outcome   "loaded", "partial" (opened, but short or malformed: what was
//             read before the problem is served) or "not opened"
//   problem   the message line that said what went wrong, empty when loaded
//   width, height, cells, areas   what is served now
//   ended     when the load ended, UTC, e.g. 2026-01-31T12:00:00.250Z
//   sequence  1 for the first load of the process, then one more per load
//   cause     why the file could not be opened, in the system's words
//             ("No such file or directory", "is a FIFO, not a regular file")
//   directory the working directory of the component's process, from which
//             a relative file name is read
// Besides, from the component's start on, where its process runs:
//   atlasmind.process.host       the host name of its machine
//   atlasmind.process.directory  its working directory
#pragma once

namespace atlasmind::loadkeys {

inline constexpr const char* prefix = "atlasmind.load.";

inline constexpr const char* file = "file";
inline constexpr const char* outcome = "outcome";
inline constexpr const char* problem = "problem";
inline constexpr const char* width = "width";
inline constexpr const char* height = "height";
inline constexpr const char* cells = "cells";
inline constexpr const char* areas = "areas";
inline constexpr const char* ended = "ended";
inline constexpr const char* sequence = "sequence";
inline constexpr const char* cause = "cause";
inline constexpr const char* directory = "directory";

// The values of `outcome`.
inline constexpr const char* loaded = "loaded";
inline constexpr const char* partial = "partial";
inline constexpr const char* notOpened = "not opened";

} // namespace atlasmind::loadkeys

namespace atlasmind::processkeys {

inline constexpr const char* prefix = "atlasmind.process.";
inline constexpr const char* host = "host";
inline constexpr const char* directory = "directory";

} // namespace atlasmind::processkeys
