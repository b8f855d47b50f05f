// The prototyping unit's side of the library's board interface (see
// tessal_board.h in realtime/lib/core): the generic modules of the unit's
// core build (tessal_core_cendra) reach the unit through these.
#pragma once

#include <cstdint>

#include "zucendra_cfg.h"
#include "zucendra_int.h"
#include "zucendra_startup.h"

#define TESSAL_BOARD_NAME(name) zucendra_##name
inline constexpr std::uint32_t TESSAL_CFG_SECTION_ADDR = ZUCENDRA_CFG_SECTION_ADDR;
inline constexpr std::uint32_t TESSAL_VCM_VALID_WORD = ZUCENDRA_VCM_VALID_WORD;
inline constexpr std::int32_t TESSAL_VCM_ROOT_ID = 4357; // "TessalCendra"
// The boot firmware leaves the start of global memory in __cfg_MallocSecStart.
inline std::uint32_t tessal_global_memory_start() {
    return zucendra_cfg_section->__cfg_MallocSecStart;
}

// The unit's second critical section, for its system controller's mailbox:
// the machine check and the external interrupt masked, the status they had
// restored on every way out of the scope (the restore can only enable).
std::uint32_t zucendra_get_mc_ext_int_status();
void zucendra_set_mc_ext_int_status(std::uint32_t status);
void zucendra_mask_mc_ext_interrupts();
class zucendra_mc_interrupts_masked {
public:
    zucendra_mc_interrupts_masked() : saved_(zucendra_get_mc_ext_int_status()) {
        zucendra_mask_mc_ext_interrupts();
    }
    ~zucendra_mc_interrupts_masked() { zucendra_set_mc_ext_int_status(saved_); }
    zucendra_mc_interrupts_masked(const zucendra_mc_interrupts_masked&) = delete;
    zucendra_mc_interrupts_masked& operator=(const zucendra_mc_interrupts_masked&) = delete;

private:
    std::uint32_t saved_;
};

#include "../tessal_board_if_common.h"
