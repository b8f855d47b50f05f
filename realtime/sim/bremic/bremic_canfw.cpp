/*
 * Plays the firmware of the CAN slave behind its dual-port memory, and a scripted second node on
 * the same bus. CanFirmware::advance takes the master's requests, lets the McomSlave serve the
 * channels, and then moves the bus. Registered entries become Messages, execute starts them, and
 * commands change or send them; frames to send wait in pending_ until the bus asks through
 * next_frame and confirms through sent. Sent and received frames go back to the master as replies
 * and sub-interrupts. ScriptedPartner sends its frames by time, answers remote requests and
 * records what it hears.
 */
#include "bremic_canfw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bremic_devices.h"
#include "bremic_partner.h"
#include "cpu.h"
#include "devices/cansleep.h"

namespace bsim::bremic {

namespace {
// Byte addresses in the dual-port memory.
constexpr std::uint32_t kCh0Error = 0x1C1C;
constexpr std::uint32_t kTimeLow = 0x1FE0, kTimeHigh = 0x1FE2, kTimeWraps = 0x1FE4;
// Request and acknowledge words work by toggling: a bit that differs between the two is pending,
// and the receiving side clears it by copying the request into the acknowledge.
constexpr std::uint32_t kMasterReq = 0x1FF4, kMasterAck = 0x1FF6;
constexpr std::uint32_t kSlaveReq = 0x1FF8, kSlaveAck = 0x1FFA;
// Words in one channel's ring; at two bytes a word a ring spans 0x200 bytes.
constexpr std::uint32_t kRing = 256;

// Function numbers of the entries that become messages: transmit, answer to a remote frame,
// receive, send a remote request, and receive the answer to it.
enum Kind : std::uint32_t { kTx = 23, kRm = 26, kRx = 30, kRqtx = 33, kRqrx = 61 };
} // namespace

// One CAN message object made from a registered entry. It is created by registered(), becomes
// active in execute(), and is found again by message number and function or by channel and index.
struct CanFirmware::Message {
    std::uint32_t channel = 0, index = 0, function = 0;
    std::uint32_t id = 0;
    bool ext = false;
    // Bits that choose what report() sends: 0x01 length and data, 0x02 identifier, 0x04 a zero
    // word, 0x08 time, 0x20 delay.
    std::uint32_t inform = 0;
    // Sub-interrupt raised after a report when below 15; 15 itself belongs to the buffer warning,
    // so the default 0xFFFF raises none.
    std::uint32_t subint = 0xFFFF;
    std::uint32_t msg_no = 0;
    std::uint64_t start = 0, repetition = 0; // ticks
    // received() passes over a message until it is active, and while it is asleep.
    bool active = false, asleep = false;
    std::uint8_t dlc = 0;
    std::uint8_t data[8] = {};
    // Set by command 96; command 97 is ignored without it.
    bool txqueue = false;
    std::uint64_t queue_delay = 0; // ticks
    // Set by report() and cleared when the master asks with function 43 or 62.
    bool handled = false;
    std::uint64_t handled_at = 0; // ticks
};

// memory_ is 65536 words that functions 18 and 21 read and write. The firmware passes itself to
// the McomSlave for its callbacks and joins the bus as a node.
CanFirmware::CanFirmware(DualPortMemory& dpm, BoardRegisters* regs, std::uint16_t version)
    : dpm_(dpm), regs_(regs), version_(version), memory_(65536, 0) {
    McomLayout layout; // the driver's: 7 channels of 256 words, increment 2
    mcom_ = std::make_unique<McomSlave>(
        layout, [this](std::uint32_t a) { return dpm_.word(a); },
        [this](std::uint32_t a, std::uint16_t v) { dpm_.set_word(a, v); }, this);
    can::can_bus().join(this);
}

// The bus holds a bare pointer to this node, so it has to leave before it is gone.
CanFirmware::~CanFirmware() {
    can::can_bus().leave(this);
}

// The slave's clock, running at an eighth of frequency_ from the last count the master set. At 16
// MHz it makes 2,000,000 ticks a second. Until command 80 gives a frequency it stands still at
// tick_base_.
std::uint64_t CanFirmware::ticks_now() const {
    if (frequency_ == 0)
        return tick_base_;
    return tick_base_ + (bus_cycles() - cycle_base_) * (frequency_ / 8.0) / bus_clock_hz();
}

// The way back from ticks to bus cycles: at 16 MHz, 2000 ticks are 1 ms, or 33,000 cycles of a 33
// MHz bus. Without a frequency a delay counts as 0.
std::uint64_t CanFirmware::cycles_of_ticks(std::uint64_t ticks) const {
    if (frequency_ == 0)
        return 0;
    return static_cast<std::uint64_t>(static_cast<double>(ticks) * bus_clock_hz() /
                                      (frequency_ / 8.0));
}

// The master's requests come first so that a new time count holds for the commands served after
// it. The bus stands still until command 80 has set a bit rate.
void CanFirmware::advance() {
    serve_master_subints();
    mcom_->serve();
    if (clocks_per_bit_ != 0)
        can::can_bus().advance(bus_cycles());
}

void CanFirmware::serve_master_subints() {
    std::uint16_t req = dpm_.word(kMasterReq), ack = dpm_.word(kMasterAck);
    std::uint16_t pending = req ^ ack;
    if (pending == 0)
        return;
    // Acknowledges all pending bits at once, including those for which nothing is done here.
    dpm_.set_word(kMasterAck, req);
    if (pending & 1) { // a new count
        std::uint64_t c = dpm_.word(kTimeLow) | std::uint32_t{dpm_.word(kTimeHigh)} << 16;
        std::uint64_t w = dpm_.word(kTimeWraps);
        // The count has 31 bits and the wraps word counts its overflows: wraps 1 and count 5 give
        // 2147483653 ticks. cycle_base_ is taken at the same moment, as ticks_now() counts on from
        // the pair.
        tick_base_ = (w << 31) + (c & 0x7FFFFFFF);
        cycle_base_ = bus_cycles();
    }
}

// Numbers above 15 have no bit and are ignored.
void CanFirmware::raise_subint(std::uint32_t n) {
    if (n > 15)
        return;
    std::uint16_t bit = static_cast<std::uint16_t>(1u << n);
    std::uint16_t req = dpm_.word(kSlaveReq), ack = dpm_.word(kSlaveAck);
    // A request still pending is not toggled again: a second toggle would make the words equal and
    // take the request back. The interrupt line is raised in either case.
    if (((req ^ ack) & bit) == 0)
        dpm_.set_word(kSlaveReq, req ^ bit);
    if (regs_ != nullptr)
        regs_->raise_line(kLineCanSlave);
}

// Names the channel in the error word of channel 0, then raises sub-interrupt 15.
void CanFirmware::buffer_warning(std::uint32_t q) {
    dpm_.set_word(kCh0Error, static_cast<std::uint16_t>(q));
    raise_subint(15);
}

void CanFirmware::set_error_word(std::uint32_t q, std::uint16_t w) {
    mcom_->set_error(q, w);
}

// Hands the words to the channel's reply ring, then looks at how full the ring is. A reply the
// ring does not take is dropped, with error 11 on the channels other than 0.
void CanFirmware::reply(std::uint32_t q, std::uint32_t index,
                        const std::vector<std::uint32_t>& words) {
    if (!mcom_->reply(q, index, words)) {
        if (q != 0)
            mcom_->set_error(q, 11);
        return;
    }
    // Room left in the ring: below 64 words the master is warned once.
    std::uint32_t master = dpm_.word(0x1C00 + 2 * q) % kRing;
    std::uint32_t used = 0;
    {
        // The slave's write index is the McomSlave's; estimate from the
        // master's read index and the reply ring's contents.
        std::uint32_t p = master;
        // Walks the replies from the master's read index: a head with bit 15 set, a length n, then
        // n words. Replies of 3 and 1 words count as 5 + 3 = 8. The guard ends the walk even if
        // every word looks like a head.
        for (std::uint32_t guard = 0; guard < kRing; ++guard) {
            std::uint32_t head = dpm_.word(0x0E00 + 2 * (q * kRing + p % kRing));
            if ((head & 0x8000) == 0)
                break;
            std::uint32_t n = dpm_.word(0x0E00 + 2 * (q * kRing + (p + 1) % kRing));
            used += n + 2;
            p = (p + 2 + n) % kRing;
        }
    }
    // 193 used words leave 63 and warn; 192 leave 64 and do not. The warning is repeated only
    // after a reply has found 64 words or more free again.
    if (kRing - used < 64) {
        if (!warned_[q]) {
            warned_[q] = true;
            buffer_warning(q);
        }
    } else {
        warned_[q] = false;
    }
}

// Gives the number of parameter words of a command, or a negative code: -1 for the listed message
// commands, -2 for a code not listed on a channel other than 0. The counts must cover what
// direct() reads unchecked, such as w[3] for command 80 and w[0] for command 86.
int CanFirmware::direct_length(std::uint32_t channel, std::uint32_t code) {
    if (can::find_sleep_command(code) != nullptr)
        return 1;
    switch (code) {
    case 58:
    case 59:
    case 82:
    case 93:
    case 94:
    case 97:
        return -1;
    case 91:
    case 92:
        return 3;
    case 96:
        return 4;
    default:
        break;
    }
    if (channel != 0)
        return -2;
    switch (code) {
    case 80:
        return 6;
    case 81:
    case 86:
        return 1;
    case 36:
    case 37:
    case 46:
    case 47:
    case 67:
    case 68:
        return 0;
    default:
        return 2; // a channel setting: value low, high
    }
}

// Keeps the command in commands_ before acting on it, so settings without an effect in this model
// still leave a trace. The channel-0 commands handled here return; the rest goes on to
// message_command.
void CanFirmware::direct(std::uint32_t channel, std::uint32_t code,
                         const std::vector<std::uint32_t>& w) {
    commands_.push_back({channel, static_cast<std::uint16_t>(code), w});
    if (channel == 0) {
        switch (code) {
        case 80: {
            frequency_ = w[0] | w[1] << 16;
            std::uint32_t btr0 = w[2], btr1 = w[3];
            // Above 10 MHz the controller divides its clock by two. With 16 MHz, btr0 0 and btr1
            // 0x1C the rate is 16,000,000 / (2 * 1 * (12 + 1 + 3)) = 500,000 bit/s, which is 48
            // clocks of 24 MHz per bit.
            std::uint32_t d = frequency_ > 10000000 ? 2 : 1;
            double rate = static_cast<double>(frequency_) /
                          (d * ((btr0 & 63) + 1) * ((btr1 & 15) + ((btr1 & 0x70) >> 4) + 3));
            clocks_per_bit_ = rate > 0 ? static_cast<std::uint32_t>(std::lround(24e6 / rate)) : 0;
            mcom_->set_error(0, 12);
            return;
        }
        case 36:
            all_asleep_ = true;
            return;
        case 37:
            all_asleep_ = false;
            return;
        case 46:
            bus_off_ = true;
            return;
        case 47:
            bus_off_ = false;
            return;
        case 86:
            raise_subint(w[0]);
            return;
        default:
            break;
        }
    }
    message_command(channel, code, w);
}

// The function is part of the key because a remote request and the receiver of its answer share
// one message number.
CanFirmware::Message* CanFirmware::find(std::uint32_t msg_no, std::uint32_t function) {
    for (auto& m : messages_)
        if (m->msg_no == msg_no && m->function == function)
            return m.get();
    return nullptr;
}

// Leaves out kRqrx, so a shared number leads to the sending side.
CanFirmware::Message* CanFirmware::find_any(std::uint32_t msg_no) {
    for (auto& m : messages_)
        if (m->msg_no == msg_no && m->function != kRqrx)
            return m.get();
    return nullptr;
}

can::Frame CanFirmware::frame_of(const Message& m, bool remote) const {
    can::Frame f;
    f.id = m.id;
    f.ext = m.ext;
    f.rtr = remote;
    f.dlc = m.dlc;
    std::memcpy(f.data, m.data, 8);
    return f;
}

// Queues a copy of the frame, so data set later does not alter a frame already waiting. The
// pointer to the message stays good while messages_ grows, as the vector holds pointers and not
// the messages themselves.
void CanFirmware::schedule(Message& m, can::Frame f, std::uint64_t due, bool periodic,
                           bool queued) {
    f.ready = due;
    Shot s;
    s.frame = f;
    s.msg = &m;
    s.due = due;
    s.periodic = periodic;
    s.queued = queued;
    pending_.push_back(s);
}

namespace {
// Takes two bytes from a word, the low one first: 0x2211 gives 0x11, 0x22. Missing words count as
// 0, and at most 8 bytes are written.
void unpack(const std::vector<std::uint32_t>& w, std::size_t at, std::uint32_t length,
            std::uint8_t* data) {
    std::memset(data, 0, 8);
    for (std::uint32_t b = 0; b < length && b < 8; ++b) {
        std::size_t i = at + b / 2;
        std::uint32_t word = i < w.size() ? w[i] : 0;
        data[b] = static_cast<std::uint8_t>(b % 2 ? word >> 8 : word);
    }
}
// Low word first: 0x5678 and 0x1234 give 0x12345678.
std::uint64_t join(std::uint32_t low, std::uint32_t high) {
    return (low & 0xFFFF) | (high & 0xFFFF) << 16;
}
} // namespace

// Carries out a command on the message whose number is in w[0]. Unknown numbers are ignored, and
// parameters beyond the end read as 0.
void CanFirmware::message_command(std::uint32_t, std::uint32_t code,
                                  const std::vector<std::uint32_t>& w) {
    if (w.empty())
        return;
    const std::uint32_t no = w[0];
    const std::uint64_t now = bus_cycles();
    auto at = [&](std::size_t i) { return i < w.size() ? w[i] : 0u; };
    switch (code) {
    case 58: // TX data
    case 59: // RM data
        if (Message* m = find(no, code == 58 ? kTx : kRm)) {
            m->dlc = static_cast<std::uint8_t>(std::min<std::uint32_t>(at(1), 8));
            unpack(w, 2, m->dlc, m->data);
        }
        return;
    case 82: // send once: length, delay, data
        if (Message* m = find(no, kTx)) {
            // The length and data go into this one frame; the message keeps its own for its cyclic
            // frames.
            can::Frame f = frame_of(*m, false);
            f.dlc = static_cast<std::uint8_t>(std::min<std::uint32_t>(at(1), 8));
            unpack(w, 4, f.dlc, f.data);
            schedule(*m, f, now + cycles_of_ticks(join(at(2), at(3))), false);
        }
        return;
    case 94: // send under an identifier: id, delay, length, data
        if (Message* m = find(no, kTx)) {
            can::Frame f = frame_of(*m, false);
            f.id = static_cast<std::uint32_t>(join(at(1), at(2)));
            f.dlc = static_cast<std::uint8_t>(std::min<std::uint32_t>(at(5), 8));
            unpack(w, 6, f.dlc, f.data);
            schedule(*m, f, now + cycles_of_ticks(join(at(3), at(4))), false);
        }
        return;
    case 96: // TX queue
        if (Message* m = find(no, kTx)) {
            m->txqueue = true;
            // Holds for the frames that command 97 puts into the queue from now on.
            m->queue_delay = join(at(2), at(3));
        }
        return;
    case 97: // a frame into the TX queue: id, length, data
        if (Message* m = find(no, kTx); m != nullptr && m->txqueue) {
            can::Frame f = frame_of(*m, false);
            f.id = static_cast<std::uint32_t>(join(at(1), at(2)));
            f.dlc = static_cast<std::uint8_t>(std::min<std::uint32_t>(at(3), 8));
            unpack(w, 4, f.dlc, f.data);
            schedule(*m, f, now + cycles_of_ticks(m->queue_delay), false, true);
        }
        return;
    case 91:
    case 92:
        if (Message* m = find(no, code == 91 ? kTx : kRqtx))
            schedule(*m, frame_of(*m, code == 92), now + cycles_of_ticks(join(at(1), at(2))),
                     false);
        return;
    case 93: // set: what, value
        if (Message* m = find_any(no)) {
            // Of the settings only the repetition is acted on. It is read when a cyclic frame has
            // been sent, so 0 ends the cycle after the frame already waiting.
            if (at(1) == 2)
                m->repetition = join(at(2), at(3));
        }
        return;
    default:
        break;
    }
    const can::SleepCommand* k = can::find_sleep_command(code);
    if (k == nullptr)
        return;
    Message* m = find(no, k->function);
    if (m == nullptr)
        return;
    bool was = m->asleep;
    m->asleep = k->sleep;
    // Only the change from asleep to awake restarts the cycle; a wake command for a message that
    // is awake must not add a second one. The first frame comes one repetition later.
    if (was && !k->sleep && m->repetition != 0 && (m->function == kTx || m->function == kRqtx))
        schedule(*m, frame_of(*m, m->function == kRqtx), now + cycles_of_ticks(m->repetition),
                 true);
}

// Makes a Message from a new entry whose function is one of the five CAN kinds; other functions
// need no state and are left to execute(). Where the parameters lie depends on the function.
void CanFirmware::registered(const McomSlave::Entry& e) {
    const std::uint32_t f = e.function;
    if (f != kTx && f != kRm && f != kRx && f != kRqtx && f != kRqrx)
        return;
    auto m = std::make_unique<Message>();
    m->channel = e.channel;
    m->index = e.index;
    m->function = f;
    auto p = [&](std::size_t i) { return i < e.params.size() ? e.params[i] : 0u; };
    if (f == kTx || f == kRqtx) {
        m->id = static_cast<std::uint32_t>(join(p(0), p(1)));
        m->ext = p(2) == 4;
        m->start = join(p(3), p(4));
        m->repetition = join(p(5), p(6));
        m->inform = p(9);
        m->subint = p(10);
        m->msg_no = p(11);
    } else if (f == kRqrx) {
        m->inform = p(0);
        m->subint = p(1);
        m->msg_no = p(2);
        // This entry carries no identifier of its own. It takes that of the remote request with
        // the same number, which therefore has to be registered first.
        if (Message* rq = find(m->msg_no, kRqtx)) {
            m->id = rq->id;
            m->ext = rq->ext;
        }
    } else {
        m->id = static_cast<std::uint32_t>(join(p(0), p(1)));
        m->ext = p(2) == 4;
        m->inform = p(3);
        m->subint = p(4);
        m->msg_no = p(5);
    }
    messages_.push_back(std::move(m));
}

// Function 21 is followed by as many data words as its second parameter says; the other functions
// bring none.
std::uint32_t CanFirmware::execute_length(const McomSlave::Entry& e) {
    if (e.function == 21)
        return e.params.size() > 1 ? e.params[1] : 0;
    return 0;
}

// Runs an entry at the master's call: starts its message, or answers a question with reply() on
// the entry's own channel and index.
void CanFirmware::execute(const McomSlave::Entry& e, const std::vector<std::uint32_t>& words) {
    auto p = [&](std::size_t i) { return i < e.params.size() ? e.params[i] : 0u; };
    switch (e.function) {
    case kTx:
    case kRqtx:
    case kRm:
    case kRx:
    case kRqrx:
        for (auto& m : messages_) {
            // An active message is passed over, so executing its entry again does not start a
            // second cycle.
            if (m->channel != e.channel || m->index != e.index || m->active)
                continue;
            m->active = true;
            if ((m->function == kTx || m->function == kRqtx) && m->repetition != 0)
                schedule(*m, frame_of(*m, m->function == kRqtx),
                         bus_cycles() + cycles_of_ticks(m->start), true);
        }
        return;
    case 18: { // memory read
        std::vector<std::uint32_t> out;
        // The address wraps within the 65536 words: a read of two words from 0xFFFF gives words
        // 0xFFFF and 0.
        for (std::uint32_t i = 0; i < p(1); ++i)
            out.push_back(memory_[(p(0) + i) & 0xFFFF]);
        reply(e.channel, e.index, out);
        return;
    }
    case 21: // memory write
        for (std::uint32_t i = 0; i < words.size(); ++i)
            memory_[(p(0) + i) & 0xFFFF] = static_cast<std::uint16_t>(words[i]);
        return;
    case 42: { // one value by its selector, then the bus status word
        std::uint32_t v = 0;
        switch (p(0)) {
        case 0:
            v = counters_.tx_ok;
            break;
        case 1:
            v = counters_.rx_ok;
            break;
        case 2:
            v = counters_.tx_err;
            break;
        case 3:
            v = counters_.rx_err;
            break;
        default:
            break;
        }
        reply(e.channel, e.index, {v & 0xFFFF, v >> 16, bus_status_});
        return;
    }
    // The reply carries no tags, so the master can tell the values apart only by their order. Type
    // 0x11 gives three words: the bus status, then tx_ok low and high.
    case 95: { // values by the type bits, in their order
        std::uint32_t t = p(0) | p(1) << 16;
        std::vector<std::uint32_t> out;
        auto two = [&](std::uint32_t v) {
            out.push_back(v & 0xFFFF);
            out.push_back(v >> 16);
        };
        if (t & 0x1)
            out.push_back(bus_status_);
        const std::uint32_t values[] = {0x7FF,
                                        0x1FFFFFFF,
                                        0,
                                        counters_.tx_ok,
                                        counters_.rx_ok,
                                        0,
                                        counters_.tx_err,
                                        0,
                                        0,
                                        0,
                                        0,
                                        counters_.rx_err,
                                        0};
        // bits and values belong together by position, so a change to one table needs the same
        // change in the other and in the loop's count.
        const std::uint32_t bits[] = {0x2,    0x4,    0x8,    0x10,   0x20,    0x40,   0x80,
                                      0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000};
        for (int i = 0; i < 13; ++i)
            if (t & bits[i])
                two(values[i]);
        if (t & 0x40000)
            out.push_back(version_);
        if (t & 0x80000)
            two(0);
        if (t & 0x2000000) {
            out.push_back(0);
            out.push_back(0);
        }
        reply(e.channel, e.index, out);
        return;
    }
    case 43:
    case 62: { // processed: since the last request, and when
        // 62 asks for the answer to a remote request, 43 for any other message. Asking clears the
        // mark but not the time.
        Message* m = e.function == 62 ? find(p(0), kRqrx) : find_any(p(0));
        std::uint32_t handled = m != nullptr && m->handled ? 1 : 0;
        std::uint64_t t = m != nullptr ? m->handled_at : 0;
        if (m != nullptr)
            m->handled = false;
        // The time goes out as 16 low bits, 15 high bits and the wraps: 0x80010002 gives 2, 1 and
        // 1. This matches the form in which the master sets the count.
        reply(e.channel, e.index,
              {handled, static_cast<std::uint32_t>(t & 0xFFFF),
               static_cast<std::uint32_t>((t >> 16) & 0x7FFF),
               static_cast<std::uint32_t>(t >> 31)});
        return;
    }
    default:
        return;
    }
}

// Tells the master about a sent or received frame. The parts follow in a fixed order: identifier,
// time, zero word, delay, data. With inform 0x03 that is 3 + 5 = 8 words. With no bit set there is
// no reply, but the sub-interrupt still comes.
void CanFirmware::report(Message& m, const can::Frame& f, std::uint64_t at, std::uint64_t due) {
    std::uint64_t ticks = ticks_now();
    m.handled = true;
    m.handled_at = ticks;
    std::vector<std::uint32_t> w;
    if (m.inform & 0x02) {
        w.push_back(f.id & 0xFFFF);
        w.push_back(f.id >> 16);
        w.push_back(f.ext ? 4 : 0);
    }
    if (m.inform & 0x08) {
        std::uint32_t c = static_cast<std::uint32_t>(ticks & 0x7FFFFFFF);
        w.push_back(c & 0xFFFF);
        w.push_back(c >> 16);
        w.push_back(static_cast<std::uint32_t>(ticks >> 31) & 0xFFFF);
    }
    if (m.inform & 0x04)
        w.push_back(0);
    if (m.inform & 0x20) {
        // The delay between due and actual time in ticks; a received frame is passed with both
        // times equal and gives 0.
        std::uint64_t d = at > due ? (at - due) * (frequency_ / 8.0) / bus_clock_hz() : 0;
        w.push_back(static_cast<std::uint32_t>(d & 0xFFFF));
        w.push_back(static_cast<std::uint32_t>(d >> 16) & 0xFFFF);
    }
    if (m.inform & 0x01) {
        w.push_back(f.dlc);
        // All eight bytes are sent whatever the length, so the part keeps its five words.
        for (int i = 0; i < 4; ++i)
            w.push_back(f.data[2 * i] | f.data[2 * i + 1] << 8);
    }
    if (!w.empty())
        reply(m.channel, m.index, w);
    if (m.subint < 15)
        raise_subint(m.subint);
}

// Offers the waiting frame with the earliest due time; on a tie the one queued first wins.
// offered_ remembers its place for sent(), and stays good because schedule() appends at the end.
bool CanFirmware::next_frame(can::Frame* out) {
    offered_ = -1;
    // Cyclic frames of a message put to sleep are dropped (its wake-up
    // schedules them again).
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const Shot& s) { return s.periodic && s.msg->asleep; }),
                   pending_.end());
    // While everything is asleep the waiting frames are kept, not dropped.
    if (all_asleep_)
        return false;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const Shot& s = pending_[i];
        if (offered_ < 0 || s.due < pending_[static_cast<std::size_t>(offered_)].due)
            offered_ = static_cast<int>(i);
    }
    if (offered_ < 0)
        return false;
    *out = pending_[static_cast<std::size_t>(offered_)].frame;
    return true;
}

