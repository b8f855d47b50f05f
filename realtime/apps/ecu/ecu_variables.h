// Variables alvor_ecu_fwprg publishes for the host (listed in its map).
#pragma once

#include "bigendian.h"
#include "symbols.h"

// 1 once the receivers exist and the alive handshake has started.
extern bsim::BoardVariable<bsim::be_u32> ecu_state;
// Sub-interrupts handled per channel, and the last version-check result.
extern bsim::BoardVariable<bsim::be_u32> ecu_subints_ch1;
extern bsim::BoardVariable<bsim::be_u32> ecu_subints_ch2;
extern bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch1;
extern bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch2;
