// Start-up of a controller-board program: the vector area, the reset code
// with its boot states and the two points where the start waits for the
// host's acknowledge, and the entries behind the board's vectors: external
// interrupts through the board's interrupt registers, the decrementer, the
// performance monitor, the common exception entry with its register dump,
// and the over-temperature entry on the machine-check input.
//
// On the simulator each entry is a C++ function installed at its vector and
// `zubremic_system_reset` (the code at 0x100) is the `entry` of run_board.
#pragma once

#include <cstdint>

#include "zubremic_int.h"

// Boot-state codes in __cfg_comm_flag.
inline constexpr std::uint32_t ZUBREMIC_BS_RESET = 0x01;
inline constexpr std::uint32_t ZUBREMIC_BS_BATS = 0x02;
inline constexpr std::uint32_t ZUBREMIC_BS_TRANSLATION = 0x03;
inline constexpr std::uint32_t ZUBREMIC_BS_CACHES = 0x04;
inline constexpr std::uint32_t ZUBREMIC_BS_REGISTERS = 0x05;
inline constexpr std::uint32_t ZUBREMIC_BS_TABLES = 0x06;
inline constexpr std::uint32_t ZUBREMIC_BS_HEAP = 0x07;
inline constexpr std::uint32_t ZUBREMIC_BS_HOSTMEM = 0x08; // waits for the host's 0
inline constexpr std::uint32_t ZUBREMIC_BS_BSS = 0x09;
inline constexpr std::uint32_t ZUBREMIC_BS_BSS_DONE = 0x0A; // stays when the clock check fails
inline constexpr std::uint32_t ZUBREMIC_BS_CLOCK = 0x0B;    // waits for the host's 0
inline constexpr std::uint32_t ZUBREMIC_BS_OVERTEMP = 0x0C;
inline constexpr std::uint32_t ZUBREMIC_BS_EXIT = 0x0D;

// Exception codes in __cfg_except_flag.
inline constexpr std::uint32_t ZUBREMIC_EXC_DATA_ACCESS = 2;
inline constexpr std::uint32_t ZUBREMIC_EXC_INSTRUCTION_ACCESS = 3;
inline constexpr std::uint32_t ZUBREMIC_EXC_UNHANDLED_INT = 4;
inline constexpr std::uint32_t ZUBREMIC_EXC_ALIGNMENT = 5;
inline constexpr std::uint32_t ZUBREMIC_EXC_PROGRAM = 6;
inline constexpr std::uint32_t ZUBREMIC_EXC_FP_UNAVAILABLE = 8;
inline constexpr std::uint32_t ZUBREMIC_EXC_SYSTEM_CALL = 9;
inline constexpr std::uint32_t ZUBREMIC_EXC_IABR = 10;

inline constexpr std::uint32_t ZUBREMIC_STACK_MARKER = 0x53544143; // "STAC"
inline constexpr std::uint32_t ZUBREMIC_STACK_SIZE = 0x10000;

// BAT registers by special-register number (upper, lower).
inline constexpr unsigned ZUBREMIC_SPR_IBAT0U = 528;
inline constexpr unsigned ZUBREMIC_SPR_DBAT0U = 536;

extern std::uint32_t zubremic_stack_pointer_init;
extern std::uint32_t zubremic_stack_bottom;
extern std::uint32_t zubremic_stack_ctrl_overflow;
// The stack control's reports (of an overflow and an underflow, with the
// trapping instruction's address); the library's initialisation installs
// them, until then a stack-control call is an unexpected system call.
extern void (*zubremic_stack_overflow_report)(std::uint32_t instruction);
extern void (*zubremic_stack_underflow_report)(std::uint32_t instruction);
extern double fp_regs_initialize_value;
extern const double PLL_TBL[16];
extern ZUBREMIC_Int_Handler_Type PMVecTable[4];
extern ZUBREMIC_Int_Handler_Type* ptPMVecTable;

// The code at the reset vector: HID0 and MSR set-up, then the reset code.
[[noreturn]] void zubremic_system_reset();
[[noreturn]] void _zubremic_reset();
[[noreturn]] void zubremic_power_down();
void zubremic_data_cache_block_flush(std::uint32_t address);

namespace zubremic_startup {
void boot_state_set(std::uint32_t code);
// What the loader puts into the vector area (0x0000 to 0x2FFF): zeros.
void vtable_load();
void vectors_install();
void ext_int();
void dec_int();
void perf_int();
void program_error();
void system_call_handler();
void over_temperature();
void default_int_handler();
// Common exception entry with its code (r3 on the board).
void xhandler(std::uint32_t code);
} // namespace zubremic_startup
