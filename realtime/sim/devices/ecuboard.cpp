/*
 * Simulates a two-channel dual-port memory board together with the ECU-side unit that answers the
 * host through it. Host accesses enter by read and write; a write is stored first, then passed to
 * the unit's protocol (keyword exchange, commands, double-buffered data sets), and last used to
 * recompute the channel's interrupt input. Time enters by advance, which sets the clock the other
 * methods compare against, runs due script events, and then lets the unit produce data and beat.
 * Channels are numbered 1 and 2, while per-channel state is indexed by c - 1. The memory words are
 * the shared state between both sides, so the order of stores is part of the protocol.
 */
#include "ecuboard.h"

#include "zutolmar_keywords.h"

#include <memory>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::ecu {

namespace {

// Actions named here are timed from bus cycle zero; the others wait for their channel's start. A
// unit can therefore offer its keyword before the master has begun the alive handshake.
bool unit_action(const std::string& action) {
    static const char* const kUnit[] = {"on",     "zeros", "silent", "equip",
                                        "expect", "error", "hold",   "release"};
    for (const char* a : kUnit) {
        if (action == a)
            return true;
    }
    return false;
}

// Parameter blocks of the init commands: first word and length.
struct CommandBlock {
    // The code is compared with the value the host writes to word 0x28; a command without an entry
    // here is logged without a block.
    std::uint16_t command;
    std::uint32_t first, words;
};
constexpr CommandBlock kCommandBlocks[] = {{0x30, 0x100, 6}, {0x40, 0x110, 28},  {0x50, 0x180, 8},
                                           {0x55, 0x190, 4}, {0x120, 0x1A0, 14}, {0x70, 0x1C0, 2}};

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

} // namespace

void EcuBoard::advance(std::uint64_t bus_cycles) {
    now_ = bus_cycles;
    double t = double(bus_cycles) / bus_clock_hz();
    // The ECU side starts its script once the master has started the alive
    // handshake on the channel (its still-alive flag): what it raised before
    // the master's receiver existed would be lost.
    for (int c = 1; c <= 2; ++c) {
        // A negative start means not yet started. The time is latched once, so a later change of
        // the flag does not shift the script.
        if (start_[c - 1] < 0 && dpm(c, s_.block_word + 5) == 1)
            start_[c - 1] = t;
    }
    for (std::size_t i = 0; i < s_.script.size(); ++i) {
        const EcuEvent& e = s_.script[i];
        int c = e.channel;
        bool unit = unit_action(e.action);
        // With a start at 2.0 s, an "alive" event at 0.5 fires on the first call at or after 2.5
        // s, while an "on" event at 0.5 fires at 0.5 s. Events due in the same call run in script
        // order, whatever their times.
        if (done_[i] || (!unit && (start_[c - 1] < 0 || t - start_[c - 1] < e.at)) ||
            (unit && t < e.at))
            continue;
        done_[i] = true;
        TolmarUnit& u = unit_[c - 1];
        if (e.action == "on") {
            unit_on(c);
        } else if (e.action == "zeros") {
            u.answer = TolmarUnit::Answer::ZerosOnce;
        } else if (e.action == "silent") {
            u.answer = TolmarUnit::Answer::Silent;
        } else if (e.action == "equip") {
            // The five arguments replace these entries of the version array. Command 0x10 later
            // copies the array to word 0x81 onward, so entry 14 shows up at 0x8F.
            const int words[5] = {14, 17, 20, 23, 26};
            for (int k = 0; k < 5; ++k)
                u.version[words[k]] = static_cast<std::uint16_t>(e.args[k]);
        } else if (e.action == "expect") {
            // The first argument is the command code, the rest the block it must carry. Whole
            // vectors are compared later, so a block of another length also counts as different.
            std::vector<std::uint16_t> block(e.args.begin() + 1, e.args.end());
            u.expected.emplace_back(static_cast<std::uint16_t>(e.args[0]), block);
        } else if (e.action == "error") {
            set_dpm(c, 0x20, static_cast<std::uint16_t>(e.args[0]));
        } else if (e.action == "hold" || e.action == "release") {
            TolmarBlock b = TolmarBlock::Engine;
            tolmar_block_from_name(e.block, &b);
            unit_hold(c, b, e.action == "hold");
        } else if (e.action == "alive") {
            beating_[c - 1] = true;
            set_still_alive(c, true);
        } else if (e.action == "dead") {
            beating_[c - 1] = false;
            set_still_alive(c, false);
        } else if (e.action == "version") {
            set_version(c, static_cast<std::uint16_t>(e.args[0]),
                        static_cast<std::uint16_t>(e.args[1]));
        } else if (e.action == "subint") {
            for (std::uint32_t n : e.args)
                raise_subint(c, n);
        } else {
            set_connected(c, e.action == "connect");
        }
    }
    for (int c = 1; c <= 2; ++c) {
        TolmarUnit& u = unit_[c - 1];
        // At most one set is produced per call, and the next is due a period after now_, not after
        // the planned time. A late call thus delays production instead of causing a burst.
        if (u.started && now_ >= next_produce_[c - 1]) {
            unit_produce(c);
            next_produce_[c - 1] = now_ + static_cast<std::uint64_t>(u.period_s * bus_clock_hz());
        }
        if (beating_[c - 1] && now_ >= next_beat_[c - 1]) {
            beat(c);
            next_beat_[c - 1] = now_ + bus_clock_hz() / 100;
        }
    }
}

