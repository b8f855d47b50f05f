// Firmware of the controller board's CAN slave after its start from flash,
// as the board's CAN driver sees it through the slave's dual-port memory
// (8 KB at 0x10600000, 16-bit words), and a scripted partner node.
//
// Channels: the 7 master-slave channels (256-word rings) served from the
// slave's side. Channel 0 takes the direct commands 80 (oscillator clock,
// bit timing, bus-off sub-interrupt, mailbox-15 format: the controller
// joins the bus; acknowledged with 12), 81 (start mode), 67, 68, 36 and 37
// (all messages asleep / awake), 46 and 47 (bus-off go and return), 86 (raise
// that sub-interrupt) and any other code with two words (recorded).
// Channels 0 to 5 carry messages: registrations of 23 (TX), 26 (RM), 30
// (RX), 33 (RQTX), 61 (RQRX), their first execution activates them, and the
// message commands 58, 59 (data), 82 (send once), 94 (send under another
// identifier), 96 (TX queue), 97 (queued frame), 91, 92 (triggers), 93 (set),
// sleep and wake-up of each kind. Reports follow the inform bits: identifier
// low, high, format (0x02); time-counter low, high, wrap count (0x08); one
// word 0 (0x04); delay ticks low, high (0x20); length and 4 data words
// (0x01). A report raises the message's sub-interrupt.
// Services (42, 95), processed requests (43, 62) and memory reads and writes
// (18, 21, a data memory of 65536 words) answer when executed.
//
// Time: the counter counts at the oscillator clock / 8 (31 bits and a wrap
// count); the
// master's sub-interrupt 0 loads it from 0x1FE0 to 0x1FE4. Sub-interrupts to
// the master toggle bits of 0x1FF8 against its acknowledges at 0x1FFA and
// raise interrupt line 11. A reply ring with less than 64 free words gets
// the buffer warning: the channel in channel 0's error word, sub-interrupt 15.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/canbus.h"
#include "devices/mcomslave.h"

namespace bsim::bremic {

class DualPortMemory;
class BoardRegisters;

class CanFirmware final : public McomSlave::Handler, public can::Node {
public:
    struct Command {
        std::uint32_t channel;
        std::uint16_t code;
        std::vector<std::uint32_t> payload;
    };
    struct Counters {
        std::uint32_t tx_ok = 0, rx_ok = 0, tx_err = 0, rx_err = 0;
    };

    CanFirmware(DualPortMemory& dpm, BoardRegisters* regs, std::uint16_t version);
    ~CanFirmware() override;

    void advance();
    // Direct commands as taken (every channel).
    const std::vector<Command>& commands() const { return commands_; }
    const McomSlave& channels() const { return *mcom_; }
    // The slave's side of the sub-interrupts to the master.
    void raise_subint(std::uint32_t n);
    // The buffer warning for channel q, as a filling reply ring gives it.
    void buffer_warning(std::uint32_t q);
    void set_error_word(std::uint32_t q, std::uint16_t w);
    void set_bus_status(std::uint16_t w) { bus_status_ = w; }
    std::uint16_t& memory(std::uint32_t address) { return memory_[address & 0xFFFF]; }
    const Counters& counters() const { return counters_; }
    // Frames the controller sent, in order.
    const std::vector<can::Frame>& sent_frames() const { return sent_; }
    // The counter now (31 bits) and its wraps.
    std::uint64_t ticks_now() const;
    std::uint32_t oscillator() const { return frequency_; }
    bool on_bus() const { return clocks_per_bit_ != 0; }

    // Handler
    int direct_length(std::uint32_t channel, std::uint32_t code) override;
    void direct(std::uint32_t channel, std::uint32_t code,
                const std::vector<std::uint32_t>& words) override;
    void registered(const McomSlave::Entry&) override;
    std::uint32_t execute_length(const McomSlave::Entry&) override;
    void execute(const McomSlave::Entry&, const std::vector<std::uint32_t>&) override;

    // Node
    std::uint32_t clocks_per_bit() const override { return bus_off_ ? 0 : clocks_per_bit_; }
    bool next_frame(can::Frame* out) override;
    void sent(const can::Frame& f, std::uint64_t at_cycles) override;
    void received(const can::Frame& f, std::uint64_t at_cycles) override;
    void bus_error(bool transmit) override;

private:
    struct Message;
    struct Shot {
        can::Frame frame;
        Message* msg = nullptr;
        std::uint64_t due = 0; // cycles
        bool periodic = false;
        bool queued = false;
    };

    Message* find(std::uint32_t msg_no, std::uint32_t type);
    Message* find_any(std::uint32_t msg_no);
    void report(Message& m, const can::Frame& f, std::uint64_t at, std::uint64_t due);
    void reply(std::uint32_t q, std::uint32_t index, const std::vector<std::uint32_t>& words);
    void schedule(Message& m, can::Frame f, std::uint64_t due, bool periodic, bool queued = false);
    std::uint64_t cycles_of_ticks(std::uint64_t ticks) const;
    can::Frame frame_of(const Message& m, bool remote) const;
    void message_command(std::uint32_t channel, std::uint32_t code,
                         const std::vector<std::uint32_t>& w);
    void serve_master_subints();

    DualPortMemory& dpm_;
    BoardRegisters* regs_;
    std::unique_ptr<McomSlave> mcom_;
    std::uint16_t version_;
    std::vector<Command> commands_;
    std::vector<std::unique_ptr<Message>> messages_;
    std::vector<Shot> pending_;
    int offered_ = -1;
    std::uint32_t frequency_ = 0;
    std::uint32_t clocks_per_bit_ = 0;
    bool bus_off_ = false;
    bool all_asleep_ = false;
    std::uint64_t tick_base_ = 0, cycle_base_ = 0;
    std::uint16_t bus_status_ = 0;
    std::vector<std::uint16_t> memory_;
    Counters counters_;
    std::vector<can::Frame> sent_;
    bool warned_[7] = {};
};

// A scripted node for the slave's partner: sends frames at set times,
// answers remote requests for the identifiers it was given and records what
// it receives (also into a candump-style file when named).
class ScriptedPartner final : public can::Node {
public:
    explicit ScriptedPartner(std::uint32_t bitrate) : clocks_(24000000 / bitrate) {}
    ~ScriptedPartner() override;
    void send_at(double seconds, const can::Frame& f);
    void answer_remote(std::uint32_t id, bool ext, std::vector<std::uint8_t> data);
    bool record_to(const std::string& path);
    // Loads a script ("SECONDS FRAME" lines; "R ID#DATA" answers a remote
    // request for ID); false with the reason in error.
    bool load(const std::string& text, std::string* error);
    const std::vector<can::Frame>& received_frames() const { return received_; }

    std::uint32_t clocks_per_bit() const override { return clocks_; }
    bool next_frame(can::Frame* out) override;
    void sent(const can::Frame& f, std::uint64_t at_cycles) override;
    void received(const can::Frame& f, std::uint64_t at_cycles) override;
    void bus_error(bool) override {}

private:
    std::uint32_t clocks_;
    std::vector<can::Frame> script_; // ordered by ready
    std::vector<can::Frame> answers_;
    std::vector<can::Frame> received_;
    std::FILE* record_ = nullptr;
};

} // namespace bsim::bremic
