/*
 * Starts a program at the reset entry in a child process and fills the base part of Outcome, which
 * adds no fields.
 */
#include "startup_fixture.h"

#include "zualvor_startup.h"

namespace startuptest {

Outcome run_program(int (*program)(), const RunOptions& options) {
    Outcome out;
    static_cast<bsim::testing::ProgramOutcome&>(out) = bsim::testing::run_program_in_child(
        "startup_test", kLayout, options,
        [&] { return bsim::alvor::AlvorProfile(options.settings); }, program, _zualvor_reset);
    return out;
}

} // namespace startuptest
