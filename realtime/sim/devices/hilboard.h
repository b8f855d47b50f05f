// Simulated HIL I/O board in a peripheral-bus slot, with the CAN slave
// behind its dual-port memory.
//
// The board answers its identification word on the bus (board id 0xED00 in
// the upper half, board and PAL revision below) and its memory window:
// registers from offset 0x200000 (the mode register at 0x20000C with the
// slave's run and start-from-DPM bits), the dual-port memory of 4096 16-bit
// words at 0x100000, and the rest of the window as plain words.
//
// The CAN slave reacts to what the processor board writes:
// - released from reset (run bit 0 -> 1) with the start-from-DPM bit clear it
//   starts its firmware from flash (CanSlave: start-up words, go-on, the
//   driver protocol and the two CAN controllers on the simulated bus);
// - released with the start-from-DPM bit set it runs the flash boot loader
//   the master wrote into the DPM: 1 written to the request word (0xFF0)
//   starts the command in the command word (0xFF5); the loader answers with
//   status 3 (0xFF1) and its result words, and erases and programs the flash
//   (4 segments of 64 KB, erased words read 0) with a busy time.
//
// The board's 16550-compatible UART (16 MHz clock) answers the low bytes of
// the words at 0x2002A0 + 4 x register and drives input 7 of the board's
// interrupt controller; modem-control bit 2 selects the RS-232 transceiver
// (clear: RS-422).
//
// Faults to inject, so tests can show every failure path of an update: see
// SlaveFault. The flash can be kept in a file (raw big-endian 16-bit words of
// segments 1 to 4), loaded when the board is made and saved at every flash
// reset command, so that a host process can compare it with the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/canslave.h"
#include "devices/hilengine.h"
#include "devices/kelbbus.h"
#include "devices/uart16550.h"

namespace bsim::hil {

enum class SlaveFault {
    None,
    NoAnswer,             // neither firmware nor boot loader ever answers
    BusyLoader,           // the loader answers, but the flash reports busy for ever
    EraseError,           // an erase leaves a word set (segment 2, offset 0x4E, value 1)
    WriteError,           // every write ends with an error status, never ready
    VerifyMismatch,       // one programmed word reads back wrong (segment 1, offset 0x100)
    StatusTimeout,        // from the first erase to the first write, status reads go unanswered
    OverTemperature,      // the processor overheats when the first erase is done
    VersionBlockMismatch, // the version block's burn count is stored wrong
    NoAcknowledge,        // the running firmware acknowledges no registration
    CommandsStuck,        // the firmware reads no command after a channel start
};

// Parses "none", "no-answer", "busy-loader", "erase-error", "write-error",
// "verify-mismatch", "status-timeout", "over-temperature",
// "version-block-mismatch", "no-acknowledge", "commands-stuck".
bool parse_slave_fault(const std::string& text, SlaveFault* out);
const char* slave_fault_name(SlaveFault f);

inline constexpr std::uint32_t kHilBoardId = 0xED00;
inline constexpr std::uint32_t kDpmOffset = 0x100000;
inline constexpr std::uint32_t kDpmWords = 4096;
inline constexpr std::uint32_t kModeOffset = 0x20000C;
inline constexpr std::uint32_t kRunBit = 0x00400000;
inline constexpr std::uint32_t kStartFromDpmBit = 0x00800000;
inline constexpr std::uint32_t kSegmentWords = 0x8000;
inline constexpr std::uint32_t kUartOffset = 0x2002A0;
inline constexpr std::uint32_t kUartClock = 16000000;
inline constexpr int kUartInput = 7;

struct HilBoardSettings {
    std::uint32_t slot = 2;
    std::uint32_t board_id = kHilBoardId;
    std::uint32_t board_revision = 4;
    std::uint32_t pal_revision = 3;
    std::uint16_t cpu_type = 3104;
    SlaveFault fault = SlaveFault::None;
    std::string flash_file; // empty: the flash lives only in the process
    // What the flash holds when no file is given or found: an older firmware.
    std::uint16_t firmware_version = 0x0881;
    std::uint32_t burn_count = 7;
    // Whether the boot firmware lists the slave firmware's entry (13057)
    // under the board's entry in its version tree.
    bool firmware_entry = true;
    // The CAN slave runs from its static RAM from power-on (no reset needed).
    bool can_from_sram = false;
    // The CAN slave reports channel set-ups, registrations, bus-offs and
    // errors on standard error (the runner's log).
    bool can_report = false;
    // Bus-offs to inject: CAN channel and seconds after the channel's start.
    std::vector<std::pair<std::uint32_t, double>> can_bus_off;
    // The engine functions: timing I/O, APU, ECU stimulus, signal processor.
    HilIoSettings io;
};

class HilBoard final : public Device, public kelb::BusBoard {
public:
    explicit HilBoard(HilBoardSettings s);
    ~HilBoard() override;
    const char* name() const override { return "HIL I/O board"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;
    std::uint32_t id_word() override;
    // The board's line field (word 3, bits 0 to 2) routes its controller;
    // 0 leaves it off the bus.
    int bus_line() override {
        int line = static_cast<int>(word(3) & 7);
        return line != 0 ? line : -1;
    }

    // Flash word at a slave byte address segment x 0x10000 + offset.
    std::uint16_t flash_word(std::uint32_t segment, std::uint32_t offset) const;
    const std::vector<std::uint16_t>& flash() const { return flash_; }
    std::uint16_t dpm(std::uint32_t n) const { return dpm_[n & 0xFFF]; }
    std::uint32_t window_word(std::uint32_t offset) const;
    bool save_flash(std::string* error) const;
    unsigned erases() const { return erases_; }
    unsigned writes() const { return writes_; }
    const HilBoardSettings& settings() const { return s_; }
    CanSlave& can_slave() { return *can_; }
    uart::Uart16550& uart() { return uart_; }
    bool uart_rs232() const { return uart_.mcr() & uart::MCR_OUT1; }
    HilEngine& engine() { return *io_; }

private:
    enum class Slave { Held, Firmware, Loader };
    void mode_written(std::uint32_t old_mode, std::uint32_t mode);
    void dpm_written(std::uint32_t n, std::uint16_t v);
    void run_command();
    void complete(std::uint16_t result_word, bool has_result);
    bool sector_of(std::uint32_t segment, std::uint32_t start, std::uint32_t* words) const;
    void init_flash();

    HilBoardSettings s_;
    std::uint32_t base_;
    std::vector<std::uint16_t> flash_;
    std::uint16_t dpm_[kDpmWords] = {};
    std::vector<std::uint32_t> window_; // the rest of the window, word by word
    uart::Uart16550 uart_;
    std::uint32_t mode_ = 0;
    Slave slave_ = Slave::Held;
    std::uint64_t now_ = 0;
    std::unique_ptr<CanSlave> can_;
    std::unique_ptr<HilEngine> io_;
    std::uint64_t command_due_ = 0;
    std::uint64_t flash_busy_until_ = 0;
    bool write_failed_ = false;
    bool first_erase_done_ = false;
    bool overheat_due_ = false;
    unsigned erases_ = 0;
    unsigned writes_ = 0;
};

// Plugs the board into its slot of the peripheral bus and attaches its
// memory window; the simulator owns it.
HilBoard* attach_hil_board(const HilBoardSettings& s);

} // namespace bsim::hil
