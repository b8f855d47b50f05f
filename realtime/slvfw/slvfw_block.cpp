/*
 * Builds, checks and places firmware blocks, each a 32-bit big-endian length followed by an ELF32
 * big-endian image. build_block writes one from a list of sections, and walk_block validates one
 * and lists its program sections, which flash_image then copies into a flash image. compose packs
 * several blocks into one section, and section_source prints that section as C++ text; compose
 * must come first, because it fills in the offsets that are printed. Failing checks return false
 * with a message that names the block or symbol.
 */
#include "slvfw_block.h"

#include <algorithm>
#include <cstdio>

namespace slvfw {
namespace {

constexpr std::uint32_t kElfHeader = 52;
constexpr std::uint32_t kShdr = 40;
constexpr std::uint32_t kProgBits = 1;
constexpr std::uint32_t kStrTab = 3;

// Overwrites bytes that already exist, so the vector must be sized beforehand. Bits above the low
// 16 are dropped.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = static_cast<std::uint8_t>(x >> 8);
    v[at + 1] = static_cast<std::uint8_t>(x);
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
}
// Reads without a bounds check; walk_block tests the length before it reads a field.
std::uint32_t get16(std::span<const std::uint8_t> v, std::size_t at) {
    return (std::uint32_t{v[at]} << 8) | v[at + 1];
}
std::uint32_t get32(std::span<const std::uint8_t> v, std::size_t at) {
    return (std::uint32_t{v[at]} << 24) | (std::uint32_t{v[at + 1]} << 16) |
           (std::uint32_t{v[at + 2]} << 8) | v[at + 3];
}
std::string hex(std::uint64_t x) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(x));
    return buf;
}
// Pads with zeros to the next multiple of to, which must not be 0: a size of 53 aligned to 4
// becomes 56.
void align(std::vector<std::uint8_t>& v, std::size_t to) {
    while (v.size() % to)
        v.push_back(0);
}

} // namespace

// Because 7 is odd, 256 bytes in a row hold each value once. Seed 1 starts 1, 8, 15.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i)
        v[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
    return v;
}

// Lays out the header, section data on 4-byte boundaries, the name table and then the section
// headers. One unnamed 6-byte section has its data at 52 to 57 and 18 bytes of names from 58, so
// the headers start at 76; three of 40 bytes end the image at 196, and the block is 200 bytes with
// its length word.
std::vector<std::uint8_t> build_block(const std::vector<Section>& sections) {
    std::vector<std::uint8_t> elf(kElfHeader, 0);
    const std::uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1 /*32-bit*/, 2 /*big-endian*/,
                                   1 /*version*/};
    for (int i = 0; i < 7; ++i)
        elf[i] = ident[i];
    put16(elf, 16, 1); // e_type: relocatable
    put16(elf, 18, 0); // e_machine: none
    put32(elf, 20, 1); // e_version
    put16(elf, 40, kElfHeader);
    put16(elf, 46, kShdr);
    std::vector<std::uint32_t> offsets;
    for (const Section& s : sections) {
        align(elf, 4);
        offsets.push_back(static_cast<std::uint32_t>(elf.size()));
        elf.insert(elf.end(), s.data.begin(), s.data.end());
    }
    // Section names, so that binutils can list the image.
    std::vector<std::uint32_t> names;
    // The leading zero byte makes name offset 0 the empty name, which the all-zero first section
    // header refers to.
    std::vector<std::uint8_t> strtab{0};
    auto add_name = [&](const std::string& n) {
        names.push_back(static_cast<std::uint32_t>(strtab.size()));
        strtab.insert(strtab.end(), n.begin(), n.end());
        strtab.push_back(0);
    };
    for (std::size_t i = 0; i < sections.size(); ++i)
        add_name(sections[i].name.empty() ? ".prog" + std::to_string(i) : sections[i].name);
    add_name(".shstrtab");
    std::uint32_t stroff = static_cast<std::uint32_t>(elf.size());
    elf.insert(elf.end(), strtab.begin(), strtab.end());
    align(elf, 4);
    // The section header table comes last.
    const std::uint32_t shoff = static_cast<std::uint32_t>(elf.size());
    // Two more than the sections given: the null header at index 0 and the name table's header at
    // the end.
    const std::uint32_t count = static_cast<std::uint32_t>(sections.size() + 2);
    put32(elf, 32, shoff);
    put16(elf, 48, count);
    put16(elf, 50, count - 1); // e_shstrndx
    // Nothing may be added to the image after this table, because walk_block reads headers up to
    // the image's end and not up to the stored count.
    elf.resize(elf.size() + kShdr * count, 0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::size_t h = shoff + kShdr * (i + 1);
        put32(elf, h + 0, names[i]);
        put32(elf, h + 4, kProgBits);
        put32(elf, h + 8, 0x6); // SHF_ALLOC | SHF_EXECINSTR
        put32(elf, h + 12, sections[i].addr);
        put32(elf, h + 16, offsets[i]);
        put32(elf, h + 20, static_cast<std::uint32_t>(sections[i].data.size()));
        put32(elf, h + 32, 2);
    }
    std::size_t h = shoff + kShdr * (count - 1);
    put32(elf, h + 0, names.back());
    put32(elf, h + 4, kStrTab);
    put32(elf, h + 16, stroff);
    put32(elf, h + 20, static_cast<std::uint32_t>(strtab.size()));
    put32(elf, h + 32, 1);

    std::vector<std::uint8_t> block(4, 0);
    put32(block, 0, static_cast<std::uint32_t>(elf.size()));
    block.insert(block.end(), elf.begin(), elf.end());
    return block;
}