// Takes the offered frame out of the queue, reports it and schedules the next one of its cycle.
void CanFirmware::sent(const can::Frame& f, std::uint64_t at) {
    if (offered_ < 0 || static_cast<std::size_t>(offered_) >= pending_.size())
        return;
    // A copy, since the erase below would leave a reference pointing at another frame or past the
    // end.
    Shot s = pending_[static_cast<std::size_t>(offered_)];
    pending_.erase(pending_.begin() + offered_);
    offered_ = -1;
    ++counters_.tx_ok;
    sent_.push_back(f);
    Message& m = *s.msg;
    bool quiet = m.asleep || all_asleep_;
    if (!quiet)
        report(m, f, at, s.due);
    // Counts from the due time, not from when the bus was free, so delays do not add up: due at
    // 1000 with a repetition of 500 cycles and sent at 1030, the next is due at 1500.
    if (s.periodic && m.repetition != 0 && !quiet)
        schedule(m, frame_of(m, m.function == kRqtx), s.due + cycles_of_ticks(m.repetition), true);
}

// Counts the frame even while everything is asleep, then gives it to every message that matches,
// so several can report the same one.
void CanFirmware::received(const can::Frame& f, std::uint64_t at) {
    ++counters_.rx_ok;
    if (all_asleep_)
        return;
    for (auto& mp : messages_) {
        Message& m = *mp;
        // The format is compared too, since a standard and an extended identifier can have the
        // same number.
        if (!m.active || m.asleep || m.id != f.id || m.ext != f.ext)
            continue;
        // A remote frame makes the message send its data at once; it is reported when that frame
        // has gone out.
        if (f.rtr && m.function == kRm) {
            schedule(m, frame_of(m, false), at, false);
        } else if (!f.rtr && (m.function == kRx || m.function == kRqrx)) {
            report(m, f, at, at);
        }
    }
}

