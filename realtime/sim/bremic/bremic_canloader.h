// The flash loader the controller board's processor places into the CAN
// slave's dual-port memory, as the slave runs it: started from that memory it
// shows its ready sign 0x1111 in the command word, then runs erase (1),
// write (2) and read (3) through the mailbox with their stages and trigger
// hand-shakes, moved by the master's writes (a write of the count word counts
// even when its value is unchanged) and answering at the next poll point.
// The slave's 512 KB flash holds 16-bit words as the dual-port memory shows
// them (the slave's byte order), erased to 0xFFFF. Faults: a silent loader,
// an erase that stops at stage 2, write and read commands that never finish,
// a word flipped when read back.
#pragma once

#include <cstdint>
#include <vector>

#include "bremic_devices.h"

namespace bsim::bremic {

struct CanLoaderFaults {
    bool silent = false;
    bool erase_stuck_at_2 = false;
    bool write_timeout = false;
    bool read_timeout = false;
    std::int64_t flip_word_at = -1; // byte address whose read-back value is inverted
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
    unsigned starts() const { return starts_; }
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

    DualPortMemory& dpm_;
    CanLoaderFaults faults_;
    std::vector<std::uint16_t> flash_;
    bool running_ = false;
    Step step_ = Step::Idle;
    int erase_stage_ = 0;
    bool command_written_ = false, count_written_ = false, trigger_written_ = false;
    unsigned starts_ = 0, erases_ = 0, blocks_written_ = 0, reads_ = 0;
};

} // namespace bsim::bremic
