// Message registration on the HIL board's CAN slave: transmit (TX), receive
// (RX), remote-answer mailboxes (RM), remote requests (RQTX) and their
// receive side (RQRX). A registration checks the message against its
// channel and the board's other messages, registers a command-table entry
// with the slave on the message's master-slave channel (its queue), has the
// slave execute it once and makes the message's reply queue. Every failure
// ends the program through the driver's error handler.
#pragma once

#include <cstdint>

#include "candorvel.h"

zudorvel_canMsg* zudorvel_can_msg_tx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint,
                                              double start_time, double repetition_time,
                                              float timeout);
zudorvel_canMsg* zudorvel_can_msg_rx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint);
zudorvel_canMsg* zudorvel_can_msg_rm_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint);
zudorvel_canMsg* zudorvel_can_msg_rqtx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                                std::uint32_t identifier, std::uint32_t format,
                                                std::uint32_t inform, std::int32_t subint,
                                                double start_time, double repetition_time,
                                                float timeout);
zudorvel_canMsg* zudorvel_can_msg_rqrx_register(zudorvel_canMsg* rqtx_message, std::uint32_t inform,
                                                std::int32_t subint);

// Words of one reply for the inform bits.
std::uint32_t zudorvel_can_reply_size(std::uint32_t inform);
int zudorvel_can_register(zudorvel_canMsg* message, std::int32_t* index_inout,
                          std::uint32_t slave_function, std::uint32_t data_out_count,
                          std::uint32_t param_count, const std::uint32_t* params);
int zudorvel_can_check_ident(zudorvel_canChannel* channel, zudorvel_canMsg* message);
int zudorvel_can_check_txrm_id(zudorvel_canChannel* channel, zudorvel_canMsg* message);
int zudorvel_can_check_all_id(zudorvel_canChannel* channel);
int zudorvel_can_check_format(std::uint32_t format);
int zudorvel_can_check_subint(std::uint32_t slot, std::int32_t subint);
void zudorvel_can_msg_clear(zudorvel_canMsg* message);
int zudorvel_can_msg_set(zudorvel_canMsg* message, std::uint32_t option, const void* value_pointer);
