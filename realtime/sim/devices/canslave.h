// Firmware of the HIL I/O board's CAN slave as the processor board's CAN
// driver sees it through the dual-port memory (DPM) of 4096 16-bit words.
//
// Start-up: released from reset with a firmware in flash, the slave writes
// its version word (DPM 2), user version (3 to 5) and burn counter (7, 8);
// 0x1E1E written to the go-on word (0xFF0) is cleared when the firmware goes
// on, and the firmware then acknowledges on channel 0's error word. A slave
// started from its static RAM is running already: it writes its version
// word again each time the master has cleared the DPM (word 4091 last).
//
// Running, it serves the 7 master-slave channels from the slave's side:
// command rings from DPM 0 (256 words each, read up to the stopper 0, the
// slave's read index at 3591 + k in units of 2), reply rings from 1792
// (payload first, the entry index last, never past the master's read index
// at 3584 + k), error words at 3598 + k (12 acknowledges). It takes:
// - direct commands 60 (a channel's CAN controller at 24 MHz takes BTR0,
//   BTR1, its bus-off sub-interrupt and mailbox-15 format), 68 (bus-off
//   sub-interrupt on), 80 (the channel joins the bus), 46, 47 (bus-off left),
//   36 to 39, 67 (recorded), 84 (raises that sub-interrupt), and the
//   variable-length 85 (recorded);
// - registrations (command 2) of the message functions 23 (TX), 30 (RX),
//   26 (RM), 33 (RQTX) and 61 (RQRX), and the execution of an entry: a TX or
//   RQTX message then goes out at its start time and again at every
//   repetition time; a received frame raises its RX message's sub-interrupt.
// Master sub-interrupt 0 loads the slave's time counter (3 MHz) from DPM
// 0xFF0 to 0xFF2. The slave's own sub-interrupts toggle request bits in DPM
// 0xFFA against the master's acknowledges in 0xFFC and raise the board's
// interrupt input 6. Replies follow the messages' inform bits; a reply ring
// that is full gets the buffer warning (queue number in channel 0's error
// word, sub-interrupt 15).
//
// Run time: data of TX and RM messages (58, 59), sends with a delay and
// a new identifier (83, 86), triggers (45 TX, 63 RQTX), sleep and wake-up
// of each kind, a new repetition time (85 option 2). Replies carry the
// frame's delay time (from the time it fell due to the end of its frame).
// Entries that are no messages answer when executed: channel services (87
// by item bits, 42 the short kind by its selector: 0 frames sent, 1 frames
// received, 2 transmit errors, 3 receive errors; the third word is the bus
// status word), processed-services (43, 62: handled since the last request,
// and when) and reads and writes of the slave's data memory (18, 21) of
// 65536 words. A memory access outside it answers nothing and leaves 13 in
// the channel's error word; a reply of a queue 1 to 6 dropped for a full
// ring leaves 11 there (queue 0: the buffer warning's word).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/canslavecore.h"

namespace bsim::hil {

enum class SlaveFault;

class CanSlave {
public:
    using Channel = can::SlaveChannel;
    struct Entry {
        std::uint32_t queue = 0, index = 0, function = 0;
        std::vector<std::uint32_t> params;
        unsigned executions = 0;
    };
    struct Command {
        std::uint32_t queue = 0, code = 0;
        std::vector<std::uint32_t> words;
    };

    CanSlave(std::uint32_t slot, std::uint16_t* dpm, SlaveFault fault,
             std::function<void()> raise_board_interrupt);
    ~CanSlave();
    CanSlave(const CanSlave&) = delete;
    CanSlave& operator=(const CanSlave&) = delete;

    // Released from reset with a firmware in flash.
    void start(std::uint64_t now, std::uint16_t version, std::uint32_t burn_count);
    // Running from static RAM from power-on.
    void start_from_sram(std::uint64_t now, std::uint16_t version);
    void hold();
    bool running() const { return state_ != State::Held; }
    void dpm_written(std::uint32_t n, std::uint16_t v);
    void advance(std::uint64_t now);
    // A bus-off of a channel the given seconds after its start, for fault tests.
    void inject_bus_off(std::uint32_t channel, double at_seconds);
    // Reports channel set-ups, registrations, bus-offs and errors on stderr.
    void set_report(bool on) {
        report_ = on;
        core_.set_report(on);
    }

    const Channel& channel(std::uint32_t ch) const { return core_.channel(ch); }
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* entry(std::uint32_t queue, std::uint32_t index) const;
    const std::vector<Command>& commands() const { return commands_; }
    // The slave's time counter (ticks of 1/3 us) at a virtual time.
    std::uint64_t time_count(std::uint64_t now) const;
    unsigned replies_dropped() const { return replies_dropped_; }
    // A word of the slave's data memory.
    std::uint16_t data_memory(std::uint32_t address) const { return core_.data_memory(address); }
    // Frames a message has put on the bus (by queue and command-table index).
    unsigned frames_of(std::uint32_t queue, std::uint32_t index) const {
        return core_.frames_of(queue, index);
    }

private:
    enum class State { Held, Starting, Announced, Running };

    void announce();
    void serve_ring(std::uint32_t k);
    bool take_command(std::uint32_t k, std::uint32_t head, std::uint32_t* length);
    void direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& words);
    void registration(std::uint32_t k, const std::vector<std::uint32_t>& words);
    void execute(std::uint32_t k, std::uint32_t index, const std::vector<std::uint32_t>& data);
    void acknowledge(std::uint32_t k);
    void raise_subint(std::uint32_t n);
    void master_subints();
    void put_words(std::uint32_t k, std::uint32_t index, const std::vector<std::uint32_t>& words);
    std::uint16_t word(std::uint32_t n) const { return dpm_[n & 0xFFF]; }
    void put(std::uint32_t n, std::uint32_t v) { dpm_[n & 0xFFF] = static_cast<std::uint16_t>(v); }

    std::uint32_t slot_;
    std::uint16_t* dpm_;
    SlaveFault fault_;
    std::function<void()> raise_board_interrupt_;
    State state_ = State::Held;
    std::uint16_t version_ = 0;
    std::uint32_t burn_count_ = 0;
    std::uint64_t now_ = 0;
    std::uint64_t announce_due_ = 0;
    std::uint64_t go_on_due_ = 0;
    bool from_sram_ = false;
    bool commands_stopped_ = false;
    std::uint32_t read_index_[7] = {};
    std::uint32_t write_index_[7] = {};
    // Time counter: ticks at the virtual time base_cycles_.
    std::uint64_t base_ticks_ = 0;
    std::uint64_t base_cycles_ = 0;
    std::vector<Entry> entries_;
    std::vector<Command> commands_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> bus_off_due_;
    unsigned replies_dropped_ = 0;
    bool report_ = false;
    can::SlaveCore core_;
};

} // namespace bsim::hil