// Bytes after the stated length are allowed and ignored. The offsets returned are relative to the
// ELF image, so they start after the length word. On failure, sections may still hold the entries
// found before the bad one; use the list only when the result is true.
bool walk_block(std::span<const std::uint8_t> block, const std::string& block_name,
                std::vector<SectionRef>& sections, std::string& error) {
    sections.clear();
    if (block.size() < 4) {
        error = block_name + ": shorter than its length word";
        return false;
    }
    const std::uint64_t len = get32(block, 0);
    // len is 64 bits wide, so a length word of 0xFFFFFFFF can't wrap to a small sum and pass.
    if (len + 4 > block.size()) {
        error = block_name + ": length " + std::to_string(len) + " runs past the block's " +
                std::to_string(block.size() - 4) + " bytes";
        return false;
    }
    std::span<const std::uint8_t> elf = block.subspan(4, len);
    // The length test comes first because it makes the fixed header fields read below lie inside
    // the image.
    if (len < kElfHeader || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F') {
        error = block_name + ": not an ELF image";
        return false;
    }
    if (elf[4] != 1 || elf[5] != 2) {
        error = block_name + ": not a 32-bit big-endian ELF image";
        return false;
    }
    const std::uint64_t shoff = get32(elf, 32);
    const std::uint32_t shentsize = get16(elf, 46);
    if (shentsize != kShdr) {
        error = block_name + ": section header size " + std::to_string(shentsize) + ", not 40";
        return false;
    }
    unsigned index = 1;
    // Starts one header in, past the null entry, which is why index starts at 1. A table offset at
    // or beyond the image's end gives no sections and still succeeds.
    for (std::uint64_t h = shoff + shentsize; h < len; h += kShdr, ++index) {
        if (h + kShdr > len) {
            error = block_name + ": section header " + std::to_string(index) + " at " + hex(h) +
                    " runs past the image's end " + hex(len);
            return false;
        }
        if (get32(elf, h + 4) != kProgBits)
            continue;
        SectionRef s{get32(elf, h + 12), get32(elf, h + 16), get32(elf, h + 20)};
        if (std::uint64_t{s.offset} + s.size > len) {
            error = block_name + ": section " + std::to_string(index) + " (address " + hex(s.addr) +
                    ") data " + hex(s.offset) + "+" + hex(s.size) + " lie outside the image";
            return false;
        }
        sections.push_back(s);
    }
    return true;
}

// Blocks are placed in list order. A negative offset asks for the next 32-byte boundary and is
// replaced by the offset chosen: after a 200-byte block at 0, the next one goes to 224. Fixed
// offsets must be multiples of 32 and may not lie before the end of the previous block; the gap is
// filled with zeros.
bool compose(std::vector<Placed>& blocks, std::vector<std::uint8_t>& section, std::string& error) {
    section.clear();
    for (Placed& b : blocks) {
        if (b.offset < 0) {
            align(section, 32);
            b.offset = static_cast<long>(section.size());
        } else {
            if (b.offset % 32) {
                error = b.symbol + ": offset " + hex(b.offset) + " is not on a 32-byte boundary";
                return false;
            }
            if (static_cast<std::size_t>(b.offset) < section.size()) {
                error = b.symbol + ": offset " + hex(b.offset) +
                        " overlaps the block before it (ends at " + hex(section.size()) + ")";
                return false;
            }
            section.resize(b.offset, 0);
        }
        section.insert(section.end(), b.block.begin(), b.block.end());
    }
    align(section, 32);
    return true;
}

