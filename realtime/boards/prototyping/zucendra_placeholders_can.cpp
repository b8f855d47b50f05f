// Weak placeholders of the CAN module's neighbours (see zucendra_placeholders.h),
// in an object of their own so that only programs with the CAN module pull them in.
#include "can_vexa_if.h"
#include "can_vexa_init.h"

// The piggy-back serial driver: the module's serial events are the numbers
// 16 to 23 (two channels, four events).
__attribute__((weak)) int ser_vexa_subint_valid(std::uint32_t, std::int32_t k) {
    return k >= 16 && k <= 23 ? 1 : 0;
}

// Installs nothing: the slot's serial handler stays as it is (null until
// the serial driver sets it).
__attribute__((weak)) can_vexa_subint_handler_t
ser_vexa_subint_handler_install(std::uint32_t, can_vexa_subint_handler_t) {
    return nullptr;
}

__attribute__((weak)) int ser_vexa_callback_dummy_fcn(std::uint32_t, std::int32_t) {
    return 0;
}

// The generic serial module's channel records of each slot: none yet.
__attribute__((weak)) zuser_vexa_channel* zuser_lookup_table[16][2] = {};
