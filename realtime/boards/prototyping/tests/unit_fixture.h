// Runs a prototyping-unit program from its reset entry in a child process,
// with the board memory in a private file that the test reads afterwards, as
// a host reads the unit's memory after the program stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cendra/cendra_boot.h"
#include "childboard.h"

namespace unittest {

struct RunOptions : bsim::testing::ProgramRunOptions {
    bsim::cendra::CendraBootSettings settings;
    RunOptions() { clocks.cpu_clock_hz = 396000000; }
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

// The section at 0x03000000 (global RAM) with __cfg_msg_offs at 644.
inline constexpr bsim::testing::ChildBoardLayout kLayout{0x03000000, 644};

// What the run left: its end, the boot states (every write to
// __cfg_comm_flag), the write record, the messages and the memory; and the
// version table.
struct Outcome : bsim::testing::ProgramOutcome {
    Outcome() { layout = kLayout; }
    // The version table in link order, each with its parent's id.
    std::vector<Entry> entries() const;
    const Entry* entry(std::int32_t id) const;
};

Outcome run_program(int (*program)(), const RunOptions& options = {});

} // namespace unittest
