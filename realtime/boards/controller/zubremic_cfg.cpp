/*
 * Points the configuration section at its fixed address; debug starts at 0.
 */
#include "zubremic_cfg.h"

bremic_cfg_section_type* zubremic_cfg_section =
    reinterpret_cast<bremic_cfg_section_type*>(std::uintptr_t{ZUBREMIC_CFG_SECTION_ADDR});
std::uint16_t zubremic_debug = 0;
