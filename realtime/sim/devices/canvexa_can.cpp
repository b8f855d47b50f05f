#include "devices/canvexa_can.h"

#include <algorithm>

#include "cpu.h"

namespace bsim::cendra {

namespace {
constexpr double kTickHz = 3000000.0;
constexpr std::uint32_t kErrorWord = 7196; // + 2 k
constexpr std::uint32_t kAlive = 8144;
constexpr std::size_t kBacklog = 64;
constexpr std::uint32_t kBufferWarning = 15;

std::uint32_t low16(std::uint32_t v) {
    return v & 0xFFFF;
}
std::uint32_t join16(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | (hi & 0xFFFF) << 16;
}
} // namespace

struct CanVexaCan::Message {
    std::uint32_t queue = 0, index = 0, function = 0;
    std::uint32_t inform = 0, msg_no = 0, channel = 0, id = 0, format = 0;
    std::int32_t subint = -1;
    std::uint64_t start = 0, repetition = 0; // ticks
    bool active = false, queued = false, sleeping = false;
    std::uint64_t next_due = 0; // cycles
    std::uint8_t dlc = 0;
    std::uint8_t data[8] = {};
    bool handled = false;         // since the last "processed" request
    std::uint64_t handled_at = 0; // cycles
};

class CanVexaCan::Controller final : public can::Node {
public:
    Controller(CanVexaCan* owner, std::uint32_t c) : owner_(owner), c_(c) {}
    std::uint32_t clocks_per_bit() const override { return owner_->clocks_per_bit(c_); }
    bool next_frame(can::Frame* out) override {
        if (pending_.empty())
            return false;
        std::size_t best = 0;
        for (std::size_t i = 1; i < pending_.size(); ++i)
            if (pending_[i].second.id < pending_[best].second.id)
                best = i;
        *out = pending_[best].second;
        chosen_ = best;
        chosen_valid_ = true;
        return true;
    }
    void sent(const can::Frame& f, std::uint64_t at) override {
        if (!chosen_valid_ || chosen_ >= pending_.size())
            return;
        chosen_valid_ = false;
        Message* m = pending_[chosen_].first;
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(chosen_));
        if (m != nullptr)
            m->queued = false;
        Channel& c = owner_->channels_[c_];
        c.tx_ok += 1;
        if (c.tec > 0)
            c.tec -= 1;
        owner_->frame_sent(c_, f, at);
    }
    void received(const can::Frame& f, std::uint64_t at) override {
        Channel& c = owner_->channels_[c_];
        c.rx_ok += 1;
        if (c.rec > 0)
            c.rec -= 1;
        owner_->frame_received(c_, f, at);
    }
    void bus_error(bool transmit) override {
        Channel& c = owner_->channels_[c_];
        if (!transmit) {
            c.rx_errors += 1;
            if (c.rec < 127)
                c.rec += 1;
            return;
        }
        c.tx_errors += 1;
        c.tec += 8;
        if (c.tec > 255)
            owner_->enter_bus_off(c_);
    }
    void queue(Message* m, const can::Frame& f) {
        pending_.emplace_back(m, f);
        if (m != nullptr)
            m->queued = true;
    }
    void drop_all() {
        for (auto& p : pending_)
            if (p.first != nullptr)
                p.first->queued = false;
        pending_.clear();
        chosen_valid_ = false;
    }

private:
    CanVexaCan* owner_;
    std::uint32_t c_;
    std::vector<std::pair<Message*, can::Frame>> pending_;
    std::size_t chosen_ = 0;
    bool chosen_valid_ = false;
};

CanVexaCan::CanVexaCan(std::uint32_t slot, Io io, bool lost_ack, bool reply_overrun)
    : slot_(slot), io_(std::move(io)), lost_ack_(lost_ack), reply_overrun_(reply_overrun) {
    for (std::uint32_t c = 0; c < 2; ++c) {
        controllers_[c] = std::make_unique<Controller>(this, c);
        can::can_bus().join(controllers_[c].get());
    }
}

CanVexaCan::~CanVexaCan() {
    for (auto& c : controllers_)
        can::can_bus().leave(c.get());
}

void CanVexaCan::reset() {
    for (std::uint32_t c = 0; c < 2; ++c) {
        controllers_[c]->drop_all();
        channels_[c] = Channel{};
    }
    messages_.clear();
    shots_.clear();
    backlog_.clear();
    alive_period_ = 0;
}

