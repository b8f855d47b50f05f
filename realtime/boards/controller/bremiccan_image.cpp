// The image blocks this build of the update program carries in SlvFwSection:
// a test flash loader (one program-data section below slave address 0x800)
// at offset 0 and a test CAN firmware (two program-data sections inside the
// 512 KB flash) at offset 0x940, each a 32-bit big-endian length and an ELF32
// big-endian relocatable image whose section headers come last. The slave
// model checks nothing of the code: these blocks stand for the maker's.
#include <vector>

#include "bremiccan_fwprg.h"

namespace {
void put32(std::vector<unsigned char>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<unsigned char>(x >> (24 - 8 * i));
}

struct Section {
    std::uint32_t addr;
    std::vector<unsigned char> data;
};

// Sized first and filled by index: GCC 12's bounds check misreads inserts
// into a freshly built vector at -O2.
std::vector<unsigned char> image_block(const std::vector<Section>& sections) {
    std::size_t data_end = 52;
    std::vector<std::uint32_t> offsets;
    for (const Section& s : sections) {
        offsets.push_back(static_cast<std::uint32_t>(data_end));
        data_end = (data_end + s.data.size() + 3) & ~std::size_t{3};
    }
    std::size_t elf_size = data_end + 40 * (sections.size() + 1);
    std::vector<unsigned char> block(4 + elf_size, 0);
    unsigned char* elf = block.data() + 4;
    const unsigned char ident[6] = {0x7F, 'E', 'L', 'F', 1, 2};
    for (int i = 0; i < 6; ++i)
        elf[i] = ident[i];
    elf[17] = 1;  // e_type: relocatable
    elf[47] = 40; // e_shentsize
    for (std::size_t i = 0; i < sections.size(); ++i) {
        for (std::size_t b = 0; b < sections[i].data.size(); ++b)
            elf[offsets[i] + b] = sections[i].data[b];
    }
    put32(block, 0, static_cast<std::uint32_t>(elf_size));
    put32(block, 4 + 32, static_cast<std::uint32_t>(data_end));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::size_t h = 4 + data_end + 40 * (i + 1);
        put32(block, h + 4, 1);
        put32(block, h + 12, sections[i].addr);
        put32(block, h + 16, offsets[i]);
        put32(block, h + 20, static_cast<std::uint32_t>(sections[i].data.size()));
    }
    return block;
}

std::vector<unsigned char> pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
    return v;
}

// SlvFwSection: the loader at 0, the firmware at 0x940, blocks 32-byte aligned.
const std::vector<unsigned char>& slv_fw_section() {
    static const std::vector<unsigned char> section = [] {
        std::vector<unsigned char> loader = image_block({{0x0100, pattern(0x400, 1)}});
        std::vector<unsigned char> firmware =
            image_block({{0x00000, pattern(0x4000, 3)}, {0x40000, pattern(0x801, 5)}});
        std::vector<unsigned char> s(0x940 + firmware.size(), 0);
        for (std::size_t i = 0; i < loader.size() && i < 0x940; ++i)
            s[i] = loader[i];
        for (std::size_t i = 0; i < firmware.size(); ++i)
            s[0x940 + i] = firmware[i];
        return s;
    }();
    return section;
}
} // namespace

const unsigned char* bremiccan_loader_block() {
    return slv_fw_section().data();
}
const unsigned char* bremiccan_firmware_block() {
    return slv_fw_section().data() + 0x940;
}
