/*
 * Defines the four board variables under the symbol names by which the host reads them.
 */
#include "serial_variables.h"

bsim::BoardVariable<bsim::be_u32> serial_state("serial_state");
bsim::BoardVariable<bsim::be_u32> serial_tests_run("serial_tests_run");
bsim::BoardVariable<bsim::be_u32> serial_tests_failed("serial_tests_failed");
bsim::BoardVariable<bsim::be_u32> serial_echo_bytes("serial_echo_bytes");
