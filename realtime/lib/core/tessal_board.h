// Board interface of the generic library modules (messages, time stamps,
// version control, memory, FIFOs, lists, ring buffers, event log,
// sub-interrupts, command server, host services, master-slave channels,
// standard API, stack control). The modules never name a board: they reach
// its interrupt status, configuration section, library root and clocks
// through this header, and each core build chooses the board with one
// compile definition:
//
//   (none)                 processor board   alvor/zualvor_board_if.h
//   TESSAL_BOARD_CENDRA    prototyping unit  zucendra_board_if.h
//   TESSAL_BOARD_BREMIC    controller board  zubremic_board_if.h
//
// A board header provides, all inline or constexpr:
//   tessal_int_status_t, tessal_get_interrupt_status(),
//   tessal_mask_interrupts(),
//   tessal_set_interrupt_status(saved)   the critical-section primitives: the
//                                        status, masking, and the board's own
//                                        restore (on the prototyping unit and
//                                        the controller board it can only
//                                        enable)
//   tessal_cfg_section_type, tessal_cfg(), TESSAL_CFG_SECTION_ADDR
//                                        the configuration section and its base
//   TESSAL_VCM_VALID_WORD                the version table's valid word
//   TESSAL_VCM_ROOT_ID                   the library root entry of the build
//   tessal_cfg_msg_offs()                message buffer offset word
//   tessal_cfg_heap_start(), _end(), _ptr()
//                                        global (host-visible) memory words
//   tessal_global_memory_start()         where zumem_init starts global memory
//   TESSAL_GLOBAL_MEMORY_ENDS_AT_HOSTMEM zumem_init sets the end to
//   tessal_cfg_hostmem_start()           the start of host memory
//   tessal_cfg_vcm_version_high(), _low(), _num_modules(),
//   _max_name_length(), _valid_word(), _first_entry()
//                                        version-table header words
//   tessal_cfg_STP(), _STRP(), _CQP(), _AQP(), _HostService_Struct()
//                                        command-server and host-service words
//   tessal_cfg_service_table_reset()     pointer to that word, null where the
//                                        section has none
//   tessal_cfg_stacksize()               stack size word
//   tessal_bus_clck(), tessal_bus_prd(), tessal_decr_prd(),
//   tessal_timebase_low_read()           bus clock (Hz), bus period and
//                                        time-base tick (s), the time base's
//                                        lower word
//   tessal_processor_count()             processors of the system
//   tessal_link_page_addr(link, page)    board address of a page of an
//                                        optical link (0 without links)
//   TESSAL_HAS_TS_COUNTERS, TESSAL_TMR_CTRL_REG
//                                        whether the board has the time-stamp
//                                        counters (modes 1 and 2) and their
//                                        control register
//   tessal_stack_bottom()                lowest stack address (stack control)
// Words are returned as references to the section's big-endian fields.
//
// On top of these, for every module of every board: the critical section
// (tessal_interrupts_masked) and the execution-time stopwatch.
#pragma once

#include <cstdint>

#if defined(TESSAL_BOARD_CENDRA)
#include "zucendra_board_if.h"
#elif defined(TESSAL_BOARD_BREMIC)
#include "zubremic_board_if.h"
#else
#include "alvor/zualvor_board_if.h"
#endif

// The critical section of the library: the interrupt status is saved,
// external interrupts are masked, and the saved status goes back on every
// way out of the scope. Where the board's restore can only enable, a section
// inside another one (or inside a handler) leaves interrupts masked until
// the outermost one ends.
class tessal_interrupts_masked {
public:
    tessal_interrupts_masked() : saved_(tessal_get_interrupt_status()) { tessal_mask_interrupts(); }
    ~tessal_interrupts_masked() { tessal_set_interrupt_status(saved_); }
    tessal_interrupts_masked(const tessal_interrupts_masked&) = delete;
    tessal_interrupts_masked& operator=(const tessal_interrupts_masked&) = delete;

    // Lets interrupts in for a while (as they were when the section began),
    // and masks them again.
    void open() { tessal_set_interrupt_status(saved_); }
    void close() { tessal_mask_interrupts(); }

private:
    tessal_int_status_t saved_;
};

// Execution-time stopwatch of the board's library: time-outs of waits are
// measured on the time base's lower word less the ticks the application
// booked as idle. The words belong to the board's execution-time module.
extern std::uint32_t tic_start_count;
extern std::uint32_t tic_halt_count;
extern std::uint32_t tic_idle_count;

inline void tessal_stopwatch_start() {
    tic_halt_count = 0;
    tic_idle_count = 0;
    tic_start_count = tessal_timebase_low_read();
}

// Seconds since tessal_stopwatch_start (one wrap of the lower word is harmless).
inline double tessal_stopwatch_elapsed() {
    std::uint32_t ticks = tessal_timebase_low_read() - tic_start_count - tic_idle_count;
    return static_cast<double>(ticks) * 4.0 * tessal_bus_prd();
}
