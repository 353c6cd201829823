// The one directory `atlasmind serve --allow-write DIR` may write into.
// Names come from requests, so every name is checked and walked component by
// component without following symbolic links: nothing a request carries can
// reach a file outside DIR.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace atlasmind::web {

// A name a request gave that does not name a file inside the directory.
class RefusedName : public std::runtime_error
{
public:
  explicit RefusedName(const std::string& why) : std::runtime_error(why) {}
};

// Writing the file failed; `error` is the errno (ENOSPC: the disk is full).
class WriteFailed : public std::runtime_error
{
public:
  WriteFailed(const std::string& why, int errnoValue) : std::runtime_error(why), error(errnoValue) {}
  int error;
};

class WritableDir
{
public:
  // Throws client::Error when `dir` is not a directory.
  explicit WritableDir(const std::string& dir);

  const std::string& path() const { return path_; } // canonical, absolute

  // A relative name of existing directories and a file, such as "site.dat"
  // or "floor2/site.dat". Refused: empty names, absolute ones, "." and ".."
  // anywhere, empty components, NUL, symbolic links on the way or as the
  // file, and files that are not regular files.
  // Replaces the file whole (a temporary beside it, then a rename), so the
  // component never reads half a file. Returns its absolute path.
  std::string write(const std::string& name, const std::string& content) const;
  // The file's text, refused when it exceeds maxBytes.
  std::string read(const std::string& name, std::size_t maxBytes) const;
  // Regular files at the top of the directory, sorted, hidden ones left out.
  std::vector<std::string> list() const;

private:
  std::string path_;
};

} // namespace atlasmind::web
