// The prototyping unit's side of the library's board interface (see
// tessal_board.h in realtime/lib/core): the generic modules of the unit's
// core build (tessal_core_cendra) reach the unit through these.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "zucendra_cfg.h"
#include "zucendra_int.h"
#include "zucendra_startup.h"

using tessal_int_status_t = std::uint32_t;
using tessal_cfg_section_type = cendra_cfg_section_type;
inline constexpr std::uint32_t TESSAL_CFG_SECTION_ADDR = ZUCENDRA_CFG_SECTION_ADDR;
inline constexpr std::uint32_t TESSAL_VCM_VALID_WORD = ZUCENDRA_VCM_VALID_WORD;
inline constexpr std::int32_t TESSAL_VCM_ROOT_ID = 4357; // "TessalCendra"
inline constexpr bool TESSAL_GLOBAL_MEMORY_ENDS_AT_HOSTMEM = true;
// The time stamps run on the processor's time base alone.
inline constexpr bool TESSAL_HAS_TS_COUNTERS = false;
inline constexpr std::uint32_t TESSAL_TMR_CTRL_REG = 0;

// The board's debug word (bit 0: print set-up tables).
inline std::uint16_t tessal_debug() {
    return zucendra_debug;
}
inline tessal_cfg_section_type* tessal_cfg() {
    return zucendra_cfg_section;
}
inline tessal_int_status_t tessal_get_interrupt_status() {
    return zucendra_get_interrupt_status();
}
// The generic modules mask with a 0 and restore with the saved bit; the
// unit's own restore can only enable, so a 0 clears the bit here (a saved 0
// means interrupts were off, and off they stay).
inline void tessal_set_interrupt_status(tessal_int_status_t saved) {
    if (saved == 0) {
        bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
        return;
    }
    zucendra_set_interrupt_status(saved);
}

inline auto& tessal_cfg_msg_offs() {
    return zucendra_cfg_section->__cfg_msg_offs;
}
inline auto& tessal_cfg_heap_start() {
    return zucendra_cfg_section->__cfg_MallocSecStart;
}
inline auto& tessal_cfg_heap_end() {
    return zucendra_cfg_section->__cfg_MallocSecEnd;
}
inline auto& tessal_cfg_heap_ptr() {
    return zucendra_cfg_section->__cfg_MallocSecPtr;
}
inline auto& tessal_cfg_hostmem_start() {
    return zucendra_cfg_section->__cfg_hostmem_start;
}
// The boot firmware leaves the start of global memory in __cfg_MallocSecStart.
inline std::uint32_t tessal_global_memory_start() {
    return zucendra_cfg_section->__cfg_MallocSecStart;
}
inline auto& tessal_cfg_vcm_version_high() {
    return zucendra_cfg_section->__cfg_vcm_version_high;
}
inline auto& tessal_cfg_vcm_version_low() {
    return zucendra_cfg_section->__cfg_vcm_version_low;
}
inline auto& tessal_cfg_vcm_num_modules() {
    return zucendra_cfg_section->__cfg_vcm_num_modules;
}
inline auto& tessal_cfg_vcm_max_name_length() {
    return zucendra_cfg_section->__cfg_vcm_max_name_length;
}
inline auto& tessal_cfg_vcm_valid_word() {
    return zucendra_cfg_section->__cfg_vcm_valid_word;
}
inline auto& tessal_cfg_vcm_first_entry() {
    return zucendra_cfg_section->__cfg_vcm_first_entry;
}
inline auto& tessal_cfg_STP() {
    return zucendra_cfg_section->__cfg_STP;
}
inline auto& tessal_cfg_STRP() {
    return zucendra_cfg_section->__cfg_STRP;
}
inline auto& tessal_cfg_CQP() {
    return zucendra_cfg_section->__cfg_CQP;
}
inline auto& tessal_cfg_AQP() {
    return zucendra_cfg_section->__cfg_AQP;
}
inline auto& tessal_cfg_HostService_Struct() {
    return zucendra_cfg_section->__cfg_HostService_Struct;
}
// The unit's section has no service-table reset word.
inline bsim::be_u32* tessal_cfg_service_table_reset() {
    return nullptr;
}
inline auto& tessal_cfg_stacksize() {
    return zucendra_cfg_section->__cfg_stacksize;
}

inline double tessal_bus_clck() {
    return zucendra_bus_clck;
}
inline double tessal_decr_prd() {
    return zucendra_decr_prd;
}
inline std::uint32_t tessal_timebase_low_read() {
    return zucendra_timebase_low_read();
}
inline std::uint32_t tessal_stack_bottom() {
    return zucendra_stack_bottom;
}
