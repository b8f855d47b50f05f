// The Linux main of a board program: parses the options the board runner
// passes, runs the program on its simulated board (the profile of its
// ProgramInfo) from its reset entry, publishes it in the board directory and
// returns when the host resets or stops the board, a signal arrives or the
// run ends.
//
//   <program> [--name NAME] [--serial N] [--directory DIR] [--no-pace]
//             [--time-limit SECONDS] [--wait-for-start] [--bus-clock HZ]
//             [--cpu-clock HZ] [BOARD OPTIONS]
//
// Board options of the processor board: [--io-board SLOT:TYPE]... [--flash FILE]
// [--flash-fault FAULT[@N]] [--switch-position N] [--slave-firmware FILE]
// [--cable LINK:SIDE:FILE]... [--mp-presence W,W,...] [--mp-cpu N] [--mp-topology FILE]; of the
// prototyping unit: [--module SLOT:CLASS:TYPE[:MASK]]... [--bootfw-word HEX]
// [--sysctl-fault NAME[@SECONDS]] [--ram LOCAL:GLOBAL].
//
// --flash keeps the processor board's flash (with its lock and interrupted-erase
// bits) in FILE, so the next run finds what this one left (without it the flash
// starts erased). --flash-fault injects lock-low, lock-high, fail-low,
// fail-high or busy from the N-th erase or program on, or a power cut at the
// N-th erase (cut-erase) or buffered write (cut-write), which ends the
// process with exit code 75. --switch-position sets the board's switch (0 to
// 15). --slave-firmware places FILE (at most the host memory's size) at
// the top of the host memory area as an application load from the flash
// leaves its slave firmware, and sets the configuration section's
// slave-firmware words and the slave-boot flag.
// --cable plugs one end of an optical-link cable (its file) into a link;
// --mp-presence writes the host's optional-member record (one presence word
// per processor); --mp-cpu and --mp-topology tell a multiprocessor program
// its processor number and the network's topology file (network_role()).
//
// -h or --help prints the usage with every option of the program's board on
// stdout and runs nothing; an unknown option is named, followed by the usage.
//
// Exit codes: 0 the run ended (stopped by the host or a signal, time limit,
// program end), 3 the host asked for a reset, 1 a fault or a set-up error,
// 2 wrong options, 75 the flash lost its power.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"
#include "cendra/cendra_boot.h"

namespace boardprogram {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitReset = 3;

struct Options {
    bsim::BoardConfig config;
    std::vector<bsim::alvor::IoBoardSpec> io_boards; // processor board
    std::string flash_file;                          // processor board
    bsim::flash::FlashFault flash_fault;             // processor board
    std::uint32_t switch_position = 0;               // processor board
    std::vector<std::uint8_t> slave_firmware;        // processor board
    std::vector<bsim::glink::CableSpec> cables;      // processor board
    std::vector<std::uint32_t> mp_presence;          // processor board
    std::int32_t mp_cpu = -1;                        // processor board
    std::string mp_topology;                         // processor board
    bsim::cendra::CendraBootSettings cendra;         // prototyping unit
    bool help = false;                               // -h or --help: the usage only
};

// A kind of board as its programs' Linux main sees it: its default name, its
// own options and the profile it runs on.
class BoardKind {
public:
    virtual ~BoardKind() = default;
    virtual const char* default_name() const = 0;
    virtual bool option_takes_value(const std::string& opt) const = 0;
    // 1 taken, 0 not an option of this board, -1 bad (error names the option).
    virtual int parse_option(const std::string& opt, const char* value, Options* o,
                             std::string* error) const = 0;
    virtual std::unique_ptr<bsim::BoardProfile> make_profile(const Options& o) const = 0;
    // The board's own options for the usage, a line or more each.
    virtual const char* usage() const { return ""; }
};
const BoardKind& alvor_board();
const BoardKind& cendra_board();

struct ProgramInfo {
    const char* name; // program name: the map file is <name>.map
    bsim::ProgramMain program_main;
    void (*entry)();                  // the start-up's reset entry; null: the minimal start
    const BoardKind* board = nullptr; // null: the processor board
    const char* usage = nullptr;      // the program's own options, for the usage
};

// Writes "usage: PROGRAM [OPTIONS]", the options every board program takes
// and then each of sections (a board's or a program's own options).
void write_usage(std::FILE* out, const char* program, std::initializer_list<const char*> sections);
// "PROGRAM: ERROR" on stderr, followed by the usage when the error is an
// unknown option or a missing value; returns kExitUsage.
int usage_error(const char* program, const std::string& error,
                std::initializer_list<const char*> sections);

// Puts the board options (I/O boards, flash, switch) into the settings of
// the processor-board profile.
void apply_board_options(const Options& o, bsim::alvor::AlvorBootSettings* settings);

// Parses argv[1..]; false with a message naming the option on bad input.
bool parse_options(int argc, char** argv, Options* out, std::string* error);
bool parse_options(int argc, char** argv, const BoardKind& board, Options* out, std::string* error);

int board_program_main(int argc, char** argv, const ProgramInfo& program);

// What the runner told a multiprocessor program: its processor number (-1
// when none was given) and the topology file.
struct NetworkRole {
    std::int32_t cpu = -1;
    std::string topology;
};
const NetworkRole& network_role();

} // namespace boardprogram
