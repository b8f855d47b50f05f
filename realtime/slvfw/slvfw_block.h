// Image blocks of a slave firmware section (SlvFwSection): building,
// walking and checking them, composing the section as C++ source, and the
// flash contents a block gives.
//
// A block is a 32-bit big-endian length L followed by L bytes of an ELF32
// big-endian relocatable image whose section header table is the last thing
// in it. Board code reads only e_shoff and e_shentsize of the ELF header and
// sh_type, sh_addr, sh_offset and sh_size of each 40-byte section header;
// program-data sections (sh_type 1) carry sh_size bytes for slave address
// sh_addr. The format is described in README.md beside this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace slvfw {

struct Section {
    std::uint32_t addr = 0;
    std::vector<std::uint8_t> data;
    std::string name; // section name in the image's string table (may be empty)
};

// A program-data section as the board code finds it in a block.
struct SectionRef {
    std::uint32_t addr = 0;
    std::uint32_t offset = 0; // in the ELF image (after the length word)
    std::uint32_t size = 0;
};

// The block (length word + ELF image) carrying these sections, in order.
std::vector<std::uint8_t> build_block(const std::vector<Section>& sections);

// Test data: byte i = (i * 7 + seed) mod 256, never all zero.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed);

// Walks a block as the board code does (first header skipped, 40-byte steps
// while the header lies below image + L) and checks every step: the length
// word inside the buffer, the ELF magic and big-endian class, e_shentsize 40,
// each header and each program-data section's bytes inside the image.
// Returns false with a message naming the block and what is wrong.
bool walk_block(std::span<const std::uint8_t> block, const std::string& block_name,
                std::vector<SectionRef>& sections, std::string& error);

// One block of a composed section: the table symbol, the block, and the
// section offset it must start at (or -1: the next 32-byte boundary).
struct Placed {
    std::string symbol;
    std::vector<std::uint8_t> block;
    long offset = -1;
};

// Lays the blocks out in order, each on a 32-byte boundary (or its fixed
// offset) with zero padding; fills in the offsets taken. False when a fixed
// offset is unaligned or overlaps the block before it.
bool compose(std::vector<Placed>& blocks, std::vector<std::uint8_t>& section, std::string& error);

// C++ source of the section: one array in the linker section SlvFwSection,
// aligned to 32, and per block `extern const unsigned char* const SYMBOL`
// (its start) and `extern const unsigned long SYMBOL_size` (4 + L).
std::string section_source(const std::vector<Placed>& blocks,
                           const std::vector<std::uint8_t>& section);

// The flash contents a block gives.
//   linear: flash byte f holds the byte of slave address base + f (size bytes,
//           unwritten bytes `fill`);
//   vexa:   the CAN piggy-back module's 256 KB flash (segments 1 to 4):
//           flash byte f holds module address f for f < 0x8000 (the image's
//           low 32 KB lands in segment 1) and module address 0x10000 + f
//           otherwise; unwritten bytes are 0, as in the programming buffer.
// False when a section lies outside the layout's address range.
enum class Layout { linear, vexa };
bool flash_image(std::span<const std::uint8_t> block, const std::string& block_name, Layout layout,
                 std::uint32_t base, std::uint32_t size, std::uint8_t fill,
                 std::vector<std::uint8_t>& flash, std::string& error);

} // namespace slvfw
