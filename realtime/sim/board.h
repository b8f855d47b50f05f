// Running one board program on the simulated board.
//
// run_board maps the board memory (published in the board directory, or in a
// private file for tests), resets the processor, attaches the profile's
// devices, lets the boot-firmware stand-in fill memory, places the program's
// host-visible variables, publishes description, map and control block, and
// starts the program: through its start-up entry when it has one, else
// through the profile's minimal start and the runtime start (main, then
// exit). It returns when the program is ended: by exit (with stop_at_exit or
// without an endless exit handler), a fault, a host request or the time limit.
// One board per process: tests fork one child per run (see testing.h).
#pragma once

#include <cstdint>
#include <string>

#include "boarddir.h"
#include "boardmem.h"
#include "boardstop.h"
#include "cpu.h"
#include "runtime.h"
#include "symbols.h"

namespace bsim {

struct BoardConfig {
    BoardIdentity identity{"alvor0", 10, 1001};
    std::string program_name = "board_program";
    bool publish = true;         // in the board directory; else a private memory file
    std::string directory;       // board directory; empty: KORVANT_BOARDS or the default
    std::string memory_file;     // private memory file when not published
    ClockSettings clocks;        // bus and processor clock, pacing, time limit
    bool stop_at_exit = false;   // end the run at the first poll point after exit began
    bool wait_for_start = false; // hold the program until the host asks for a start
    bool hold_after_end = false; // keep the board readable after the program ended, until stopped
};

// What a kind of board brings: its memory map, processor, devices, boot
// firmware and start. The defaults are the processor board's.
class BoardProfile {
public:
    virtual ~BoardProfile() = default;
    // Board type code the board publishes (10 processor board, 9 prototyping
    // unit, 8 controller board); it replaces the one in BoardConfig::identity.
    virtual std::uint32_t board_type() const { return 10; }
    virtual MemoryLayout memory_layout() const { return alvor_memory_layout(); }
    virtual ProgramDataArea program_data_area() const { return {}; }
    virtual ProcessorModel processor() const { return alvor_processor(); }
    virtual void attach_devices() = 0;
    virtual void boot_firmware(const BoardConfig& config) = 0;
    // Start-up work a program without its own start-up code needs (heap bounds,
    // stack pointer) before the runtime start.
    virtual void minimal_start(const BoardConfig& config) = 0;
    virtual void host_interrupt() = 0;
    // Further key=value lines of the board's description.
    virtual std::string description() const { return {}; }
    // Words to publish in the map besides the program's variables.
    virtual void publish_symbols() {}
};

struct RunResult {
    BoardStop::Reason reason = BoardStop::Exit;
    int exit_status = 0;
    std::string message;
};

// The boards of a network share one time base: the runner that starts them
// sets this environment variable to the CLOCK_MONOTONIC time (ns) from which
// their paced clocks count (start_network_clock), and run_board takes it.
inline constexpr char kNetworkEpochVariable[] = "KORVANT_NETWORK_EPOCH_NS";
void start_network_clock();

// entry: the program's start-up (reset entry), or null for the minimal start.
RunResult run_board(const BoardConfig& config, BoardProfile& profile, ProgramMain program_main,
                    void (*entry)() = nullptr);

} // namespace bsim
