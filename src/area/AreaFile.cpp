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

bool AreaFile::open(const std::string& name)
{
  close();
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  struct stat info{};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    seekable_ = true;
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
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
