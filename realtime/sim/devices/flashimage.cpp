/*
 * Keeps a flash array, its trailer and its block flags in one memory mapping, either anonymous or
 * shared with a file. The constructor sets up the mapping, checks the trailer of an existing file
 * and fills in a fresh one; after that, reads, programming and erases work directly on the mapped
 * bytes. With a file behind it, the destructor and the power cut both sync the mapping before it
 * goes away.
 */
#include "devices/flashimage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::flash {

namespace {
// Eight bytes of magic and two four-byte words; the block flags start right after them.
constexpr std::uint32_t kTrailerHead = 16;

// Byte by byte, so the trailer is the same on any host: 0x00010000 is stored as 00 01 00 00.
void put_be32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
std::uint32_t get_be32(const unsigned char* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // a signed int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
} // namespace

FlashImage::FlashImage(const char (&magic)[8], std::uint32_t size, std::uint32_t block_size,
                       const std::string& file, const FlashImageTexts& texts)
    : size_(size), block_size_(block_size), blocks_(size / block_size) {
    // For example, 0x100000 bytes in blocks of 0x10000 have 16 flags, which makes 1048576 + 16 +
    // 16 = 1048608 bytes.
    map_len_ = std::size_t{size_} + kTrailerHead + blocks_;
    const char* name = file.c_str();
    const char* label = texts.file.c_str();
    bool fresh = true;
    if (file.empty()) {
        void* p =
            ::mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            board_fault("%s: cannot reserve %zu bytes", texts.device.c_str(), map_len_);
        mem_ = static_cast<unsigned char*>(p);
    } else {
        int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            board_fault("%s %s: %s", label, name, std::strerror(errno));
        struct stat st {};
        ::fstat(fd, &st);
        // Must be read before the file is sized, since afterwards a new file can't be told from an
        // old one by its length.
        fresh = st.st_size == 0;
        if (fresh && ::ftruncate(fd, static_cast<off_t>(map_len_)) != 0) {
            ::close(fd);
            board_fault("%s %s: cannot size it: %s", label, name, std::strerror(errno));
        }
        if (!fresh && static_cast<std::uint64_t>(st.st_size) != map_len_) {
            ::close(fd);
            board_fault("%s %s: %lld bytes, %s needs %zu", label, name,
                        static_cast<long long>(st.st_size), texts.layout.c_str(), map_len_);
        }
        // The mapping stays valid after the descriptor is closed, and MAP_SHARED carries writes
        // through to the file.
        void* p = ::mmap(nullptr, map_len_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED)
            board_fault("%s %s: cannot map it", label, name);
        mem_ = static_cast<unsigned char*>(p);
        mapped_ = true;
        const unsigned char* t = mem_ + size_;
        if (!fresh && (std::memcmp(t, magic, 8) != 0 || get_be32(t + 8) != block_size_ ||
                       get_be32(t + 12) != blocks_)) {
            ::munmap(mem_, map_len_);
            mem_ = nullptr;
            board_fault("%s %s: not %s", label, name, texts.kind.c_str());
        }
    }
    unsigned char* t = mem_ + size_;
    // A new mapping reads as zeros, which would be fully programmed flash, so the array is set to
    // 0xFF here.
    if (fresh) {
        std::memset(mem_, 0xFF, size_);
        std::memcpy(t, magic, 8);
        put_be32(t + 8, block_size_);
        put_be32(t + 12, blocks_);
        std::memset(t + kTrailerHead, 0, blocks_);
    }
    flags_ = t + kTrailerHead;
}

FlashImage::~FlashImage() {
    if (mem_ == nullptr)
        return;
    if (mapped_)
        ::msync(mem_, map_len_, MS_SYNC);
    ::munmap(mem_, map_len_);
}

// With lane 2, stride 4 and upto 8 this erases bytes 2, 3, 6 and 7 of the block. The block flags
// are left alone.
void FlashImage::erase_lane(std::uint32_t block, std::uint32_t lane, std::uint32_t stride,
                            std::uint32_t upto) {
    const std::uint32_t base = block * block_size_;
    for (std::uint32_t o = 0; o < upto; o += stride) {
        unsigned char* p = mem_ + base + o + lane;
        p[0] = 0xFF;
        p[1] = 0xFF;
    }
}

void FlashImage::power_cut(int exit_code, const std::string& message) {
    if (mapped_)
        ::msync(mem_, map_len_, MS_SYNC);
    std::fprintf(stderr, "%s\n", message.c_str());
    // _exit runs no destructors and flushes no stdio buffers, so the sync above and this flush of
    // all streams have to come first.
    std::fflush(nullptr);
    ::_exit(exit_code);
}

std::uint64_t flash_cycles(double seconds) {
    // Drops the fraction, then adds one: 2.5 cycles give 3, and a time of 0 gives 1.
    return static_cast<std::uint64_t>(seconds * bus_clock_hz()) + 1;
}

} // namespace bsim::flash
