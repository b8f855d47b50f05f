// Runs a prototyping-unit program from its reset entry in a child process,
// with the board memory in a private file that the test reads afterwards, as
// a host reads the unit's memory after the program stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "cendra/cendra_boot.h"

namespace unittest {

struct RunOptions {
    bsim::cendra::CendraBootSettings settings;
    bsim::ClockSettings clocks;
    bool stop_at_exit = true;
    // Runs before the reset entry, as the host writing the section before it
    // starts the program.
    void (*before_reset)() = nullptr;
    // Runs at every poll point of the program (a host acting during the run).
    void (*poll_hook)() = nullptr;
    RunOptions() {
        clocks.time_limit_s = 2.0;
        clocks.cpu_clock_hz = 396000000;
    }
};

struct Entry {
    std::int32_t id = 0;
    std::int32_t status = 0;
    std::uint32_t high = 0, low = 0;
    std::string name;
    std::uint32_t parent = 0;   // id of the parent, 0 for a top entry
    std::uint32_t mem_offs = 0; // its memory block, from the section's base
    std::uint32_t xtra = 0, control = 0;
};

struct Outcome {
    int reason = -1; // bsim::BoardStop::Reason, -1 when the child failed
    int status = 0;
    std::vector<std::uint32_t> boot_states; // every write to __cfg_comm_flag
    // Every write of the board's write record (bsim::record_write), in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    std::shared_ptr<unsigned char> memory; // the RAM file, mapped read-only
    std::size_t memory_size = 0;
    std::string error;

    std::uint32_t word(std::uint32_t addr) const;
    std::string text(std::uint32_t addr, std::uint32_t max) const;
    std::uint32_t cfg(std::uint32_t offset) const { return word(0x03000000 + offset); }
    // Messages as "class/submodule/number text", complete entries only, oldest first.
    std::vector<std::string> messages() const;
    std::vector<std::uint32_t> message_codes() const;
    // The version table in link order, each with its parent's id.
    std::vector<Entry> entries() const;
    const Entry* entry(std::int32_t id) const;
};

Outcome run_program(int (*program)(), const RunOptions& options = {});

} // namespace unittest

// Inside a board program: fail with a code that names the line.
#define BOARD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return __LINE__ % 200 + 1;                                                             \
        }                                                                                          \
    } while (0)
