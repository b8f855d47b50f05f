// Simulated ECU interface board in a peripheral-bus slot: identification
// 0xED01 in word 15 of its register block, registers 3 (FIFO reset bits
// 0x110), 9 and 10 as plain words, an 8259A-compatible controller, and its
// memory window with two channels of 16384 16-bit dual-port words (one per
// 32-bit location, channel 2 from word 0x4000 on).
//
// Word 0x3FFF of each channel is its status word: 0x2 while no ECU is
// connected, 0x8 while the board is busy after a write (for a settable
// time), 0x40/0x80 the FIFO state. Writing word 0x3FFE ends the channel's
// interrupt.
//
// Behind each channel an ECU-side stand-in that a test drives: connection,
// alive counter (block word B + 4) and still-alive flag (B + 6), version
// words B + 0 to B + 2, and word sub-interrupts: it writes 7 into word
// B + 30 + n and raises controller input c - 1 while any of its words reads
// 7; it records the values the master writes there (6 taken, 0 handled).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/ecuscript.h"
#include "devices/kelbbus.h"
#include "hwaccess.h"

namespace bsim::ecu {

inline constexpr std::int32_t kEcuBoardType = 30;
inline constexpr std::uint32_t kEcuBoardId = 0xED01;
inline constexpr std::uint32_t kChannelWords = 0x4000;

// What the unit checks in the sets it consumes: injection patterns carry a
// sequence number 1..4000 (wrapping) as the first pulse's duration in µs and
// the next pulses' durations count up from it (the set is incomplete
// otherwise); a PWM duty word counts up modulo 1000. A set whose sequence
// does not move forward by less than half the range is out of order.
struct TolmarConsumed {
    std::uint32_t sets = 0, incomplete = 0, out_of_order = 0;
    std::int32_t last_seq = -1;
    std::vector<std::uint16_t> last; // the words of the newest set
};

// The ECU-side unit of the function-interface protocol behind a channel
// ("TOLMAR"): it shows its keyword in words 0x00..0x07 once switched on,
// answers the host keyword (all 1s, or all 0s once and then its keyword
// again, or nothing), acknowledges commands in word 0x29 (the version command
// fills the record r0..r28 at 0x81) after checking their parameter blocks
// against what a test expects (a different block: error code 19, no
// acknowledge), and sees the host keyword withdrawn.
// Between START and STOP it produces a set of every producing block each
// period: into the buffer that (WrD + 1)'s parity selects, then WrD + 1; set
// g holds engine words 8g + i, angle word 60g mod 7200, crank/cam words g +
// i, temperature words 2931 + g mod 100 and that + m for module m, injection
// status g mod 256, PWM no-load g mod 256 (error flags 0), ADC words 16g +
// i. It consumes the host's sets as they are published (WrD written): the
// newest from the buffer of (WrD + 1)'s parity, then RdD = WrD. A held
// block is neither produced nor consumed. STOP while the real-time mode
// word is 1 gives error code 22.
struct TolmarUnit {
    enum class Answer { Accept, ZerosOnce, Silent } answer = Answer::Accept;
    enum class Ack { Always, Never, NeverWithdraw } ack = Ack::Always;
    double period_s = 0.002; // production period while started
    bool started = false;
    std::uint32_t produced = 0; // sets produced so far (g of the newest)
    bool hold[static_cast<int>(TolmarBlock::Count)] = {};
    std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> expected;
    // Parameter blocks as received: (command, words).
    std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> blocks;
    TolmarConsumed inj[12], pwm[12];
    std::vector<std::uint16_t> inj_enable, pwm_enable; // enable words consumed, in order
    bool keyword_withdrawn = false;
    // What the unit saw, in order: "command 0x30 block 1 0 ...", "realtime 1",
    // "injenable 0", "error 272 acknowledged", "host keyword withdrawn", ...
    std::vector<std::string> log;
    std::uint16_t version[29] = {100,  102,    0, 555, 3, 0x0280, 0xDE80, 0x0004, 0,   0x89,
                                 0x18, 0x0040, 0, 101, 2, 103,    104,    1,      105, 106,
                                 0,    0,      0, 0,   0, 0,      3,      107,    108};
    bool on = false;
    bool zeros_given = false;
    bool accepted = false;
    std::vector<std::uint16_t> commands; // in the order received
};

struct EcuBoardSettings {
    std::uint32_t slot = 7;
    std::uint32_t block_word = 0x100; // B of both channels' ECU sides (within the channel)
    std::uint32_t nr_sint = 8;
    std::vector<EcuEvent> script;
    std::string record; // file the units' logs go to, line by line ("ch1 ...")
};

class EcuBoard final : public Device, public kelb::BusBoard {
public:
    explicit EcuBoard(EcuBoardSettings s);
    ~EcuBoard() override;
    const char* name() const override { return "ECU interface board"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;
    std::uint32_t id_word() override { return kEcuBoardId << 16 | 1u << 9 | 1u << 1; }

    // Dual-port word w of channel c (1, 2), as the board holds it.
    std::uint16_t dpm(int c, std::uint32_t w) const;
    void set_dpm(int c, std::uint32_t w, std::uint16_t v);
    // Busy time after each write, in bus cycles (0: never busy).
    void set_busy_cycles(std::uint64_t cycles) { busy_cycles_ = cycles; }
    std::uint32_t status(int c) const;

    // The ECU side of channel c.
    void set_connected(int c, bool connected);
    void set_fifo_bits(int c, std::uint16_t bits) { fifo_[c - 1] = bits & 0xC0; }
    void beat(int c); // slave alive counter + 2
    void set_still_alive(int c, bool alive);
    void set_version(int c, std::uint16_t version, std::uint16_t flags);
    void raise_subint(int c, std::uint32_t n); // word 7, then the interrupt
    // Values the master wrote into the sub-interrupt words: (n, value).
    const std::vector<std::pair<std::uint32_t, std::uint16_t>>& master_writes(int c) const {
        return master_writes_[c - 1];
    }
    std::uint32_t end_of_interrupts(int c) const { return eoi_[c - 1]; }
    std::uint64_t writes_while_busy() const { return writes_while_busy_; }
    // Every write of the window in order: (word from the window start, value).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    const EcuBoardSettings& settings() const { return s_; }
    // The protocol unit of channel c; switching it on shows its keyword.
    TolmarUnit& unit(int c) { return unit_[c - 1]; }
    void unit_on(int c);
    // Holding stops a block (a released consuming block takes what waits).
    void unit_hold(int c, TolmarBlock b, bool held);

private:
    void unit_written(int c, std::uint32_t w, std::uint16_t v);
    void unit_log(int c, const std::string& line);
    void unit_command(int c, std::uint16_t command);
    void unit_produce(int c);
    void unit_consume(int c, std::uint32_t wr_d_word);
    void unit_summary(int c);
    std::uint64_t next_produce_[2] = {};
    std::FILE* record_ = nullptr;
    TolmarUnit unit_[2];
    void update_input(int c, bool pulse);
    EcuBoardSettings s_;
    std::uint32_t base_;
    std::vector<std::uint16_t> dpm_;
    bool connected_[2] = {true, true};
    std::uint16_t fifo_[2] = {};
    std::uint64_t busy_until_[2] = {};
    std::uint64_t busy_cycles_ = 0;
    std::uint64_t now_ = 0;
    std::uint32_t eoi_[2] = {};
    std::uint64_t writes_while_busy_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> master_writes_[2];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes_;
    std::vector<bool> done_;
    double start_[2] = {-1.0, -1.0};
    bool beating_[2] = {};
    std::uint64_t next_beat_[2] = {};
};

EcuBoard* attach_ecu_board(const EcuBoardSettings& s);

} // namespace bsim::ecu
