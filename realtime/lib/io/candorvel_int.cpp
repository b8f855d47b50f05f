/*
 * Passes sub-interrupts from the CAN slaves of up to 16 boards on to user handlers, and sends
 * requests for them the other way. The table of plain int handlers ties each slot to one service
 * loop, which drains that slot's receiver and calls whatever the slot's entry in the handler table
 * holds. Entries start as a do-nothing function and are swapped through the install call, so the
 * loop calls them untested. Outside the loop, a caller can poll or acknowledge a receiver by board
 * base address.
 */
#include "candorvel_int.h"

#include "candorvel.h"
#include "zumcom.h"
#include "zusint.h"

namespace {
// The slot sits in bits 23 to 26 of the base address: 0x01800000 gives 3.
std::uint32_t slot_of(std::uint32_t base) {
    return (base >> 23) & 0xF;
}

zudorvel_can_subint_context g_context[16];
} // namespace

void zudorvel_can_dummy_fcn(zudorvel_can_subint_context*, int) {}

// Drains the receiver until decode gives -1. If decode gives 3, 15, 7, -1, the user handler sees
// 3, 7 and then -1; if it gives only 15 and -1, the user handler is not called at all, since
// delivered stays false.
void zudorvel_can_interrupt_handler(std::uint32_t slot) {
    zusint_receiver_type* r = zudorvel_can_sint_master_receiver[slot];
    if (r == nullptr)
        return;
    zusint_acknowledge(r);
    zudorvel_can_subint_context* context = &g_context[slot];
    bool delivered = false;
    for (;;) {
        int n = zusint_decode(r);
        if (n == 15) {
            zudorvel_can_bufferwarn_handler(slot);
            continue;
        }
        if (n != -1) {
            context->slot = slot;
            delivered = true;
            zudorvel_can_subint_handler[slot](context, n);
            continue;
        }
        if (delivered)
            zudorvel_can_subint_handler[slot](context, -1);
        return;
    }
}

zudorvel_can_subint_fcn zudorvel_can_subint_handler_install(std::uint32_t base,
                                                            zudorvel_can_subint_fcn handler) {
    std::uint32_t slot = slot_of(base);
    zudorvel_can_subint_fcn previous = zudorvel_can_subint_handler[slot];
    // The entry must not be null, as the service loop calls it untested; install
    // zudorvel_can_dummy_fcn to silence a slot.
    zudorvel_can_subint_handler[slot] = handler;
    return previous;
}

// Reads the same receiver as the service loop, but 15 comes back here as a plain number instead of
// going to the buffer warning handler.
int zudorvel_can_subint_get(std::uint32_t base) {
    return zusint_decode(zudorvel_can_sint_master_receiver[slot_of(base)]);
}

void zudorvel_can_subint_acknowledge(std::uint32_t base) {
    zusint_acknowledge(zudorvel_can_sint_master_receiver[slot_of(base)]);
}

int zudorvel_can_subint_request(std::uint32_t base, std::uint32_t number) {
    std::uint32_t slot = slot_of(base);
    // 15, the buffer warning, may be requested too, beside the documented 0 to 14.
    if (number > 15)
        zudorvel_can_error_handler(slot, 141, "zudorvel_can_subint_request");
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    // Before the board's start-up there are no channels to send on.
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    std::uint32_t word = number;
    return zumcom_send(channels, 0, 84, 1, &word);
}

// The 1 pasted before nn keeps 08 and 09 from being read as invalid octal numbers: 108 - 100 is 8.
#define ZUDORVEL_CAN_INT_HANDLER(nn)                                                               \
    void zudorvel_can_int_handler##nn() {                                                          \
        zudorvel_can_interrupt_handler(1##nn - 100);                                               \
    }
ZUDORVEL_CAN_INT_HANDLER(00)
ZUDORVEL_CAN_INT_HANDLER(01)
ZUDORVEL_CAN_INT_HANDLER(02)
ZUDORVEL_CAN_INT_HANDLER(03)
ZUDORVEL_CAN_INT_HANDLER(04)
ZUDORVEL_CAN_INT_HANDLER(05)
ZUDORVEL_CAN_INT_HANDLER(06)
ZUDORVEL_CAN_INT_HANDLER(07)
ZUDORVEL_CAN_INT_HANDLER(08)
ZUDORVEL_CAN_INT_HANDLER(09)
ZUDORVEL_CAN_INT_HANDLER(10)
ZUDORVEL_CAN_INT_HANDLER(11)
ZUDORVEL_CAN_INT_HANDLER(12)
ZUDORVEL_CAN_INT_HANDLER(13)
ZUDORVEL_CAN_INT_HANDLER(14)
ZUDORVEL_CAN_INT_HANDLER(15)
#undef ZUDORVEL_CAN_INT_HANDLER

zudorvel_can_subint_fcn zudorvel_can_subint_handler[16] = {
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn};

zudorvel_can_handler zudorvel_can_int_functions[16] = {
    zudorvel_can_int_handler00, zudorvel_can_int_handler01, zudorvel_can_int_handler02,
    zudorvel_can_int_handler03, zudorvel_can_int_handler04, zudorvel_can_int_handler05,
    zudorvel_can_int_handler06, zudorvel_can_int_handler07, zudorvel_can_int_handler08,
    zudorvel_can_int_handler09, zudorvel_can_int_handler10, zudorvel_can_int_handler11,
    zudorvel_can_int_handler12, zudorvel_can_int_handler13, zudorvel_can_int_handler14,
    zudorvel_can_int_handler15};
