// The board directory as the board-access stand-ins read it.
//
// Each running simulated board publishes one folder in the directory named by
// KORVANT_BOARDS (default ~/.local/share/korvant/boards):
//   description    "key=value" lines: name, type (board type code), serial,
//                  memory (memory file name, default "memory"), memory_base
//                  (board address of the file's first byte; a second view may
//                  be given as memory_alias), hostmem_base and hostmem_size
//                  (board memory the host may allocate), application (path of
//                  the program's <name>.ppc, relative to the folder or absolute)
//   memory         the board's RAM image, big-endian, mapped shared
//   control        the control block: six big-endian words (see ControlWord)
//   <name>.map     the program's map file; when no application key is given,
//                  the first map file names the application <name>.ppc
// A board of a word-addressed type (1, 2, 4 to 7) counts its addresses in
// 32-bit words, so a board address a lies at byte 4 * (a - memory_base).
// Lock files (board.lock, program.lock, hostmem.lock) live beside them, and the
// registered host applications hold .hostapps/<handle>.lock in the directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvant::boards {

// Words of the control block. The host sets the request words; the board
// runner acts on them and keeps the state words.
enum ControlWord : unsigned {
    ResetRequest = 0,     // host: 1 asks to hold the processor in reset
    StartRequest = 1,     // host: 1 asks to release it and start the program
    InterruptCount = 2,   // host: incremented per host interrupt
    ResetState = 3,       // 1 while the processor is held in reset
    InterruptState = 4,   // 1 while a host interrupt waits to be taken
    Running = 5,          // 1 while the application runs
    ControlWords = 6,
};

struct BoardDescription {
    std::string folder;        // full path of the board's folder
    std::string name;
    unsigned type = 0;
    std::uint32_t serial = 0;
    std::string memory_file;   // full path
    std::uint32_t memory_base = 0;
    std::optional<std::uint32_t> memory_alias;
    std::uint32_t hostmem_base = 0;
    std::uint32_t hostmem_size = 0;
    std::string application;   // full path of the .ppc, empty when none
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
