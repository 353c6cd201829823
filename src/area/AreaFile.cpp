#include "AreaFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atlasmind {

AreaFile::~AreaFile()
{
  close();
}

namespace {

const char* kindOf(mode_t mode)
{
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no file";
}

} // namespace

bool AreaFile::open(const std::string& name, std::string* why)
{
  close();
  if (why != nullptr) why->clear();
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for as long as it
  // takes; the kind is checked on what was opened, so nothing can swap the
  // name for another file in between.
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  struct stat info
  {};
  openError_ = fd < 0 ? errno : 0;
  if (fd < 0) {
    // A socket cannot be opened at all; say what it is.
    if (why != nullptr && ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      *why = std::string("is ") + kindOf(info.st_mode) + ", not a regular file";
    return false;
  }
  const bool known = ::fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    if (why != nullptr && known) *why = std::string("is ") + kindOf(info.st_mode) + ", not a regular file";
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  seekable_ = true;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void AreaFile::close()
{
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  seekable_ = false;
  size_ = 0;
}

std::size_t AreaFile::read(std::uint64_t offset, char* into, std::size_t n) const
{
  if (fd_ < 0) return 0;
  if (seekable_) {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
  }
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = seekable_ ? ::pread(fd_, into + got, n - got, static_cast<off_t>(offset + got))
                                : ::read(fd_, into + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

AreaFileText::AreaFileText(const AreaFile& file)
  : file_(file), buffer_(new char[kBufferSize]), at_(buffer_.get()), end_(buffer_.get())
{
}

void AreaFileText::seek(std::uint64_t offset)
{
  bufferOffset_ = offset;
  at_ = end_ = buffer_.get();
  ended_ = false;
}

bool AreaFileText::refill()
{
  if (ended_) return false;
  bufferOffset_ += static_cast<std::uint64_t>(end_ - buffer_.get());
  const std::size_t got = file_.read(bufferOffset_, buffer_.get(), kBufferSize);
  at_ = buffer_.get();
  end_ = buffer_.get() + got;
  // A short read of a stream is not its end; an empty one is.
  if (got == 0) ended_ = true;
  return got > 0;
}

} // namespace atlasmind