void CanFirmware::bus_error(bool transmit) {
    if (transmit)
        ++counters_.tx_err;
    else
        ++counters_.rx_err;
}

// ---- scripted partner

ScriptedPartner::~ScriptedPartner() {
    if (record_ != nullptr)
        std::fclose(record_);
}

// Keeps script_ sorted by time, as next_frame() looks at its front only. upper_bound puts a frame
// behind those of the same time, which keeps the order of the script.
void ScriptedPartner::send_at(double seconds, const can::Frame& f) {
    can::Frame g = f;
    g.ready = static_cast<std::uint64_t>(seconds * bus_clock_hz());
    auto it = std::upper_bound(
        script_.begin(), script_.end(), g,
        [](const can::Frame& a, const can::Frame& b) { return a.ready < b.ready; });
    script_.insert(it, g);
}

// Data beyond 8 bytes is cut off.
void ScriptedPartner::answer_remote(std::uint32_t id, bool ext, std::vector<std::uint8_t> data) {
    can::Frame f;
    f.id = id;
    f.ext = ext;
    f.dlc = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 8));
    std::memcpy(f.data, data.data(), f.dlc);
    answers_.push_back(f);
}

bool ScriptedPartner::record_to(const std::string& path) {
    record_ = std::fopen(path.c_str(), "w");
    return record_ != nullptr;
}

