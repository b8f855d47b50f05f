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
    if (path == nullptr)
        return;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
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
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t FileSource::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::ptrdiff_t FileSource::Read(char* destination, std::size_t size) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        ssize_t got = ::read(fd_, destination, size);
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return -1;
    }
}

std::ptrdiff_t MemorySource::Read(char* destination, std::size_t size) {
    std::size_t count = std::min(size, data_.size());
    if (count > 0)
        std::memcpy(destination, data_.data(), count);
    data_.remove_prefix(count);
    return static_cast<std::ptrdiff_t>(count);
}

void RowCounter::Feed(std::string_view block) {
    if (block.empty())
        return;
    const char* p = block.data();
    const char* end = p + block.size();
    if (pending_cr_) {
        pending_cr_ = false;
        if (*p != '\n')
            LoneCarriageReturn();
    }
    if (std::memchr(p, '\r', block.size()) == nullptr) {
        // Common case: no carriage return in the whole block. Counting in runs
        // of at most 255 bytes lets the compiler count with byte-wide vectors.
        while (p < end) {
            std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(end - p), 255);
            std::uint8_t count = 0;
            for (std::size_t i = 0; i < run; ++i)
                count = static_cast<std::uint8_t>(count + (p[i] == '\n'));
            rows_ += count;
            p += run;
        }
        previous_is_lf_ = end[-1] == '\n';
        return;
    }
    for (; p < end; ++p) {
        char c = *p;
        if (c == '\n') {
            ++rows_;
            previous_is_lf_ = true;
        } else if (c == '\r') {
            if (p + 1 == end) {
                pending_cr_ = true;
            } else if (p[1] != '\n') {
                LoneCarriageReturn();
            }
            // A CR directly before a LF is the Windows line end: the LF counts.
        } else {
            previous_is_lf_ = false;
        }
    }
}

void RowCounter::LoneCarriageReturn() {
    if (previous_is_lf_) {
        --rows_; // the previous character stays the line feed
        return;
    }
    previous_is_lf_ = false;
}

std::int32_t RowCounter::Result() {
    if (pending_cr_) {
        pending_cr_ = false;
        LoneCarriageReturn();
    }
    if (rows_ < 0)
        return 0;
    if (rows_ > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rows_);
}

std::int32_t CountRows(ByteSource& source) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    RowCounter counter;
    for (;;) {
        std::ptrdiff_t got = source.Read(block.get(), kBlock);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        counter.Feed(std::string_view(block.get(), static_cast<std::size_t>(got)));
    }
    return counter.Result();
}

std::int32_t CountRows(std::string_view text) {
    RowCounter counter;
    counter.Feed(text);
    return counter.Result();
}

} // namespace netlex
