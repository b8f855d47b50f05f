#include "dbcsource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace netlex {

FileSource::FileSource(const char* path) {
  if (path == nullptr) return;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  // A directory opens on Linux but not on the hosts this library was made
  // for; treat it as a file that cannot be opened.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t FileSource::Read(char* destination, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::read(fd_, destination, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::ptrdiff_t MemorySource::Read(char* destination, std::size_t size) {
  std::size_t count = std::min(size, data_.size());
  if (count > 0) std::memcpy(destination, data_.data(), count);
  data_.remove_prefix(count);
  return static_cast<std::ptrdiff_t>(count);
}

std::int32_t CountRows(ByteSource& source) {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::int64_t rows = 1;
  bool previous_is_lf = false;
  bool pending_cr = false;  // a carriage return at a block end, next byte unknown

  // A carriage return that turned out not to start a CR LF pair.
  auto lone_cr = [&] {
    if (previous_is_lf) {
      --rows;  // the previous character stays the line feed
      return;
    }
    previous_is_lf = false;
  };

  for (;;) {
    std::ptrdiff_t got = source.Read(block.get(), kBlock);
    if (got < 0) return -1;
    if (got == 0) break;
    const char* p = block.get();
    const char* end = p + got;
    if (pending_cr) {
      pending_cr = false;
      if (*p != '\n') lone_cr();
    }
    if (std::memchr(p, '\r', static_cast<std::size_t>(got)) == nullptr) {
      // Common case: no carriage return in the whole block.
      rows += std::count(p, end, '\n');
      previous_is_lf = end[-1] == '\n';
      continue;
    }
    for (; p < end; ++p) {
      char c = *p;
      if (c == '\n') {
        ++rows;
        previous_is_lf = true;
      } else if (c == '\r') {
        if (p + 1 == end) {
          pending_cr = true;
        } else if (p[1] != '\n') {
          lone_cr();
        }
        // A CR directly before a LF is the Windows line end: the LF counts.
      } else {
        previous_is_lf = false;
      }
    }
  }
  if (pending_cr) lone_cr();
  if (rows < 0) return 0;
  if (rows > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rows);
}

}  // namespace netlex