// Parses into local lists first, so a script with an error adds nothing.
bool ScriptedPartner::load(const std::string& text, std::string* error) {
    std::vector<can::ScriptedFrame> frames;
    std::vector<can::Frame> answers;
    if (!parse_partner_script(text, &frames, &answers, error))
        return false;
    for (const can::Frame& f : answers)
        answers_.push_back(f);
    for (const can::ScriptedFrame& s : frames)
        send_at(s.seconds, s.frame);
    return true;
}

// The frame stays at the front until sent() removes it.
bool ScriptedPartner::next_frame(can::Frame* out) {
    if (script_.empty())
        return false;
    *out = script_.front();
    return true;
}

void ScriptedPartner::sent(const can::Frame&, std::uint64_t) {
    if (!script_.empty())
        script_.erase(script_.begin());
}

void ScriptedPartner::received(const can::Frame& f, std::uint64_t at) {
    received_.push_back(f);
    if (record_ != nullptr) {
        // Bus cycles become microseconds: 49,500,000 cycles at 33 MHz are 1,500,000, written as
        // (0000000001.500000).
        std::uint64_t us = at * 1000000 / bus_clock_hz();
        std::fprintf(record_, "(%010llu.%06llu) can0 %s\n",
                     static_cast<unsigned long long>(us / 1000000),
                     static_cast<unsigned long long>(us % 1000000), can::frame_text(f).c_str());
        // Flushed after each line so that the record is complete up to the last frame if the
        // process ends abruptly.
        std::fflush(record_);
    }
    if (!f.rtr)
        return;
    for (const can::Frame& a : answers_) {
        if (a.id == f.id && a.ext == f.ext) {
            // A copy is queued and the answer itself stays, ready for the next request.
            can::Frame g = a;
            g.ready = at;
            auto it = std::upper_bound(
                script_.begin(), script_.end(), g,
                [](const can::Frame& x, const can::Frame& y) { return x.ready < y.ready; });
            script_.insert(it, g);
        }
    }
}

} // namespace bsim::bremic
