// CRC-32 over a byte range: polynomial 0x04C11DB7, initial value 0, most
// significant bit first, no reflection, no final XOR (CRC-32/CKSUM without its
// final inversion): "123456789" gives 0x89A1897F. The bytes are fetched a
// 32-bit word at a time through a reader, so one calculation serves memory
// and flash; words arrive as a big-endian load sees them, so bytes are taken
// in address order. The swapped variant takes each word's bytes from bit 0
// upwards (data stored as little-endian words); the HIL updater's build has
// none.
#pragma once

#include <cstdint>

// Reads count words from the word-aligned address; the CRC asks for one
// word at a time and ignores the result.
using crc_read_fcn_t = int (*)(std::uintptr_t address, std::uint32_t count, std::uint32_t* buffer);

std::uint32_t zucrc_calculation(std::uintptr_t start, std::uint32_t length, crc_read_fcn_t read);
std::uint32_t zucrc_generation(std::uintptr_t start, std::uint32_t length);
int zucrc_read_32(std::uintptr_t address, std::uint32_t count, std::uint32_t* buffer);
#ifndef TESSAL_HIL_UPDATER_BUILD
std::uint32_t zucrc_swop_calculation(std::uintptr_t start, std::uint32_t length,
                                     crc_read_fcn_t read);
std::uint32_t zucrc_swop_generation(std::uintptr_t start, std::uint32_t length);
#endif
