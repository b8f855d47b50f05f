// ECU interface board library: two ECU channels, each a window of 16384
// 16-bit dual-port words (one per 32-bit bus location, word w of channel c
// at base | ((w | (c - 1) << 14) x 4)), board registers in the slot's
// register block (15 identification 0xED01, 3 FIFO reset bits 0x110, 9 and
// 10), the status word 0x3FFF of each channel (0x2 no connection, 0x8 busy,
// 0x40/0x80 FIFO) and its end-of-interrupt word 0x3FFE. Board set-up, the
// 28 dual-port accessors, channel checks, the word sub-interrupts from the
// ECU side and the ECU software's version check. The board is named by its
// memory-window base, 0x08000000 + slot x 0x800000.
#pragma once

#include <cstdint>

#include "zusint_wb.h"

inline constexpr std::uint32_t ZUESQUIN_BOARD_ID = 0xED01;
inline constexpr std::uint32_t ZUESQUIN_STATUS_WORD = 0x3FFF;
inline constexpr std::uint32_t ZUESQUIN_EOI_WORD = 0x3FFE;

extern zusint_wb_type* zuesquin_subint_table[2][16];

void zuesquin_init(std::uint32_t board_address);
std::uint32_t zuesquin_read_register(std::uint32_t board_address, std::uint32_t reg,
                                     std::uint32_t mask);
void zuesquin_write_register(std::uint32_t board_address, std::uint32_t reg, std::uint32_t value);
int zuesquin_connection_check(std::uint32_t board_address, std::uint32_t channel);
int zuesquin_fifo_check(std::uint32_t board_address, std::uint32_t channel);
void zuesquin_fifo_reset(std::uint32_t board_address);
void zuesquin_fifo_start(std::uint32_t board_address);
zusint_wb_type* zuesquin_subint_init(std::uint32_t board_address, std::uint32_t channel,
                                     std::uint32_t number_of_subints, std::uint32_t block_word);
void zuesquin_end_of_sint_set(std::uint32_t board_address, std::uint32_t channel,
                              std::uint32_t subint);
void zuesquin_end_of_int_set(std::uint32_t board_address, std::uint32_t channel);
int zuesquin_ecu_version_check(std::uint32_t board_address, std::uint32_t channel);
void zuesquin_delay(double seconds);
void zuesquin_sint_write_ch1(std::int32_t board_address, std::uint32_t block_word,
                             std::uint32_t index, std::uint32_t value);
void zuesquin_sint_write_ch2(std::int32_t board_address, std::uint32_t block_word,
                             std::uint32_t index, std::uint32_t value);
std::uint32_t zuesquin_sint_read(std::int32_t board_address, std::uint32_t block_word,
                                 std::uint32_t index);
void zuesquin_sint_block_read(std::int32_t board_address, std::uint32_t block_word,
                              std::uint32_t count, std::uint16_t* buffer);

#define ZUESQUIN_ACCESSOR(name, type)                                                              \
    void zuesquin_##name(std::uint32_t board_address, std::uint32_t channel, std::uint32_t count,  \
                         const std::uint32_t* word_offsets, type data);
#define ZUESQUIN_ACCESSOR8(name, type)                                                             \
    void zuesquin_##name(std::uint32_t board_address, std::uint32_t channel, std::uint32_t count,  \
                         const std::uint32_t* word_offsets, const std::uint32_t* byte_select,      \
                         type data);
ZUESQUIN_ACCESSOR8(p_int_write8, const std::uint8_t*)
ZUESQUIN_ACCESSOR8(p_int_read8, std::uint8_t*)
ZUESQUIN_ACCESSOR(s_int_write8, const std::uint8_t*)
ZUESQUIN_ACCESSOR(s_int_read8, std::uint8_t*)
ZUESQUIN_ACCESSOR(le_p_int_write16, const std::uint16_t*)
ZUESQUIN_ACCESSOR(be_p_int_write16, const std::uint16_t*)
ZUESQUIN_ACCESSOR(le_p_int_read16, std::uint16_t*)
ZUESQUIN_ACCESSOR(be_p_int_read16, std::uint16_t*)
ZUESQUIN_ACCESSOR(le_s_int_write16, const std::uint16_t*)
ZUESQUIN_ACCESSOR(be_s_int_write16, const std::uint16_t*)
ZUESQUIN_ACCESSOR(le_s_int_read16, std::uint16_t*)
ZUESQUIN_ACCESSOR(be_s_int_read16, std::uint16_t*)
ZUESQUIN_ACCESSOR(le_p_int_write32, const std::uint32_t*)
ZUESQUIN_ACCESSOR(le_p_int_read32, std::uint32_t*)
ZUESQUIN_ACCESSOR(le_p_fl_write32, const float*)
ZUESQUIN_ACCESSOR(le_p_fl_read32, float*)
ZUESQUIN_ACCESSOR(be_p_int_write32, const std::uint32_t*)
ZUESQUIN_ACCESSOR(be_p_int_read32, std::uint32_t*)
ZUESQUIN_ACCESSOR(be_p_fl_write32, const float*)
ZUESQUIN_ACCESSOR(be_p_fl_read32, float*)
ZUESQUIN_ACCESSOR(le_s_int_write32, const std::uint32_t*)
ZUESQUIN_ACCESSOR(le_s_int_read32, std::uint32_t*)
ZUESQUIN_ACCESSOR(le_s_fl_write32, const float*)
ZUESQUIN_ACCESSOR(le_s_fl_read32, float*)
ZUESQUIN_ACCESSOR(be_s_int_write32, const std::uint32_t*)
ZUESQUIN_ACCESSOR(be_s_int_read32, std::uint32_t*)
ZUESQUIN_ACCESSOR(be_s_fl_write32, const float*)
ZUESQUIN_ACCESSOR(be_s_fl_read32, float*)
#undef ZUESQUIN_ACCESSOR
#undef ZUESQUIN_ACCESSOR8
