#include "dbcsource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Counts the line feeds of [p, end) where every carriage return among them
// stands directly before a line feed (Unix and Windows text alike, in which
// every line feed is one line); false as soon as another one is found.
bool CountLineFeedsOfPlainLineEnds(const char* p, const char* end, std::int64_t& count) {
    std::int64_t total = 0;
#if defined(__SSE2__)
    // Sixteen lanes count up to 255 line feeds each before they are summed;
    // 64 bytes a round add at most 4 to a lane, so 63 rounds fit.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 64) {
        std::size_t rounds = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 64, 63);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t i = 0; i < rounds; ++i, p += 64) {
            __m128i v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            __m128i feeds[4], returns[4];
            for (int k = 0; k < 4; ++k) {
                feeds[k] = _mm_cmpeq_epi8(v[k], lf);
                returns[k] = _mm_cmpeq_epi8(v[k], cr);
            }
            lanes = _mm_sub_epi8(lanes, _mm_add_epi8(_mm_add_epi8(feeds[0], feeds[1]),
                                                     _mm_add_epi8(feeds[2], feeds[3])));
            __m128i any_return = _mm_or_si128(_mm_or_si128(returns[0], returns[1]),
                                              _mm_or_si128(returns[2], returns[3]));
            if (_mm_movemask_epi8(any_return) == 0)
                continue;
            // Each carriage return needs a line feed in the next byte.
            std::uint64_t return_bits = 0, feed_bits = 0;
            for (int k = 0; k < 4; ++k) {
                return_bits |=
                    static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(returns[k])))
                    << (16 * k);
                feed_bits |=
                    static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(feeds[k])))
                    << (16 * k);
            }
            std::uint64_t feed_next = feed_bits >> 1;
            if (end - p > 64 && p[64] == '\n')
                feed_next |= std::uint64_t{1} << 63;
            if ((return_bits & ~feed_next) != 0)
                return false;
        }
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        total += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' && (end - p < 2 || p[1] != '\n'))
            return false;
        total += *p == '\n';
    }
    count = total;
    return true;
}

} // namespace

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
    std::int64_t line_feeds = 0;
    if (CountLineFeedsOfPlainLineEnds(p, end, line_feeds)) {
        rows_ += line_feeds;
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
