// alvor_can_fwprg: a board program that drives the HIL I/O board's CAN slave
// through the CAN driver. It starts channels 0 and 1 of the first HIL board
// at 500 kBd, registers a message of every kind, sends a TX message on
// channel 0 every 10 ms that an RX message on channel 1 receives, starts
// channel 0 of a second HIL board (if there is one) at 250 kBd, asks the
// slave for sub-interrupts 3 and 15, recovers a channel from bus-off, and
// serves the host for ever. What its sub-interrupt handler saw is published
// in `can_demo`.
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
};

inline constexpr std::uint32_t CAN_DEMO_TX_ID = 0x123;
inline constexpr std::uint32_t CAN_DEMO_RX_SUBINT = 2;
inline constexpr std::int32_t CAN_DEMO_BUSOFF_SUBINT = 4;

int alvor_can_main();
