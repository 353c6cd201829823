/*
 * Resolves names relative to one fixed root directory, and reads, replaces or lists files there.
 * Both write() and read() go through walk(), which splits the name, opens one directory after
 * another and returns an open descriptor plus the last part, and then through checkTarget(), which
 * looks at what stands under that part. Later file calls are relative to that descriptor, not to a
 * path looked up again from the root. Refused names end as RefusedName, failed writes as
 * WriteFailed with the errno.
 */
#include "WritableDir.h"

#include <client/Error.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atlasmind::web {

namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice.
class Fd
{
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd()
  {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Swaps instead of closing: the descriptor held before moves into `other` and is closed when
  // that is destroyed.
  Fd& operator=(Fd&& other) noexcept
  {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Gives up ownership so that the caller can close the descriptor itself and see the result,
  // which the destructor ignores.
  int release()
  {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// Splits at each '/' and checks every part: "floor2/site.dat" gives {"floor2", "site.dat"}. The
// result has at least one part, which walk() relies on when it takes the last one.
std::vector<std::string> components(const std::string& name)
{
  if (name.empty()) throw RefusedName("no file name given");
  if (name.size() > 1024) throw RefusedName("the file name is longer than 1024 bytes");
  // The system calls take C strings, so a NUL would cut the name short and a different file would
  // be opened than the one checked.
  if (name.find('\0') != std::string::npos) throw RefusedName("the file name holds a NUL byte");
  if (name.front() == '/') throw RefusedName("'" + name + "' is an absolute path; give a name inside the directory");
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // After a trailing '/', start equals name.size(), and substr then gives an empty part, so
    // "floor2/" is refused here just as "a//b" is.
    if (part.empty()) throw RefusedName("'" + name + "' has an empty part (// or a trailing /)");
    if (part == "." || part == "..")
      throw RefusedName("'" + name + "' holds '" + part + "'; give a plain name inside the directory");
    if (part.size() > NAME_MAX) throw RefusedName("a part of '" + name + "' is longer than the system allows");
    parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

struct Place
{
  Fd dir;           // the directory that holds the file
  std::string leaf; // the file's own name
};

// Opens each directory on the way without following links.
Place walk(const std::string& root, const std::string& name)
{
  const std::vector<std::string> parts = components(name);
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw RefusedName("cannot open the directory " + root + ": " + std::strerror(errno));
  // Stops before the last part, which is the file's own name and may not exist yet. A name with a
  // single part skips the loop and stays in the root.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // Saved first, because the fstatat below may overwrite errno. That call only picks the
      // clearer message for a link; the open has already failed.
      const int e = errno;
      struct stat st
      {};
      if (::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw RefusedName("'" + parts[i] + "' in '" + name + "' is a symbolic link; links are not followed");
      throw RefusedName("'" + parts[i] + "' in '" + name + "' is not a directory inside " + root + " (" +
                        std::strerror(e) + ")");
    }
    // The parent's descriptor goes into `next` by the swap and is closed at the end of this pass,
    // so the walk holds at most two directories open.
    dir = std::move(next);
  }
  return {std::move(dir), parts.back()};
}

// The file, if present, must be a regular file and not a link.
bool checkTarget(const Place& place, const std::string& name)
{
  struct stat st
  {};
  if (::fstatat(place.dir.get(), place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) throw RefusedName("'" + name + "' is a symbolic link; links are not followed");
  if (!S_ISREG(st.st_mode)) throw RefusedName("'" + name + "' is not a regular file");
  return true;
}

} // namespace

// realpath resolves links in DIR itself once, at start-up; the refusal of links applies only to
// names below it.
WritableDir::WritableDir(const std::string& dir)
{
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) throw client::Error("--allow-write " + dir + ": " + std::strerror(errno));
  path_ = real;
  std::free(real);
  struct stat st
  {};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw client::Error("--allow-write " + dir + ": not a directory");
}

std::string WritableDir::write(const std::string& name, const std::string& content) const
{
  Place place = walk(path_, name);
  const bool existed = checkTarget(place, name);
  struct stat old
  {};
  // A replaced file keeps its permission bits, since the rename puts a new file in its place; a
  // new file gets 0644.
  const mode_t mode = existed && ::fstatat(place.dir.get(), place.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0
                        ? (old.st_mode & 0777)
                        : 0644;

  std::random_device random;
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
    // The cut at 200 bytes leaves room for the additions: 1 + 200 + 1 + at most 10 digits + 4 is
    // 216, below the usual NAME_MAX of 255. The leading dot keeps the temporary out of list().
    temp = "." + place.leaf.substr(0, 200) + "." + std::to_string(random()) + ".tmp";
    // O_EXCL makes the call fail if the name is taken, so no existing file is overwritten; only
    // that case is tried again, with a new number. The file stays private with 0600 until fchmod
    // sets the final mode.
    out = Fd(::openat(place.dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno != EEXIST) break;
  }
  if (out.get() < 0) {
    const int e = errno;
    throw WriteFailed("cannot write " + name + " in " + path_ + ": " + std::strerror(e), e);
  }
  std::size_t done = 0;
  bool ok = ::fchmod(out.get(), mode) == 0;
  // write may take only part of the data, so `done` moves on by what was accepted; a call
  // interrupted by a signal is repeated.
  while (ok && done < content.size()) {
    const ssize_t n = ::write(out.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  int e = errno;
  // The order matters: the data is flushed and the descriptor closed before the rename, so an
  // error in either leaves the old file in place. Each step keeps its own errno, because the
  // unlink during cleanup may change it.
  if (ok && ::fsync(out.get()) != 0) ok = false, e = errno;
  if (::close(out.release()) != 0 && ok) ok = false, e = errno;
  if (ok && ::renameat(place.dir.get(), temp.c_str(), place.dir.get(), place.leaf.c_str()) != 0) ok = false, e = errno;
  if (!ok) {
    ::unlinkat(place.dir.get(), temp.c_str(), 0);
    throw WriteFailed("cannot write " + name + " in " + path_ + ": " + std::strerror(e), e);
  }
  return path_ + "/" + name;
}

std::string WritableDir::read(const std::string& name, std::size_t maxBytes) const
{
  Place place = walk(path_, name);
  if (!checkTarget(place, name)) throw RefusedName("there is no file '" + name + "' in " + path_);
  // The entry may have changed since checkTarget(), so the opened file is checked again through
  // its descriptor. O_NONBLOCK keeps the open from waiting if a FIFO now stands there.
  Fd in(::openat(place.dir.get(), place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st
  {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw RefusedName("cannot read '" + name + "' in " + path_);
  if (static_cast<std::size_t>(st.st_size) > maxBytes)
    throw RefusedName("'" + name + "' is larger than " + std::to_string(maxBytes) + " bytes");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(in.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // If the file shrank after its size was taken, read returns 0 early and the unused zero bytes
  // are cut off.
  text.resize(done);
  return text;
}

// A directory that cannot be opened gives an empty list, not an error.
std::vector<std::string> WritableDir::list() const
{
  std::vector<std::string> names;
  DIR* d = ::opendir(path_.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = ::readdir(d)) {
    const std::string n = entry->d_name;
    if (n.empty() || n.front() == '.') continue;
    struct stat st
    {};
    // Links are not followed here either, so a link to a regular file is left out, in line with
    // read(), which would refuse it.
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace atlasmind::web
