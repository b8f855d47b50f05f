// Run-time operations on the registered messages of the HIL board's CAN
// slave: writing data, sending (with a delay and a new identifier),
// triggering, sleeping and waking messages, and reading the slave's replies
// into the message record (identifier, time stamp with delta time, delay
// time, data). Data bytes are one per 32-bit word (the lower 8 bits); data
// lengths are 0 to 8 bytes. Sends return the channel's result (0, or 4 for
// a full command ring), 100 for a null record, a kind the operation does not
// take or a length above 8 (nothing is sent then). No operation allocates.
#pragma once

#include <cstdint>

#include "candorvel.h"

int zudorvel_can_msg_write(zudorvel_canMsg* message, std::uint32_t length,
                           const std::uint32_t* data);
int zudorvel_can_msg_send(zudorvel_canMsg* message, std::uint32_t length, const std::uint32_t* data,
                          double delay);
int zudorvel_can_msg_send_id(zudorvel_canMsg* message, std::uint32_t identifier,
                             std::uint32_t length, const std::uint32_t* data, double delay);
int zudorvel_can_msg_trigger(zudorvel_canMsg* message, double delay);
int zudorvel_can_msg_sleep(zudorvel_canMsg* message);
int zudorvel_can_msg_wakeup(zudorvel_canMsg* message);
int zudorvel_can_msg_rqtx_activate(zudorvel_canMsg* message);

// Collects the message's queue, then decodes its oldest reply: 0, 6 (its
// reply queue overflowed since the last read) or 5 (no reply, null record).
int zudorvel_can_msg_read(zudorvel_canMsg* message);
// The same without collecting.
int zudorvel_can_msg_read_from_mem(zudorvel_canMsg* message);
int zudorvel_can_msg_queue_level(zudorvel_canMsg* message);
// Drops every pending reply and clears the reply data of the board's messages.
void zudorvel_can_all_data_clear(std::uint32_t base);

// Bytes (one per word) packed two per 16-bit word, the first in the lower
// half; count is the number of words.
void zudorvel_can_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words,
                                   std::uint32_t count);
// Clears all 8 bytes, then unpacks count words (at most 4).
void zudorvel_can_unpack_block_16in8(const std::uint32_t* words, std::uint32_t* bytes,
                                     std::uint32_t count);
// Seconds as slave ticks (single precision, truncated).
std::uint32_t zudorvel_can_time2count(double seconds);
// A slave time (count, and high in units of 2^31 ticks) in seconds.
double zudorvel_can_time_convert(std::uint32_t count, std::uint32_t high);