std::uint32_t CanVexaCan::clocks_per_bit(std::uint32_t c) const {
    const Channel& ch = channels_[c];
    if (!ch.configured || !ch.started || ch.bus_off || (lost_ack_ && c == 1))
        return 0;
    const std::uint32_t brp = (ch.btr0 & 63) + 1;
    const std::uint32_t nbt = 3 + (ch.btr1 & 15) + ((ch.btr1 >> 4) & 7);
    return 2 * brp * nbt;
}

std::uint64_t CanVexaCan::cycles_of(std::uint64_t ticks) const {
    return static_cast<std::uint64_t>(static_cast<double>(ticks) / kTickHz * bus_clock_hz());
}

void CanVexaCan::direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w) {
    auto ch_of = [&](std::size_t i) { return i < w.size() ? w[i] & 1 : 0; };
    switch (code) {
    case 60: {
        if (w.size() < 7)
            return;
        const std::uint32_t c = ch_of(5);
        controllers_[c]->drop_all();
        Channel& ch = channels_[c];
        ch = Channel{}; // a set-up starts the controller afresh
        ch.configured = true;
        ch.btr0 = w[2] & 0xFF;
        ch.btr1 = w[3] & 0xFF;
        const std::uint32_t brp = (ch.btr0 & 63) + 1;
        const std::uint32_t nbt = 3 + (ch.btr1 & 15) + ((ch.btr1 >> 4) & 7);
        ch.bitrate = join16(w[0], w[1]) / (2 * brp * nbt);
        ch.busoff_subint = static_cast<std::int16_t>(w[4]);
        ch.mb15_format = w[6];
        return;
    }
    case 68:
        channels_[ch_of(0)].busoff_interrupt = true;
        return;
    case 80:
        channels_[ch_of(0)].started = true;
        return;
    case 46:
        enter_bus_off(ch_of(0));
        return;
    case 47: {
        Channel& ch = channels_[ch_of(0)];
        ch.bus_off = false;
        ch.tec = ch.rec = 0;
        return;
    }
    case 36:
    case 37:
        for (auto& [key, m] : messages_)
            if (m->channel == ch_of(0))
                m->sleeping = code == 36;
        return;
    case 38:
    case 39:
        if (w.size() >= 3)
            (code == 38 ? channels_[ch_of(0)].set38 : channels_[ch_of(0)].set39) =
                join16(w[1], w[2]);
        return;
    case 88:
        if (!w.empty()) {
            // The alive counter steps every (0x10000 - word) x 256 clocks of 24 MHz.
            const std::uint32_t count = 0x10000 - (w[0] & 0xFFFF);
            alive_period_ = static_cast<std::uint64_t>(count * 256.0 / 24000000.0 * bus_clock_hz());
            alive_next_ = now_ + alive_period_;
        }
        return;
    default:
        message_command(k, code, w);
        return;
    }
}

CanVexaCan::Message* CanVexaCan::find(std::uint32_t k, std::uint32_t msg_no,
                                      std::uint32_t function) {
    for (auto& [key, m] : messages_) {
        // Queue ~0: any queue; function 0: any but an RQRX (it shares its number).
        const bool kind = function == 0 ? m->function != 61 : m->function == function;
        if ((k == 0xFFFFFFFFu || m->queue == k) && m->msg_no == msg_no && kind)
            return m.get();
    }
    return nullptr;
}

void CanVexaCan::send_once(Message& m, std::uint64_t delay_ticks, bool remote) {
    can::Frame f;
    f.id = m.id;
    f.ext = m.format == 4;
    f.rtr = remote;
    f.dlc = remote ? 0 : m.dlc;
    std::copy(std::begin(m.data), std::end(m.data), f.data);
    f.ready = now_ + cycles_of(delay_ticks);
    shots_.push_back({&m, f});
}

