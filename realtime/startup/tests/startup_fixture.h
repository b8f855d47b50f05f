// Runs a processor-board program from its reset entry in a child process,
// with the board memory in a private file that the test reads afterwards, as
// a host would read the board's memory after the program stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"

namespace startuptest {

struct RunOptions {
    bsim::alvor::AlvorBootSettings settings;
    bsim::ClockSettings clocks;
    bool stop_at_exit = true;
    // Runs before the reset entry, as the host writing the section before it
    // starts the program.
    void (*before_reset)() = nullptr;
    RunOptions() { clocks.time_limit_s = 2.0; }
};

struct Outcome {
    int reason = -1; // bsim::BoardStop::Reason, -1 when the child failed
    int status = 0;
    std::vector<std::uint32_t> boot_states;
    std::shared_ptr<unsigned char> memory; // the RAM file, mapped read-only
    std::size_t memory_size = 0;
    std::string error;

    std::uint32_t word(std::uint32_t addr) const;
    std::string text(std::uint32_t addr, std::uint32_t max) const;
    std::uint32_t cfg(std::uint32_t offset) const { return word(0x27FF0000 + offset); }
    // Messages as "class/submodule/number text", complete entries only, oldest first.
    std::vector<std::string> messages() const;
    // The code words (code_h) of the same messages.
    std::vector<std::uint32_t> message_codes() const;
};

// program: the program's main (after start-up), run in the child.
Outcome run_program(int (*program)(), const RunOptions& options = {});

} // namespace startuptest

// Inside a board program: fail with a code that names the line.
#define BOARD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return __LINE__ % 200 + 1;                                                             \
        }                                                                                          \
    } while (0)