// The symbols are pasted in as they are, so they must be valid C++ names. The printed block sizes
// leave out the padding that compose adds between blocks.
std::string section_source(const std::vector<Placed>& blocks,
                           const std::vector<std::uint8_t>& section) {
    std::string s;
    s += "// Generated by slvfwblock: the slave firmware section SlvFwSection.\n";
    s += "// Each block: 32-bit big-endian length, then an ELF32 big-endian image.\n\n";
    s += "namespace {\n";
    s += "__attribute__((section(\"SlvFwSection\"), used)) alignas(32) const unsigned char "
         "slvfw_section[" +
         std::to_string(section.size()) + "] = {";
    char buf[8];
    for (std::size_t i = 0; i < section.size(); ++i) {
        if (i % 24 == 0)
            s += "\n";
        std::snprintf(buf, sizeof buf, "%u,", section[i]);
        s += buf;
    }
    s += "\n};\n} // namespace\n\n";
    for (const Placed& b : blocks) {
        // A const at namespace scope has internal linkage in C++, so the extern declaration before
        // the definition is what lets other units link to it.
        s += "extern const unsigned char* const " + b.symbol + ";\n";
        s += "const unsigned char* const " + b.symbol + " = slvfw_section + " +
             std::to_string(b.offset) + ";\n";
        s += "extern const unsigned long " + b.symbol + "_size;\n";
        s +=
            "const unsigned long " + b.symbol + "_size = " + std::to_string(b.block.size()) + ";\n";
    }
    s += "extern const unsigned long SlvFwSection_size;\n";
    s += "const unsigned long SlvFwSection_size = " + std::to_string(section.size()) + ";\n";
    return s;
}

// base, size and fill matter only for the linear layout; the other one produces 0x40000 bytes from
// fixed addresses. Where sections overlap, the later one in the header table wins.
bool flash_image(std::span<const std::uint8_t> block, const std::string& block_name, Layout layout,
                 std::uint32_t base, std::uint32_t size, std::uint8_t fill,
                 std::vector<std::uint8_t>& flash, std::string& error) {
    std::vector<SectionRef> sections;
    if (!walk_block(block, block_name, sections, error))
        return false;
    std::span<const std::uint8_t> elf = block.subspan(4);
    if (layout == Layout::linear) {
        flash.assign(size, fill);
        for (const SectionRef& s : sections) {
            // Testing addr against base first keeps addr - base below from wrapping. With base
            // 0x1000, a section at 0x1800 lands at index 0x800.
            if (s.addr < base || std::uint64_t{s.addr} + s.size > std::uint64_t{base} + size) {
                error = block_name + ": section at " + hex(s.addr) + " size " + hex(s.size) +
                        " lies outside the flash " + hex(base) + "+" + hex(size);
                return false;
            }
            std::copy_n(elf.begin() + s.offset, s.size, flash.begin() + (s.addr - base));
        }
        return true;
    }
    // The CAN module's programming buffer, by module address, then its flash.
    constexpr std::uint32_t kBuffer = 0x50000;
    std::vector<std::uint8_t> buffer(kBuffer, 0);
    for (const SectionRef& s : sections) {
        if (std::uint64_t{s.addr} + s.size > kBuffer) {
            error = block_name + ": section at " + hex(s.addr) + " size " + hex(s.size) +
                    " lies outside the 0x50000-byte image buffer";
            return false;
        }
        std::copy_n(elf.begin() + s.offset, s.size, buffer.begin() + s.addr);
    }
    flash.assign(0x40000, 0);
    // The first 0x8000 bytes map straight across, and from there on the buffer is read 0x10000
    // higher: 0x8000 comes from 0x18000 and the last byte, 0x3FFFF, from 0x4FFFF, the buffer's
    // end. Section data at 0x8000 to 0x17FFF passes the range check but isn't copied to the flash
    // image.
    for (std::uint32_t f = 0; f < 0x40000; ++f)
        flash[f] = buffer[f < 0x8000 ? f : 0x10000 + f];
    return true;
}

} // namespace slvfw
