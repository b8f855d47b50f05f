#include "boardmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bsim {

namespace {
int g_fd = -1;
bool g_mapped = false;
std::string g_path;

bool in_range(std::uint32_t addr, std::uint32_t size, std::uint32_t base, std::uint32_t lo) {
    std::uint64_t a = addr;
    std::uint64_t end = a + size;
    return a >= std::uint64_t{base} + lo && end <= std::uint64_t{base} + kRamSize;
}
} // namespace

const char* stop_reason_name(BoardStop::Reason r) {
    switch (r) {
    case BoardStop::Exit:
        return "exit";
    case BoardStop::Fault:
        return "fault";
    case BoardStop::Reset:
        return "reset";
    case BoardStop::Stopped:
        return "stopped";
    case BoardStop::TimeLimit:
        return "time limit";
    }
    return "?";
}

void board_fault(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "board fault: %s\n", text);
    throw BoardStop{BoardStop::Fault, 1, text};
}

bool ram_offset(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset) {
    if (in_range(addr, size, kLocalBase, 0)) {
        *offset = addr - kLocalBase;
        return true;
    }
    if (in_range(addr, size, kAliasBase, 0)) {
        *offset = addr - kAliasBase;
        return true;
    }
    return false;
}

bool board_memory_map(const std::string& path, std::string* error) {
    if (g_mapped) {
        *error = "board memory is already mapped (" + g_path + ")";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open board memory file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::ftruncate(fd, kRamSize) != 0) {
        *error = "cannot size board memory file " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    void* alias = ::mmap(reinterpret_cast<void*>(std::uintptr_t{kAliasBase}), kRamSize,
                         PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (alias == MAP_FAILED || alias != reinterpret_cast<void*>(std::uintptr_t{kAliasBase})) {
        *error = "cannot map board memory at 0x20000000: " + std::string(std::strerror(errno)) +
                 " (is the program built position-independent?)";
        if (alias != MAP_FAILED)
            ::munmap(alias, kRamSize);
        ::close(fd);
        return false;
    }
    std::uint32_t local_len = kRamSize - kLocalMappedStart;
    void* local =
        ::mmap(reinterpret_cast<void*>(std::uintptr_t{kLocalMappedStart}), local_len,
               PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, kLocalMappedStart);
    if (local == MAP_FAILED ||
        local != reinterpret_cast<void*>(std::uintptr_t{kLocalMappedStart})) {
        *error = "cannot map board memory at 0x00010000: " + std::string(std::strerror(errno)) +
                 " (is the program built position-independent?)";
        if (local != MAP_FAILED)
            ::munmap(local, local_len);
        ::munmap(alias, kRamSize);
        ::close(fd);
        return false;
    }
    g_fd = fd;
    g_mapped = true;
    g_path = path;
    return true;
}

void board_memory_unmap() {
    if (!g_mapped)
        return;
    ::munmap(reinterpret_cast<void*>(std::uintptr_t{kAliasBase}), kRamSize);
    ::munmap(reinterpret_cast<void*>(std::uintptr_t{kLocalMappedStart}),
             kRamSize - kLocalMappedStart);
    ::close(g_fd);
    g_fd = -1;
    g_mapped = false;
    g_path.clear();
}

bool board_memory_mapped() {
    return g_mapped;
}
const std::string& board_memory_path() {
    return g_path;
}

unsigned char* ram_at(std::uint32_t offset) {
    return reinterpret_cast<unsigned char*>(std::uintptr_t{kAliasBase} + offset);
}

std::uint32_t board_addr(const volatile void* p) {
    if (p == nullptr)
        return 0;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    if (g_mapped && a >= kLocalMappedStart && a < kLocalBase + std::uintptr_t{kRamSize})
        return static_cast<std::uint32_t>(a);
    if (g_mapped && a >= kAliasBase && a < std::uintptr_t{kAliasBase} + kRamSize)
        return static_cast<std::uint32_t>(a);
    data_access_fault(static_cast<std::uint32_t>(a), "pointer %p does not lie in board memory",
                      const_cast<const void*>(p));
}

void* board_ptr_checked(std::uint32_t addr, std::size_t size) {
    if (addr == 0)
        return nullptr;
    std::uint64_t end = std::uint64_t{addr} + size;
    bool local = addr >= kLocalMappedStart && end <= kLocalBase + std::uint64_t{kRamSize};
    bool alias = addr >= kAliasBase && end <= kAliasBase + std::uint64_t{kRamSize};
    if (!g_mapped || !(local || alias))
        data_access_fault(addr, "board address 0x%08X (%zu bytes) outside mapped board memory",
                          addr, size);
    return reinterpret_cast<void*>(std::uintptr_t{addr});
}

} // namespace bsim
