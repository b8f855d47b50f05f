#include "zucrc.h"

#include <cstring>

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

// The table is built on the stack at every call (1 KB): callers run the CRC
// once per start-up or save.
void build_table(std::uint32_t table[256]) {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
        table[i] = c;
    }
}

template <bool Swapped>
std::uint32_t calculate(std::uintptr_t start, std::uint32_t length, crc_read_fcn_t read) {
    if (length == 0)
        return 0;
    std::uint32_t table[256];
    build_table(table);
    std::uint32_t crc = 0;
    std::uintptr_t at = start & ~std::uintptr_t{3};
    unsigned k = static_cast<unsigned>(start & 3u);
    std::uint32_t left = length;
    while (left != 0) {
        std::uint32_t word = 0;
        read(at, 1, &word);
        for (; k < 4 && left != 0; ++k, --left) {
            // Byte position k of the word: the k-th byte in address order, or
            // for little-endian words the k-th byte from bit 0.
            auto b = static_cast<std::uint8_t>(Swapped ? word >> (8 * k) : word >> (24 - 8 * k));
            crc = (crc << 8) ^ table[b ^ (crc >> 24)];
        }
        k = 0;
        at += 4;
    }
    return crc;
}

} // namespace

int zucrc_read_32(std::uintptr_t address, std::uint32_t, std::uint32_t* buffer) {
    unsigned char b[4];
    std::memcpy(b, reinterpret_cast<const void*>(address), 4);
    // The word as the board's big-endian load sees it.
    buffer[0] =
        std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    return 0;
}

std::uint32_t zucrc_calculation(std::uintptr_t start, std::uint32_t length, crc_read_fcn_t read) {
    return calculate<false>(start, length, read);
}

std::uint32_t zucrc_generation(std::uintptr_t start, std::uint32_t length) {
    return calculate<false>(start, length, zucrc_read_32);
}

#ifndef TESSAL_HIL_UPDATER_BUILD
std::uint32_t zucrc_swop_calculation(std::uintptr_t start, std::uint32_t length,
                                     crc_read_fcn_t read) {
    return calculate<true>(start, length, read);
}

std::uint32_t zucrc_swop_generation(std::uintptr_t start, std::uint32_t length) {
    return calculate<true>(start, length, zucrc_read_32);
}
#endif
