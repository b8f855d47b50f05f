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

// The 16-byte keyword that arms the instruction breakpoint, as four words;
// the host tool writes the same into __cfg_kw_iabr.
inline constexpr std::uint32_t ZUALVOR_KW_IABR[4] = {0x4B4F5256, 0x2D494142, 0x522D4152,
                                                     0x4D45440A};

inline constexpr int ZUALVOR_EXC_KINDS = 12;

// Floating-point user handler: (kind, SRR0, count of the kind, context block).
struct zualvor_exc_context {
    std::uint32_t gpr[32];
    double fpr[32];
    std::uint32_t srr0;
    std::uint32_t srr1;
    std::uint32_t lr;
    double fpscr;
};
using zualvor_exc_handler = void (*)(std::uint32_t kind, std::uint32_t srr0, std::uint32_t count,
                                     zualvor_exc_context* context);

extern zualvor_exc_handler ExcTable[ZUALVOR_EXC_KINDS];
extern std::uint32_t ExcCounterTable[ZUALVOR_EXC_KINDS];
extern std::uint32_t ExcModeTable[ZUALVOR_EXC_KINDS];
extern zualvor_int_handler PMVecTable[4];
extern zualvor_exc_handler* ptExcTable;
extern std::uint32_t* ptExcCounterTable;
extern std::uint32_t* ptExcModeTable;
extern zualvor_int_handler* ptPMVecTable;

extern std::uint32_t zualvor_stack_pointer_init;
extern std::uint32_t zualvor_stack_bottom;
extern std::uint32_t zualvor_stack_ctrl_overflow;
extern double fp_regs_initialize_value;
extern std::uint32_t FirstExceptionFlag;
extern std::uint32_t ppc_exc_mask_register;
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
