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
constexpr std::uint32_t kMasterReadIndex = 2 * 7 * kRing;
constexpr std::uint32_t kSlaveReadIndex = kMasterReadIndex + 7;
constexpr std::uint32_t kErrorWord = kSlaveReadIndex + 7;
constexpr double kTickHz = 3000000.0;

std::uint32_t low16(std::uint32_t v) {
    return v & 0xFFFF;
}
std::uint32_t join16(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | (hi & 0xFFFF) << 16;
}

// Words after the head of a direct command of fixed length; -1: the
// command carries its count in its first word; -2: unknown.
int direct_length(std::uint32_t code) {
    switch (code) {
    case 67:
        return 0;
    case 36:
    case 37:
    case 46:
    case 47:
    case 68:
    case 84:
        return 1;
    case 24:
    case 25:
    case 27:
    case 28:
    case 31:
    case 32:
    case 34:
    case 35:
    case 65:
    case 66:
    case 80:
        return 2;
    case 38:
    case 39:
    case 45:
    case 63:
        return 3;
    case 60:
        return 7;
    case 58:
    case 59:
    case 83:
    case 85:
    case 86:
        return -1;
    default:
        return -2;
    }
}
} // namespace

struct CanSlave::Message {
    std::uint32_t queue = 0, index = 0, function = 0;
    std::uint32_t inform = 0, msg_no = 0, channel = 0, id = 0, format = 0;
    std::int32_t subint = -1;
    std::uint64_t start = 0, repetition = 0; // ticks
    bool active = false;
    bool queued = false;
    std::uint64_t next_due = 0; // cycles
    std::uint32_t timecount = 0;
    std::uint8_t dlc = 0;
    std::uint8_t data[8] = {};
    bool sleeping = false;
    bool handled = false;         // since the last processed-service request
    std::uint64_t handled_at = 0; // cycles
    unsigned frames = 0;
};

class CanSlave::Controller final : public can::Node {
public:
    Controller(CanSlave* slave, std::uint32_t ch) : slave_(slave), ch_(ch) {}
    std::uint32_t clocks_per_bit() const override {
        const Channel& c = slave_->channels_[ch_];
        if (!c.configured || !c.started || c.bus_off)
            return 0;
        std::uint32_t brp = (c.btr0 & 63) + 1;
        std::uint32_t nbt = 3 + (c.btr1 & 15) + ((c.btr1 >> 4) & 7);
        return 2 * brp * nbt;
    }
    bool next_frame(can::Frame* out) override {
        if (pending_.empty())
            return false;
        std::size_t best = 0;
        for (std::size_t i = 1; i < pending_.size(); ++i) {
            if (pending_[i].second.id < pending_[best].second.id)
                best = i;
        }
        *out = pending_[best].second;
        chosen_ = best;
        chosen_valid_ = true;
        return true;
    }
    void sent(const can::Frame& f, std::uint64_t at) override {
        // Frames dropped while this one was on the wire (bus-off, a reset)
        // took it with them: nothing of the queue is left to account for.
        if (!chosen_valid_ || chosen_ >= pending_.size())
            return;
        chosen_valid_ = false;
        Message* m = pending_[chosen_].first;
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(chosen_));
        if (m != nullptr) {
            m->queued = false;
            m->frames += 1;
        }
        Channel& c = slave_->channels_[ch_];
        c.tx_ok += 1;
        if (c.tec > 0)
            c.tec -= 1;
        slave_->frame_sent(ch_, f, at);
    }
    void received(const can::Frame& f, std::uint64_t at) override {
        Channel& c = slave_->channels_[ch_];
        c.rx_ok += 1;
        if (c.rec > 0)
            c.rec -= 1;
        slave_->frame_received(ch_, f, at);
    }
    void bus_error(bool transmit) override {
        Channel& c = slave_->channels_[ch_];
        if (!transmit) {
            c.rx_errors += 1;
            if (slave_->report_ && (c.rx_errors == 1 || c.rx_errors % 100 == 0))
                std::fprintf(stderr,
                             "HIL board slot %u: CAN channel %u: frame at another bit rate "
                             "(receive errors: %u)\n",
                             slave_->slot_, ch_, c.rx_errors);
            if (c.rec < 127)
                c.rec += 1;
            return;
        }
        c.tx_errors += 1;
        c.tec += 8;
        if (c.tec > 255)
            slave_->enter_bus_off(ch_);
    }
    void queue(Message* m, const can::Frame& f) {
        pending_.emplace_back(m, f);
        if (m != nullptr)
            m->queued = true;
    }
    void drop_all() {
        for (auto& p : pending_) {
            if (p.first != nullptr)
                p.first->queued = false;
        }
        pending_.clear();
        chosen_valid_ = false;
    }