EcuBoard::EcuBoard(EcuBoardSettings s)
    : s_(s), base_(kelb::window_base(s.slot)), dpm_(2 * kChannelWords, 0),
      done_(s_.script.size(), false) {
    // Append mode keeps what earlier runs wrote. If the open fails, record_ is null and unit_log
    // keeps its lines in memory only.
    if (!s_.record.empty())
        record_ = std::fopen(s_.record.c_str(), "a");
}

EcuBoard::~EcuBoard() {
    if (record_ != nullptr)
        std::fclose(record_);
}

// The two channels lie one after the other, and the offset is masked to 14 bits, so it wraps
// inside its own channel: 0x4001 means word 1.
std::uint16_t EcuBoard::dpm(int c, std::uint32_t w) const {
    return dpm_[static_cast<std::size_t>(c - 1) * kChannelWords + (w & 0x3FFF)];
}

// A plain store without side effects: it neither runs the unit's protocol nor touches the
// interrupt input. Code that changes a sub-interrupt word must call update_input afterwards.
void EcuBoard::set_dpm(int c, std::uint32_t w, std::uint16_t v) {
    dpm_[static_cast<std::size_t>(c - 1) * kChannelWords + (w & 0x3FFF)] = v;
}

std::uint32_t EcuBoard::status(int c) const {
    std::uint32_t v = fifo_[c - 1];
    if (!connected_[c - 1])
        v |= 0x2;
    if (now_ < busy_until_[c - 1])
        v |= 0x8;
    return v;
}

std::uint32_t EcuBoard::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of ECU board location 0x%08X (32-bit only)", size, addr);
    std::uint32_t word = (addr - base_) / 4;
    if (word >= 2 * kChannelWords)
        return 0;
    int c = word < kChannelWords ? 1 : 2;
    std::uint32_t w = word & 0x3FFF;
    if (w == 0x3FFF)
        return status(c);
    return dpm(c, w);
}

void EcuBoard::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of ECU board location 0x%08X (32-bit only)", size, addr);
    std::uint32_t word = (addr - base_) / 4;
    if (word >= 2 * kChannelWords)
        return;
    int c = word < kChannelWords ? 1 : 2;
    std::uint32_t w = word & 0x3FFF;
    // Logged with the full 32-bit value and before any filtering, so writes to the status word
    // appear too; the memory itself keeps the low 16 bits.
    writes_.emplace_back(word, value);
    // Tested before the busy time is renewed below, or a write would collide with itself. A
    // colliding write still takes effect and extends the busy time.
    if (now_ < busy_until_[c - 1])
        ++writes_while_busy_; // a collision the busy bit was there to prevent
    if (busy_cycles_ != 0)
        busy_until_[c - 1] = now_ + busy_cycles_;
    if (w == 0x3FFF)
        return; // the status word is the board's
    set_dpm(c, w, static_cast<std::uint16_t>(value));
    // Must follow the store, because the unit reads the keyword, counter and parameter words back
    // from memory.
    unit_written(c, w, static_cast<std::uint16_t>(value));
    if (w == 0x3FFE) {
        ++eoi_[c - 1];
        update_input(c, true);
        return;
    }
    // The sub-interrupt words begin 30 words into the block. A master write there can clear a
    // request, so the input level is recomputed without forcing an edge.
    std::uint32_t first = s_.block_word + 30;
    if (w >= first && w < first + s_.nr_sint) {
        master_writes_[c - 1].emplace_back(w - first, static_cast<std::uint16_t>(value));
        update_input(c, false);
    }
}

