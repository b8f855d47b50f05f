/*
 * Turns a CAN slave's commands into frames on the simulated bus, and what happens on the bus into
 * replies and sub-interrupts. registered() stores a message, execute() arms it, and advance() lets
 * run_messages() hand its frames to the channel's Controller when they fall due. The bus takes
 * them through next_frame() and reports through sent(), received() and bus_error(), which keep the
 * channel's counters; matching messages then end in record(), which answers through the Io
 * callbacks. Entries that are no messages are answered directly from execute(). The time must be
 * set before commands are passed in, as their delays count from it.
 */
#include "devices/canslavecore.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cpu.h"
#include "devices/cansleep.h"

namespace bsim::can {

namespace {
constexpr double kTickHz = 3000000.0;

std::uint32_t low16(std::uint32_t v) {
    return v & 0xFFFF;
}
std::uint32_t join16(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | (hi & 0xFFFF) << 16;
}
} // namespace

// A registered message with its run-time state. message_store_ owns it; messages_, shots_ and the
// controllers' queues hold plain pointers to it, so it must live until reset() has emptied them
// all.
struct SlaveCore::Message {
    std::uint32_t queue = 0, index = 0, function = 0;
    std::uint32_t inform = 0, msg_no = 0, channel = 0, id = 0, format = 0;
    std::int32_t subint = -1;
    std::uint64_t start = 0, repetition = 0; // ticks
    // active is set by execution, queued while a frame of the message waits in a controller, and
    // sleeping by the sleep commands.
    bool active = false, queued = false, sleeping = false;
    std::uint64_t next_due = 0; // cycles
    std::uint8_t dlc = 0;
    std::uint8_t data[8] = {};
    bool handled = false;         // since the last processed-service request
    std::uint64_t handled_at = 0; // cycles
    unsigned frames = 0;
};

// One channel as a node on the bus. It holds the waiting frames, while the counters and the set-up
// live in the core's channels_.
class SlaveCore::Controller final : public Node {
public:
    Controller(SlaveCore* core, std::uint32_t ch) : core_(core), ch_(ch) {}
    std::uint32_t clocks_per_bit() const override { return core_->clocks_per_bit(ch_); }
    bool next_frame(Frame* out) override {
        if (pending_.empty())
            return false;
        // The lowest identifier goes first, as in CAN arbitration, and among equal ones the frame
        // queued first: 0x200, 0x100, 0x100 gives the second.
        std::size_t best = 0;
        for (std::size_t i = 1; i < pending_.size(); ++i)
            if (pending_[i].second.id < pending_[best].second.id)
                best = i;
        *out = pending_[best].second;
        // The frame stays in the queue until sent() confirms it. The index remains right meanwhile
        // because queue() appends at the end.
        chosen_ = best;
        chosen_valid_ = true;
        return true;
    }
    void sent(const Frame& f, std::uint64_t at) override {
        // Frames dropped while this one was on the wire (bus-off, a reset)
        // took it with them: nothing of the queue is left to account for.
        if (!chosen_valid_ || chosen_ >= pending_.size())
            return;
        chosen_valid_ = false;
        Message* m = pending_[chosen_].first;
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(chosen_));
        // A remote-request answer has no message here; it counts for the channel, and frame_sent()
        // finds its message by identifier.
        if (m != nullptr) {
            m->queued = false;
            m->frames += 1;
        }
        SlaveChannel& c = core_->channels_[ch_];
        c.tx_ok += 1;
        // A good frame takes 1 off the counter, against the 8 a transmit error adds.
        if (c.tec > 0)
            c.tec -= 1;
        core_->frame_sent(ch_, f, at);
    }
    void received(const Frame& f, std::uint64_t at) override {
        SlaveChannel& c = core_->channels_[ch_];
        c.rx_ok += 1;
        if (c.rec > 0)
            c.rec -= 1;
        core_->frame_received(ch_, f, at);
    }
    void bus_error(bool transmit) override {
        SlaveChannel& c = core_->channels_[ch_];
        if (!transmit) {
            c.rx_errors += 1;
            // Reports the first error and then each hundredth, so a wrong bit rate does not flood
            // stderr.
            if (c.rx_errors == 1 || c.rx_errors % 100 == 0)
                core_->say("CAN channel %u: frame at another bit rate (receive errors: %u)", ch_,
                           c.rx_errors);
            // Capped at 127: receive errors can bring the warning level of bus_status() but not
            // bus-off.
            if (c.rec < 127)
                c.rec += 1;
            return;
        }
        c.tx_errors += 1;
        // From 0, 31 errors in a row give 248 and the 32nd gives 256, which passes 255 and takes
        // the channel off the bus.
        c.tec += 8;
        if (c.tec > 255)
            core_->enter_bus_off(ch_);
    }
    void queue(Message* m, const Frame& f) {
        pending_.emplace_back(m, f);
        // While this is set, run_messages() skips the message's periods instead of stacking copies
        // of its frame.
        if (m != nullptr)
            m->queued = true;
    }
    void drop_all() {
        // The marks are cleared first, or the messages would look queued for good and send nothing
        // more. Clearing chosen_valid_ makes sent() ignore a frame that was on the wire.
        for (auto& p : pending_)
            if (p.first != nullptr)
                p.first->queued = false;
        pending_.clear();
        chosen_valid_ = false;
    }

private:
    SlaveCore* core_;
    std::uint32_t ch_;
    std::vector<std::pair<Message*, Frame>> pending_;
    std::size_t chosen_ = 0;
    bool chosen_valid_ = false; // chosen_ names the frame on the wire
};