private:
    CanSlave* slave_;
    std::uint32_t ch_;
    std::vector<std::pair<Message*, can::Frame>> pending_;
    std::size_t chosen_ = 0;
    bool chosen_valid_ = false; // chosen_ names the frame on the wire
};

CanSlave::CanSlave(std::uint32_t slot, std::uint16_t* dpm, SlaveFault fault,
                   std::function<void()> raise_board_interrupt)
    : slot_(slot), dpm_(dpm), fault_(fault),
      raise_board_interrupt_(std::move(raise_board_interrupt)) {
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        controllers_[ch] = std::make_unique<Controller>(this, ch);
        can::can_bus().join(controllers_[ch].get());
    }
}

CanSlave::~CanSlave() {
    for (auto& c : controllers_)
        can::can_bus().leave(c.get());
}

void CanSlave::start(std::uint64_t now, std::uint16_t version, std::uint32_t burn_count) {
    now_ = now;
    version_ = version;
    burn_count_ = burn_count;
    from_sram_ = false;
    state_ = State::Starting;
    announce_due_ = version != 0 ? now + kFirmwareStart : 0;
}

void CanSlave::start_from_sram(std::uint64_t now, std::uint16_t version) {
    start(now, version, 0);
    from_sram_ = true;
}

void CanSlave::hold() {
    state_ = State::Held;
    announce_due_ = go_on_due_ = 0;
    commands_stopped_ = false;
    for (std::uint32_t k = 0; k < 7; ++k)
        read_index_[k] = write_index_[k] = 0;
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        controllers_[ch]->drop_all();
        channels_[ch] = Channel{};
    }
    shots_.clear();
    messages_.clear();
    message_store_.clear();
    entries_.clear();
    std::fill(memory_.begin(), memory_.end(), 0);
}

void CanSlave::inject_bus_off(std::uint32_t channel, double at_seconds) {
    bus_off_due_.emplace_back(channel & 1, static_cast<std::uint64_t>(at_seconds * bus_clock_hz()));
}

void CanSlave::announce() {
    put(3, 0);
    put(4, 0);
    put(5, 0);
    put(7, burn_count_);
    put(8, burn_count_ >> 16);
    put(2, version_); // the version word last: the master waits for it
    state_ = State::Announced;
}

const CanSlave::Entry* CanSlave::entry(std::uint32_t queue, std::uint32_t index) const {
    for (const Entry& e : entries_) {
        if (e.queue == queue && e.index == index)
            return &e;
    }
    return nullptr;
}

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
    std::uint32_t pending = (word(0xFF6) ^ word(0xFF8)) & 0xFFFF;
    if (pending & 1) {
        // Sub-interrupt 0: the master set the time counter.
        std::uint64_t count = join16(word(0xFF0), word(0xFF1));
        std::uint64_t high = word(0xFF2);
        base_ticks_ = high * 0x80000000ull + count;
        base_cycles_ = now_;
    }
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
    if (((request ^ word(0xFFC)) & bit) == 0)
        put(0xFFA, request ^ bit);
    raise_board_interrupt_();
}

void CanSlave::advance(std::uint64_t now) {
    now_ = now;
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
        const Channel& c = channels_[it->first];
        if (c.started && now >= c.started_at + it->second) {
            enter_bus_off(it->first);
            it = bus_off_due_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::uint32_t k = 0; k < 7 && !commands_stopped_; ++k)
        serve_ring(k);
    run_messages(now);
    can::can_bus().advance(now);
}

