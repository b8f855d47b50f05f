// The Linux main of a processor-board program: parses the options the board
// runner passes, runs the program on the simulated board from its reset
// entry, publishes it in the board directory and returns when the host resets
// or stops the board, a signal arrives or the run ends.
//
//   <program> [--name NAME] [--serial N] [--directory DIR] [--no-pace]
//             [--time-limit SECONDS] [--io-board SLOT:TYPE]... [--wait-for-start]
//             [--bus-clock HZ] [--cpu-clock HZ]
//
// Exit codes: 0 the run ended (stopped by the host or a signal, time limit,
// program end), 3 the host asked for a reset, 1 a fault or a set-up error,
// 2 wrong options.
#pragma once

#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"

namespace boardprogram {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitReset = 3;

struct ProgramInfo {
    const char* name; // program name: the map file is <name>.map
    bsim::ProgramMain program_main;
    void (*entry)(); // the start-up's reset entry
};

struct Options {
    bsim::BoardConfig config;
    std::vector<bsim::alvor::IoBoardSpec> io_boards;
};

// Parses argv[1..]; false with a message naming the option on bad input.
bool parse_options(int argc, char** argv, Options* out, std::string* error);

int board_program_main(int argc, char** argv, const ProgramInfo& program);

} // namespace boardprogram