void EcuBoard::unit_on(int c) {
    TolmarUnit& u = unit_[c - 1];
    u.on = true;
    for (std::uint32_t i = 0; i < 8; ++i)
        set_dpm(c, i, ZUTOLMAR_ECU_KEYWORD[i]);
}

void EcuBoard::unit_log(int c, const std::string& line) {
    unit_[c - 1].log.push_back(line);
    if (record_ != nullptr) {
        std::fprintf(record_, "ch%d %s\n", c, line.c_str());
        std::fflush(record_); // the runner may be ended at any time
    }
}

void EcuBoard::unit_written(int c, std::uint32_t w, std::uint16_t v) {
    TolmarUnit& u = unit_[c - 1];
    if (!u.on)
        return;
    // The host clears its keyword word by word; the withdrawal counts once the eighth zero is in,
    // and is logged once.
    if (w >= 0x10 && w <= 0x17 && u.accepted && !u.keyword_withdrawn) {
        bool all_zero = true;
        for (std::uint32_t i = 0; i < 8; ++i)
            all_zero = all_zero && dpm(c, 0x10 + i) == 0;
        if (all_zero) {
            u.keyword_withdrawn = true;
            unit_log(c, "host keyword withdrawn");
        }
        return;
    }
    // Word 0x17 triggers the check, so the host has to write it last; the other seven words are
    // read back from memory at that moment.
    if (w == 0x17 && !u.accepted) {
        // The host cleared its keyword after the zeros: the unit offers its own again.
        if (v == 0) {
            if (dpm(c, 0) == 0)
                unit_on(c);
            return;
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (dpm(c, 0x10 + i) != ZUTOLMAR_HOST_KEYWORD[i])
                return;
        }
        if (u.answer == TolmarUnit::Answer::Silent)
            return;
        // With ZerosOnce the first correct keyword gets eight zeros and is not accepted; the next
        // one gets eight ones and is. The other answering modes accept at once.
        bool zeros = u.answer == TolmarUnit::Answer::ZerosOnce && !u.zeros_given;
        for (std::uint32_t i = 0; i < 8; ++i)
            set_dpm(c, i, zeros ? 0 : 1);
        u.zeros_given = u.zeros_given || zeros;
        u.accepted = !zeros;
        unit_log(c, zeros ? "keyword answered with zeros" : "keyword accepted");
        return;
    }
    if (w == 0x21) {
        unit_log(c, "error " + std::to_string(v) + " acknowledged");
        return;
    }
    if (w == 0x28 && v != 0) {
        unit_command(c, v);
        return;
    }
    // Second half of the command handshake: the host writes zero to 0x28 and the unit clears its
    // echo in 0x29. Outside mode Always the old echo stays.
    if (w == 0x28) {
        if (u.ack == TolmarUnit::Ack::Always)
            set_dpm(c, 0x29, 0);
        return;
    }
    if (w == 0x200) {
        unit_log(c, "realtime " + std::to_string(v));
        return;
    }
    // A published host set (its write counter written).
    bool host_block = (w >= 0x1080 && w <= 0x12E8 && (w - 0x1048) % 0x38 == 0) || w == 0x1398 ||
                      (w >= 0x13B0 && w <= 0x1408 && (w - 0x13B0) % 8 == 0) || w == 0x1410;
    // The injection counters lie at 0x1048 + 0x38 n for n from 1 to 12, the PWM counters at 0x13B0
    // + 8 n for n from 0 to 11, and each enable block has a single counter.
    if (host_block)
        unit_consume(c, w);
}

