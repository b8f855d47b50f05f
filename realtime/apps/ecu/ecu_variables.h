// Variables alvor_ecu_fwprg publishes for the host (listed in its map).
#pragma once

#include "bigendian.h"
#include "symbols.h"

// 1 once the receivers exist and the alive handshake has started; with a
// protocol unit: 2 and 3 while channel 1 and 2 are set up, 4 while channel
// 1's features are initialised, 5 while it runs.
extern bsim::BoardVariable<bsim::be_u32> ecu_state;
// Sub-interrupts handled per channel, and the last version-check result.
extern bsim::BoardVariable<bsim::be_u32> ecu_subints_ch1;
extern bsim::BoardVariable<bsim::be_u32> ecu_subints_ch2;
extern bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch1;
extern bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch2;
// With a protocol unit: exchange cycles done, new engine-parameter sets
// read, sets read incomplete or out of order (and injection patterns the
// library had to change), a word for the host's commands and that word as
// it was when both channels were set up (what the host's commands did
// while the program waited for the units).
extern bsim::BoardVariable<bsim::be_u32> ecu_cycles;
extern bsim::BoardVariable<bsim::be_u32> ecu_sets_new;
extern bsim::BoardVariable<bsim::be_u32> ecu_sets_bad;
extern bsim::BoardVariable<bsim::be_u32> ecu_host_word;
extern bsim::BoardVariable<bsim::be_u32> ecu_setup_host_word;
