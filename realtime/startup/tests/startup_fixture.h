// Runs a processor-board program from its reset entry in a child process,
// with the board memory in a private file that the test reads afterwards, as
// a host would read the board's memory after the program stopped.
#pragma once

#include <cstdint>

#include "alvor/alvor_boot.h"
#include "childboard.h"

namespace startuptest {

struct RunOptions : bsim::testing::ProgramRunOptions {
    bsim::alvor::AlvorBootSettings settings;
};

// The section at 0x27FF0000 with __cfg_msg_offs at 0x454; the RAM's
// uncached alias at 0x20000000 folds onto the memory file.
inline constexpr bsim::testing::ChildBoardLayout kLayout{0x27FF0000, 0x454, 0x07FFFFFFu};

// What the run left: its end, the boot states (every write to
// __cfg_comm_flag), the messages and the memory, read at the board's
// addresses (the uncached alias included). Fixtures that run the board
// themselves fill one in the same way.
struct Outcome : bsim::testing::ProgramOutcome {
    Outcome() { layout = kLayout; }
};

// program: the program's main (after start-up), run in the child.
Outcome run_program(int (*program)(), const RunOptions& options = {});

} // namespace startuptest
