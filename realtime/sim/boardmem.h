// Board RAM, as one shared file mapped at the board's own addresses.
//
// A board profile names its RAM regions (board address, size, offset in the
// memory file). The processor board has one 128 MB RAM seen twice: the
// uncached bus alias at 0x20000000 (where the host sees it and where the
// configuration section sits at 0x27FF0000) and the local view at 0, both on
// file offset 0. Further profiles keep every region at file offset = board
// address, so the file is sparse and a host maps it whole. Each region is
// mapped shared into the board process at its board address; Linux keeps the
// first 64 KB unmapped, so a region at 0 is mapped from 64 KB up and the
// vector area there is reached only through the hardware accessors. So a
// board address is a plain pointer below 4 GB, and an address between the
// regions stays a fault. Host processes map the same file anywhere (see
// hostview.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boardstop.h"

namespace bsim {

inline constexpr std::uint32_t kRamSize = 0x08000000; // the processor board's 128 MB
inline constexpr std::uint32_t kLocalBase = 0x00000000;
inline constexpr std::uint32_t kLocalMappedStart = 0x00010000; // below: accessors only
inline constexpr std::uint32_t kAliasBase = 0x20000000;

struct RamRegion {
    std::uint32_t base;        // board address
    std::uint32_t size;        // bytes, a multiple of 64 KB
    std::uint32_t file_offset; // where the region starts in the memory file
};

struct MemoryLayout {
    std::vector<RamRegion> regions;
    std::uint32_t local_base = 0; // published board addresses of file offset 0
    std::uint32_t bus_base = 0;
    // Whether the description lists the regions (every region at file offset
    // = address - bus_base); the processor board publishes its two views
    // through local_base and bus_base alone.
    bool publish_regions = true;
};

// The processor board's two views of one 128 MB file.
MemoryLayout alvor_memory_layout();
// Bytes of the memory file a layout needs.
std::uint32_t memory_file_size(const MemoryLayout& layout);
// Refuses regions that overlap, lie in the first 64 KB (a region at 0
// excepted, which is mapped from 64 KB up), are empty, not 64 KB multiples,
// or run past 4 GB; the message names the region.
bool check_memory_layout(const MemoryLayout& layout, std::string* error);

// Offset into the RAM file of a board address in any region; false when the
// address range [addr, addr + size) is not RAM of one region.
bool ram_offset(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset);

// Creates (or reuses) the memory file, sizes it and maps every region at its
// fixed address. A clear message goes to error on failure. Without a layout:
// the processor board's.
bool board_memory_map(const std::string& path, std::string* error);
bool board_memory_map(const std::string& path, const MemoryLayout& layout, std::string* error);
void board_memory_unmap();
bool board_memory_mapped();
const std::string& board_memory_path();
// The layout mapped now (the processor board's when none is).
const MemoryLayout& board_memory_layout();

// Raw view of RAM by file offset, for device models and accessors.
unsigned char* ram_at(std::uint32_t offset);

// Board address of a pointer into a mapped region; null gives 0. A pointer
// outside board memory is a fault: the host could never find it.
std::uint32_t board_addr(const volatile void* p);

// Pointer for a board address in a mapped region; 0 gives null. An address
// outside the mapped regions (or the unmapped first 64 KB) is a fault.
void* board_ptr_checked(std::uint32_t addr, std::size_t size);

template <typename T> inline T* board_ptr(std::uint32_t addr) {
    return static_cast<T*>(board_ptr_checked(addr, sizeof(T)));
}

} // namespace bsim
