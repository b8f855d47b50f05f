// The board directory: where running simulated boards publish themselves for
// host processes.
//
// The directory is named by KORVANT_BOARDS (default
// $XDG_DATA_HOME/korvant/boards, else ~/.local/share/korvant/boards). Each
// running board has a folder of its own, named after the board, holding its
// memory file, description, map file and control block; README.md beside
// this header describes the format for host-side readers.
#pragma once

#include <cstdint>
#include <string>

namespace bsim {

std::string default_board_directory();

// Control block: 64 bytes of 32-bit big-endian words in the file "control".
// The host counts requests up; the board answers by copying the count into
// the matching served word once it has acted.
namespace control {
inline constexpr std::uint32_t kMagic = 0x4B424342; // "KBCB"
inline constexpr std::uint32_t kVersion = 1;
enum Word : unsigned {
    MAGIC = 0,
    VERSION = 1,
    RESET_REQUESTS = 2,
    START_REQUESTS = 3,
    HOST_INTERRUPT_REQUESTS = 4,
    STOP_REQUEST = 5,
    RESETS_SERVED = 6,
    STARTS_SERVED = 7,
    HOST_INTERRUPTS_SERVED = 8,
    BOARD_STATE = 9,
    EXIT_STATUS = 10,
    HEARTBEAT = 11,
    PID = 12,
    // Doorbell (native byte order, atomic): host processes add 1 after they
    // wrote board memory or a request, and wake the board's futex on it while
    // the board waits (BOARD_WAITING non-zero). Only its changes mean something.
    DOORBELL = 13,
    BOARD_WAITING = 14,
    WORD_COUNT = 16,
    // Write record (words 16 to 255): words the board program asked the
    // simulator to record, in the order written; see README.md.
    WRITE_RECORD_COUNT = 16,
    WRITE_RECORD_FIRST = 17
};
inline constexpr unsigned kWriteRecordCapacity = 119; // (address, value) pairs
// BOARD_STATE values.
enum State : std::uint32_t { LOADED = 0, RUNNING = 1, PROGRAM_ENDED = 2, HALTED = 3 };
} // namespace control

struct BoardIdentity {
    std::string name;
    std::uint32_t board_type = 10; // 10: processor board
    std::uint32_t serial = 0;
};

// One published board of this process.
class BoardDirectory {
public:
    BoardDirectory() = default;
    ~BoardDirectory();
    BoardDirectory(const BoardDirectory&) = delete;
    BoardDirectory& operator=(const BoardDirectory&) = delete;

    // Creates <root>/<name>/ with the memory file; the folder appears under its
    // final name only once description, control block and map are in place
    // (publish). The memory file path is valid after create.
    bool create(const std::string& root, const BoardIdentity& id, std::string* error);
    const std::string& memory_path() const { return memory_path_; }
    // The board's folder under its final name (files a program adds beside
    // its map go there and leave with it).
    const std::string& folder() const { return final_dir_; }
    // extra_description: further key=value lines the board profile adds.
    bool publish(const std::string& program_name, const std::string& extra_description,
                 std::string* error);
    void remove();

    std::uint32_t control_word(unsigned w) const;
    void set_control_word(unsigned w, std::uint32_t v);
    // Appends one (address, value) pair to the write record; full: dropped.
    void append_write_record(std::uint32_t addr, std::uint32_t value);
    // The mapped control block (null before create), for the poll point's
    // doorbell wait.
    std::uint32_t* control_block() const { return const_cast<std::uint32_t*>(control_); }

private:
    std::string root_, final_dir_, work_dir_, memory_path_;
    BoardIdentity id_;
    volatile std::uint32_t* control_ = nullptr;
    bool published_ = false;
};

// The board this process runs, for the poll point's control check.
void set_active_board_directory(BoardDirectory* dir);
BoardDirectory* active_board_directory();

} // namespace bsim
