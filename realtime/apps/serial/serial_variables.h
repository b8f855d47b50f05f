// Variables alvor_serial_fwprg publishes for the host (listed in its map).
#pragma once

#include "bigendian.h"
#include "symbols.h"

// 1 while the channel tests run, 2 once they are done and the echo runs.
extern bsim::BoardVariable<bsim::be_u32> serial_state;
// Channel tests run and failed.
extern bsim::BoardVariable<bsim::be_u32> serial_tests_run;
extern bsim::BoardVariable<bsim::be_u32> serial_tests_failed;
// Bytes the on-board UART's echo has sent back.
extern bsim::BoardVariable<bsim::be_u32> serial_echo_bytes;