void CanVexaCan::message_command(std::uint32_t k, std::uint32_t code,
                                 const std::vector<std::uint32_t>& w) {
    if (w.empty())
        return;
    auto data_from = [&](Message& m, std::size_t at) {
        if (at >= w.size())
            return;
        // A DLC above 8 sends 8 bytes, as a CAN controller does.
        const std::uint32_t dlc = std::min<std::uint32_t>(w[at], 8);
        m.dlc = static_cast<std::uint8_t>(dlc);
        std::fill(std::begin(m.data), std::end(m.data), 0);
        for (std::uint32_t i = 0; i < (dlc + 1) / 2 && at + 1 + i < w.size(); ++i) {
            m.data[2 * i] = static_cast<std::uint8_t>(w[at + 1 + i] & 0xFF);
            if (2 * i + 1 < dlc)
                m.data[2 * i + 1] = static_cast<std::uint8_t>((w[at + 1 + i] >> 8) & 0xFF);
        }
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
        if (Message* m = find(k, w[0], kind.function)) {
            m->sleeping = kind.sleep;
            if (!kind.sleep && kind.function == 33) // RQTX activate: one remote request
                send_once(*m, 0, true);
        }
        return;
    }
    switch (code) {
    case 58:
    case 59:
        if (Message* m = find(k, w[0], code == 58 ? 23 : 26))
            data_from(*m, 1);
        return;
    case 83:
        if (Message* m = find(k, w[0], 23)) {
            data_from(*m, 3);
            send_once(*m, ticks(1), false);
        }
        return;
    case 86:
        if (Message* m = find(k, w[0], 23)) {
            if (w.size() >= 3)
                m->id = join16(w[1], w[2]);
            data_from(*m, 5);
            send_once(*m, ticks(3), false);
        }
        return;
    case 45:
        if (Message* m = find(k, w[0], 23))
            send_once(*m, ticks(1), false);
        return;
    case 63:
        if (Message* m = find(k, w[0], 33))
            send_once(*m, ticks(1), true);
        return;
    case 85:
        if (w.size() >= 4 && w[1] == 2) {
            Message* m = find(k, w[0], 23);
            if (m == nullptr)
                m = find(k, w[0], 33);
            if (m != nullptr)
                m->repetition = join16(w[2], w[3]);
        }
        return;
    default:
        return; // recorded by the module only
    }
}

void CanVexaCan::registered(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                            const std::vector<std::uint32_t>& p) {
    auto m = std::make_unique<Message>();
    m->queue = k;
    m->index = index;
    m->function = function;
    switch (function) {
    case 23:
    case 30:
    case 26:
    case 33:
        if (p.size() < 7)
            return;
        m->inform = p[0];
        m->subint = static_cast<std::int16_t>(p[1]);
        m->msg_no = p[2];
        m->channel = p[3] & 1;
        m->id = join16(p[4], p[5]);
        m->format = p[6];
        if ((function == 23 || function == 33) && p.size() >= 13) {
            m->start = join16(p[7], p[8]);
            m->repetition = join16(p[9], p[10]);
        }
        break;
    case 61: {
        if (p.size() < 3)
            return;
        m->inform = p[0];
        m->subint = static_cast<std::int16_t>(p[1]);
        m->msg_no = p[2];
        // Its identifier, format and channel are those of its remote request.
        Message* rq = find(k, m->msg_no, 33);
        if (rq == nullptr)
            return;
        m->id = rq->id;
        m->format = rq->format;
        m->channel = rq->channel;
        break;
    }
    default:
        messages_.erase(std::uint64_t{k} << 32 | index);
        return;
    }
    messages_[std::uint64_t{k} << 32 | index] = std::move(m);
}

std::uint32_t CanVexaCan::execute_length(std::uint32_t function,
                                         const std::vector<std::uint32_t>& p) {
    return function == 21 && p.size() >= 2 ? p[1] : 0;
}

void CanVexaCan::execute(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                         const std::vector<std::uint32_t>& p,
                         const std::vector<std::uint32_t>& data) {
    switch (function) {
    case 87:
    case 42:
    case 43:
    case 62:
        service(k, index, function, p);
        return;
    case 18:
    case 21: {
        const std::uint32_t address = p.size() > 0 ? p[0] : 0;
        const std::uint32_t count = p.size() > 1 ? p[1] : 0;
        if (std::uint64_t{address} + count > memory_.size()) {
            io_.put(kErrorWord + 2 * k, 13);
            return;
        }
        if (function == 21) {
            for (std::uint32_t i = 0; i < count && i < data.size(); ++i)
                memory_[address + i] = static_cast<std::uint16_t>(data[i]);
            return;
        }
        put_reply(k, index,
                  std::vector<std::uint32_t>(memory_.begin() + address,
                                             memory_.begin() + address + count));
        return;
    }
    default:
        break;
    }
    auto it = messages_.find(std::uint64_t{k} << 32 | index);
    if (it == messages_.end())
        return;
    Message& m = *it->second;
    m.active = true;
    if ((m.function == 23 || m.function == 33) && m.repetition != 0)
        m.next_due = now_ + cycles_of(m.start);
}

