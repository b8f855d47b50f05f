/*
 * Defines the words the ECU program publishes, each registered under the name by which the host
 * looks it up.
 */
#include "ecu_variables.h"

bsim::BoardVariable<bsim::be_u32> ecu_state("ecu_state");
bsim::BoardVariable<bsim::be_u32> ecu_subints_ch1("ecu_subints_ch1");
bsim::BoardVariable<bsim::be_u32> ecu_subints_ch2("ecu_subints_ch2");
// The version results are given 0xFFFFFFFF, unlike the counters, and hold it until the background
// loop stores a check's result.
bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch1("ecu_version_result_ch1", 0xFFFFFFFF);
bsim::BoardVariable<bsim::be_u32> ecu_version_result_ch2("ecu_version_result_ch2", 0xFFFFFFFF);
bsim::BoardVariable<bsim::be_u32> ecu_cycles("ecu_cycles");
bsim::BoardVariable<bsim::be_u32> ecu_sets_new("ecu_sets_new");
bsim::BoardVariable<bsim::be_u32> ecu_sets_bad("ecu_sets_bad");
bsim::BoardVariable<bsim::be_u32> ecu_host_word("ecu_host_word");
bsim::BoardVariable<bsim::be_u32> ecu_setup_host_word("ecu_setup_host_word");
