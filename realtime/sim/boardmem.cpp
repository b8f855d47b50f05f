/*
 * Maps one shared memory file into the process at the fixed board addresses of a layout, and
 * translates between board addresses, pointers and file offsets. board_memory_map checks the
 * layout, opens and sizes the file, maps the regions and records the result in the globals below;
 * the translation functions read those globals and board_memory_unmap resets them. One layout can
 * be mapped at a time. For an address outside the regions ram_offset answers false, while ram_at,
 * board_addr and board_ptr_checked raise a fault.
 */
#include "boardmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bsim {

namespace {
int g_fd = -1;
bool g_mapped = false;
std::string g_path;
// Holds the processor board's layout while nothing is mapped, so its regions are no proof of a
// mapping; g_mapped is.
MemoryLayout g_layout = alvor_memory_layout();
unsigned char* g_low_window = nullptr; // file offsets below 64 KB that no region maps

// The first address of a region that is really mapped: 0x00010000 for a region at 0, the region's
// own base for one at 0x20000000.
std::uint32_t mapped_start(const RamRegion& r) {
    return r.base < kLocalMappedStart ? kLocalMappedStart : r.base;
}

// Takes down the first count regions of g_layout and the low window. A mapping that fails at
// region i passes i, since only the regions before it exist. g_layout must still hold the layout
// being taken down.
void unmap_regions(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RamRegion& r = g_layout.regions[i];
        std::uint32_t start = mapped_start(r);
        ::munmap(reinterpret_cast<void*>(std::uintptr_t{start}), r.base + r.size - start);
    }
    if (g_low_window)
        ::munmap(g_low_window, kLocalMappedStart);
    g_low_window = nullptr;
}

std::string hex32(std::uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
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

// Throws after printing, so no caller continues past it. Text beyond 511 characters is cut.
void board_fault(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "board fault: %s\n", text);
    throw BoardStop{BoardStop::Fault, 1, text};
}

MemoryLayout alvor_memory_layout() {
    MemoryLayout l;
    // Both views share file offset 0, so a byte written at 0x00100000 is read at 0x20100000. The
    // alias stands last because ram_at searches backwards and reaches the first 64 KB through it.
    l.regions = {RamRegion{kLocalBase, kRamSize, 0}, RamRegion{kAliasBase, kRamSize, 0}};
    l.local_base = kLocalBase;
    l.bus_base = kAliasBase;
    l.publish_regions = false;
    return l;
}

std::uint32_t memory_file_size(const MemoryLayout& layout) {
    std::uint64_t size = 0;
    // The furthest end decides, not the sum of the sizes: the processor board's two views together
    // need 0x08000000 bytes.
    for (const RamRegion& r : layout.regions)
        size = std::max<std::uint64_t>(size, std::uint64_t{r.file_offset} + r.size);
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool check_memory_layout(const MemoryLayout& layout, std::string* error) {
    if (layout.regions.empty()) {
        *error = "the board profile names no RAM region";
        return false;
    }
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        const RamRegion& r = layout.regions[i];
        std::string name = "RAM region " + hex32(r.base) + " (" + hex32(r.size) + " bytes)";
        // Added in 64 bits, since 0xFFFF0000 + 0x20000 would wrap to 0x10000 in 32 bits and pass
        // the 4 GB test.
        std::uint64_t end = std::uint64_t{r.base} + r.size;
        if (r.size == 0 || r.size % kLocalMappedStart != 0 || r.base % kLocalMappedStart != 0 ||
            r.file_offset % kLocalMappedStart != 0) {
            *error = name + ": address, size and file offset must be multiples of 64 KB";
            return false;
        }
        if (end > 0x100000000ull || std::uint64_t{r.file_offset} + r.size > 0x100000000ull) {
            *error = name + ": runs past 4 GB";
            return false;
        }
        if (r.base != 0 && r.base < kLocalMappedStart) {
            *error = name + ": lies in the first 64 KB, which only a region at 0 may cover";
            return false;
        }
        // A 64 KB region at 0 would have nothing left to map, because mapped_start moves its start
        // to its end.
        if (r.base == 0 && r.size <= kLocalMappedStart) {
            *error = name + ": lies in the first 64 KB, which stays unmapped";
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const RamRegion& o = layout.regions[j];
            // The ranges are half-open, so a region may start at 0x28000000 where another ends.
            // Only board addresses are compared; file offsets may coincide, as the processor
            // board's two views need.
            if (r.base < std::uint64_t{o.base} + o.size && o.base < end) {
                *error = name + " overlaps RAM region " + hex32(o.base) + " (" + hex32(o.size) +
                         " bytes)";
                return false;
            }
        }
    }
    return true;
}

// Searches whole regions, so the first 64 KB of a region at 0 has an offset although it has no
// pointer. In the processor board's layout 0x27FF0000 gives 0x07FF0000. On false the offset is
// left unwritten.
bool ram_offset(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset) {
    std::uint64_t end = std::uint64_t{addr} + size;
    for (const RamRegion& r : g_layout.regions) {
        if (addr >= r.base && end <= std::uint64_t{r.base} + r.size) {
            *offset = r.file_offset + (addr - r.base);
            return true;
        }
    }
    return false;
}

bool board_memory_map(const std::string& path, std::string* error) {
    return board_memory_map(path, alvor_memory_layout(), error);
}

