// The controller board's side of the library's board interface (see
// tessal_board.h in realtime/lib/core): the generic modules of the board's
// core build (tessal_core_bremic) reach the board through these.
#pragma once

#include <cstdint>

#include "zubremic_cfg.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"

#define TESSAL_BOARD_NAME(name) zubremic_##name
inline constexpr std::uint32_t TESSAL_CFG_SECTION_ADDR = ZUBREMIC_CFG_SECTION_ADDR;
inline constexpr std::uint32_t TESSAL_VCM_VALID_WORD = ZUBREMIC_VCM_VALID_WORD;
inline constexpr std::int32_t TESSAL_VCM_ROOT_ID = 4356; // "TessalBremic"
// Global memory starts behind the first 64 KB of the configuration section.
inline std::uint32_t tessal_global_memory_start() {
    return ZUBREMIC_CFG_SECTION_ADDR + 0x10000;
}

#include "../tessal_board_if_common.h"
