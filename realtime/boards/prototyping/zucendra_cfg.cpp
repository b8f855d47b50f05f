/*
 * Defines the section pointer, fixed at 0x03000000, and the debug flags, initially clear.
 */
#include "zucendra_cfg.h"

cendra_cfg_section_type* zucendra_cfg_section =
    reinterpret_cast<cendra_cfg_section_type*>(std::uintptr_t{ZUCENDRA_CFG_SECTION_ADDR});
std::uint16_t zucendra_debug = 0;
