// The CAN module driver's services (bus status and error counters of a CAN
// channel, collected by the firmware on request), direct access to the
// module's data memory, the per-channel slave error word, and the driver's
// error handler: the one place that turns a driver or master-slave code
// into its message (submodule 16) and ends the program.
#pragma once

#include <cstdint>

// A CAN channel of a module (36 bytes on the board heap), made by the
// channel set-up (can_vexa_channel.h).
struct can_vexa_canChannel {
    std::uint32_t module;           // slot
    std::int32_t index;             // -1; copied into the records registered on the channel
    std::uint32_t channel;          // CAN channel 0 or 1
    std::uint32_t fifo;             // not set by the channel set-up
    std::uint32_t btr0;             // bits 7..6 SJW - 1, 5..0 prescaler - 1
    std::uint32_t btr1;             // bit 7 sampling mode, 6..4 TSEG2 - 1, 3..0 TSEG1 - 1
    std::uint32_t frequency;        // controller clock, 24000000 Hz
    std::uint32_t mb15_format;      // mailbox 15: 0 standard, 4 extended identifiers
    std::int32_t busoff_int_number; // sub-interrupt raised on bus-off, -1 for none
};
static_assert(sizeof(can_vexa_canChannel) == 36, "the channel record");

// The service record (and the "processed" record of a message, which uses
// only module, queue and index).
struct can_vexa_canService {
    std::uint32_t busstatus, stdmask, extmask, msg_mask15;
    std::uint32_t tx_ok, rx_ok, crc_err, ack_err, form_err, stuffbit_err, bit1_err, bit0_err;
    std::uint32_t rx_lost, data_lost, version, mailbox_err;
    std::uint32_t data0, data1;
    std::uint32_t module; // slot
    std::uint32_t queue;  // always 6
    std::uint32_t type;   // the requested service bits
    std::int32_t index;   // command-table index
};
static_assert(sizeof(can_vexa_canService) == 88, "the service record");

inline constexpr std::uint32_t CAN_VEXA_SERVICE_SPECIAL = 0x800000; // type bit 23

can_vexa_canService* can_vexa_service_register(can_vexa_canChannel* ch, std::uint32_t type);
int can_vexa_service_request(can_vexa_canService* svc);
int can_vexa_service_read(can_vexa_canService* svc);

void can_vexa_mem_read_register(std::uint32_t A, std::uint32_t q, std::int32_t* index_inout,
                                std::uint32_t address, std::uint32_t count);
int can_vexa_mem_read_request(std::uint32_t A, std::uint32_t q, std::int32_t index);
int can_vexa_mem_read(std::uint32_t A, std::uint32_t q, std::int32_t index, std::uint32_t* buffer);
void can_vexa_mem_write_register(std::uint32_t A, std::uint32_t q, std::int32_t* index_inout,
                                 std::uint32_t address, std::uint32_t count);
int can_vexa_mem_write(std::uint32_t A, std::uint32_t q, std::int32_t index,
                       const std::uint32_t* words);

// 10 acknowledge state, 108 slave-to-master overflow, 107 slave memory
// allocation error, 0 otherwise; a non-zero word is cleared.
int can_vexa_error_read(std::uint32_t A, std::uint32_t q);

// Posts the code's message, "<function_name>(<slot>,..) <text>", and ends the
// program with exit code 1; code 0 returns at once. For code 110 the caller
// passes the module address as slot.
void can_vexa_error_handler(int slot, int code, const char* function_name);
