// Start-up of a CAN piggy-back module for the CAN driver: reset and start
// from its flash, firmware version report, check and registration, the
// master-slave channels and sub-interrupt channel to it, its time count,
// the alive signal, and the dispatchers of the module's hardware interrupt
// line that hand its sub-interrupts to the CAN and serial handlers. Also the
// message book-keeping that the start-up resets.
#pragma once

#include <cstdint>

#include "can_vexa_version.h"
#include "zusint.h"

// A sub-interrupt handler: module address, sub-interrupt number (-1 once at
// the end of an interrupt pass in which it ran); its result is ignored.
using can_vexa_subint_handler_t = int (*)(std::uint32_t module_address, std::int32_t n);

extern std::uint32_t can_vexa_firmware_version[16];
extern can_vexa_subint_handler_t can_vexa_subint_handler[16];
extern can_vexa_subint_handler_t ser_vexa_subint_handler[16];
extern std::uint16_t can_vexa_alive_init[16];
extern std::uint16_t can_vexa_alive_count[16];
extern std::uint32_t start_tb;

// Message book-keeping (the message registration keeps it; the start-up
// clears it): messages per slot, registrations per slot and master-slave
// channel, the message numbers of each channel's command-table indices, the
// remote-message count and identifier list (10 entries) per CAN channel.
extern std::uint32_t can_vexa_msg_no[16];
extern std::uint32_t can_vexa_max_idx[16][7];
struct can_vexa_canMsg;
extern can_vexa_canMsg** can_vexa_msg_map[16][7];
extern std::uint32_t can_vexa_rm_msg_no[16][2];
extern std::uint32_t* can_vexa_rm_id_list[16][2];
inline constexpr std::uint32_t CAN_VEXA_RM_LIST = 10;

// Accessors of the module's dual-port memory in the form the master-slave
// channels and sub-interrupts take (target = module address).
void can_vexa_dpm_write(std::int32_t target, std::uint32_t address, std::uint32_t index,
                        std::uint32_t value);
std::uint32_t can_vexa_dpm_read(std::int32_t target, std::uint32_t address, std::uint32_t index);

int can_vexa_callback_dummy_fcn(std::uint32_t module_address, std::int32_t n);

void can_vexa_communication_init(std::uint32_t A, int start_mode);
void can_vexa_init(std::uint32_t A, std::uint16_t hw);
void can_vexa_go_on(std::uint32_t A);
int can_vexa_sint_init(std::uint32_t A, std::uint16_t hw);
void can_vexa_timecount_set(std::uint32_t A, double t);
std::uint32_t can_vexa_alive_signal_enable(std::uint32_t A, double* period);
void can_vexa_alive_signal_read(std::uint32_t A, std::uint16_t* count_out, std::uint16_t* diff_out);
int can_vexa_alive(std::uint32_t A);
can_vexa_subint_handler_t can_vexa_subint_handler_install(std::uint32_t A,
                                                          can_vexa_subint_handler_t handler);
int can_vexa_subint_get(std::uint32_t A);
void can_vexa_subint_acknowledge(std::uint32_t A);
int can_vexa_subint_request(std::uint32_t A, std::uint32_t n);
void can_vexa_int_handler();
void can_vexa_int_handler_zuser();

// True once the time base's lower word has moved on from `start` by more
// than `limit` times the module's own tick (`can_vexa_timerticks`), in single
// precision: the firmware handshakes' limit of 1.0 is about 0.18 s of the
// unit's time at 66 MHz. The tick difference is unsigned, so a wrap of the
// lower word does no harm.
bool can_vexa_ticks_passed(std::uint32_t start, float limit);

// Serial parts the dispatchers call (the piggy-back serial driver and the
// generic serial module on the unit provide them): whether a sub-interrupt number is a valid serial
// event of the module, the serial handler install, its dummy, and the channel records of the
// generic serial module.
int ser_vexa_subint_valid(std::uint32_t A, std::int32_t k);
can_vexa_subint_handler_t ser_vexa_subint_handler_install(std::uint32_t A,
                                                          can_vexa_subint_handler_t handler);
int ser_vexa_callback_dummy_fcn(std::uint32_t module_address, std::int32_t n);
struct zuserChannel; // zuser.h
extern zuserChannel* zuser_lookup_table[17][4];
// The buffer warning of the message transfer (sub-interrupt 15).
void can_vexa_bufferwarn_handler(std::uint32_t A);
// Once the module's firmware runs (started from flash or booted): the
// master-slave channels, the go-on handshake, the message book-keeping, the
// sub-interrupt channels, the time count and the module's interrupt line;
// errors are reported under function_name.
void can_vexa_channels_setup(std::uint32_t A, std::uint16_t hw, const char* function_name);
