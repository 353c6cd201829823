// An area-info file opened for reading, and a buffered character source over
// it for formatted extraction (see FormattedExtraction.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace atlasmind {

// Open only while it lives. Only a regular file (or a link to one) is opened:
// a FIFO or a device could block the reader for good or never end. It is
// read with positioned reads, up to the size it had when it was opened. A
// read error ends the input there, as it ends a stream.
class AreaFile
{
public:
  AreaFile() = default;
  ~AreaFile();
  AreaFile(const AreaFile&) = delete;
  AreaFile& operator=(const AreaFile&) = delete;

  // False when the file cannot be opened for reading; then `why` (if given)
  // says what the name is when it is there but not a regular file ("is a
  // FIFO, not a regular file") and is empty otherwise.
  bool open(const std::string& name, std::string* why = nullptr);
  // The errno of the last open that failed, 0 after one that did not (or one
  // refused for the kind of file).
  int openError() const { return openError_; }
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // A regular file, whose size is known and which can be read at any offset.
  bool seekable() const { return seekable_; }
  std::uint64_t size() const { return size_; }
  int descriptor() const { return fd_; }

  // Up to n bytes from offset (seekable files) or the next bytes (others);
  // fewer only at the end of the input or on a read error.
  std::size_t read(std::uint64_t offset, char* into, std::size_t n) const;

private:
  int fd_ = -1;
  int openError_ = 0;
  bool seekable_ = false;
  std::uint64_t size_ = 0;
};

// A Source over an AreaFile, with the offset of the current character.
class AreaFileText
{
public:
  explicit AreaFileText(const AreaFile& file);

  int peek()
  {
    if (at_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*at_);
  }
  void advance() { ++at_; }

  std::uint64_t offset() const { return bufferOffset_ + static_cast<std::uint64_t>(at_ - buffer_.get()); }
  // Moves to an offset of a seekable file; the next peek reads from there.
  void seek(std::uint64_t offset);

private:
  bool refill();

  // The build may set a small buffer (a fuzz target does, so that values
  // cross buffer borders in small files).
#ifdef ATLASMIND_AREA_TEXT_BUFFER
  static constexpr std::size_t kBufferSize = ATLASMIND_AREA_TEXT_BUFFER;
#else
  static constexpr std::size_t kBufferSize = 1 << 16;
#endif
  const AreaFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t bufferOffset_ = 0; // file offset of buffer_[0]
  const char* at_;
  const char* end_;
  bool ended_ = false;
};

} // namespace atlasmind