bool board_memory_map(const std::string& path, const MemoryLayout& layout, std::string* error) {
    if (g_mapped) {
        *error = "board memory is already mapped (" + g_path + ")";
        return false;
    }
    // Comes before the open, so a refused layout neither creates nor resizes the file.
    if (!check_memory_layout(layout, error))
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open board memory file " + path + ": " + std::strerror(errno);
        return false;
    }
    // A reused file keeps its bytes up to the new size; bytes added at the end read as zero.
    if (::ftruncate(fd, memory_file_size(layout)) != 0) {
        *error = "cannot size board memory file " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Set before the loop because unmap_regions reads g_layout when a later step fails. The
    // failure paths restore the default only after that call.
    g_layout = layout;
    bool low_covered = false;
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        const RamRegion& r = layout.regions[i];
        std::uint32_t start = mapped_start(r);
        // For a region ending at 4 GB the 32-bit sum wraps to 0 and the subtraction wraps back:
        // base 0xFFFF0000 with size 0x10000 gives 0x10000.
        std::uint32_t len = r.base + r.size - start;
        void* want = reinterpret_cast<void*>(std::uintptr_t{start});
        void* got = ::mmap(want, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd,
                           r.file_offset + (start - r.base));
        // A kernel that does not know MAP_FIXED_NOREPLACE may take the address as a hint and map
        // elsewhere. That must count as failure, since board addresses are used as pointers
        // unchanged.
        if (got == MAP_FAILED || got != want) {
            *error = "cannot map board memory at " + hex32(start) + ": " +
                     std::string(std::strerror(errno)) +
                     " (is the program built position-independent?)";
            if (got != MAP_FAILED)
                ::munmap(got, len);
            unmap_regions(i);
            g_layout = alvor_memory_layout();
            ::close(fd);
            return false;
        }
        // A region at board address 0 does not count, as its mapping starts 64 KB into the file.
        low_covered = low_covered || (r.file_offset == 0 && r.base >= kLocalMappedStart);
    }
    if (!low_covered) {
        // The vector area's file bytes, for the accessors only.
        void* p = ::mmap(nullptr, kLocalMappedStart, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            *error =
                "cannot map the first 64 KB of board memory: " + std::string(std::strerror(errno));
            unmap_regions(layout.regions.size());
            g_layout = alvor_memory_layout();
            ::close(fd);
            return false;
        }
        g_low_window = static_cast<unsigned char*>(p);
    }
    g_fd = fd;
    g_mapped = true;
    g_path = path;
    return true;
}

// Does nothing without a mapping. The regions go before the layout is reset, and the file stays on
// disk.
void board_memory_unmap() {
    if (!g_mapped)
        return;
    unmap_regions(g_layout.regions.size());
    ::close(g_fd);
    g_fd = -1;
    g_mapped = false;
    g_path.clear();
    g_layout = alvor_memory_layout();
}

bool board_memory_mapped() {
    return g_mapped;
}
const std::string& board_memory_path() {
    return g_path;
}
const MemoryLayout& board_memory_layout() {
    return g_layout;
}

unsigned char* ram_at(std::uint32_t offset) {
    // The last region that maps the offset: the processor board's bus alias.
    for (auto it = g_layout.regions.rbegin(); it != g_layout.regions.rend(); ++it) {
        // Leaves out the unmapped start of a region at 0: offset 0x8000 finds no address there and
        // falls through to the low window.
        std::uint32_t skip = mapped_start(*it) - it->base;
        if (offset >= std::uint64_t{it->file_offset} + skip &&
            offset < std::uint64_t{it->file_offset} + it->size)
            return reinterpret_cast<unsigned char*>(
                std::uintptr_t{it->base + (offset - it->file_offset)});
    }
    if (g_low_window && offset < kLocalMappedStart)
        return g_low_window + offset;
    board_fault("memory file offset 0x%08X lies in no mapped RAM region", offset);
}

// Regions are mapped at their board addresses, so the pointer's own value is the result once it
// lies in a mapped part.
std::uint32_t board_addr(const volatile void* p) {
    if (p == nullptr)
        return 0;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    if (g_mapped) {
        for (const RamRegion& r : g_layout.regions) {
            if (a >= mapped_start(r) && a < std::uintptr_t{r.base} + r.size)
                return static_cast<std::uint32_t>(a);
        }
    }
    data_access_fault(static_cast<std::uint32_t>(a), "pointer %p does not lie in board memory",
                      const_cast<const void*>(p));
}

void* board_ptr_checked(std::uint32_t addr, std::size_t size) {
    if (addr == 0)
        return nullptr;
    // The whole range must fit in one region, and the 64-bit end cannot wrap. Address 0x8000
    // faults even where a region at 0 covers it, because the test starts at mapped_start.
    std::uint64_t end = std::uint64_t{addr} + size;
    bool inside = false;
    for (const RamRegion& r : g_layout.regions)
        inside = inside || (addr >= mapped_start(r) && end <= std::uint64_t{r.base} + r.size);
    if (!g_mapped || !inside)
        data_access_fault(addr, "board address 0x%08X (%zu bytes) outside mapped board memory",
                          addr, size);
    return reinterpret_cast<void*>(std::uintptr_t{addr});
}

} // namespace bsim
