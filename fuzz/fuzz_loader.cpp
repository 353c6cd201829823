// Differential fuzz target of the area-info loader. Every input is loaded by
// the fast loader and by the plain reference loader (formatted stream
// extraction) from a seekable file; both must give the same messages, the
// same loaded flag, the same grid configuration and cells, and the same
// areas, bit for bit. (A pipe or a device is not read at all: the loader
// refuses anything but a regular file.) The tool's check must agree with the
// loader on whether and where the input stops being readable
// (CheckAgreement.h).
#include <AreaMapLoader.h>
#include <CheckAgreement.h>
#include <LoadDescription.h>
#include <ReferenceAreaMapLoader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what)
{
  std::perror(what);
  std::abort();
}

// The seekable input: one memory file, rewritten for every input.
int memoryFile()
{
  static const int fd = [] {
    const int made = ::memfd_create("fuzz-area-info", MFD_CLOEXEC);
    if (made < 0) fail("memfd_create");
    return made;
  }();
  return fd;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string pathOf(int fd)
{
  return "/proc/self/fd/" + std::to_string(fd);
}

// The loaders write their messages to std::cerr: they are captured (which
// also keeps the fuzzer's output quiet), and the file name at the start of
// each line is replaced, so that loads of different files compare.
struct Read
{
  bool loaded;
  ZADU::TimedAbsoluteOGMapData grid;
  VORN::TimedAreaInfo areas;
};

Read readFast(const std::string& path)
{
  atlasmind::AreaMapLoader loader;
  loader.load(path);
  return {loader.loaded(), loader.gridMap(), loader.areaInfo()};
}

Read readPlain(const std::string& path)
{
  reference::AreaMapLoader loader(path.c_str());
  return {loader.loaded, loader.gridMap, loader.areaInfo};
}

template <class ReadFile>
std::string load(const std::string& path, ReadFile readFile)
{
  std::ostringstream messages;
  std::streambuf* const previous = std::cerr.rdbuf(messages.rdbuf());
  const Read read = readFile(path);
  std::cerr.rdbuf(previous);

  std::istringstream lines(messages.str());
  std::string named;
  const std::string prefix = "File " + path;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) line = "File <input>" + line.substr(prefix.size());
    named += line + "\n";
  }
  return reference::describeLoad(named, read.loaded, read.grid, read.areas);
}

[[noreturn]] void differ(const char* what, const std::string& fast, const std::string& plain)
{
  const std::size_t at = static_cast<std::size_t>(
    std::mismatch(fast.begin(), fast.begin() + std::min(fast.size(), plain.size()), plain.begin()).first -
    fast.begin());
  const std::size_t from = at > 200 ? at - 200 : 0;
  std::fprintf(stderr, "%s differ at character %zu\n--- fast:\n%s\n--- plain:\n%s\n", what, at,
               fast.substr(from, 400).c_str(), plain.substr(from, 400).c_str());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const int fd = memoryFile();
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, data, size)) fail("memory file");
  const std::string path = pathOf(fd);

  const std::string fast = load(path, readFast);
  const std::string plain = load(path, readPlain);
  if (fast != plain) differ("loads of a seekable file", fast, plain);

  const checkagreement::Agreement agreement = checkagreement::compareCheckWithLoader(path);
  if (!agreement.disagreement.empty()) {
    std::fprintf(stderr, "check and the loader disagree: %s\n", agreement.disagreement.c_str());
    std::abort();
  }
  return 0;
}