// The echo in word 0x29 is the last step, so version words or error codes are in place when the
// host sees it. An early return means the command was refused and 0x29 keeps its former value.
void EcuBoard::unit_command(int c, std::uint16_t command) {
    TolmarUnit& u = unit_[c - 1];
    u.commands.push_back(command);
    std::string line = "command " + hex(command);
    for (const CommandBlock& b : kCommandBlocks) {
        if (b.command != command)
            continue;
        std::vector<std::uint16_t> words;
        for (std::uint32_t i = 0; i < b.words; ++i)
            words.push_back(dpm(c, b.first + i));
        line += " block";
        for (std::uint16_t v : words)
            line += " " + std::to_string(v);
        u.blocks.emplace_back(command, words);
        for (const auto& [cmd, expected] : u.expected) {
            if (cmd == command && expected != words) {
                unit_log(c, line);
                unit_log(c, "command " + hex(command) + ": block differs from the expected");
                set_dpm(c, 0x20, 19); // illegal command state; no acknowledge
                return;
            }
        }
    }
    unit_log(c, line);
    if (command == 0x10 && dpm(c, 0x80) == 100) {
        for (std::uint32_t i = 0; i < 29; ++i)
            set_dpm(c, 0x81 + i, u.version[i]);
    }
    // The first set is due at once, so it appears on the next advance rather than a period later.
    if (command == 0x100) {
        u.started = true;
        next_produce_[c - 1] = now_;
    }
    // A stop while word 0x200 reads 1 is refused with error 22, and production goes on. Otherwise
    // production ends and the totals are logged.
    if (command == 0x110) {
        if (dpm(c, 0x200) == 1) {
            unit_log(c, "STOP during real-time mode");
            set_dpm(c, 0x20, 22);
            return;
        }
        u.started = false;
        unit_summary(c);
    }
    if (u.ack != TolmarUnit::Ack::Never)
        set_dpm(c, 0x29, command);
}

void EcuBoard::unit_summary(int c) {
    TolmarUnit& u = unit_[c - 1];
    TolmarConsumed inj, pwm;
    for (int i = 0; i < 12; ++i) {
        inj.sets += u.inj[i].sets;
        inj.incomplete += u.inj[i].incomplete;
        inj.out_of_order += u.inj[i].out_of_order;
        pwm.sets += u.pwm[i].sets;
        pwm.out_of_order += u.pwm[i].out_of_order;
    }
    unit_log(c, "consumed injection sets " + std::to_string(inj.sets) + " incomplete " +
                    std::to_string(inj.incomplete) + " out of order " +
                    std::to_string(inj.out_of_order) + ", PWM sets " + std::to_string(pwm.sets) +
                    " out of order " + std::to_string(pwm.out_of_order));
}

void EcuBoard::unit_produce(int c) {
    TolmarUnit& u = unit_[c - 1];
    // Counts on even while blocks are held, so after a release the values jump by the number of
    // sets left out.
    std::uint32_t g = ++u.produced;
    auto put = [&](TolmarBlock b, std::uint32_t wr_d_word, std::uint32_t first,
                   std::uint32_t second, const std::uint16_t* words, std::uint32_t n) {
        if (u.hold[static_cast<int>(b)])
            return;
        // The set goes to the buffer picked by the count's parity: count 0 fills second and
        // becomes 1, count 1 fills first and becomes 2. The alternation survives the wrap from
        // 65535 to 0.
        std::uint16_t wr_d = dpm(c, wr_d_word);
        std::uint32_t buffer = ((wr_d + 1u) & 1u) ? second : first;
        for (std::uint32_t i = 0; i < n; ++i)
            set_dpm(c, buffer + i, words[i]);
        set_dpm(c, wr_d_word, static_cast<std::uint16_t>(wr_d + 1u)); // after the set
    };
    // Scratch for each block in turn, refilled before each put. Engine words run upward from 8g,
    // so neighbouring sets share no value: set 1 is 8 to 14, set 2 is 16 to 22.
    std::uint16_t w[9];
    for (std::uint32_t i = 0; i < 7; ++i)
        w[i] = static_cast<std::uint16_t>(8u * g + i);
    // This word lies outside the double buffer and so needs its own hold test. It advances by 60 a
    // set and returns to 0 at set 120.
    if (!u.hold[static_cast<int>(TolmarBlock::Engine)])
        set_dpm(c, 0x1000, static_cast<std::uint16_t>(60u * g % 7200u));
    put(TolmarBlock::Engine, 0x1004, 0x1008, 0x1010, w, 7);
    for (std::uint32_t i = 0; i < 3; ++i)
        w[i] = static_cast<std::uint16_t>(g + i);
    put(TolmarBlock::CrankCam, 0x1018, 0x1020, 0x1028, w, 3);
    for (std::uint32_t m = 1; m <= 3; ++m) {
        w[0] = static_cast<std::uint16_t>(2931u + g % 100u);
        w[1] = static_cast<std::uint16_t>(w[0] + m);
        std::uint32_t o = 0x10 * (m - 1);
        put(TolmarBlock::InjTemp, 0x1038 + o, 0x1040 + o, 0x1044 + o, w, 2);
    }
    w[0] = static_cast<std::uint16_t>(g % 256u);
    w[1] = 0;
    put(TolmarBlock::InjStatus, 0x1380, 0x1388, 0x1390, w, 2);
    w[0] = 0;
    w[1] = 0;
    w[2] = static_cast<std::uint16_t>(g % 256u);
    put(TolmarBlock::PwmStatus, 0x1418, 0x141A, 0x141D, w, 3);
    for (std::uint32_t i = 0; i < 9; ++i)
        w[i] = static_cast<std::uint16_t>(16u * g + i);
    put(TolmarBlock::Adc, 0x1420, 0x1424, 0x1430, w, 9);
}

