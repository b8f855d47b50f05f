// The board directory as the board-access stand-ins read it.
//
// Each running simulated board publishes one folder in the directory named by
// KORVANT_BOARDS (default $XDG_DATA_HOME/korvant/boards, else
// ~/.local/share/korvant/boards), as the board runner writes it:
//   description    "key=value" lines: name, type (board type code), serial,
//                  pid (of the runner; absent for a memory-only board),
//                  memory (memory file, default "memory"), bus_base and
//                  local_base (board addresses of the file's first byte in the
//                  bus view and the local view), map (the program's map file),
//                  control (the control block, default "control"). Two keys of
//                  our own: hostmem_base and hostmem_size give the board memory
//                  the host may allocate, and application names the program's
//                  .ppc directly. memory_base and memory_alias are accepted for
//                  bus_base and local_base. A board whose RAM has gaps lists
//                  each RAM region as region=BASE:SIZE (file offset = BASE -
//                  bus_base); addresses outside them are refused.
//   memory         the board's RAM image, big-endian, mapped shared
//   control        the control block: 32-bit big-endian words (ControlWord)
//   <name>.map     the program's map file; the application is <name>.ppc
//                  beside it
// A board of a word-addressed type (1, 2, 4 to 7) counts its addresses in
// 32-bit words, so a board address a lies at byte 4 * (a - base).
// Lock files live beside them. board.lock holds three 64-bit words in native
// byte order, mapped shared by the host processes: the board lock and the lock
// of the host-memory list (hostmem.alloc), each 0 or the owner token of the
// process holding it, and the list's generation. program.lock is an flock. In
// the directory, the registered host applications hold an flock on
// .hostapps/<handle>.lock, and every process that may hold a board lock one on
// .hostapps/owner-<token, 16 hex digits>: a lock word whose owner file is gone
// or free was left by a process that died.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvant::boards {

// Words of the control block. The host counts its requests up; the runner
// copies a count into the matching served word once it has acted, and keeps
// the board state.
enum ControlWord : unsigned {
    Magic = 0,
    Version = 1,
    ResetRequests = 2,
    StartRequests = 3,
    HostInterruptRequests = 4,
    StopRequest = 5,
    ResetsServed = 6,
    StartsServed = 7,
    HostInterruptsServed = 8,
    BoardState = 9,
    ExitStatus = 10,
    Heartbeat = 11,
    Pid = 12,
    // Native byte order, changed atomically: hosts add 1 after writing and
    // wake the board's futex on it while BoardWaiting is non-zero.
    Doorbell = 13,
    BoardWaiting = 14,
    ControlWords = 16,
};
constexpr std::uint32_t control_magic = 0x4B424342; // "KBCB"
enum BoardStateValue : std::uint32_t {
    StateLoaded = 0,
    StateRunning = 1,
    StateProgramEnded = 2,
    StateHalted = 3
};

struct BoardDescription {
    std::string folder; // full path of the board's folder
    std::string name;
    unsigned type = 0;
    std::uint32_t serial = 0;
    std::string memory_file; // full path
    std::uint32_t memory_base = 0;
    std::optional<std::uint32_t> memory_alias;
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
    };
    std::vector<Region> regions; // empty: the whole memory file from each view
    std::uint32_t hostmem_base = 0;
    std::uint32_t hostmem_size = 0;
    std::string application;  // full path of the .ppc, empty when none
    std::string control_file; // full path
    long runner_pid = 0;      // 0: no runner, the board is memory only
};

// Board types whose addresses count 32-bit words.
bool is_word_addressed(unsigned type);

// The directory in use: KORVANT_BOARDS, else the default above.
std::string board_directory();

// Reads one board folder; an error text names the file and line on failure.
std::optional<BoardDescription> read_board(const std::string& folder, std::string& error);

// Every readable board folder, sorted by folder name. Unreadable folders are
// skipped; their errors are appended to errors when given.
std::vector<BoardDescription> list_boards(std::vector<std::string>* errors = nullptr);

// For tests and tools that lay out a board themselves: writes the description,
// a zeroed memory file of memory_bytes and a zeroed control block.
bool write_board(const BoardDescription& board, std::uint32_t memory_bytes, std::string& error);

} // namespace korvant::boards
