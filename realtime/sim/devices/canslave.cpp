/*
 * Plays the slave's side of the shared memory. Each advance() first completes a start-up or go-on
 * step that has fallen due, then reads the command rings and hands what it finds to core_, which
 * does the work on the CAN bus. The core answers through the callbacks given to it at
 * construction, and these fill the reply rings, the error words and the sub-interrupt bits. Writes
 * by the master arrive through dpm_written(), which counts its due times from now_, so advance()
 * has to keep the clock current. Rings are served in state Running alone.
 */
#include "canslave.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cpu.h"
#include "devices/hilboard.h"

namespace bsim::hil {

namespace {
constexpr std::uint64_t kFirmwareStart = 66000; // 1 ms at 66 MHz from reset to the version word
constexpr std::uint64_t kGoOn = 3300;           // 50 us
constexpr std::uint32_t kRing = 256;
constexpr std::uint32_t kReplyBase = 7 * kRing;
// Fourteen rings of 256 words end at 3584; two runs of seven index words follow, then the seven
// error words, giving 3584, 3591 and 3598.
constexpr std::uint32_t kMasterReadIndex = 2 * 7 * kRing;
constexpr std::uint32_t kSlaveReadIndex = kMasterReadIndex + 7;
constexpr std::uint32_t kErrorWord = kSlaveReadIndex + 7;
constexpr double kTickHz = 3000000.0;

std::uint32_t join16(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | (hi & 0xFFFF) << 16;
}

// This slave's firmware: 46, 36 and 37 are only recorded, an RQRX carries
// its channel, the acceptance masks follow the RX registrations.
can::SlaveCoreProfile slave_profile(std::uint32_t slot) {
    can::SlaveCoreProfile p;
    p.report_prefix = "HIL board slot " + std::to_string(slot);
    return p;
}

} // namespace

// The callbacks capture this, which is one reason the class cannot be copied. core_ is declared
// last, so the members they use exist before the core is built and outlive it. The memory behind
// dpm stays the caller's and must hold 4096 words, the range word() and put() mask to. The last
// callback is left empty; the core tests it before calling.
CanSlave::CanSlave(std::uint32_t slot, std::uint16_t* dpm, SlaveFault fault,
                   std::function<void()> raise_board_interrupt)
    : slot_(slot), dpm_(dpm), fault_(fault),
      raise_board_interrupt_(std::move(raise_board_interrupt)),
      core_(slave_profile(slot),
            can::SlaveCore::Io{
                [this](std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words) {
                    put_words(k, index, words);
                },
                [this](std::uint32_t k, std::uint16_t v) { put(kErrorWord + k, v); },
                [this](std::uint32_t n) { raise_subint(n); },
                [this](std::uint64_t cycles) { return time_count(cycles); },
                [this] { return replies_dropped_; },
                {}}) {}

CanSlave::~CanSlave() = default;

// A due time of 0 means "nothing due", so with version 0 the slave stays in Starting and writes no
// version word.
void CanSlave::start(std::uint64_t now, std::uint16_t version, std::uint32_t burn_count) {
    now_ = now;
    version_ = version;
    core_.set_version(version);
    burn_count_ = burn_count;
    from_sram_ = false;
    state_ = State::Starting;
    announce_due_ = version != 0 ? now + kFirmwareStart : 0;
}

void CanSlave::start_from_sram(std::uint64_t now, std::uint16_t version) {
    start(now, version, 0);
    // Set after start(), which clears it.
    from_sram_ = true;
}

// Queued frames, registrations and data memory go, and commands_stopped_ is cleared here alone.
// The recorded commands, the drop count, the injected bus-offs and the time counter's base stay.
void CanSlave::hold() {
    state_ = State::Held;
    announce_due_ = go_on_due_ = 0;
    commands_stopped_ = false;
    for (std::uint32_t k = 0; k < 7; ++k)
        read_index_[k] = write_index_[k] = 0;
    core_.reset();
    core_.clear_memory();
    entries_.clear();
}

void CanSlave::inject_bus_off(std::uint32_t channel, double at_seconds) {
    // Stored as a span of bus cycles, not a point in time: advance() adds it to the channel's
    // start. At 66 MHz, 0.05 s is 3300000 cycles.
    bus_off_due_.emplace_back(channel & 1, static_cast<std::uint64_t>(at_seconds * bus_clock_hz()));
}

void CanSlave::announce() {
    put(3, 0);
    put(4, 0);
    put(5, 0);
    // put() keeps the low 16 bits: a count of 0x12345 goes out as 0x2345 here and 1 in the next
    // word.
    put(7, burn_count_);
    put(8, burn_count_ >> 16);
    put(2, version_); // the version word last: the master waits for it
    state_ = State::Announced;
}

// The pointer is good until the next registration or hold(), which may move or remove the entries.
const CanSlave::Entry* CanSlave::entry(std::uint32_t queue, std::uint32_t index) const {
    for (const Entry& e : entries_) {
        if (e.queue == queue && e.index == index)
            return &e;
    }
    return nullptr;
}

// Counts on from the last setting of the counter, so now must not lie before base_cycles_. At 66
// MHz, 660 cycles are 10 us and add 30 ticks.
std::uint64_t CanSlave::time_count(std::uint64_t now) const {
    double elapsed = static_cast<double>(now - base_cycles_) / bus_clock_hz();
    return base_ticks_ + static_cast<std::uint64_t>(elapsed * kTickHz);
}

void CanSlave::dpm_written(std::uint32_t n, std::uint16_t v) {
    if (state_ == State::Held)
        return;
    if (n == 0xFF0 && v == 0x1E1E && state_ != State::Running)
        go_on_due_ = now_ + kGoOn;
    // A slave running from static RAM answers the master's clearing of the DPM.
    if (n == 4091 && from_sram_ && state_ != State::Running && version_ != 0)
        announce_due_ = now_ + kGoOn;
    if (n == 0xFFE && state_ == State::Running)
        master_subints();
}

void CanSlave::master_subints() {
    // A bit that differs between the two words is a request not yet answered; equal bits mean
    // nothing is pending.
    std::uint32_t pending = (word(0xFF6) ^ word(0xFF8)) & 0xFFFF;
    if (pending & 1) {
        // Sub-interrupt 0: the master set the time counter.
        std::uint64_t count = join16(word(0xFF0), word(0xFF1));
        std::uint64_t high = word(0xFF2);
        // The low part has 31 bits, so the third word counts units of 2^31 ticks: low 5 and high 2
        // give 4294967301. The core splits the times in its replies the same way.
        base_ticks_ = high * 0x80000000ull + count;
        base_cycles_ = now_;
    }
    // Copying the whole request word answers all pending bits at once, also those without an
    // action here.
    put(0xFF8, word(0xFF6));
}

void CanSlave::acknowledge(std::uint32_t k) {
    put(kErrorWord + k, 12);
}

void CanSlave::raise_subint(std::uint32_t n) {
    if (n > 15)
        return;
    std::uint32_t bit = 1u << n;
    std::uint32_t request = word(0xFFA);
    // Toggling a bit that is still pending would make it equal to the acknowledge again and cancel
    // the request, so it is left alone; the board interrupt is raised all the same.
    if (((request ^ word(0xFFC)) & bit) == 0)
        put(0xFFA, request ^ bit);
    raise_board_interrupt_();
}

void CanSlave::advance(std::uint64_t now) {
    now_ = now;
    // The core needs the new time before the rings are served, since commands 80 and the sends are
    // dated with it.
    core_.set_now(now);
    if (state_ == State::Held)
        return;
    if (announce_due_ != 0 && now >= announce_due_) {
        announce_due_ = 0;
        announce();
    }
    if (go_on_due_ != 0 && now >= go_on_due_) {
        go_on_due_ = 0;
        put(0xFF0, 0);
        acknowledge(0);
        state_ = State::Running;
        for (std::uint32_t k = 0; k < 7; ++k)
            read_index_[k] = write_index_[k] = 0;
    }
    if (state_ != State::Running)
        return;
    // An injected bus-off counts from the channel's start.
    for (auto it = bus_off_due_.begin(); it != bus_off_due_.end();) {
        const Channel& c = core_.channel(it->first);
        // Waits as long as the channel has not started, and is removed once it has struck.
        if (c.started && now >= c.started_at + it->second) {
            core_.enter_bus_off(it->first);
            it = bus_off_due_.erase(it);
        } else {
            ++it;
        }
    }
    // One ring that stops the slave stops the others too. The core still advances below, so
    // messages already armed go on sending.
    for (std::uint32_t k = 0; k < 7 && !commands_stopped_; ++k)
        serve_ring(k);
    core_.advance(now);
}

void CanSlave::serve_ring(std::uint32_t k) {
    // At most 64 commands of a ring are run in one call; the rest wait for the next advance().
    for (int guard = 0; guard < 64; ++guard) {
        std::uint32_t head = word(k * kRing + read_index_[k]);
        if (head == 0)
            return;
        std::uint32_t length = 0;
        if (!take_command(k, head, &length))
            return;
        // Moves past the head and its words only after the command has run. From index 250 with 7
        // words it becomes 258 % 256 = 2, published as 4.
        read_index_[k] = (read_index_[k] + 1 + length) % kRing;
        put(kSlaveReadIndex + k, read_index_[k] * 2);
        if (commands_stopped_)
            return;
    }
}

// Reads one command at the read index of ring k and runs it; false when
// the command cannot be read (the ring then stays where it is).
bool CanSlave::take_command(std::uint32_t k, std::uint32_t head, std::uint32_t* length) {
    auto at = [&](std::uint32_t i) { return word(k * kRing + (read_index_[k] + 1 + i) % kRing); };
    // A clear top bit makes the head the index of an entry to execute. As 0 is the stopper, index
    // 0 cannot be executed.
    if ((head & 0x8000) == 0) {
        *length = 0;
        const Entry* e = entry(k, head);
        if (e != nullptr)
            *length =
                std::min<std::uint32_t>(core_.execute_length(e->function, e->params), kRing - 2);
        // An unknown index has length 0, so just its head is skipped. The cap of 254 keeps head
        // and data within 255 words, one short of a full ring.
        std::vector<std::uint32_t> data;
        for (std::uint32_t i = 0; i < *length; ++i)
            data.push_back(word(k * kRing + (read_index_[k] + 1 + i) % kRing));
        execute(k, head, data);
        return true;
    }
    std::uint32_t code = head & 0x7FFF;
    std::vector<std::uint32_t> words;
    if (code == 2) {
        // A registration is index, function, parameter count and then the parameters, hence three
        // words more than the count.
        std::uint32_t count = at(2);
        for (std::uint32_t i = 0; i < 3 + count; ++i)
            words.push_back(at(i));
        *length = 3 + count;
        registration(k, words);
        return true;
    }
    int n = can::SlaveCore::direct_length(code);
    if (n == -2) {
        std::fprintf(stderr, "HIL board slot %u: CAN slave got unknown command %u on channel %u\n",
                     slot_, code, k);
        put(kErrorWord + k, 11);
        // The length of an unknown command is not known either, so the next head cannot be found
        // and reading ends for all channels until hold().
        commands_stopped_ = true;
        return false;
    }
    std::uint32_t first = 0;
    // Here the first word is the count: a count of 5 makes 6 words to skip.
    if (n == -1) {
        n = static_cast<int>(at(0));
        first = 1;
    }
    for (int i = 0; i < n; ++i)
        words.push_back(at(first + static_cast<std::uint32_t>(i)));
    *length = first + static_cast<std::uint32_t>(n);
    direct(k, code, words);
    return true;
}

void CanSlave::direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w) {
    // Recorded before it runs, whatever the core makes of it.
    commands_.push_back({k, code, w});
    switch (code) {
    case 60:
        core_.direct(k, code, w);
        // The set-up is answered on channel 0's error word, whichever ring it came through.
        acknowledge(0);
        return;
    case 80:
        core_.direct(k, code, w);
        if (fault_ == SlaveFault::CommandsStuck)
            commands_stopped_ = true;
        return;
    case 84:
        raise_subint(w[0]);
        return;
    default:
        core_.direct(k, code, w);
        return;
    }
}