SlaveCore::SlaveCore(SlaveCoreProfile profile, Io io)
    : profile_(std::move(profile)), io_(std::move(io)) {
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        controllers_[ch] = std::make_unique<Controller>(this, ch);
        // The bus keeps a plain pointer, which is why the destructor takes both controllers off it
        // before they are freed.
        can_bus().join(controllers_[ch].get());
    }
}

SlaveCore::~SlaveCore() {
    for (auto& c : controllers_)
        can_bus().leave(c.get());
}

// Words after the head of a CAN direct command of fixed length; -1: the
// command carries its count in its first word; -2: not a CAN command.
int SlaveCore::direct_length(std::uint32_t code) {
    // The sleep and wake-up commands come from a table shared with message_command(), so their
    // codes need no case below.
    if (find_sleep_command(code) != nullptr)
        return 2;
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

void SlaveCore::say(const char* format, ...) const {
    if (!report_)
        return;
    // Longer texts are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", profile_.report_prefix.c_str(), text);
}

void SlaveCore::reset() {
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
        // The queues, and shots_ below, point into message_store_, so they are emptied before the
        // messages are freed. The data memory is left to clear_memory().
        controllers_[ch]->drop_all();
        channels_[ch] = SlaveChannel{};
    }
    shots_.clear();
    messages_.clear();
    message_store_.clear();
}

void SlaveCore::clear_memory() {
    std::fill(memory_.begin(), memory_.end(), 0);
}

std::uint32_t SlaveCore::clocks_per_bit(std::uint32_t ch) const {
    const SlaveChannel& c = channels_[ch];
    if (!c.configured || !c.started || c.bus_off || (channel1_dead_ && ch == 1))
        return 0;
    const std::uint32_t brp = (c.btr0 & 63) + 1;
    // Bit time in quanta: one for the synchronisation segment, and one more for each of the two
    // fields, which are stored less 1.
    const std::uint32_t nbt = 3 + (c.btr1 & 15) + ((c.btr1 >> 4) & 7);
    return 2 * brp * nbt;
}

std::uint64_t SlaveCore::cycles_of(std::uint64_t ticks) const {
    return static_cast<std::uint64_t>(static_cast<double>(ticks) / kTickHz * bus_clock_hz());
}

