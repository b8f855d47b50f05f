// Start-up of a prototyping-unit program: the reset code with its boot
// states (the system-controller handshake, interrupt registers, vector
// tables, stack, heaps, memory and clock checks), and the entries behind the
// unit's vectors: external interrupts through the unit's interrupt
// controller, the decrementer, the system-management interrupt at 0x1400 and
// the power-management entry at 0x200, where the system controller signals
// power events through the machine check.
//
// On the simulator each entry is a C++ function installed at its vector and
// `_zucendra_reset` is the `entry` of run_board.
#pragma once

#include <cstdint>

#include "zucendra_int.h"

// Boot-state codes in __cfg_comm_flag.
inline constexpr std::uint32_t ZUCENDRA_BS_RESET = 0x0E;
inline constexpr std::uint32_t ZUCENDRA_BS_HANDSHAKE = 0x0F;
inline constexpr std::uint32_t ZUCENDRA_BS_REGISTERS = 0x10;
inline constexpr std::uint32_t ZUCENDRA_BS_TABLES = 0x11;
inline constexpr std::uint32_t ZUCENDRA_BS_HEAP = 0x12;
inline constexpr std::uint32_t ZUCENDRA_BS_BSS = 0x13;
inline constexpr std::uint32_t ZUCENDRA_BS_LOCAL = 0x14;
inline constexpr std::uint32_t ZUCENDRA_BS_GLOBAL = 0x15;
inline constexpr std::uint32_t ZUCENDRA_BS_CLOCK = 0x16;
inline constexpr std::uint32_t ZUCENDRA_BS_GLOBAL_ERROR = 0xF1;
inline constexpr std::uint32_t ZUCENDRA_BS_LOCAL_ERROR = 0xF2;
inline constexpr std::uint32_t ZUCENDRA_BS_POWER_DOWN = 0xF3;
inline constexpr std::uint32_t ZUCENDRA_BS_CLOCK_ERROR = 0xFD;

inline constexpr std::uint32_t ZUCENDRA_STACK_MARKER = 0x53544143;  // "STAC"
inline constexpr std::uint32_t ZUCENDRA_VECTOR_AREA_SIZE = 0x5000;  // 20 KB at address 0
inline constexpr std::uint32_t ZUCENDRA_LOOP_IN_PLACE = 0x48000000; // "b ."
inline constexpr std::uint32_t ZUCENDRA_STACK_SIZE = 0x10000;

extern std::uint32_t zucendra_stack_pointer_init;
extern std::uint32_t zucendra_stack_bottom;
extern std::uint32_t zucendra_stack_ctrl_overflow;
extern std::uint32_t zucendra_last_int_vector;
extern double fp_regs_initialize_value;
extern const double PLL_TBL[16];
// The library's board heap (64 KB behind the program), until the unit's
// memory module takes it over.
extern std::uint32_t zucendra_board_heap_start;
extern std::uint32_t zucendra_board_heap_end;
// The stack control's reports (ppc_stack_overflow_fcn and
// ppc_stack_underflow_fcn of the library), installed by zucendra_init; until
// then a trapped allocation takes the common exception entry (code 9).
extern void (*zucendra_stack_overflow_report)(std::uint32_t instruction);
extern void (*zucendra_stack_underflow_report)(std::uint32_t instruction);

// The program's entry point: never returns (the run ends by unwinding to the
// simulator).
[[noreturn]] void _zucendra_reset();
[[noreturn]] void zucendra_power_down();
void zucendra_data_cache_block_flush(std::uint32_t address);

namespace zucendra_startup {
void boot_state_set(std::uint32_t code);
void ext_int();
void dec_int();
void sys_man_int();
void power_management();
void default_int_handler();
} // namespace zucendra_startup