void CanSlave::registration(std::uint32_t k, const std::vector<std::uint32_t>& w) {
    if (fault_ == SlaveFault::NoAcknowledge)
        return; // the slave has stopped answering its master
    Entry e;
    e.queue = k;
    e.index = w[0];
    e.function = w[1];
    e.params.assign(w.begin() + 3, w.end());
    for (Entry& old : entries_) {
        if (old.queue == k && old.index == e.index) {
            old = e;
            // Marks the entry as stored in place of the old one. Words of the memory have 16 bits,
            // so no real index has this value.
            e.index = 0xFFFFFFFF;
        }
    }
    if (e.index != 0xFFFFFFFF)
        entries_.push_back(e);
    if (report_) {
        std::string words;
        for (std::size_t i = 3; i < w.size(); ++i)
            words += " " + std::to_string(w[i]);
        std::fprintf(stderr,
                     "HIL board slot %u: CAN function %u registered on queue %u, index %u:%s\n",
                     slot_, w[1], k, w[0], words.c_str());
    }
    // Takes the index from w because e.index may hold the marker by now. The acknowledge follows
    // once the core knows the entry.
    core_.registered(k, w[0], w[1], e.params);
    acknowledge(k);
}

void CanSlave::execute(std::uint32_t k, std::uint32_t index,
                       const std::vector<std::uint32_t>& data) {
    for (Entry& e : entries_) {
        if (e.queue == k && e.index == index) {
            e.executions += 1;
            core_.execute(k, index, e.function, e.params, data);
        }
    }
}