// Derives the block kind, its index and both buffers from the address of the write counter alone,
// so a host write and a release can share this path.
void EcuBoard::unit_consume(int c, std::uint32_t wr_d_word) {
    TolmarUnit& u = unit_[c - 1];
    TolmarBlock kind;
    std::uint32_t first, second, words, index = 0;
    if (wr_d_word == 0x1398) {
        kind = TolmarBlock::InjEnable;
        first = 0x13A0, second = 0x13A8, words = 1;
    } else if (wr_d_word == 0x1410) {
        kind = TolmarBlock::PwmEnable;
        first = 0x1414, second = 0x1416, words = 1;
    } else if (wr_d_word >= 0x13B0) {
        kind = TolmarBlock::Pwm;
        index = (wr_d_word - 0x13B0) / 8;
        first = wr_d_word + 4, second = wr_d_word + 6, words = 1;
    } else {
        kind = TolmarBlock::Inj;
        // Counter 0x1080 gives index 0, with buffers of 24 words at 0x1088 and 0x10A0.
        index = (wr_d_word - 0x1048) / 0x38 - 1;
        first = wr_d_word + 8, second = wr_d_word + 0x20, words = 24;
    }
    // Returns before the read counter is touched, so the host sees its set as not yet taken.
    if (u.hold[static_cast<int>(kind)])
        return;
    std::uint16_t wr_d = dpm(c, wr_d_word);
    // The word after the write counter holds the last count taken. Equal counts mean nothing new,
    // which keeps a release from counting a set twice.
    if (dpm(c, wr_d_word + 1) == wr_d)
        return;
    // The newest set is in the buffer the host chose by the count before its own.
    std::uint32_t buffer = ((wr_d + 1u) & 1u) ? second : first;
    std::vector<std::uint16_t> set;
    for (std::uint32_t i = 0; i < words; ++i)
        set.push_back(dpm(c, buffer + i));
    set_dpm(c, wr_d_word + 1, wr_d);
    // Judges the step modulo the range: with range 1000, going from 998 to 1 is a step of 3 and in
    // order, while a repeat (0) or a step back by one (999) is counted. last_seq moves either way,
    // so one jump is counted once.
    auto in_order = [](TolmarConsumed& k, std::int32_t seq, std::int32_t range) {
        if (k.last_seq >= 0) {
            std::int32_t step = ((seq - k.last_seq) % range + range) % range;
            if (step == 0 || step >= range / 2)
                ++k.out_of_order;
        }
        k.last_seq = seq;
    };
    if (kind == TolmarBlock::InjEnable || kind == TolmarBlock::PwmEnable) {
        bool inj = kind == TolmarBlock::InjEnable;
        (inj ? u.inj_enable : u.pwm_enable).push_back(set[0]);
        unit_log(c, std::string(inj ? "injenable " : "pwmenable ") + std::to_string(set[0]));
        return;
    }
    if (kind == TolmarBlock::Pwm) {
        TolmarConsumed& k = u.pwm[index];
        ++k.sets;
        in_order(k, set[0] % 1000, 1000);
        k.last = set;
        return;
    }
    TolmarConsumed& k = u.inj[index];
    ++k.sets;
    k.last = set;
    std::uint32_t pulses = 0;
    // A set is 12 pairs, and a pair counts while its second word is nonzero. The bound is tested
    // first, so a full set is not read past its end.
    while (pulses < 12 && set[2 * pulses + 1] != 0)
        ++pulses;
    if (pulses == 0)
        return; // an empty pattern carries no sequence
    bool complete = true;
    // The second words must rise by one from the first and be zero after the last pulse: 7, 8, 9,
    // 0 is complete, while 7, 8, 0, 10 is not.
    for (std::uint32_t i = 0; i < 12; ++i) {
        std::uint16_t d = set[2 * i + 1];
        complete = complete && (i < pulses ? d == set[1] + i : d == 0);
    }
    // An incomplete set leaves last_seq alone, so the next complete one is compared with the last
    // complete one.
    if (!complete) {
        ++k.incomplete;
        return;
    }
    in_order(k, set[1], 4000);
}

