// Placeholders of the unit's flight recorder until it is built: weak
// definitions with the flight recorder's signatures, so the system
// controller's background service and the start-up link today and the real
// module replaces them without a change here.
//   zuflrec_global_init    0: the recorder never runs in ring mode
//   zuflrec_erase_service  does nothing
//   zuflrec_vcm_register   registers nothing
//   zuflrec_exit           halts (the stop handler never returns)
// and of the CAN module's neighbours (declared in can_vexa_init.h):
//   can_vexa_bufferwarn_handler      drains nothing (message transfer)
//   ser_vexa_subint_valid            1 for the serial events 16 to 23
//   ser_vexa_subint_handler_install  installs nothing (zucendra_placeholders_can.cpp)
//   ser_vexa_callback_dummy_fcn      does nothing (piggy-back serial driver)
//   zuser_lookup_table               no channel records (generic serial module)
#pragma once

#include <cstdint>

extern std::uint16_t zuflrec_global_init;
void zuflrec_erase_service();
void zuflrec_vcm_register();
[[noreturn]] void zuflrec_exit();
