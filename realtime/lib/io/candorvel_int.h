// Board interrupt handlers of the HIL board's CAN driver, one per slot, and
// the user's sub-interrupt handler per slot. The sub-interrupt dispatch
// behind them comes with the driver's sub-interrupt module; until then each
// handler only takes the board's sub-interrupts off the slave so that a
// running slave never sees its requests pile up.
#pragma once

#include <cstdint>

using zudorvel_can_handler = void (*)();

extern zudorvel_can_handler zudorvel_can_int_functions[16];
extern zudorvel_can_handler zudorvel_can_subint_handler[16];
void zudorvel_can_dummy_fcn();
void zudorvel_can_int_handler00();
void zudorvel_can_int_handler01();
void zudorvel_can_int_handler02();
void zudorvel_can_int_handler03();
void zudorvel_can_int_handler04();
void zudorvel_can_int_handler05();
void zudorvel_can_int_handler06();
void zudorvel_can_int_handler07();
void zudorvel_can_int_handler08();
void zudorvel_can_int_handler09();
void zudorvel_can_int_handler10();
void zudorvel_can_int_handler11();
void zudorvel_can_int_handler12();
void zudorvel_can_int_handler13();
void zudorvel_can_int_handler14();
void zudorvel_can_int_handler15();
