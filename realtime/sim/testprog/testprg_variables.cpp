/*
 * Defines the test program's host-visible variables; four words start at zero and the run time at
 * 0.3 seconds.
 */
#include "testprg_variables.h"

bsim::BoardVariable<bsim::be_u32> testprg_state("testprg_state");
bsim::BoardVariable<bsim::be_u32> testprg_passes("testprg_passes");
bsim::BoardVariable<bsim::be_u32> testprg_command("testprg_command");
bsim::BoardVariable<bsim::be_u32> testprg_end_request("testprg_end_request");
bsim::BoardVariable<bsim::be_f64> testprg_run_time("testprg_run_time", 0.3);
