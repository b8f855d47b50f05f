// Sub-interrupts of the HIL board's CAN slave: the slave raises up to 16 of
// them on the board's interrupt line (received messages, bus-off, its
// timers; 15 is the driver's own buffer warning). The board interrupt
// handler of each slot hands 0 to 14 to the board's user handler, then -1
// as the end mark of one service.
#pragma once

#include <cstdint>

// The context a user handler gets: its first word is the board's slot.
struct zudorvel_can_subint_context {
    std::uint32_t slot;
};

using zudorvel_can_handler = void (*)();
using zudorvel_can_subint_fcn = void (*)(zudorvel_can_subint_context* context, int number);

extern zudorvel_can_handler zudorvel_can_int_functions[16];
extern zudorvel_can_subint_fcn zudorvel_can_subint_handler[16];

void zudorvel_can_interrupt_handler(std::uint32_t slot);
zudorvel_can_subint_fcn zudorvel_can_subint_handler_install(std::uint32_t base,
                                                            zudorvel_can_subint_fcn handler);
int zudorvel_can_subint_get(std::uint32_t base);
void zudorvel_can_subint_acknowledge(std::uint32_t base);
int zudorvel_can_subint_request(std::uint32_t base, std::uint32_t number);
void zudorvel_can_dummy_fcn(zudorvel_can_subint_context* context, int number);
// The slave's buffer warning (sub-interrupt 15).
void zudorvel_can_bufferwarn_handler(std::uint32_t slot);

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
