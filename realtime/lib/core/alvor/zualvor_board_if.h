// The processor board's side of the library's board interface (see
// tessal_board.h): the generic modules of a processor-board build reach the
// board through these.
#pragma once

#include <cstdint>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_mp.h"
#include "alvor/zualvor_stack.h"
#include "alvor/zualvor_tmr.h"
#include "cpu.h"

using tessal_cfg_section_type = cfg_section_type;
inline constexpr std::uint32_t TESSAL_CFG_SECTION_ADDR = ZUALVOR_CFG_SECTION_ADDR;
inline constexpr std::uint32_t TESSAL_VCM_VALID_WORD = ZUALVOR_VCM_VALID_WORD;
inline constexpr std::int32_t TESSAL_VCM_ROOT_ID = 4354; // "TessalAlvor"
// Has to agree with tessal_global_memory_start below, which places global memory after the host
// memory, so the host memory's start is no upper limit for it here.
inline constexpr bool TESSAL_GLOBAL_MEMORY_ENDS_AT_HOSTMEM = false;
inline constexpr bool TESSAL_HAS_TS_COUNTERS = true;
inline constexpr std::uint32_t TESSAL_TMR_CTRL_REG = ZUALVOR_TMR_CTRL_REG;

// The board's debug word (bit 0: print set-up tables).
inline std::uint16_t tessal_debug() {
    return zualvor_debug;
}
inline tessal_cfg_section_type* tessal_cfg() {
    return zualvor_cfg_section;
}
inline tessal_int_status_t tessal_get_interrupt_status() {
    return zualvor_get_interrupt_status();
}
// The processor board's status write inserts the bit: a 0 masks.
inline void tessal_mask_interrupts() {
    // Nothing is saved here: a caller that wants the old state back reads
    // tessal_get_interrupt_status first and hands that value to tessal_set_interrupt_status
    // afterwards.
    zualvor_set_interrupt_status(0);
}
inline void tessal_set_interrupt_status(tessal_int_status_t saved) {
    // Restores either state, so masked stretches nest: an inner one that saved 0 leaves interrupts
    // masked, and the outer one brings back what it found.
    zualvor_set_interrupt_status(saved);
}

inline auto& tessal_cfg_msg_offs() {
    // The reference is to the big-endian word in the section itself, so an assignment through it
    // changes what the host reads. zualvor_cfg_section must not be null here, nor in the other
    // accessors that return auto&.
    return zualvor_cfg_section->__cfg_msg_offs;
}
inline auto& tessal_cfg_heap_start() {
    return zualvor_cfg_section->__cfg_memptr_malloc_start;
}
inline auto& tessal_cfg_heap_end() {
    return zualvor_cfg_section->__cfg_memptr_malloc_end;
}
inline auto& tessal_cfg_heap_ptr() {
    return zualvor_cfg_section->__cfg_memptr_malloc_ptr;
}
inline auto& tessal_cfg_hostmem_start() {
    return zualvor_cfg_section->__cfg_memptr_hostmem_start;
}
// Global memory follows the host memory.
inline std::uint32_t tessal_global_memory_start() {
    // Computed from the section at each call, so both words must be filled in first. A start of
    // 0x100000 and a size of 0x20000 give 0x120000.
    return zualvor_cfg_section->__cfg_memptr_hostmem_start +
           zualvor_cfg_section->__cfg_hostmem_size;
}
inline auto& tessal_cfg_vcm_version_high() {
    return zualvor_cfg_section->__cfg_vcm_version_high;
}
inline auto& tessal_cfg_vcm_version_low() {
    return zualvor_cfg_section->__cfg_vcm_version_low;
}
inline auto& tessal_cfg_vcm_num_modules() {
    return zualvor_cfg_section->__cfg_vcm_num_modules;
}
inline auto& tessal_cfg_vcm_max_name_length() {
    return zualvor_cfg_section->__cfg_vcm_max_name_length;
}
inline auto& tessal_cfg_vcm_valid_word() {
    return zualvor_cfg_section->__cfg_vcm_valid_word;
}
inline auto& tessal_cfg_vcm_first_entry() {
    // This word is signed, unlike its neighbours; auto& keeps that type for the caller.
    return zualvor_cfg_section->__cfg_vcm_first_entry;
}
inline auto& tessal_cfg_STP() {
    return zualvor_cfg_section->__cfg_STP;
}
inline auto& tessal_cfg_STRP() {
    return zualvor_cfg_section->__cfg_STRP;
}
inline auto& tessal_cfg_CQP() {
    return zualvor_cfg_section->__cfg_CQP;
}
inline auto& tessal_cfg_AQP() {
    return zualvor_cfg_section->__cfg_AQP;
}
inline auto& tessal_cfg_HostService_Struct() {
    return zualvor_cfg_section->__cfg_HostService_Struct;
}
inline bsim::be_u32* tessal_cfg_service_table_reset() {
    // Yields null when there is no section, the same answer a board without this word gives, so
    // callers test the pointer before they write through it.
    return zualvor_cfg_section ? &zualvor_cfg_section->__cfg_service_table_reset : nullptr;
}
inline auto& tessal_cfg_stacksize() {
    return zualvor_cfg_section->__cfg_stacksize;
}

inline double tessal_bus_clck() {
    return zualvor_bus_clck;
}
inline double tessal_bus_prd() {
    return zualvor_bus_prd;
}
inline double tessal_decr_prd() {
    return zualvor_decr_prd;
}
inline std::uint32_t tessal_timebase_low_read() {
    // The low word wraps at 32 bits, so elapsed ticks are the unsigned difference of two readings:
    // 0x00000010 minus 0xFFFFFFF0 is 0x20.
    return zualvor_timebase_low_read();
}
inline std::uint32_t tessal_stack_bottom() {
    return zualvor_stack_bottom;
}
// Processors of the system (1 until the multiprocessor set-up ran).
inline std::uint32_t tessal_processor_count() {
    return tessal_num_cpus;
}
inline std::uint32_t tessal_link_page_addr(std::int32_t link, std::int32_t page) {
    return zualvor_gl_ptr_get(link, page);
}