void SlaveCore::direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w) {
    // Bit 0 of the word selects the channel and a missing word means channel 0, so the result fits
    // the two-element arrays.
    auto ch_of = [&](std::size_t i) { return i < w.size() ? w[i] & 1 : 0; };
    switch (code) {
    case 60: {
        if (w.size() < 7)
            return;
        const std::uint32_t ch = ch_of(5);
        // Frames of the old set-up must not go out at the new bit rate; this also clears the
        // queued marks of their messages.
        controllers_[ch]->drop_all();
        SlaveChannel& c = channels_[ch];
        c = SlaveChannel{}; // a set-up starts the controller afresh
        // The assignment above also wiped what commands 80 and 68 and the RX registrations had
        // left in the channel, so the master has to start it again.
        c.configured = true;
        c.btr0 = w[2] & 0xFF;
        c.btr1 = w[3] & 0xFF;
        const std::uint32_t brp = (c.btr0 & 63) + 1;
        const std::uint32_t tseg1 = (c.btr1 & 15) + 1;
        const std::uint32_t tseg2 = ((c.btr1 >> 4) & 7) + 1;
        const std::uint32_t nbt = 1 + tseg1 + tseg2;
        // With a 24 MHz clock, BTR0 0x01 and BTR1 0x27 give brp 2, tseg1 8, tseg2 3 and nbt 12, so
        // 24000000 / 48 = 500000 bit/s with the sample point at 900 / 12 = 75 %.
        c.bitrate = join16(w[0], w[1]) / (2 * brp * nbt);
        c.sample_point = (1 + tseg1) * 100 / nbt;
        // Read as signed: 0xFFFF becomes -1, which raise() takes as no sub-interrupt.
        c.busoff_subint = static_cast<std::int16_t>(w[4]);
        c.mb15_format = w[6];
        say("CAN channel %u at %u bit/s (BTR0 0x%02X, BTR1 0x%02X, sample point %u %%)", ch,
            c.bitrate, c.btr0, c.btr1, c.sample_point);
        return;
    }
    case 68:
        channels_[ch_of(0)].busoff_interrupt = true;
        return;
    case 80: {
        SlaveChannel& c = channels_[ch_of(0)];
        // A second start keeps the first time, from which injected bus-offs are counted.
        if (!c.started)
            c.started_at = now_;
        c.started = true;
        c.start_mode = w.size() > 1 ? w[1] : 0;
        return;
    }
    case 46:
        if (profile_.bus_off_command)
            enter_bus_off(ch_of(0));
        return;
    case 47: {
        // Leaves bus-off: the error counters start again.
        SlaveChannel& c = channels_[ch_of(0)];
        if (c.bus_off)
            say("CAN channel %u leaves bus-off", ch_of(0));
        // The frames dropped at bus-off do not come back. Periodic messages kept moving their due
        // times, so they go on with their next period.
        c.bus_off = false;
        c.tec = c.rec = 0;
        return;
    }
    case 36:
    case 37:
        // Where the profile allows it, 36 puts all messages of the channel to sleep and 37 wakes
        // them.
        if (profile_.channel_sleep)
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
    default:
        message_command(k, code, w);
        return;
    }
}

// Searches the current registrations and returns the first match, or null. A message replaced by a
// later registration is not found, though it is still in the store.
SlaveCore::Message* SlaveCore::find(std::uint32_t k, std::uint32_t msg_no, std::uint32_t function) {
    for (auto& [key, m] : messages_) {
        // Queue ~0: any queue; function 0: any but an RQRX (it shares its number).
        const bool kind = function == 0 ? m->function != 61 : m->function == function;
        if ((k == 0xFFFFFFFFu || m->queue == k) && m->msg_no == msg_no && kind)
            return m;
    }
    return nullptr;
}

void SlaveCore::send_once(Message& m, std::uint64_t delay_ticks, bool remote) {
    Frame f;
    f.id = m.id;
    f.ext = m.format == 4;
    f.rtr = remote;
    f.dlc = remote ? 0 : m.dlc;
    // The data is copied now, so a later data command does not change a send already waiting. The
    // frame reaches its controller in run_messages() once ready has come.
    std::copy(std::begin(m.data), std::end(m.data), f.data);
    f.ready = now_ + cycles_of(delay_ticks);
    shots_.push_back({&m, f});
}

