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

#include "../tessal_board_if_common.h"
