#include "startup_fixture.h"

#include "zualvor_startup.h"

namespace startuptest {

Outcome run_program(int (*program)(), const RunOptions& options) {
    // The section's message offset is __cfg_msg_offs; the RAM's uncached
    // alias at 0x20000000 folds onto the memory file.
    static const bsim::testing::ChildBoardLayout kLayout{0x27FF0000, 0x454, 0x07FFFFFFu};
    return bsim::testing::run_program_in_child(
        "startup_test", kLayout, options,
        [&] { return bsim::alvor::AlvorProfile(options.settings); }, program, _zualvor_reset);
}

} // namespace startuptest
