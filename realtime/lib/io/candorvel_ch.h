// CAN channels of the HIL board's CAN slave: set-up at a baud rate or at
// given bit-timing register values (BTR0/BTR1 of a controller clocked at
// 24 MHz), the bit-timing search, the timing checks of messages, and the
// channel-wide commands. Every command is a direct command on master-slave
// channel 0.
#pragma once

#include <cstdint>

#include "candorvel.h"

zudorvel_canChannel* zudorvel_can_channel_init(std::uint32_t base, std::uint32_t channel,
                                               std::uint32_t baudrate, std::uint32_t mb15_format,
                                               std::int32_t busoff_subint, std::uint32_t control);
zudorvel_canChannel* zudorvel_can_ch_init_advanced(std::uint32_t base, std::uint32_t channel,
                                                   std::uint32_t btr0, std::uint32_t btr1,
                                                   std::uint32_t mb15_format,
                                                   std::int32_t busoff_subint,
                                                   std::uint32_t control);
int zudorvel_can_baudrate_calculate(std::uint32_t baudrate, std::uint32_t* btr0_out,
                                    std::uint32_t* btr1_out);
std::uint32_t zudorvel_can_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                              std::uint32_t frequency);
int zudorvel_can_check_timing(zudorvel_canChannel* channel, std::uint32_t type,
                              float* timeout_inout, double start_time, double repetition_time);
int zudorvel_can_channel_start(zudorvel_canChannel* channel, std::int32_t mode);
int zudorvel_can_channel_BOff_go(zudorvel_canChannel* channel);
int zudorvel_can_channel_BOff_return(zudorvel_canChannel* channel);
int zudorvel_can_channel_all_sleep(zudorvel_canChannel* channel);
int zudorvel_can_channel_all_wakeup(zudorvel_canChannel* channel);
int zudorvel_can_channel_set(zudorvel_canChannel* channel, std::uint32_t what, std::uint32_t value);
