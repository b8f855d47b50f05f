// Variables the test program publishes for the host (listed in its map).
// To publish another one, declare it here and define it in
// testprg_variables.cpp; the simulator places it in board RAM by name.
#pragma once

#include "bigendian.h"
#include "symbols.h"

// 1 while the background loop runs, 2 once it has ended.
extern bsim::BoardVariable<bsim::be_u32> testprg_state;
// Background passes so far.
extern bsim::BoardVariable<bsim::be_u32> testprg_passes;
// Written by the host: 1 raise a floating-point exception (zero divide),
// 2 a machine check; the program clears it once taken.
extern bsim::BoardVariable<bsim::be_u32> testprg_command;
// Written by the host: non-zero ends the background loop at once.
extern bsim::BoardVariable<bsim::be_u32> testprg_end_request;
// Board seconds the background loop runs (the host may change it).
extern bsim::BoardVariable<bsim::be_f64> testprg_run_time;
