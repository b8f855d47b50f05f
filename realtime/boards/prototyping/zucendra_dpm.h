// Dual-port memory of the prototyping unit's piggy-back modules as the
// processor sees it: module byte address b of a module at module address A
// lies at processor address A + 4 * b, of which one 16-bit half is wired.
// These are the read and write functions handed to the master-slave
// channels and the serial FIFOs; they check nothing (A, index and offset
// must address the module's memory).
#pragma once

#include <cstdint>

// Writes the lower 16 bits of value at A + 4 * index + 8 * offset; returns them.
std::uint32_t zucendra_dpm_write_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t offset,
                                     std::uint32_t value);
// The 16-bit word at A + 4 * index + 8 * offset, zero-extended.
std::uint32_t zucendra_dpm_read_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t offset);
// dest[k] = the word at A + 4 * (index + 2k), k = 0 to count - 1.
void zucendra_dpm_block_read_fcn(std::uint32_t A, std::uint32_t index, std::uint32_t count,
                                 std::uint16_t* dest);
