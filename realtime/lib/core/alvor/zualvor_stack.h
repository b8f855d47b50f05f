// Stack control of the processor board: every stack-frame allocation of the
// code section (stwu r1,d(r1)) can be rewritten into a trapping system call
// whose entry checks the new stack pointer against the stack's bounds; also
// stack-usage queries and the cache maintenance that code patching needs.
//
// On the simulator the code section is a region of board memory holding
// PowerPC instruction words; its bounds stand in for the link-time symbols
// and are set by whoever loads the code (ppc_text_section_define).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t PPC_STWU_R1 = 0x9421;
inline constexpr std::uint32_t PPC_STACK_TRAP = 0x47FF;

void ppc_data_and_instruct_caches_clear(std::uint32_t address);
std::uint32_t ppc_text_section_start_get();
std::uint32_t ppc_text_section_end_get();
void ppc_stack_control_enable();
void ppc_stack_control_disable();
[[noreturn]] void ppc_stack_overflow_fcn(std::uint32_t address);
[[noreturn]] void ppc_stack_underflow_fcn(std::uint32_t address);
std::uint32_t ppc_stack_size_get();
std::uint32_t ppc_available_stack_size_get();
double ppc_available_relative_stack_size_get();

// The code section as loaded: first address and size in bytes.
void ppc_text_section_define(std::uint32_t start, std::uint32_t size);

// Stack bounds, set by the start-up code. The system-call entry checks a
// trapped allocation against them with 16 bytes to spare below the new stack
// pointer (room for the next entry's frame; see ppc_exception_entry.h), so
// the lowest stack pointer it allows is the bottom + 16, not the bottom.
extern std::uint32_t zualvor_stack_pointer_init;
extern std::uint32_t zualvor_stack_bottom;
extern std::uint32_t zualvor_stack_ctrl_overflow;
