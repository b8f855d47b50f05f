#include "candorvel_int.h"

#include "zusint.h"

extern zusint_receiver_type* zudorvel_can_sint_master_receiver[16];

namespace {
void board_interrupt(int slot) {
    zusint_receiver_type* r = zudorvel_can_sint_master_receiver[slot];
    if (r == nullptr)
        return;
    zusint_acknowledge(r);
    while (zusint_decode(r) >= 0)
        zudorvel_can_subint_handler[slot]();
}
} // namespace

void zudorvel_can_dummy_fcn() {}

#define ZUDORVEL_CAN_INT_HANDLER(nn)                                                               \
    void zudorvel_can_int_handler##nn() {                                                          \
        board_interrupt(1##nn - 100);                                                              \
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

zudorvel_can_handler zudorvel_can_subint_handler[16] = {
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
