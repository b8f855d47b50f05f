#include "candorvel_int.h"

#include "zusint.h"

extern zusint_receiver_type* zudorvel_can_sint_master_receiver[16];

namespace {
template <int Slot> void board_interrupt() {
    zusint_receiver_type* r = zudorvel_can_sint_master_receiver[Slot];
    if (r == nullptr)
        return;
    zusint_acknowledge(r);
    while (zusint_decode(r) >= 0)
        zudorvel_can_subint_handler[Slot]();
}
} // namespace

void zudorvel_can_dummy_fcn() {}

zudorvel_can_handler zudorvel_can_subint_handler[16] = {
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn,
    zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn, zudorvel_can_dummy_fcn};

zudorvel_can_handler zudorvel_can_int_functions[16] = {
    board_interrupt<0>,  board_interrupt<1>,  board_interrupt<2>,  board_interrupt<3>,
    board_interrupt<4>,  board_interrupt<5>,  board_interrupt<6>,  board_interrupt<7>,
    board_interrupt<8>,  board_interrupt<9>,  board_interrupt<10>, board_interrupt<11>,
    board_interrupt<12>, board_interrupt<13>, board_interrupt<14>, board_interrupt<15>};