std::uint32_t CanVexaCan::bus_status(std::uint32_t c) const {
    const Channel& ch = channels_[c & 1];
    if (ch.bus_off)
        return 0x80;
    return ch.tec >= 96 || ch.rec >= 96 ? 0x40 : 0;
}

void CanVexaCan::service(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                         const std::vector<std::uint32_t>& p) {
    std::vector<std::uint32_t> out;
    auto two = [&](std::uint32_t v) {
        out.push_back(low16(v));
        out.push_back(v >> 16);
    };
    if (function == 43 || function == 62) {
        Message* m = p.empty() ? nullptr : find(0xFFFFFFFFu, p[0], function == 62 ? 61 : 0);
        out = {0, 0, 0, 0};
        if (m != nullptr) {
            const std::uint64_t t = io_.ticks_at(m->handled_at);
            const auto count = static_cast<std::uint32_t>(t & 0x7FFFFFFF);
            out = {m->handled ? 1u : 0u, low16(count), count >> 16,
                   static_cast<std::uint32_t>(t >> 31) & 0xFFFF};
            m->handled = false;
        }
        put_reply(k, index, out);
        return;
    }
    const std::uint32_t c = (p.empty() ? 0 : p[0]) & 1;
    const Channel& ch = channels_[c];
    if (function == 42) {
        const std::uint32_t sub = p.size() > 1 ? p[1] : 0;
        const std::uint32_t values[4] = {ch.tx_ok, ch.rx_ok, ch.tx_errors, ch.rx_errors};
        two(sub < 4 ? values[sub] : 0);
        out.push_back(bus_status(c));
        put_reply(k, index, out);
        return;
    }
    const std::uint32_t type = p.size() > 2 ? join16(p[1], p[2]) : 0;
    if (type & 1)
        out.push_back(bus_status(c));
    const std::pair<std::uint32_t, std::uint32_t> items[] = {{1u << 1, 0x7FF},
                                                             {1u << 2, 0x1FFFFFFF},
                                                             {1u << 3, 0},
                                                             {1u << 4, ch.tx_ok},
                                                             {1u << 5, ch.rx_ok},
                                                             {1u << 6, 0},
                                                             {1u << 7, ch.tx_errors},
                                                             {1u << 12, 0},
                                                             {1u << 13, 0},
                                                             {1u << 14, 0},
                                                             {1u << 15, 0},
                                                             {1u << 16, ch.rx_errors},
                                                             {1u << 17, replies_lost_}};
    for (const auto& [bit, value] : items)
        if (type & bit)
            two(value);
    if (type & (1u << 18))
        out.push_back(0x0991);
    if (type & (1u << 19))
        two(0);
    put_reply(k, index, out);
}

void CanVexaCan::put_reply(std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words) {
    if (!backlog_.empty() && !reply_overrun_) {
        // Replies keep their order: a newer one waits behind the backlog.
        if (backlog_.size() < kBacklog) {
            backlog_.push_back({k, index, std::move(words)});
            return;
        }
    } else if (io_.reply(k, index, words)) {
        return;
    }
    if (!reply_overrun_ && backlog_.size() < kBacklog) {
        backlog_.push_back({k, index, std::move(words)});
        if (io_.get(kErrorWord) == 0) {
            io_.put(kErrorWord, static_cast<std::uint16_t>(k)); // the ring that fills
            buffer_warnings_ += 1;
            io_.raise_subint(kBufferWarning);
        }
        return;
    }
    replies_lost_ += 1;
    if (io_.get(kErrorWord + 2 * k) == 0)
        io_.put(kErrorWord + 2 * k, 11); // a reply of this ring was lost
}

void CanVexaCan::flush_backlog() {
    std::size_t done = 0;
    while (done < backlog_.size() &&
           io_.reply(backlog_[done].k, backlog_[done].index, backlog_[done].words))
        ++done;
    backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(done));
    if (!backlog_.empty() && io_.get(kErrorWord) == 0) {
        // Still full: warn again for the ring that holds the backlog up.
        io_.put(kErrorWord, static_cast<std::uint16_t>(backlog_.front().k));
        buffer_warnings_ += 1;
        io_.raise_subint(kBufferWarning);
    }
}

