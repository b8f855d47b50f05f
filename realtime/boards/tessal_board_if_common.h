// The library's board interface (see tessal_board.h in realtime/lib/core) as
// the prototyping unit and the controller board share it: their
// configuration sections name the words alike and their processors' status
// and clock functions mean the same. The board's header includes this one
// after it has defined
//   TESSAL_BOARD_NAME(name)       the board's own name of a function or word
//                                 (zucendra_name, zubremic_name)
//   TESSAL_CFG_SECTION_ADDR, TESSAL_VCM_VALID_WORD, TESSAL_VCM_ROOT_ID
//   tessal_global_memory_start()  where zumem_init starts global memory
#pragma once

#include <cstdint>
#include <type_traits>

#include "cpu.h"

using tessal_int_status_t = std::uint32_t;
using tessal_cfg_section_type = std::remove_pointer_t<decltype(TESSAL_BOARD_NAME(cfg_section))>;
inline constexpr bool TESSAL_GLOBAL_MEMORY_ENDS_AT_HOSTMEM = true;
// The time stamps run on the processor's time base alone.
inline constexpr bool TESSAL_HAS_TS_COUNTERS = false;
inline constexpr std::uint32_t TESSAL_TMR_CTRL_REG = 0;

// The board's debug word (bit 0: print set-up tables).
inline std::uint16_t tessal_debug() {
    return TESSAL_BOARD_NAME(debug);
}
inline tessal_cfg_section_type* tessal_cfg() {
    return TESSAL_BOARD_NAME(cfg_section);
}
inline tessal_int_status_t tessal_get_interrupt_status() {
    return TESSAL_BOARD_NAME(get_interrupt_status)();
}
// The board's status write can only enable: masking clears the bit itself.
inline void tessal_mask_interrupts() {
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
}
// ORs the saved bit back: a saved 0 leaves interrupts as they are.
inline void tessal_set_interrupt_status(tessal_int_status_t saved) {
    TESSAL_BOARD_NAME(set_interrupt_status)(saved);
}

inline auto& tessal_cfg_msg_offs() {
    return tessal_cfg()->__cfg_msg_offs;
}
inline auto& tessal_cfg_heap_start() {
    return tessal_cfg()->__cfg_MallocSecStart;
}
inline auto& tessal_cfg_heap_end() {
    return tessal_cfg()->__cfg_MallocSecEnd;
}
inline auto& tessal_cfg_heap_ptr() {
    return tessal_cfg()->__cfg_MallocSecPtr;
}
inline auto& tessal_cfg_hostmem_start() {
    return tessal_cfg()->__cfg_hostmem_start;
}
inline auto& tessal_cfg_vcm_version_high() {
    return tessal_cfg()->__cfg_vcm_version_high;
}
inline auto& tessal_cfg_vcm_version_low() {
    return tessal_cfg()->__cfg_vcm_version_low;
}
inline auto& tessal_cfg_vcm_num_modules() {
    return tessal_cfg()->__cfg_vcm_num_modules;
}
inline auto& tessal_cfg_vcm_max_name_length() {
    return tessal_cfg()->__cfg_vcm_max_name_length;
}
inline auto& tessal_cfg_vcm_valid_word() {
    return tessal_cfg()->__cfg_vcm_valid_word;
}
inline auto& tessal_cfg_vcm_first_entry() {
    return tessal_cfg()->__cfg_vcm_first_entry;
}
inline auto& tessal_cfg_STP() {
    return tessal_cfg()->__cfg_STP;
}
inline auto& tessal_cfg_STRP() {
    return tessal_cfg()->__cfg_STRP;
}
inline auto& tessal_cfg_CQP() {
    return tessal_cfg()->__cfg_CQP;
}
inline auto& tessal_cfg_AQP() {
    return tessal_cfg()->__cfg_AQP;
}
inline auto& tessal_cfg_HostService_Struct() {
    return tessal_cfg()->__cfg_HostService_Struct;
}
// The section has no service-table reset word.
inline bsim::be_u32* tessal_cfg_service_table_reset() {
    return nullptr;
}
inline auto& tessal_cfg_stacksize() {
    return tessal_cfg()->__cfg_stacksize;
}

inline double tessal_bus_clck() {
    return TESSAL_BOARD_NAME(bus_clck);
}
inline double tessal_bus_prd() {
    return TESSAL_BOARD_NAME(bus_prd);
}
inline double tessal_decr_prd() {
    return TESSAL_BOARD_NAME(decr_prd);
}
inline std::uint32_t tessal_timebase_low_read() {
    return TESSAL_BOARD_NAME(timebase_low_read)();
}
inline std::uint32_t tessal_stack_bottom() {
    return TESSAL_BOARD_NAME(stack_bottom);
}
// One processor, no optical links.
inline std::uint32_t tessal_processor_count() {
    return 1;
}
inline std::uint32_t tessal_link_page_addr(std::int32_t, std::int32_t) {
    return 0;
}
