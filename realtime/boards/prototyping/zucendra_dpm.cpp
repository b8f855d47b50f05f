/*
 * Turns a module address, word index and offset into a processor address and moves 16-bit words
 * there, singly or as a block.
 */
#include "zucendra_dpm.h"

#include "hwaccess.h"

std::uint32_t zucendra_dpm_write_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t offset,
                                     std::uint32_t value) {
    bsim::hw_write16(A + 4 * index + 8 * offset, static_cast<std::uint16_t>(value));
    return value & 0xFFFF;
}

std::uint32_t zucendra_dpm_read_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t offset) {
    return bsim::hw_read16(A + 4 * index + 8 * offset);
}

void zucendra_dpm_block_read_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t count,
                                 std::uint16_t* dest) {
    std::uint32_t addr = A + 4 * index;
    std::uint32_t k = 0;
    // two words per step, then the odd rest
    for (; k + 1 < count; k += 2, addr += 16) {
        dest[k] = bsim::hw_read16(addr);
        dest[k + 1] = bsim::hw_read16(addr + 8);
    }
    // Reached with one word left when count is odd: for count 3, addr has moved on by 16. Count 0
    // touches nothing.
    if (k < count)
        dest[k] = bsim::hw_read16(addr);
}
