// Placeholders of modules not built yet: weak definitions with the real
// functions' signatures, so the board code links today and the real module
// replaces them without a change here. Left of them is the CAN module's
// neighbour (declared in can_vexa_init.h, in zucendra_placeholders_can.cpp):
//   can_vexa_bufferwarn_handler      drains nothing (message transfer)
// The board code reaches the unit's flight recorder (zuflrec_global_init,
// zuflrec_erase_service, zuflrec_vcm_register, zuflrec_exit) through this
// header as before; the recorder itself is zuflrec_unit.h.
#pragma once

#include "zuflrec_unit.h"
