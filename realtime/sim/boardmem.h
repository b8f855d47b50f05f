// The processor board's local RAM, as one shared file mapped at the board's
// own addresses.
//
// The RAM (128 MB) is mapped twice into the board process, both views shared
// on the same file: the uncached bus alias at 0x20000000 (where the host sees
// it and where the configuration section sits at 0x27FF0000), and the local
// view from 0x00010000 up (Linux keeps the first 64 KB unmapped; the vector
// area there is reached only through the hardware accessors). So a board
// address is a plain pointer below 4 GB. Host processes map the same file
// anywhere (see hostview.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "boardstop.h"

namespace bsim {

inline constexpr std::uint32_t kRamSize = 0x08000000; // 128 MB
inline constexpr std::uint32_t kLocalBase = 0x00000000;
inline constexpr std::uint32_t kLocalMappedStart = 0x00010000; // below: accessors only
inline constexpr std::uint32_t kAliasBase = 0x20000000;

// Offset into the RAM file of a board address in either view; false when the
// address range [addr, addr + size) is not RAM.
bool ram_offset(std::uint32_t addr, std::uint32_t size, std::uint32_t* offset);

// Creates (or reuses) the memory file, sizes it and maps both views at their
// fixed addresses. A clear message goes to error on failure.
bool board_memory_map(const std::string& path, std::string* error);
void board_memory_unmap();
bool board_memory_mapped();
const std::string& board_memory_path();

// Raw view of RAM by file offset, for device models and accessors.
unsigned char* ram_at(std::uint32_t offset);

// Board address of a pointer into either mapped view; null gives 0. A pointer
// outside board memory is a fault: the host could never find it.
std::uint32_t board_addr(const volatile void* p);

// Pointer for a board address in a mapped view; 0 gives null. An address
// outside the mapped views (or the unmapped first 64 KB) is a fault.
void* board_ptr_checked(std::uint32_t addr, std::size_t size);

template <typename T> inline T* board_ptr(std::uint32_t addr) {
    return static_cast<T*>(board_ptr_checked(addr, sizeof(T)));
}

} // namespace bsim
