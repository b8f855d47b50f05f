// The flash loader the controller board's processor places into the CAN
// slave's dual-port memory, as the slave runs it: started from that memory it
// shows its ready sign 0x1111 in the command word, then runs erase (1),
// write (2) and read (3) through the mailbox with their stages and trigger
// hand-shakes, moved by the master's writes (a write of the count word counts
// even when its value is unchanged) and answering at the next poll point.
// The slave's 512 KB flash holds 16-bit words as the dual-port memory shows
// them, erased to 0xFFFF; asked, it is kept in a file of 512 KB in the
// slave's byte order (each word's low byte first), read at start-up and
// written after every erase and block write. Each erase stage may take a set
// time, as a real chip's erase does. Asked, the loader starts only when the
// code in the dual-port memory equals the program-data sections of a given
// loader image block. Faults: a silent loader, an erase that stops at stage
// 2, write and read commands that never finish, the first reads failing (the
// burn counter's), a word flipped when read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bremic_devices.h"

namespace bsim::bremic {

struct CanLoaderFaults {
    bool silent = false;
    bool erase_stuck_at_2 = false;
    bool write_timeout = false;
    bool read_timeout = false;
    std::int64_t flip_word_at = -1; // byte address whose read-back value is inverted
    unsigned failing_reads = 0;     // the first reads after the start never finish
};

class CanFlashLoader final : public SlaveModel {
public:
    explicit CanFlashLoader(DualPortMemory& dpm);
    void released(bool from_flash) override;
    void held() override { running_ = false; }
    void advance(std::uint64_t bus_cycles) override;

    CanLoaderFaults& faults() { return faults_; }
    std::uint16_t flash_word(std::uint32_t byte_addr) const {
        return flash_[(byte_addr / 2) % kWords];
    }
    void set_flash_word(std::uint32_t byte_addr, std::uint16_t v) {
        flash_[(byte_addr / 2) % kWords] = v;
    }
    // Keeps the flash in a file (read now when it holds 512 KB, else erased);
    // false with a message when it cannot be opened.
    bool keep_in_file(const std::string& path, std::string* error);
    // Virtual seconds each of the erase's three stages takes (0: at once).
    void set_erase_stage_seconds(double s) { erase_stage_seconds_ = s; }
    // The loader image block whose program-data sections the dual-port
    // memory must hold for the loader to start (null: any code starts).
    void expect_code(const unsigned char* block) { expected_block_ = block; }
    unsigned starts() const { return starts_; }
    unsigned refused_starts() const { return refused_starts_; }
    unsigned erases() const { return erases_; }
    unsigned blocks_written() const { return blocks_written_; }
    unsigned reads() const { return reads_; }

    static constexpr std::uint32_t kWords = 0x40000;

private:
    enum class Step {
        Idle,
        Erase,
        WriteWaitCount,
        WriteWaitTrigger,
        ReadWaitCount,
        ReadWaitTrigger
    };
    void written(std::uint32_t offset);
    std::uint32_t address() const;
    bool code_matches() const;
    void next_erase_stage();
    void show_erase_stage();
    void save(std::uint32_t first_word, std::uint32_t words);

    DualPortMemory& dpm_;
    CanLoaderFaults faults_;
    std::vector<std::uint16_t> flash_;
    bool running_ = false;
    Step step_ = Step::Idle;
    int erase_stage_ = 0;
    bool command_written_ = false, count_written_ = false, trigger_written_ = false;
    unsigned starts_ = 0, refused_starts_ = 0, erases_ = 0, blocks_written_ = 0, reads_ = 0;
    unsigned reads_started_ = 0;
    double erase_stage_seconds_ = 0.0;
    std::uint64_t erase_stage_due_ = 0; // bus cycle at which the running stage ends
    std::uint64_t now_ = 0;
    const unsigned char* expected_block_ = nullptr;
    std::string file_;
};

} // namespace bsim::bremic
