// Message transfer on the piggy-back CAN module: data, sends, triggers,
// sleep and wake-up and settings of registered messages as direct commands,
// and the receive side: the module's data records are drained from the
// reply rings into each message's local queue (on a read, on the buffer
// warning, or on request) and decoded by can_vexa_msg_read. Also the
// "processed" read-back, the clears and the time and data conversions.
#pragma once

#include <cstdint>

#include "can_vexa_msg.h"

// Setting codes of can_vexa_msg_set.
inline constexpr int CAN_VEXA_SET_RX = 1;      // RX: a value for the firmware
inline constexpr int CAN_VEXA_SET_REPTIME = 2; // TX, RQTX: a new repetition time (float seconds)
inline constexpr int CAN_VEXA_SET_TXVALUE = 4; // TX, RQTX: a value for the firmware
inline constexpr int CAN_VEXA_SET_QUEUE = 8;   // a local queue of the given depth

int can_vexa_msg_write(can_vexa_canMsg* m, std::uint32_t dlc, const std::uint32_t* data);
int can_vexa_msg_send(can_vexa_canMsg* m, std::uint32_t dlc, const std::uint32_t* data,
                      double delay);
int can_vexa_msg_send_id(can_vexa_canMsg* m, std::uint32_t identifier, std::uint32_t dlc,
                         const std::uint32_t* data, double delay);
int can_vexa_msg_trigger(can_vexa_canMsg* m, double delay);
int can_vexa_msg_sleep(can_vexa_canMsg* m);
int can_vexa_msg_wakeup(can_vexa_canMsg* m);
int can_vexa_msg_rqtx_activate(can_vexa_canMsg* m);
int can_vexa_msg_set(can_vexa_canMsg* m, int code, const void* value);

// 0 new data, 6 new data after an overwrite, 5 nothing new (also for null).
int can_vexa_msg_read(can_vexa_canMsg* m);
int can_vexa_msg_queue_level(can_vexa_canMsg* m);
// Drains master-slave channel q of the slot into the messages' queues.
int can_vexa_msg_update_all(std::uint32_t slot, std::uint32_t q);
// Sub-interrupt 15: drains the channel the module names in channel 0's
// slave error word.
void can_vexa_bufferwarn_handler(std::uint32_t A);

int can_vexa_msg_processed_request(can_vexa_canMsg* m);
int can_vexa_msg_processed_read(can_vexa_canMsg* m, double* time_out, std::uint32_t* processed_out);

void can_vexa_msg_clear(can_vexa_canMsg* m);
void can_vexa_all_data_clear(std::uint32_t A);

std::uint32_t can_vexa_time2count(double t);
double can_vexa_time_convert(std::uint32_t lower, std::uint32_t upper);
// n words from the application's bytes (one a word) and back; unpacking
// clears all 8 bytes first.
void can_vexa_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words, std::uint32_t n);
void can_vexa_unpack_block_16in8(const std::uint32_t* words, std::uint32_t* bytes, std::uint32_t n);
// Data words of a DLC: can_len_arr[dlc], 0 for a DLC beyond the table.
std::uint32_t can_vexa_data_words(std::uint32_t dlc);
