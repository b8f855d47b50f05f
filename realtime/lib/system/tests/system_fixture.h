// Runs board-library code on a simulated processor board with simulated HIL
// I/O boards, in a child process, the way a board program would run it.
#pragma once

#include <cstdio>
#include <functional>

#include "../../core/tests/board_check.h"
#include "devices/hilprofile.h"

namespace systest {

struct Run {
    int status = -1;     // the body's result, or the program's exit code
    bool exited = false; // the program called exit
};

// body runs as main after the library's start-up (board heap, clock
// constants, global heap, version table, messages); hooks the board model(s)
// through profile->board(i). Faults give 200 + reason.
int run_on_hil(std::function<int(bsim::hil::HilProfile&)> body, bsim::hil::HilSystem system,
               double time_limit_s = 20.0);

// A system with one HIL board in the given slot.
bsim::hil::HilSystem one_board(std::uint32_t slot = 2);

// The text of the newest message in the host-visible buffer ("" if none).
std::string last_message();
// True when a message with this number and text was posted.
bool message_posted(int number, const char* text);

} // namespace systest
