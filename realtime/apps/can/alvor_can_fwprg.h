// alvor_can_fwprg: a board program that drives the HIL I/O board's CAN slave
// through the CAN driver. It starts channels 0 and 1 of the first HIL board
// at 500 kBd, registers a message of every kind, sends a TX message on
// channel 0 every 10 ms that an RX message on channel 1 receives, starts
// channel 0 of a second HIL board (if there is one) at 250 kBd, asks the
// slave for sub-interrupts 3 and 15, runs the driver's run-time operations
// once (`can_runtime_checks`: frames read with every inform combination,
// a remote request answered, a repetition time changed, services, a reply
// flood, the slave's memory and error word), recovers a channel from
// bus-off, and serves the host for ever. What its sub-interrupt handler saw
// and what the run-time operations read are published in `can_demo`.
#pragma once

#include <cstdint>

#include "bigendian.h"

struct can_demo_record {
    bsim::be_u32 state;       // 1 setting up, 2 running, 256 ended by an error
    bsim::be_u32 subints[16]; // numbers the user handler got
    bsim::be_u32 end_marks;   // the handler's -1 calls
    bsim::be_u32 busoff_recoveries;
    bsim::be_u32 base;        // the first HIL board
    bsim::be_u32 second_base; // the second one, or 0
    // Frames sent on channel 0 and read on channel 1, one per inform value
    // 0 to 7 of the receiving message (identifier 0x240 + i, i + 1 bytes
    // 0xA0 + n): its read result, identifier, data length, first and last 4
    // bytes (first in the lowest byte), time stamp (us) and the sending
    // message's time stamp (us) of the same frame.
    bsim::be_u32 inform_result[8];
    bsim::be_u32 inform_id[8];
    bsim::be_u32 inform_len[8];
    bsim::be_u32 inform_data[8][2];
    bsim::be_u32 inform_stamp_us[8];
    bsim::be_u32 inform_tx_stamp_us[8];
    bsim::be_u32 inform_subints; // receive sub-interrupts of these messages
    // Two frames of one message: the delta time read (us) and the time
    // between the two sends on the board's own clock (us).
    bsim::be_u32 delta_us;
    bsim::be_u32 sends_apart_us;
    // The remote request 0x210 answered by the RM mailbox: the RQRX read's
    // result, identifier, length and data (4 bytes).
    bsim::be_u32 rqrx_result, rqrx_id, rqrx_len, rqrx_data;
    // Services: frames sent on channel 0 and received on channel 1 of the
    // first board, bus status and stuff errors of the second board's channel.
    bsim::be_u32 service_result, tx_ok, rx_ok, slow_result, slow_busstatus, slow_errors;
    bsim::be_u32 version; // the slave's firmware version word
    // The reply flood: the read's result, the error word's result of its queue.
    bsim::be_u32 flood_result, flood_error;
    // Slave memory: the read's result and the words read back.
    bsim::be_u32 memory_result;
    bsim::be_u32 memory_words[4];
    bsim::be_u32 checks_done; // 1 when the run-time operations have run
};

inline constexpr std::uint32_t CAN_DEMO_TX_ID = 0x123;
inline constexpr std::uint32_t CAN_DEMO_RX_SUBINT = 2;
inline constexpr std::int32_t CAN_DEMO_BUSOFF_SUBINT = 4;
inline constexpr std::int32_t CAN_DEMO_INFORM_SUBINT = 7;
inline constexpr std::uint32_t CAN_DEMO_PERIOD_ID = 0x230; // every 4 ms, then every 2 ms
inline constexpr std::uint32_t CAN_DEMO_MEMORY_ADDRESS = 0x400;

struct zudorvel_canChannel;
// The run-time operations on the first board (channels 0 and 1) and the
// second board's channel (or null), published in can_demo.
void can_runtime_checks(std::uint32_t base, zudorvel_canChannel* c0, zudorvel_canChannel* c1,
                        zudorvel_canChannel* slow);

int alvor_can_main();
