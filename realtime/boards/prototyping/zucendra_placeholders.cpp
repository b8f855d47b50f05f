#include "zucendra_placeholders.h"

#include "cpu.h"

__attribute__((weak)) std::uint16_t zuflrec_global_init = 0;

__attribute__((weak)) void zuflrec_erase_service() {}

__attribute__((weak)) void zuflrec_vcm_register() {}

__attribute__((weak)) void zuflrec_exit() {
    for (;;)
        bsim::poll(); // halted: only the host's reset or stop ends it
}

// --- the CAN module's neighbours, until their modules are built ---------------
#include "can_vexa_if.h"
#include "can_vexa_init.h"

// The buffer warning of the message transfer: nothing is drained yet.
__attribute__((weak)) void can_vexa_bufferwarn_handler(std::uint32_t) {}

// The piggy-back serial driver: the module's serial events are the numbers
// 16 to 23 (two channels, four events).
__attribute__((weak)) int ser_vexa_subint_valid(std::uint32_t, std::int32_t k) {
    return k >= 16 && k <= 23 ? 1 : 0;
}

__attribute__((weak)) can_vexa_subint_handler_t
ser_vexa_subint_handler_install(std::uint32_t A, can_vexa_subint_handler_t handler) {
    const std::uint32_t s = can_vexa_slot_of(A);
    can_vexa_subint_handler_t old = ser_vexa_subint_handler[s];
    ser_vexa_subint_handler[s] = handler;
    return old;
}

__attribute__((weak)) int ser_vexa_callback_dummy_fcn(std::uint32_t, std::int32_t) {
    return 0;
}

// The generic serial module's channel records of each slot: none yet.
__attribute__((weak)) zuser_vexa_channel* zuser_lookup_table[16][2] = {};
