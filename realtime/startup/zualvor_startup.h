// Start-up of a processor-board program: the vector area at address 0, the
// reset code that reports its progress in the boot-state word, and the
// tables and variables it sets up for the interrupt and exception entry, the
// library's heaps and the runtime library.
//
// On the simulator the vector area's code becomes the entries installed with
// bsim::set_vector_entry, and `_zualvor_reset` is the `entry` of run_board.
#pragma once

#include <cstdint>

#include "alvor/zualvor_int.h"
#include "ppc_exception_entry.h"

// Boot-state codes written into __cfg_bs_boot_state.
inline constexpr std::uint32_t ZUALVOR_BS_RESET = 0x21;
inline constexpr std::uint32_t ZUALVOR_BS_L2CACHE = 0x22;
inline constexpr std::uint32_t ZUALVOR_BS_FPREGS = 0x23;
inline constexpr std::uint32_t ZUALVOR_BS_TABLES = 0x24;
inline constexpr std::uint32_t ZUALVOR_BS_HEAP = 0x25;
inline constexpr std::uint32_t ZUALVOR_BS_BSS = 0x27;
inline constexpr std::uint32_t ZUALVOR_BS_CLOCK = 0x28;
inline constexpr std::uint32_t ZUALVOR_BS_RUNTIME = 0x29;
inline constexpr std::uint32_t ZUALVOR_BS_OVERTEMP = 0x2A;
inline constexpr std::uint32_t ZUALVOR_BS_EXIT = 0x2B;

inline constexpr std::uint32_t ZUALVOR_STACK_MARKER = 0x53544143; // "STAC"
inline constexpr std::uint32_t ZUALVOR_STACK_SIZE = 0x80000;
inline constexpr std::uint32_t ZUALVOR_VTABLE_MAGIC = 0x4170706C; // "Appl"
#ifdef TESSAL_STARTUP_HIL_UPDATER
inline constexpr std::uint32_t ZUALVOR_STARTUP_VERSION = 0x0103000F;
#else
inline constexpr std::uint32_t ZUALVOR_STARTUP_VERSION = 0x0104000F;
#endif

extern zualvor_int_handler PMVecTable[4];
extern zualvor_int_handler* ptPMVecTable;

extern std::uint32_t zualvor_stack_pointer_init;
extern std::uint32_t zualvor_stack_bottom;
extern std::uint32_t zualvor_stack_ctrl_overflow;
extern double fp_regs_initialize_value;
extern const double PLL_TBL[16];

// The program's entry point: never returns (the run ends by unwinding to the
// simulator).
[[noreturn]] void _zualvor_reset();

namespace zualvor_startup {
// The start-up's `_exit`: boot state 0x2B, then stop for ever.
[[noreturn]] void _exit(int status);
// Writes a boot-state code; the simulator keeps a record of these writes.
void boot_state_set(std::uint32_t code);
// What the loader puts into the vector area (0x0000 to 0x2FFF).
void vtable_load();
// Installs the vector entries with the simulator.
void vectors_install();
} // namespace zualvor_startup