// A reply that does not fit its ring is lost: the buffer warning names the ring.
void CanSlave::put_words(std::uint32_t k, std::uint32_t index,
                         const std::vector<std::uint32_t>& words) {
    const auto n = static_cast<std::uint32_t>(words.size());
    std::uint32_t w = write_index_[k];
    std::uint32_t master = word(kMasterReadIndex + k) % kRing;
    // One word stays free so that a full ring differs from an empty one. With w = 250 and the
    // master at 10, space is 15, which takes a reply of up to 12 words.
    std::uint32_t space = (master + kRing - w - 1) % kRing;
    if (n + 3 > space) {
        ++replies_dropped_;
        if (k != 0 && word(kErrorWord + k) == 0)
            put(kErrorWord + k, 11); // a reply of this channel was lost
        // A warning still standing is not overwritten; the master has to clear the word before
        // another one is given.
        if (word(kErrorWord) == 0) {
            put(kErrorWord, k); // the buffer warning names the filling queue
            raise_subint(15);
        }
        return;
    }
    std::uint32_t base = kReplyBase + k * kRing;
    put(base + (w + 1) % kRing, n);
    for (std::uint32_t i = 0; i < n; ++i)
        put(base + (w + 2 + i) % kRing, words[i]);
    // This stopper lies where the next reply's index will go, and must be there before the current
    // index is published.
    put(base + (w + 2 + n) % kRing, 0);
    put(base + w, index | 0x8000); // the index last: it publishes the reply
    write_index_[k] = (w + 2 + n) % kRing;
}

} // namespace bsim::hil