void EcuBoard::unit_hold(int c, TolmarBlock b, bool held) {
    TolmarUnit& u = unit_[c - 1];
    // Cleared before the catch-up below, since unit_consume returns at once for a held block.
    // Blocks the unit produces need no catch-up; they resume with the next set.
    u.hold[static_cast<int>(b)] = held;
    unit_log(c, std::string(held ? "hold " : "release ") + tolmar_block_name(b));
    if (held)
        return;
    if (b == TolmarBlock::Inj) {
        for (std::uint32_t ch = 1; ch <= 12; ++ch)
            unit_consume(c, 0x1048 + 0x38 * ch);
    } else if (b == TolmarBlock::Pwm) {
        for (std::uint32_t ch = 0; ch < 12; ++ch)
            unit_consume(c, 0x13B0 + 8 * ch);
    } else if (b == TolmarBlock::InjEnable) {
        unit_consume(c, 0x1398);
    } else if (b == TolmarBlock::PwmEnable) {
        unit_consume(c, 0x1410);
    }
}

// Input c - 1 is active while a sub-interrupt word of the channel reads 7;
// after an end of interrupt a request still there comes as a new edge.
void EcuBoard::update_input(int c, bool pulse) {
    bool requested = false;
    // One input serves all sub-interrupts of the channel. If words 3 and 5 both read 7 and the
    // master clears 3, the input stays active for 5.
    for (std::uint32_t n = 0; n < s_.nr_sint; ++n)
        requested = requested || dpm(c, s_.block_word + 30 + n) == 7;
    if (pulse)
        icu().set_input(c - 1, false);
    icu().set_input(c - 1, requested);
    kelb::icu_changed();
}

void EcuBoard::set_connected(int c, bool connected) {
    connected_[c - 1] = connected;
}

void EcuBoard::beat(int c) {
    // Adding 2 leaves the lowest bit of the word unchanged, and the sum wraps at 16 bits.
    set_dpm(c, s_.block_word + 4, static_cast<std::uint16_t>(dpm(c, s_.block_word + 4) + 2));
}

void EcuBoard::set_still_alive(int c, bool alive) {
    set_dpm(c, s_.block_word + 6, alive ? 1 : 0);
}

void EcuBoard::set_version(int c, std::uint16_t version, std::uint16_t flags) {
    // The version is split into one byte per word, low byte first: 0x0203 is stored as 3 and then
    // 2.
    set_dpm(c, s_.block_word + 0, version & 0xFF);
    set_dpm(c, s_.block_word + 1, version >> 8);
    set_dpm(c, s_.block_word + 2, flags);
}

void EcuBoard::raise_subint(int c, std::uint32_t n) {
    // Numbers beyond the configured count are ignored, since their words lie outside the range
    // update_input scans.
    if (n >= s_.nr_sint)
        return;
    set_dpm(c, s_.block_word + 30 + n, 7);
    update_input(c, false);
}

EcuBoard* attach_ecu_board(const EcuBoardSettings& s) {
    auto dev = std::make_unique<EcuBoard>(s);
    // The pointer is taken before ownership is handed to attach_device; the bus and the caller get
    // it without owning the board.
    EcuBoard* b = dev.get();
    attach_device(kelb::window_base(s.slot), kelb::kWindowSize, std::move(dev));
    kelb::peripheral_bus().plug(s.slot, b);
    return b;
}

} // namespace bsim::ecu
