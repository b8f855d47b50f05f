// The prototyping unit's recorder flash (0x02200000 to 0x02F80000, 54
// blocks of 256 KB): four Intel-compatible 16-bit flash devices, interleaved
// at 2-byte granularity, lane i holding the halfwords at byte offset 2i of
// every 8 bytes. Each lane is a device of its own with its own mode: read
// array (0xFFFF), read status (0x7070: bit 7 ready, bit 6 erase suspended),
// block erase (0x2020, 0xD0D0), erase suspend (0xB0B0) and resume (0xD0D0),
// write to buffer (0xE8E8, the word count - 1 up to 15, the words, 0xD0D0),
// query (0x9898: word 2 of a block, byte offset 0x10 + 2i, shows in bit 1
// an erase that did not complete). Commands are 16-bit writes at the lane's
// offset; a busy lane answers every read with its status. Busy times run on
// the virtual clock: erase 40 ms, a buffer 100 us.
//
// The flash can live in a file (a new process is a power cycle): the bytes
// as the board reads them, then the trailer "KVRECFL1", block size and block
// count (big-endian words) and one byte per block (bit i: an erase of lane
// i that did not complete). A power cut at the n-th block erase (counted
// over all runs of one process) erases half of the block on every lane,
// leaves it marked unfinished and ends the process with kRecorderCutExit.
// Left out: word program, lock bits, CFI data, error status bits.
#pragma once

#include <cstdint>
#include <string>

#include "devices/flashimage.h"
#include "hwaccess.h"

namespace bsim::cendra {

inline constexpr std::uint32_t kRecorderFlashBase = 0x02200000;
inline constexpr std::uint32_t kRecorderFlashEnd = 0x02F80000;
inline constexpr std::uint32_t kRecorderBlock = 0x40000;
inline constexpr int kRecorderCutExit = 76;

struct RecorderFlashSettings {
    std::string file;            // empty: erased, kept in the process
    std::uint32_t cut_erase = 0; // power cut at this block erase (0: never)
    double erase_s = 0.040;
    double buffer_s = 100e-6;
};

class RecorderFlash final : public Device {
public:
    explicit RecorderFlash(const RecorderFlashSettings& settings);
    ~RecorderFlash() override;
    RecorderFlash(const RecorderFlash&) = delete;
    RecorderFlash& operator=(const RecorderFlash&) = delete;

    const char* name() const override { return "recorder flash"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // The array as stored, bypassing the command interface (offset from the base).
    std::uint8_t peek(std::uint32_t offset) const { return mem_[offset]; }
    std::uint8_t unfinished(std::uint32_t block) const { return flags_[block]; }
    std::uint32_t erase_count() const { return erases_; }
    std::uint32_t buffer_count() const { return buffers_; }
    bool busy(int lane) const { return lanes_[lane].op != Op::None; }
    bool suspended(int lane) const { return lanes_[lane].suspended; }

private:
    enum class Mode {
        ReadArray,
        Status,
        Query,
        EraseSetup,
        BufferCount,
        BufferData,
        BufferConfirm
    };
    enum class Op { None, Erase, Buffer };
    struct Lane {
        Mode mode = Mode::ReadArray;
        Op op = Op::None;
        std::uint64_t done_at = 0;
        std::uint32_t block = 0;
        bool suspended = false;
        std::uint64_t erase_left = 0;
        std::uint32_t erase_block = 0;
        std::uint32_t count = 0, filled = 0;
        std::uint32_t addr[16] = {};
        std::uint16_t data[16] = {};
    };
    void command(int lane, std::uint32_t off, std::uint16_t v);
    void update();
    void finish(int lane);
    std::uint16_t lane_word(std::uint32_t off) const;
    void erase_lane(std::uint32_t block, int lane, std::uint32_t upto);
    std::uint64_t cycles_of(double seconds) const;

    RecorderFlashSettings settings_;
    flash::FlashImage image_;
    unsigned char* mem_;
    unsigned char* flags_;
    Lane lanes_[4];
    std::uint32_t erases_ = 0;
    std::uint32_t buffers_ = 0;
};

// Attaches the recorder flash; reachable for tests through recorder_flash()
// until the devices are detached.
RecorderFlash* attach_recorder_flash(const RecorderFlashSettings& settings);
RecorderFlash* recorder_flash();

} // namespace bsim::cendra
