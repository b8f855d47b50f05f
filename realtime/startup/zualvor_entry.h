// Interrupt and exception entry of the processor board: the code behind the
// exception vectors. External interrupts are identified, acknowledged and
// dispatched through VecTable/SaveRegTable; the common exception entry dumps
// the processor state into the configuration section for the host and ends
// the program; floating-point exceptions are counted per kind; the system
// call implements stack control.
//
// On the simulator each entry is a C++ function installed at its vector; the
// register file (bsim::regs() and the special registers) is the interrupted
// state.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUALVOR_MSR_FE0 = 0x0800;
inline constexpr std::uint32_t ZUALVOR_MSR_FE1 = 0x0100;
// Exception prefix: set, the vectors would be taken from the boot firmware's
// area instead of the program's vector area at 0.
inline constexpr std::uint32_t ZUALVOR_MSR_IP = 0x0040;
inline constexpr std::uint32_t ZUALVOR_MSR_IR = 0x0020;
inline constexpr std::uint32_t ZUALVOR_MSR_DR = 0x0010;
inline constexpr std::uint32_t ZUALVOR_MSR_POW = 0x40000;
inline constexpr std::uint32_t ZUALVOR_OPTIRELL_BASE = 0x14080000;

void ext_int();
void dec_int();
void perf_int();
void program_error();
void system_call_handler();
void thermal();
// Common exception entry with its vector code (r3 on the board).
void xhandler(std::uint32_t vector);
void default_int_handler();
[[noreturn]] void zualvor_power_down();
void zualvor_data_cache_block_flush(std::uint32_t address);

// Register block of optical link n (0 to 3).
std::uint32_t zualvor_optirell_base(std::uint32_t link);
