// Runs board code on the simulated controller board in a child process
// (board code keeps its state in statics) and brings back what the test
// needs: the run's end, its boot states and words the body chose to report.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board.h"
#include "bremic/bremic_boot.h"

namespace bremic_test {

struct Outcome {
    int child = -1;  // the child's own result (0 when the run was taken)
    int reason = -1; // bsim::BoardStop::Reason
    int status = -1;
    std::vector<std::uint32_t> boot_states;
    std::uint32_t words[16] = {}; // reported by the body through report()
};

struct RunSpec {
    bsim::bremic::BremicBootSettings settings;
    std::uint32_t bus_clock = 66000000;
    std::uint32_t cpu_clock = 396000000;
    double time_limit = 5.0;
    // Bus cycles one poll point advances: larger steps pass long time-outs
    // in fewer polls (every model still answers at the next poll).
    std::uint64_t poll_step_cycles = 64;
    bool stop_at_exit = true;
    // Runs in the board process before the program starts (after the devices).
    std::function<void(bsim::bremic::BremicProfile&)> before;
};

// Runs main_fn on the board: from the reset entry when entry is set, else
// through the profile's minimal start.
Outcome run(std::function<int()> main_fn, const RunSpec& spec = {}, void (*entry)() = nullptr);
// Words a body leaves for the test (index 0 to 15), from inside the child.
void report(int index, std::uint32_t value);
// Runs the body after the runtime start with the devices attached; its
// result is the child's.
int in_board(std::function<int()> body, const RunSpec& spec = {});

} // namespace bremic_test
