// Runs the HIL-board CAN updater on a simulated processor board with
// simulated HIL I/O boards, in a child process, with a scripted host: it
// writes the destination at a chosen board time and, once the program has
// reported its end (state 2 or 256) and served the host for a while, runs
// the test's checks on the live board and stops the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devices/hilprofile.h"

namespace hilcantest {

struct Update {
    bsim::hil::HilSystem system;
    std::uint32_t dest = 0;   // 0: the host never names a board
    double dest_at_s = 0.05;  // board time at which the host writes it
    bool dest_preset = false; // written before the program starts
};

// Checks on the live board; a non-zero result names the failed check.
using Checks = std::function<int(bsim::hil::HilProfile&)>;

// The child's result: the checks' result, or 100 + reason when the program
// never reached its end within the time limit.
int run_update(const Update& u, Checks checks, double time_limit_s = 60.0);

std::uint32_t window(std::uint32_t slot);
std::uint32_t progress_word(std::uint32_t index);
std::uint32_t appl_state();
// Whether the host ever saw the program waiting for the destination (state 1).
bool host_saw_waiting();
// The segment-1 contents the generated image programs (big-endian file).
std::string expected_segment1();

} // namespace hilcantest