void CanVexaCan::record(const Message& m, const can::Frame& f, std::uint64_t at) {
    std::vector<std::uint32_t> w;
    if (m.inform & 2) {
        w.push_back(low16(f.id));
        w.push_back(f.id >> 16);
        w.push_back(f.ext ? 4 : 0);
    }
    if (m.inform & 4) {
        const std::uint64_t t = io_.ticks_at(at);
        const auto count = static_cast<std::uint32_t>(t & 0x7FFFFFFF);
        w.push_back(low16(count));
        w.push_back(count >> 16);
        w.push_back(static_cast<std::uint32_t>(t >> 31) & 0xFFFF);
    }
    if (m.inform & 16) {
        // From the time the frame fell due to the end of its frame.
        const std::uint64_t cycles = at > f.ready ? at - f.ready : 0;
        const auto delay =
            static_cast<std::uint32_t>(static_cast<double>(cycles) / bus_clock_hz() * kTickHz);
        w.push_back(low16(delay));
        w.push_back(delay >> 16);
    }
    if (m.inform & 1) {
        w.push_back(f.rtr ? 0 : f.dlc);
        for (int i = 0; i < 4; ++i)
            w.push_back(f.data[2 * i] | f.data[2 * i + 1] << 8);
    }
    if (!w.empty())
        put_reply(m.queue, m.index, std::move(w));
    if (m.subint >= 0 && m.subint <= 14)
        io_.raise_subint(static_cast<std::uint32_t>(m.subint));
}

void CanVexaCan::frame_sent(std::uint32_t c, const can::Frame& f, std::uint64_t at) {
    frames_.push_back({c, f, true});
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (m.channel != c || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        const bool mine = (m.function == 23 && !f.rtr) || (m.function == 33 && f.rtr) ||
                          (m.function == 26 && !f.rtr);
        if (!mine)
            continue;
        m.handled = true;
        m.handled_at = at;
        record(m, f, at);
    }
}

void CanVexaCan::frame_received(std::uint32_t c, const can::Frame& f, std::uint64_t at) {
    frames_.push_back({c, f, false});
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (!m.active || m.sleeping || m.channel != c || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        if (m.function == 26 && f.rtr) {
            // An RM mailbox answers the remote request with its data frame.
            can::Frame answer;
            answer.id = m.id;
            answer.ext = f.ext;
            answer.dlc = m.dlc;
            std::copy(std::begin(m.data), std::end(m.data), answer.data);
            answer.ready = at;
            controllers_[c]->queue(nullptr, answer);
            continue;
        }
        if ((m.function != 30 && m.function != 61) || f.rtr)
            continue;
        m.handled = true;
        m.handled_at = at;
        record(m, f, at);
    }
}

void CanVexaCan::enter_bus_off(std::uint32_t c) {
    Channel& ch = channels_[c];
    if (ch.bus_off)
        return;
    ch.bus_off = true;
    controllers_[c]->drop_all();
    if (ch.busoff_interrupt && ch.busoff_subint >= 0 && ch.busoff_subint <= 14)
        io_.raise_subint(static_cast<std::uint32_t>(ch.busoff_subint));
}

void CanVexaCan::run_messages(std::uint64_t now) {
    std::stable_sort(shots_.begin(), shots_.end(),
                     [](const Shot& a, const Shot& b) { return a.frame.ready < b.frame.ready; });
    while (!shots_.empty() && shots_.front().frame.ready <= now) {
        Shot shot = shots_.front();
        shots_.erase(shots_.begin());
        can::can_bus().advance(shot.frame.ready);
        if (!channels_[shot.message->channel].bus_off)
            controllers_[shot.message->channel]->queue(shot.message, shot.frame);
    }
    for (int guard = 0; guard < 100000; ++guard) {
        Message* first = nullptr;
        for (auto& [key, mp] : messages_) {
            Message& m = *mp;
            if (!m.active || m.repetition == 0 || (m.function != 23 && m.function != 33) ||
                m.next_due > now)
                continue;
            if (first == nullptr || m.next_due < first->next_due)
                first = &m;
        }
        if (first == nullptr)
            return;
        Message& m = *first;
        can::can_bus().advance(m.next_due);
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
        m.next_due += std::max<std::uint64_t>(cycles_of(m.repetition), 1);
    }
}

void CanVexaCan::advance(std::uint64_t now) {
    now_ = now;
    if (alive_period_ != 0 && now >= alive_next_) {
        const std::uint64_t steps = (now - alive_next_) / alive_period_ + 1;
        alive_ = static_cast<std::uint16_t>(alive_ + steps);
        alive_next_ += steps * alive_period_;
        io_.put(kAlive, alive_);
    }
    if (!backlog_.empty())
        flush_backlog();
    run_messages(now);
    can::can_bus().advance(now);
}

} // namespace bsim::cendra
