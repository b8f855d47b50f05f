// The CAN channels (0 and 1) of a piggy-back CAN module: set-up with a bit
// rate (the bit-timing registers of the module's 24 MHz controller computed
// here) or with the registers themselves, start, bus-off go and return,
// sleep and wake-up of all messages, channel settings. The channel record is
// the handle of message registration and the services.
#pragma once

#include <cstdint>

#include "can_vexa_error.h"

inline constexpr std::uint32_t CAN_VEXA_CONTROLLER_CLOCK = 24000000;

// Per slot and CAN channel: the channel record (reused when the channel is
// set up again) and the global acceptance state of message registration.
extern can_vexa_canChannel* can_vexa_ch_map[16][2];
extern std::uint32_t can_vexa_glob_id[16][2];
extern std::uint32_t can_vexa_glob_no[16][2];
extern std::uint32_t can_vexa_glob_mask[16][2];
// Per slot: 1 for a sub-interrupt taken by a channel's bus-off.
extern std::uint16_t can_vexa_subints[16][16];

can_vexa_canChannel* can_vexa_channel_init(std::uint32_t A, std::uint32_t channel,
                                           std::uint32_t baudrate, std::uint32_t mb15_format,
                                           int busoff_subint);
can_vexa_canChannel* can_vexa_channel_init_advanced(std::uint32_t A, std::uint32_t channel,
                                                    std::uint32_t btr0, std::uint32_t btr1,
                                                    std::uint32_t mb15_format, int busoff_subint);
int can_vexa_baudrate_calculate(std::uint32_t A, std::uint32_t channel, std::uint32_t baudrate,
                                std::uint32_t* btr0_out, std::uint32_t* btr1_out);
std::uint32_t can_vexa_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                          std::uint32_t frequency);
int can_vexa_channel_start(can_vexa_canChannel* ch, int mode);
int can_vexa_channel_BOff_go(can_vexa_canChannel* ch);
int can_vexa_channel_BOff_return(can_vexa_canChannel* ch);
int can_vexa_channel_all_sleep(can_vexa_canChannel* ch);
int can_vexa_channel_all_wakeup(can_vexa_canChannel* ch);
int can_vexa_channel_set(can_vexa_canChannel* ch, int code, std::uint32_t value);