void CanSlave::serve_ring(std::uint32_t k) {
    for (int guard = 0; guard < 64; ++guard) {
        std::uint32_t head = word(k * kRing + read_index_[k]);
        if (head == 0)
            return;
        std::uint32_t length = 0;
        if (!take_command(k, head, &length))
            return;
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
    if ((head & 0x8000) == 0) {
        *length = 0;
        const Entry* e = entry(k, head);
        if (e != nullptr && e->function == 21 && e->params.size() >= 2)
            *length = std::min<std::uint32_t>(e->params[1], kRing - 2);
        std::vector<std::uint32_t> data;
        for (std::uint32_t i = 0; i < *length; ++i)
            data.push_back(word(k * kRing + (read_index_[k] + 1 + i) % kRing));
        execute(k, head, data);
        return true;
    }
    std::uint32_t code = head & 0x7FFF;
    std::vector<std::uint32_t> words;
    if (code == 2) {
        std::uint32_t count = at(2);
        for (std::uint32_t i = 0; i < 3 + count; ++i)
            words.push_back(at(i));
        *length = 3 + count;
        registration(k, words);
        return true;
    }
    int n = direct_length(code);
    if (n == -2) {
        std::fprintf(stderr, "HIL board slot %u: CAN slave got unknown command %u on channel %u\n",
                     slot_, code, k);
        put(kErrorWord + k, 11);
        commands_stopped_ = true;
        return false;
    }
    std::uint32_t first = 0;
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
    commands_.push_back({k, code, w});
    auto ch_of = [&](std::size_t i) { return i < w.size() ? w[i] & 1 : 0; };
    switch (code) {
    case 60: {
        Channel& c = channels_[ch_of(5)];
        std::uint32_t frequency = join16(w[0], w[1]);
        c = Channel{}; // a set-up starts the controller afresh
        controllers_[ch_of(5)]->drop_all();
        c.configured = true;
        c.btr0 = w[2] & 0xFF;
        c.btr1 = w[3] & 0xFF;
        std::uint32_t brp = (c.btr0 & 63) + 1;
        std::uint32_t tseg1 = (c.btr1 & 15) + 1;
        std::uint32_t tseg2 = ((c.btr1 >> 4) & 7) + 1;
        std::uint32_t nbt = 1 + tseg1 + tseg2;
        c.bitrate = frequency / (2 * brp * nbt);
        c.sample_point = (1 + tseg1) * 100 / nbt;
        c.busoff_subint = static_cast<std::int16_t>(w[4]);
        c.mb15_format = w[6];
        if (report_)
            std::fprintf(stderr,
                         "HIL board slot %u: CAN channel %u at %u bit/s (BTR0 0x%02X, BTR1 0x%02X, "
                         "sample point %u %%)\n",
                         slot_, ch_of(5), c.bitrate, c.btr0, c.btr1, c.sample_point);
        acknowledge(0);
        return;
    }
    case 68:
        channels_[ch_of(0)].busoff_interrupt = true;
        return;
    case 80: {
        Channel& c = channels_[ch_of(0)];
        if (!c.started)
            c.started_at = now_;
        c.started = true;
        c.start_mode = w[1];
        if (fault_ == SlaveFault::CommandsStuck)
            commands_stopped_ = true;
        return;
    }
    case 47: {
        // Leaves bus-off: the error counters start again.
        Channel& c = channels_[ch_of(0)];
        if (report_ && c.bus_off)
            std::fprintf(stderr, "HIL board slot %u: CAN channel %u leaves bus-off\n", slot_,
                         ch_of(0));
        c.bus_off = false;
        c.tec = c.rec = 0;
        return;
    }
    case 84:
        raise_subint(w[0]);
        return;
    case 24:
    case 25:
    case 27:
    case 28:
    case 31:
    case 32:
    case 34:
    case 35:
    case 65:
    case 66:
    case 45:
    case 63:
    case 58:
    case 59:
    case 83:
    case 86:
    case 85:
        message_command(k, code, w);
        return;
    default:
        return; // recorded only
    }
}

CanSlave::Message* CanSlave::find_message(std::uint32_t k, std::uint32_t msg_no,
                                          std::uint32_t function) {
    for (auto& [key, mp] : messages_) {
        // Queue ~0: any queue; function 0: any but an RQRX (it shares its number).
        bool kind = function == 0 ? mp->function != 61 : mp->function == function;
        if ((k == 0xFFFFFFFFu || mp->queue == k) && mp->msg_no == msg_no && kind)
            return mp;
    }
    return nullptr;
}

std::uint64_t CanSlave::cycles_of(std::uint64_t ticks) const {
    return static_cast<std::uint64_t>(static_cast<double>(ticks) / kTickHz * bus_clock_hz());
}

void CanSlave::send_once(Message& m, std::uint64_t delay_ticks, bool remote) {
    can::Frame f;
    f.id = m.id;
    f.ext = m.format == 4;
    f.rtr = remote;
    f.dlc = remote ? 0 : m.dlc;
    std::copy(std::begin(m.data), std::end(m.data), f.data);
    f.ready = now_ + cycles_of(delay_ticks);
    shots_.push_back({&m, f});
}

// The run-time commands on a message: its number first.
void CanSlave::message_command(std::uint32_t k, std::uint32_t code,
                               const std::vector<std::uint32_t>& w) {
    if (w.empty())
        return;
    auto data_from = [&](Message& m, std::size_t at) {
        if (at >= w.size())
            return;
        // A length above 8 never reaches the slave from the driver; keep 8 bytes.
        std::uint32_t length = std::min<std::uint32_t>(w[at], 8);
        m.dlc = static_cast<std::uint8_t>(length);
        std::fill(std::begin(m.data), std::end(m.data), 0);
        for (std::uint32_t i = 0; i < (length + 1) / 2 && at + 1 + i < w.size(); ++i) {
            m.data[2 * i] = static_cast<std::uint8_t>(w[at + 1 + i] & 0xFF);
            if (2 * i + 1 < 8)
                m.data[2 * i + 1] = static_cast<std::uint8_t>((w[at + 1 + i] >> 8) & 0xFF);
        }
        // An odd length packs the byte after the last one; the frame has dlc bytes.
        for (std::uint32_t i = length; i < 8; ++i)
            m.data[i] = 0;
    };
    auto ticks = [&](std::size_t at) { return at + 1 < w.size() ? join16(w[at], w[at + 1]) : 0; };
    struct Kind {
        std::uint32_t code, function;
        bool sleep;
    };
    static const Kind kinds[] = {{24, 23, true}, {25, 23, false}, {31, 30, true}, {32, 30, false},
                                 {27, 26, true}, {28, 26, false}, {34, 33, true}, {35, 33, false},
                                 {65, 61, true}, {66, 61, false}};
    for (const Kind& kind : kinds) {
        if (kind.code != code)
            continue;
        if (Message* m = find_message(k, w[0], kind.function))
            m->sleeping = kind.sleep;
        return;
    }
    switch (code) {
    case 58:
    case 59:
        if (Message* m = find_message(k, w[0], code == 58 ? 23 : 26))
            data_from(*m, 1);
        return;
    case 83:
        if (Message* m = find_message(k, w[0], 23)) {
            data_from(*m, 3);
            send_once(*m, ticks(1), false);
        }
        return;
    case 86:
        if (Message* m = find_message(k, w[0], 23)) {
            if (w.size() >= 3)
                m->id = join16(w[1], w[2]);
            data_from(*m, 5);
            send_once(*m, ticks(3), false);
        }
        return;
    case 45:
        if (Message* m = find_message(k, w[0], 23))
            send_once(*m, ticks(1), false);
        return;
    case 63:
        if (Message* m = find_message(k, w[0], 33))
            send_once(*m, ticks(1), true);
        return;
    case 85:
        // Option 2: a new repetition time (ticks), from the next frame on.
        if (w.size() >= 4 && w[1] == 2) {
            Message* m = find_message(k, w[0], 23);
            if (m == nullptr)
                m = find_message(k, w[0], 33);
            if (m != nullptr)
                m->repetition = join16(w[2], w[3]);
        }
        return;
    default:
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
    const std::vector<std::uint32_t>& p = w.size() > 3
                                              ? std::vector<std::uint32_t>(w.begin() + 3, w.end())
                                              : std::vector<std::uint32_t>{};
    auto message = std::make_unique<Message>();
    Message& m = *message;
    m.queue = k;
    m.index = w[0];
    m.function = w[1];
    bool known = true;
    switch (m.function) {
    case 23:
    case 30:
    case 26:
    case 33:
        if (p.size() < 7) {
            known = false;
            break;
        }
        m.inform = p[0];
        m.subint = static_cast<std::int16_t>(p[1]);
        m.msg_no = p[2];
        m.channel = p[3] & 1;
        m.id = join16(p[4], p[5]);
        m.format = p[6];
        if ((m.function == 23 || m.function == 33) && p.size() >= 13) {
            m.start = join16(p[7], p[8]);
            m.repetition = join16(p[9], p[10]);
        }
        if (m.function == 30) {
            // The global acceptance masks fold every RX identifier in.
            Channel& c = channels_[m.channel];
            bool ext = m.format == 4;
            bool& seen = ext ? c.ext_seen : c.std_seen;
            std::uint32_t& id = ext ? c.ext_id : c.std_id;
            std::uint32_t& mask = ext ? c.ext_mask : c.std_mask;
            if (seen)
                mask &= ~(id ^ m.id);
            id = m.id;
            seen = true;
        }
        break;
    case 61: {
        if (p.size() < 4) {
            known = false;
            break;
        }
        m.inform = p[0];
        m.subint = static_cast<std::int16_t>(p[1]);
        m.msg_no = p[2];
        m.channel = p[3] & 1;
        // Its identifier is the one of its remote request.
        for (auto& [key, other] : messages_) {
            if (other->function == 33 && other->msg_no == m.msg_no)
                m.id = other->id, m.format = other->format;
        }
        break;
    }
    default:
        known = false;
    }
    if (known) {
        messages_[std::uint64_t{k} << 32 | m.index] = message.get();
        message_store_.push_back(std::move(message));
    }
    acknowledge(k);
}

void CanSlave::execute(std::uint32_t k, std::uint32_t index,
                       const std::vector<std::uint32_t>& data) {
    for (Entry& e : entries_) {
        if (e.queue == k && e.index == index) {
            e.executions += 1;
            run_entry(k, e, data);
        }
    }
    auto it = messages_.find(std::uint64_t{k} << 32 | index);
    if (it == messages_.end())
        return;
    Message& m = *it->second;
    m.active = true;
    if (m.function == 23 || m.function == 33)
        m.next_due = now_ + static_cast<std::uint64_t>(static_cast<double>(m.start) / kTickHz *
                                                       bus_clock_hz());
}

void CanSlave::run_messages(std::uint64_t now) {
    // Single frames (sends and triggers) in time order.
    std::stable_sort(shots_.begin(), shots_.end(),
                     [](const Shot& a, const Shot& b) { return a.frame.ready < b.frame.ready; });
    while (!shots_.empty() && shots_.front().frame.ready <= now) {
        Shot shot = shots_.front();
        shots_.erase(shots_.begin());
        Message& m = *shot.message;
        can::can_bus().advance(shot.frame.ready);
        if (!channels_[m.channel].bus_off)
            controllers_[m.channel]->queue(&m, shot.frame);
    }
    // Due frames in time order, the bus run up to each one first: a clock
    // that jumps by several periods (a paced run falling behind) loses none.
    for (int guard = 0; guard < 100000; ++guard) {
        Message* first = nullptr;
        for (auto& [key, mp] : messages_) {
            Message& m = *mp;
            if (!m.active || (m.function != 23 && m.function != 33) || m.next_due > now)
                continue;
            if (first == nullptr || m.next_due < first->next_due)
                first = &m;
        }
        if (first == nullptr)
            return;
        Message& m = *first;
        can::can_bus().advance(m.next_due);
        // A channel that is bus-off (or a message asleep) skips its periods.
        if (!channels_[m.channel].bus_off && !m.queued && !m.sleeping) {
            can::Frame f;
            f.id = m.id;
            f.ext = m.format == 4;
            f.rtr = m.function == 33;
            f.dlc = f.rtr ? 0 : m.dlc;
            std::copy(std::begin(m.data), std::end(m.data), f.data);
            f.ready = m.next_due;
            controllers_[m.channel]->queue(&m, f);
        }
        if (m.repetition == 0) {
            m.active = false;
            continue;
        }
        m.next_due += static_cast<std::uint64_t>(static_cast<double>(m.repetition) / kTickHz *
                                                 bus_clock_hz());
    }
}

void CanSlave::put_reply(const Message& m, const can::Frame& f, std::uint64_t at) {
    std::uint32_t words[13];
    std::uint32_t n = 0;
    if (m.inform & 2) {
        words[n++] = low16(f.id);
        words[n++] = f.id >> 16;
        words[n++] = f.ext ? 4 : 0;
    }
    if (m.inform & 4) {
        std::uint64_t t = time_count(at);
        std::uint32_t count = static_cast<std::uint32_t>(t & 0x7FFFFFFF);
        words[n++] = low16(count);
        words[n++] = count >> 16;
        words[n++] = static_cast<std::uint32_t>(t >> 31) & 0xFFFF;
    }
    if (m.inform & 16) {
        // From the time the frame fell due to the end of its frame.
        std::uint64_t cycles = at > f.ready ? at - f.ready : 0;
        auto delay =
            static_cast<std::uint32_t>(static_cast<double>(cycles) / bus_clock_hz() * kTickHz);
        words[n++] = low16(delay);
        words[n++] = delay >> 16;
    }
    if (m.inform & 1) {
        words[n++] = f.rtr ? 0 : f.dlc;
        for (int i = 0; i < 4; ++i)
            words[n++] = f.data[2 * i] | f.data[2 * i + 1] << 8;
    }
    if (n == 0)
        return;
    put_words(m.queue, m.index, words, n);
}

bool CanSlave::put_words(std::uint32_t k, std::uint32_t index, const std::uint32_t* words,
                         std::uint32_t n) {
    std::uint32_t w = write_index_[k];
    std::uint32_t master = word(kMasterReadIndex + k) % kRing;
    std::uint32_t space = (master + kRing - w - 1) % kRing;
    if (n + 3 > space) {
        ++replies_dropped_;
        if (k != 0 && word(kErrorWord + k) == 0)
            put(kErrorWord + k, 11); // a reply of this channel was lost
        if (word(kErrorWord) == 0) {
            put(kErrorWord, k); // the buffer warning names the filling queue
            raise_subint(15);
        }
        return false;
    }
    std::uint32_t base = kReplyBase + k * kRing;
    put(base + (w + 1) % kRing, n);
    for (std::uint32_t i = 0; i < n; ++i)
        put(base + (w + 2 + i) % kRing, words[i]);
    put(base + (w + 2 + n) % kRing, 0);
    put(base + w, index | 0x8000); // the index last: it publishes the reply
    write_index_[k] = (w + 2 + n) % kRing;
    return true;
}

std::uint32_t CanSlave::bus_status(std::uint32_t ch) const {
    const Channel& c = channels_[ch & 1];
    if (c.bus_off)
        return 0x80;
    return c.tec >= 96 || c.rec >= 96 ? 0x40 : 0;
}

unsigned CanSlave::frames_of(std::uint32_t queue, std::uint32_t index) const {
    auto it = messages_.find(std::uint64_t{queue} << 32 | index);
    return it == messages_.end() ? 0 : it->second->frames;
}

void CanSlave::service_reply(std::uint32_t k, const Entry& e) {
    std::vector<std::uint32_t> out;
    auto two = [&](std::uint32_t v) {
        out.push_back(low16(v));
        out.push_back(v >> 16);
    };
    const Channel& c = channels_[(e.params.empty() ? 0 : e.params[0]) & 1];
    if (e.function == 42) {
        std::uint32_t selector = e.params.size() > 1 ? e.params[1] : 0;
        const std::uint32_t values[4] = {c.tx_ok, c.rx_ok, c.tx_errors, c.rx_errors};
        two(selector < 4 ? values[selector] : 0);
        out.push_back(bus_status(e.params.empty() ? 0 : e.params[0]));
    } else {
        std::uint32_t type = e.params.size() > 2 ? join16(e.params[1], e.params[2]) : 0;
        if (type & 1)
            out.push_back(bus_status(e.params[0]));
        const std::pair<std::uint32_t, std::uint32_t> items[] = {{1u << 1, c.std_mask},
                                                                 {1u << 2, c.ext_mask},
                                                                 {1u << 3, 0},
                                                                 {1u << 4, c.tx_ok},
                                                                 {1u << 5, c.rx_ok},
                                                                 {1u << 6, 0},
                                                                 {1u << 7, c.tx_errors},
                                                                 {1u << 12, 0},
                                                                 {1u << 13, c.rx_errors},
                                                                 {1u << 14, 0},
                                                                 {1u << 15, 0},
                                                                 {1u << 16, 0},
                                                                 {1u << 17, replies_dropped_}};
        for (const auto& [bit, value] : items) {
            if (type & bit)
                two(value);
        }
        if (type & (1u << 18))
            out.push_back(version_);
        if (type & (1u << 19))
            two(0);
    }
    put_words(k, e.index, out.data(), static_cast<std::uint32_t>(out.size()));
}

// An entry that is no message answers its execution.
void CanSlave::run_entry(std::uint32_t k, const Entry& e, const std::vector<std::uint32_t>& data) {
    switch (e.function) {
    case 87:
    case 42:
        service_reply(k, e);
        return;
    case 43:
    case 62: {
        Message* m = e.params.empty()
                         ? nullptr
                         : find_message(0xFFFFFFFF, e.params[0], e.function == 62 ? 61 : 0);
        std::uint32_t out[4] = {0, 0, 0, 0};
        if (m != nullptr) {
            std::uint64_t t = time_count(m->handled_at);
            std::uint32_t count = static_cast<std::uint32_t>(t & 0x7FFFFFFF);
            out[0] = m->handled ? 1 : 0;
            out[1] = low16(count);
            out[2] = count >> 16;
            out[3] = static_cast<std::uint32_t>(t >> 31) & 0xFFFF;
            m->handled = false;
        }
        put_words(k, e.index, out, 4);
        return;
    }
    case 18:
    case 21: {
        std::uint32_t address = e.params.size() > 0 ? e.params[0] : 0;
        std::uint32_t count = e.params.size() > 1 ? e.params[1] : 0;
        if (std::uint64_t{address} + count > memory_.size()) {
            put(kErrorWord + k, 13);
            return;
        }
        if (e.function == 21) {
            for (std::uint32_t i = 0; i < count && i < data.size(); ++i)
                memory_[address + i] = static_cast<std::uint16_t>(data[i]);
            return;
        }
        std::vector<std::uint32_t> out(memory_.begin() + address,
                                       memory_.begin() + address + count);
        put_words(k, e.index, out.data(), count);
        return;
    }
    default:
        return;
    }
}

void CanSlave::frame_sent(std::uint32_t ch, const can::Frame& f, std::uint64_t at) {
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (m.channel != ch || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        bool mine = (m.function == 23 && !f.rtr) || (m.function == 33 && f.rtr) ||
                    (m.function == 26 && !f.rtr);
        if (!mine)
            continue;
        m.handled = true;
        m.handled_at = at;
        put_reply(m, f, at);
        if (m.subint >= 0)
            raise_subint(static_cast<std::uint32_t>(m.subint));
    }
}

void CanSlave::frame_received(std::uint32_t ch, const can::Frame& f, std::uint64_t at) {
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (!m.active || m.sleeping || m.channel != ch || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        if (m.function == 26 && f.rtr) {
            // An RM mailbox answers the remote request with its data frame.
            can::Frame answer;
            answer.id = m.id;
            answer.ext = f.ext;
            answer.dlc = m.dlc;
            std::copy(std::begin(m.data), std::end(m.data), answer.data);
            answer.ready = at;
            controllers_[ch]->queue(nullptr, answer);
            continue;
        }
        bool mine = (m.function == 30 && !f.rtr) || (m.function == 61 && !f.rtr);
        if (!mine)
            continue;
        m.handled = true;
        m.handled_at = at;
        put_reply(m, f, at);
        if (m.subint >= 0)
            raise_subint(static_cast<std::uint32_t>(m.subint));
    }
}

void CanSlave::enter_bus_off(std::uint32_t ch) {
    Channel& c = channels_[ch];
    if (c.bus_off)
        return;
    c.bus_off = true;
    controllers_[ch]->drop_all();
    if (report_)
        std::fprintf(stderr, "HIL board slot %u: CAN channel %u bus-off\n", slot_, ch);
    if (c.busoff_interrupt && c.busoff_subint >= 0)
        raise_subint(static_cast<std::uint32_t>(c.busoff_subint));
}

} // namespace bsim::hil
