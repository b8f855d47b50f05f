// Peripheral-bus base table and board lookup: the I/O board libraries find
// their boards through the table of base addresses by board type that
// kelb_build_basetbl makes from the bus scanner's result (the memory block of
// version-control entry 4097), or by searching the slots' identification
// words.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t KELB_NUM_SLOTS = 16;
inline constexpr std::uint32_t KELB_NUM_BOARD_TYPES = 31;
inline constexpr std::uint32_t KELB_REG_BASE = 0x11000000;
inline constexpr std::uint32_t KELB_WINDOW_BASE = 0x08000000;
inline constexpr std::uint32_t KELB_WINDOW_SIZE = 0x00800000;
inline constexpr std::int32_t KELB_SCANNER_VCM_ID = 4097;
// Bit 31 of kelb_peripheral_init switches the board libraries' notices on.
inline constexpr std::uint32_t KELB_NOTICES = 0x80000000u;

extern std::uint32_t kelb_basetbl[KELB_NUM_BOARD_TYPES][KELB_NUM_SLOTS];
extern std::uint32_t kelb_peripheral_init;

void kelb_build_basetbl();
std::uint32_t get_peripheral_addr(std::uint32_t id, std::uint32_t n);
int kelb_board_type_get(std::uint32_t address);
int kelb_board_type_from_slot_get(std::uint32_t slot);
// Prints the bus contents as informational messages.
void kelb_bus_info();

// Address of the identification word of a slot's register block.
inline std::uint32_t kelb_id_register(std::uint32_t slot) {
    return KELB_REG_BASE + slot * 0x40 + 0x3C;
}