// The run-time commands on a message: its number first.
void SlaveCore::message_command(std::uint32_t k, std::uint32_t code,
                                const std::vector<std::uint32_t>& w) {
    if (w.empty())
        return;
    // Reads a length and then the bytes, two to a word with the low byte first. Length 3 with
    // 0x2211 and 0x4433 stores 11 22 33; bytes without a word stay 0.
    auto data_from = [&](Message& m, std::size_t at) {
        if (at >= w.size())
            return;
        // A length above 8 sends 8 bytes, as a CAN controller does.
        const std::uint32_t dlc = std::min<std::uint32_t>(w[at], 8);
        m.dlc = static_cast<std::uint8_t>(dlc);
        std::fill(std::begin(m.data), std::end(m.data), 0);
        for (std::uint32_t i = 0; i < (dlc + 1) / 2 && at + 1 + i < w.size(); ++i) {
            m.data[2 * i] = static_cast<std::uint8_t>(w[at + 1 + i] & 0xFF);
            // An odd length packs a byte after the last one; the frame has dlc bytes.
            if (2 * i + 1 < dlc)
                m.data[2 * i + 1] = static_cast<std::uint8_t>((w[at + 1 + i] >> 8) & 0xFF);
        }
    };
    // A delay that is missing counts as 0, so the frame is due at once.
    auto ticks = [&](std::size_t at) { return at + 1 < w.size() ? join16(w[at], w[at + 1]) : 0; };
    if (const SleepCommand* kind = find_sleep_command(code)) {
        if (Message* m = find(k, w[0], kind->function)) {
            m->sleeping = kind->sleep;
            // Under this profile setting, waking a request also sends one remote frame
            // immediately, apart from its periodic schedule.
            if (!kind->sleep && kind->function == 33 && profile_.rqtx_wake_sends)
                send_once(*m, 0, true);
        }
        return;
    }
    switch (code) {
    case 58:
    case 59:
        // 58 serves TX messages and 59 RM mailboxes. The new data shows in frames built from now
        // on.
        if (Message* m = find(k, w[0], code == 58 ? 23 : 26))
            data_from(*m, 1);
        return;
    case 83:
        if (Message* m = find(k, w[0], 23)) {
            // The words are message number, delay in two words, then length and data.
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
        // Setting 2: a new repetition time (ticks), from the next frame on.
        if (w.size() >= 4 && w[1] == 2) {
            Message* m = find(k, w[0], 23);
            // TX and RQTX messages share this command; the TX message wins if both have the
            // number.
            if (m == nullptr)
                m = find(k, w[0], 33);
            if (m != nullptr)
                m->repetition = join16(w[2], w[3]);
        }
        return;
    default:
        return; // recorded by the slave only
    }
}

void SlaveCore::registered(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                           const std::vector<std::uint32_t>& p) {
    // Queue in the upper half, index in the lower: queue 2, index 5 is 0x200000005. execute() and
    // frames_of() must build the same key.
    const std::uint64_t key = std::uint64_t{k} << 32 | index;
    auto message = std::make_unique<Message>();
    Message& m = *message;
    m.queue = k;
    m.index = index;
    m.function = function;
    switch (function) {
    case 23:
    case 30:
    case 26:
    case 33:
        if (p.size() < 7)
            return;
        m.inform = p[0];
        m.subint = static_cast<std::int16_t>(p[1]);
        m.msg_no = p[2];
        m.channel = p[3] & 1;
        m.id = join16(p[4], p[5]);
        m.format = p[6];
        // Start and repetition stay 0 when the parameter list is shorter than 13 words.
        if ((function == 23 || function == 33) && p.size() >= 13) {
            m.start = join16(p[7], p[8]);
            m.repetition = join16(p[9], p[10]);
        }
        if (function == 30 && profile_.fold_acceptance_masks) {
            // The global acceptance masks fold every RX identifier in.
            SlaveChannel& c = channels_[m.channel];
            const bool ext = m.format == 4;
            bool& seen = ext ? c.ext_seen : c.std_seen;
            std::uint32_t& id = ext ? c.ext_id : c.std_id;
            std::uint32_t& mask = ext ? c.ext_mask : c.std_mask;
            // Bits in which two identifiers differ drop out of the mask: 0x120 and 0x123 clear
            // bits 0 and 1. Comparing with the previous identifier is enough, since a bit that
            // varies in the series differs between some two neighbours.
            if (seen)
                mask &= ~(id ^ m.id);
            id = m.id;
            seen = true;
        }
        break;
    case 61: {
        if (p.size() < (profile_.rqrx_needs_request ? 3u : 4u))
            return;
        m.inform = p[0];
        m.subint = static_cast<std::int16_t>(p[1]);
        m.msg_no = p[2];
        // Its identifier is the one of its remote request.
        if (profile_.rqrx_needs_request) {
            // The request has to be registered first and on the same queue; otherwise this RQRX is
            // not stored.
            const Message* rq = find(k, m.msg_no, 33);
            if (rq == nullptr)
                return;
            m.id = rq->id;
            m.format = rq->format;
            m.channel = rq->channel;
            break;
        }
        m.channel = p[3] & 1;
        // Without that rule a request of any queue will do. If there is none, the identifier stays
        // 0.
        for (auto& [other_key, other] : messages_)
            if (other->function == 33 && other->msg_no == m.msg_no)
                m.id = other->id, m.format = other->format;
        break;
    }
    default:
        // No message any longer: an execution of the index must not arm the old one.
        messages_.erase(key);
        return;
    }
    // Replaces a message under the same key. The old one stays in message_store_, because waiting
    // shots or queued frames may still point at it.
    messages_[key] = message.get();
    message_store_.push_back(std::move(message));
}

// Function 21 alone is followed by data in the ring, as many words as its second parameter says.
std::uint32_t SlaveCore::execute_length(std::uint32_t function,
                                        const std::vector<std::uint32_t>& p) const {
    return function == 21 && p.size() >= 2 ? p[1] : 0;
}

void SlaveCore::execute(std::uint32_t k, std::uint32_t index, std::uint32_t function,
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
        // Added in 64 bits so that the sum cannot wrap. With 65536 words, address 65530 takes a
        // count of 6 but not 7.
        if (std::uint64_t{address} + count > memory_.size()) {
            io_.set_error(k, 13);
            return;
        }
        // 21 writes and gives no reply; 18 falls through to the reply with the words read.
        if (function == 21) {
            for (std::uint32_t i = 0; i < count && i < data.size(); ++i)
                memory_[address + i] = static_cast<std::uint16_t>(data[i]);
            return;
        }
        io_.reply(k, index,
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
    // From here on the message can match received frames; before its execution they pass it by.
    m.active = true;
    // Executing a message again sets its schedule anew from the current time. One without
    // repetition gets a due time only if the profile sends such messages once.
    if ((m.function == 23 || m.function == 33) &&
        (m.repetition != 0 || profile_.send_once_at_start))
        m.next_due = now_ + cycles_of(m.start);
}

std::uint32_t SlaveCore::bus_status(std::uint32_t ch) const {
    const SlaveChannel& c = channels_[ch & 1];
    if (c.bus_off)
        return 0x80;
    // The warning level begins at 96, which twelve transmit errors from 0 reach (12 * 8).
    return c.tec >= 96 || c.rec >= 96 ? 0x40 : 0;
}

unsigned SlaveCore::frames_of(std::uint32_t queue, std::uint32_t index) const {
    auto it = messages_.find(std::uint64_t{queue} << 32 | index);
    return it == messages_.end() ? 0 : it->second->frames;
}

void SlaveCore::service(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                        const std::vector<std::uint32_t>& p) {
    std::vector<std::uint32_t> out;
    auto two = [&](std::uint32_t v) {
        out.push_back(low16(v));
        out.push_back(v >> 16);
    };
    if (function == 43 || function == 62) {
        // 62 looks for an RQRX and 43 for the other kinds, on any queue. With no match the four
        // zeros are still sent, so the request gets its reply.
        Message* m = p.empty() ? nullptr : find(0xFFFFFFFFu, p[0], function == 62 ? 61 : 0);
        out = {0, 0, 0, 0};
        if (m != nullptr) {
            const std::uint64_t t = io_.ticks_at(m->handled_at);
            // The time goes out as 31 low bits in two words and the rest in a third: 2^31 + 5
            // ticks become 5, 0 and 1.
            const auto count = static_cast<std::uint32_t>(t & 0x7FFFFFFF);
            out = {m->handled ? 1u : 0u, low16(count), count >> 16,
                   static_cast<std::uint32_t>(t >> 31) & 0xFFFF};
            // Reading clears the mark, so the next request reports just what came after this one.
            m->handled = false;
        }
        io_.reply(k, index, std::move(out));
        return;
    }
    const std::uint32_t ch = (p.empty() ? 0 : p[0]) & 1;
    const SlaveChannel& c = channels_[ch];
    if (function == 42) {
        const std::uint32_t selector = p.size() > 1 ? p[1] : 0;
        const std::uint32_t values[4] = {c.tx_ok, c.rx_ok, c.tx_errors, c.rx_errors};
        // Selectors above 3 give 0, so the reply has three words in any case.
        two(selector < 4 ? values[selector] : 0);
        out.push_back(bus_status(ch));
        io_.reply(k, index, std::move(out));
        return;
    }
    const std::uint32_t type = p.size() > 2 ? join16(p[1], p[2]) : 0;
    if (type & 1)
        out.push_back(bus_status(ch));
    const std::uint32_t rx_errors_bit = 1u << profile_.rx_errors_item;
    // The reply follows this order, two words an item with the low one first. Type 0x31 gives the
    // bus status, frames sent and frames received, five words together.
    const std::uint32_t items[] = {1u << 1,  1u << 2,  1u << 3,  1u << 4,  1u << 5,
                                   1u << 6,  1u << 7,  1u << 12, 1u << 13, 1u << 14,
                                   1u << 15, 1u << 16, 1u << 17};
    for (const std::uint32_t bit : items) {
        if ((type & bit) == 0)
            continue;
        // An item without a source here is sent as 0 rather than left out, which keeps the later
        // items in their places.
        std::uint32_t value = 0;
        if (bit == 1u << 1)
            value = c.std_mask;
        else if (bit == 1u << 2)
            value = c.ext_mask;
        else if (bit == 1u << 4)
            value = c.tx_ok;
        else if (bit == 1u << 5)
            value = c.rx_ok;
        else if (bit == 1u << 7)
            value = c.tx_errors;
        else if (bit == rx_errors_bit)
            value = c.rx_errors;
        else if (bit == 1u << 17)
            value = io_.replies_lost();
        two(value);
    }
    if (type & (1u << 18))
        out.push_back(version_);
    if (type & (1u << 19))
        two(0);
    io_.reply(k, index, std::move(out));
}

void SlaveCore::record(const Message& m, const Frame& f, std::uint64_t at) {
    std::vector<std::uint32_t> w;
    // The parts go out as identifier, time, delay and data, which is not the order of the inform
    // bits. Inform 3 makes three identifier words and five data words.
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
        // All eight bytes are sent whatever the length, the even one in the low half of the word.
        for (int i = 0; i < 4; ++i)
            w.push_back(f.data[2 * i] | f.data[2 * i + 1] << 8);
    }
    if (!w.empty())
        io_.reply(m.queue, m.index, std::move(w));
    // Raised after the reply, so the words are in place when the master is interrupted, and also
    // when no inform bit asks for a reply.
    raise(m.subint);
}

void SlaveCore::raise(std::int32_t subint) {
    // Negative means none was asked for; numbers above the profile's highest are dropped.
    if (subint >= 0 && static_cast<std::uint32_t>(subint) <= profile_.max_subint)
        io_.raise_subint(static_cast<std::uint32_t>(subint));
}

void SlaveCore::frame_sent(std::uint32_t ch, const Frame& f, std::uint64_t at) {
    if (io_.frame)
        io_.frame(ch, f, true);
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (m.channel != ch || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        // Matched by identifier, format and kind instead of by the queued pointer, so the answers
        // of RM mailboxes, queued without a message, are found too.
        const bool mine = (m.function == 23 && !f.rtr) || (m.function == 33 && f.rtr) ||
                          (m.function == 26 && !f.rtr);
        if (!mine)
            continue;
        m.handled = true;
        m.handled_at = at;
        record(m, f, at);
    }
}

void SlaveCore::frame_received(std::uint32_t ch, const Frame& f, std::uint64_t at) {
    if (io_.frame)
        io_.frame(ch, f, false);
    for (auto& [key, mp] : messages_) {
        Message& m = *mp;
        if (!m.active || m.sleeping || m.channel != ch || m.id != f.id || (m.format == 4) != f.ext)
            continue;
        if (m.function == 26 && f.rtr) {
            // An RM mailbox answers the remote request with its data frame.
            Frame answer;
            answer.id = m.id;
            answer.ext = f.ext;
            answer.dlc = m.dlc;
            std::copy(std::begin(m.data), std::end(m.data), answer.data);
            answer.ready = at;
            // The mailbox itself is marked and recorded later, in frame_sent(), once the answer
            // has gone out.
            controllers_[ch]->queue(nullptr, answer);
            continue;
        }
        // RX and RQRX messages take data frames only; a remote frame with their identifier is
        // passed over.
        if ((m.function != 30 && m.function != 61) || f.rtr)
            continue;
        m.handled = true;
        m.handled_at = at;
        record(m, f, at);
    }
}

void SlaveCore::enter_bus_off(std::uint32_t ch) {
    SlaveChannel& c = channels_[ch];
    // A channel already off the bus is left as it is, so its sub-interrupt comes once per bus-off.
    if (c.bus_off)
        return;
    c.bus_off = true;
    controllers_[ch]->drop_all();
    say("CAN channel %u bus-off", ch);
    if (c.busoff_interrupt)
        raise(c.busoff_subint);
}

void SlaveCore::run_messages(std::uint64_t now) {
    // Single frames (sends and triggers) in time order.
    std::stable_sort(shots_.begin(), shots_.end(),
                     [](const Shot& a, const Shot& b) { return a.frame.ready < b.frame.ready; });
    while (!shots_.empty() && shots_.front().frame.ready <= now) {
        Shot shot = shots_.front();
        shots_.erase(shots_.begin());
        // The bus first catches up to the send time, so a bus-off that happens before it is known
        // when the channel is tested.
        can_bus().advance(shot.frame.ready);
        if (!channels_[shot.message->channel].bus_off)
            controllers_[shot.message->channel]->queue(shot.message, shot.frame);
    }
    // Due frames in time order, the bus run up to each one first: a clock
    // that jumps by several periods (a paced run falling behind) loses none.
    for (int guard = 0; guard < 100000; ++guard) {
        Message* first = nullptr;
        for (auto& [key, mp] : messages_) {
            Message& m = *mp;
            if (!m.active || (m.function != 23 && m.function != 33) || m.next_due > now)
                continue;
            if (m.repetition == 0 && !profile_.send_once_at_start)
                continue;
            if (first == nullptr || m.next_due < first->next_due)
                first = &m;
        }
        if (first == nullptr)
            return;
        Message& m = *first;
        // Lets an earlier frame of this message finish and clear its queued mark; otherwise this
        // period would be skipped.
        can_bus().advance(m.next_due);
        // A channel that is bus-off (or a message asleep) skips its periods.
        if (!channels_[m.channel].bus_off && !m.queued && !m.sleeping) {
            Frame f;
            f.id = m.id;
            f.ext = m.format == 4;
            f.rtr = m.function == 33;
            f.dlc = f.rtr ? 0 : m.dlc;
            std::copy(std::begin(m.data), std::end(m.data), f.data);
            // The due time, not the current one: the delay reported by record() counts from it.
            f.ready = m.next_due;
            controllers_[m.channel]->queue(&m, f);
        }
        if (m.repetition == 0) {
            // A single send is over; the message needs another execution to go out again.
            m.active = false;
            continue;
        }
        // Added to the due time rather than to now, so late calls cause no drift. The minimum of 1
        // cycle makes sure the due time moves on.
        m.next_due += std::max<std::uint64_t>(cycles_of(m.repetition), 1);
    }
}

void SlaveCore::advance(std::uint64_t now) {
    now_ = now;
    // Queues what has fallen due first; the bus then runs the rest of the way to now.
    run_messages(now);
    can_bus().advance(now);
}

} // namespace bsim::can
