// CAN messages of the piggy-back module: the message record, the five kinds
// of registration (TX, RX, RM, RQTX, RQRX) with their checks of
// sub-interrupts, formats, times and identifiers (including the conflict
// test against the module's remote mailboxes), and the "processed" function
// of a message.
#pragma once

#include <cstdint>

#include "can_vexa_channel.h"
#include "zulist.h"

enum can_vexa_msg_type : std::uint32_t {
    CAN_VEXA_TX = 16,
    CAN_VEXA_RX = 17,
    CAN_VEXA_RM = 18,
    CAN_VEXA_RQTX = 19,
    CAN_VEXA_RQRX = 20,
};

struct can_vexa_canMsg {
    double timestamp; // seconds, of the last received data
    float deltatime;  // seconds since the previous time stamp
    float delaytime;  // seconds, reported by the module
    int processed;    // 1 when can_vexa_msg_read delivered new data
    std::uint32_t datalen;
    std::uint32_t data[8]; // one byte per word
    std::uint32_t identifier;
    std::uint32_t format; // 0 standard, 4 extended
    std::uint32_t module; // slot
    std::uint32_t queue;  // master-slave channel
    std::int32_t index;   // command-table index of the slave function
    std::uint32_t msg_no;
    std::uint32_t type;
    std::uint32_t inform;
    std::uint32_t timecount; // lower 32 bits of the previous time count
    std::uint32_t error;     // 6 when the local queue overwrote unread data
    zuList* msgQueue;
    can_vexa_canChannel* canChannel;
    can_vexa_canService* msgService;
};

inline constexpr std::uint32_t CAN_VEXA_MAX_MESSAGES = 100;
inline constexpr std::uint32_t CAN_VEXA_MAX_RM = 10;

// Entries of can_vexa_msg_map[s][q] (the map grows with messages only).
extern std::uint32_t can_vexa_msg_map_size[16][7];
// The message at a command-table index, null when the index has none (or
// lies beyond the map).
can_vexa_canMsg* can_vexa_msg_at(std::uint32_t slot, std::uint32_t q, std::uint32_t index);

can_vexa_canMsg* can_vexa_msg_tx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint, double start_time,
                                          double repetition_time, double timeout);
can_vexa_canMsg* can_vexa_msg_rqtx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                            std::uint32_t identifier, std::uint32_t format,
                                            std::uint32_t inform, int subint, double start_time,
                                            double repetition_time, double timeout);
can_vexa_canMsg* can_vexa_msg_rx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint);
can_vexa_canMsg* can_vexa_msg_rm_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint);
can_vexa_canMsg* can_vexa_msg_rqrx_register(can_vexa_canMsg* rqtx_msg, std::uint32_t inform,
                                            int subint);
void can_vexa_msg_processed_register(can_vexa_canMsg* msg);
int can_vexa_register(can_vexa_canMsg* msg, std::int32_t* index_inout, std::uint32_t function,
                      std::uint32_t data_out_count, std::uint32_t param_count,
                      const std::uint32_t* params);

int can_vexa_check_subint(std::uint32_t slot, int subint);
int can_vexa_check_format(std::uint32_t format);
int can_vexa_check_timing(can_vexa_canChannel* ch, std::uint32_t type, float* timeout_inout,
                          double start_time, double repetition_time);
int can_vexa_check_ident(can_vexa_canChannel* ch, can_vexa_canMsg* msg);
int can_vexa_check_txrm_id(can_vexa_canChannel* ch, can_vexa_canMsg* msg);
int can_vexa_check_all_id(can_vexa_canChannel* ch);
