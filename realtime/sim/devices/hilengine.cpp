/*
 * Turns simulated time into crank movement and answers the board's engine registers from it.
 * write() keeps copies of the settings, advance() moves the crank, and run_angles() plays the ECU
 * pulse edges passed on the way into two capture FIFOs, which read() empties. PWM and frequency
 * signals are not played edge by edge: their words and levels are worked out when read. The
 * engine's clock moves only in advance(), so a register write takes effect as of the last advance.
 * Shared words, semaphores and the run bit are handed on to SlaveDsp.
 */
#include "hilengine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpu.h"
#include "devices/hilio_testfw.h"

namespace bsim::hil {

namespace {

// Steps in one engine cycle of 720 degrees: one step is about 0.088 degrees, or 32 capture counts.
constexpr std::uint32_t kSteps = 8192;
constexpr double kDegreesPerCount = 720.0 / 262144.0; // 18-bit capture angles
constexpr std::size_t kFifoWords = 1024;
constexpr std::uint32_t kEmpty = 0x80000000u;
constexpr std::uint32_t kStaticLow = 0x80000000u;
constexpr std::uint32_t kStaticHigh = 0x40000000u;
// A clock jump longer than this many cycles plays only the last ones.
constexpr double kMaxCyclesPerAdvance = 16.0;

struct FaultName {
    IoFault fault;
    const char* name;
};
constexpr FaultName kFaults[] = {
    {IoFault::None, "none"},
    {IoFault::TableReadback, "table-readback"},
    {IoFault::WindowReadback, "window-readback"},
    {IoFault::IntposReadback, "intpos-readback"},
    {IoFault::DspNoAnswer, "dsp-no-answer"},
    {IoFault::DspLoadError, "dsp-load-error"},
    {IoFault::DspSemaphoresHeld, "dsp-semaphores-held"},
};

// 90 degrees gives 32768 counts. The mask wraps whole cycles, so 720 degrees gives 0 and -90 the
// same as 630.
std::uint32_t angle_counts(double deg) {
    return static_cast<std::uint32_t>(std::llround(deg / kDegreesPerCount)) & 0x3FFFFu;
}

double seconds(std::uint64_t cycles) {
    return static_cast<double>(cycles) / bsim::bus_clock_hz();
}

} // namespace

bool parse_io_fault(const std::string& text, IoFault* out) {
    for (const FaultName& f : kFaults) {
        if (text == f.name) {
            *out = f.fault;
            return true;
        }
    }
    return false;
}

std::vector<std::uint32_t> HilIoSettings::default_dsp_image() {
    std::vector<std::uint32_t> image(testfw::kDspWords);
    for (std::uint32_t i = 0; i < testfw::kDspWords; ++i)
        image[i] = testfw::dsp_word(i);
    return image;
}

HilEngine::HilEngine(std::uint32_t slot, const HilIoSettings& s)
    : slot_(slot), s_(s), mem_(0x100000 / 4, 0) {
    set_pulses(s.pulses);
    dsp_ = std::make_unique<SlaveDsp>(slot, s.dsp_image, s.fault != IoFault::DspNoAnswer, s.report);
    if (s.fault == IoFault::DspSemaphoresHeld) {
        for (std::uint32_t n = 1; n <= 8; ++n)
            dsp_->hold_semaphore(n, true);
    }
    dsp_->set_load_fault(s.fault == IoFault::DspLoadError);
    // -1 marks a channel with no pulse open; 0 would be a valid start time.
    for (auto& side : open_)
        std::fill(std::begin(side), std::end(side), -1.0);
}

HilEngine::~HilEngine() = default;

void HilEngine::set_pulses(std::vector<EcuPulse> pulses) {
    // Edges refer to pulses by index, so both lists must be rebuilt together. Only angles from 0
    // to below 720 degrees are ever reached. A pulse from 700 to 20 degrees works: its end sorts
    // first and closes the pulse begun in the cycle before. Channels already open stay open.
    pulses_ = std::move(pulses);
    edges_.clear();
    for (std::size_t i = 0; i < pulses_.size(); ++i) {
        edges_.push_back({pulses_[i].begin_deg / 720.0 * kSteps, i, true});
        edges_.push_back({pulses_[i].end_deg / 720.0 * kSteps, i, false});
    }
    std::stable_sort(edges_.begin(), edges_.end(),
                     [](const Edge& a, const Edge& b) { return a.step < b.step; });
}

std::uint32_t HilEngine::memory_read(std::uint32_t off) const {
    // The faults alter only what is read back; crank_sample() and the interrupt marks use mem_
    // itself. Each table is 8192 words long, so the first test hits word 100 of every table.
    std::uint32_t v = mem_[off / 4];
    if (s_.fault == IoFault::TableReadback && off >= 0x040000 && (off / 4) % 8192 == 100)
        v ^= 0x01000000u;
    if (s_.fault == IoFault::WindowReadback && off == 0x008000 + 4 * 10)
        v ^= 0xFF000000u;
    if (s_.fault == IoFault::IntposReadback && off == 4 * 5)
        v ^= 0xFF000000u;
    return v;
}

bool HilEngine::read(std::uint32_t off, std::uint32_t stored, std::uint32_t* value) {
    if (off < 0x100000) {
        *value = memory_read(off);
        return true;
    }
    if (off >= 0x180000 && off < 0x190000) {
        *value = dsp_->read_shared((off - 0x180000) / 4);
        return true;
    }
    if (off >= 0x1C0000 && off < 0x1C0020) {
        *value = dsp_->read_semaphore((off - 0x1C0000) / 4 + 1);
        return true;
    }
    if (off >= 0x200140 && off < 0x200160) {
        *value = input_word((off - 0x200140) / 4 + 1);
        return true;
    }
    switch (off) {
    case 0x200010:
        *value = (static_cast<std::uint32_t>(pos_) & 0x1FFFu) << 19;
        return true;
    case 0x200020:
    case 0x200024: {
        // Reading takes the event out of the FIFO. Event words use bits 0 to 30 only, so kEmpty
        // cannot be mistaken for one.
        std::deque<std::uint32_t>& f = fifo_[off == 0x200020 ? 0 : 1];
        if (f.empty()) {
            *value = kEmpty;
            return true;
        }
        *value = f.front();
        f.pop_front();
        return true;
    }
    case 0x200028: // the ADC converts at once: its busy bit never reads set
        *value = (stored & 0x0000FFFFu) | status28();
        return true;
    case 0x200178:
        *value = (stored & ~0x3FC0u) | status178();
        return true;
    default:
        return false;
    }
}

// False leaves the word to the caller, even where a copy was taken here.
bool HilEngine::write(std::uint32_t off, std::uint32_t value) {
    if (off < 0x100000) {
        mem_[off / 4] = value;
        return true;
    }
    if (off >= 0x180000 && off < 0x190000) {
        dsp_->write_shared((off - 0x180000) / 4, value);
        return true;
    }
    if (off >= 0x1C0000 && off < 0x1C0020) {
        dsp_->write_semaphore((off - 0x1C0000) / 4 + 1, value);
        return true;
    }
    if (off >= 0x200100 && off < 0x200118) {
        // The time of the write is the start of the signal's high phase in output_level().
        out_[(off - 0x200100) / 4] = {value, now_};
        return false;
    }
    switch (off) {
    case 0x200010:
        // With mode bit 3 set the crank runs by itself and a written position is ignored.
        if (!(mode_ & 0x8u))
            pos_ = static_cast<double>((value >> 19) & 0x1FFFu);
        return false;
    case 0x200014:
        velocity_ = static_cast<std::int32_t>(value) >> 16;
        return false;
    case 0x200020:
    case 0x200024:
        if (value & kEmpty)
            fifo_[off == 0x200020 ? 0 : 1].clear();
        return true;
    case 0x200034:
        capcfg_ = value;
        return false;
    case 0x200160:
        in_prscl_ = value;
        return false;
    case 0x200164:
        out_prscl_ = value;
        return false;
    case 0x200168:
        extmode_ = value;
        return false;
    default:
        return false;
    }
}

void HilEngine::mode_written(std::uint32_t, std::uint32_t mode) {
    mode_ = mode;
    dsp_->run_bit(mode & 0x10000000u, now_);
}

void HilEngine::advance(std::uint64_t now) {
    if (now > now_ && (mode_ & 0x8u) && velocity_ > 0) {
        // A velocity of 1000 gives about 61035 steps per second, or 7.45 engine cycles, which is
        // 894 rpm. The edges must be played before now_ moves on, since their times count from the
        // old value.
        double rate = velocity_ * 1e6 / 16384.0; // steps per second
        double steps = rate * seconds(now - now_);
        run_angles(pos_, pos_ + steps, now_, rate);
        pos_ = std::fmod(pos_ + steps, static_cast<double>(kSteps));
    }
    now_ = std::max(now_, now);
    dsp_->advance(now);
}

// Plays the edges, cycle starts and interrupt positions the crank passes
// from step `from` up to (not including) `to`; t0 is the time at `from`.
void HilEngine::run_angles(double from, double to, std::uint64_t t0, double rate) {
    double start = seconds(t0);
    double first = from;
    if (to - from > kMaxCyclesPerAdvance * kSteps)
        first = to - kMaxCyclesPerAdvance * kSteps;
    // Times count from `from`, not `first`, so they stay right when early cycles are skipped.
    auto time_at = [&](double step) { return start + (step - from) / rate; };
    double a = first;
    while (a < to) {
        double lo = std::floor(a / kSteps) * kSteps;
        double hi = lo + kSteps;
        double end = std::min(to, hi);
        // Each pass covers one engine cycle at most. An edge exactly at `a` is played and one at
        // `end` is left for the next pass, so a border edge is not played twice.
        auto it = std::lower_bound(edges_.begin(), edges_.end(), a - lo,
                                   [](const Edge& e, double s) { return e.step < s; });
        for (; it != edges_.end() && lo + it->step < end; ++it)
            edge(pulses_[it->pulse], it->begin, time_at(lo + it->step));
        // Only whole steps carry marks: from 10.5 to 13 these are 11 and 12. Each bit of the top
        // byte belongs to one interrupt channel.
        for (double s = std::ceil(a); s < end; s += 1.0) {
            std::uint32_t marks = mem_[static_cast<std::uint32_t>(s) & (kSteps - 1)] >> 24;
            for (int ch = 0; ch < 8; ++ch)
                int_count_[ch] += (marks >> ch) & 1u;
        }
        if (hi < to)
            cycle_start(time_at(hi));
        a = end;
    }
}

std::uint32_t HilEngine::end_value(bool ignition, std::uint32_t channel, double angle_deg,
                                   double duration) const {
    // Ignition channels 1 to 6 share one pair of configuration bits, while 7 and 8 have their own;
    // all injection channels share one pair, whose timing bit is in the mode register.
    bool timing = false, micro = false;
    if (!ignition) {
        timing = mode_ & (1u << 21);
        micro = capcfg_ & 0x8u;
    } else if (channel <= 6) {
        timing = capcfg_ & 0x80u;
        micro = capcfg_ & 0x1u;
    } else {
        timing = capcfg_ & (channel == 7 ? 0x100u : 0x200u);
        micro = capcfg_ & (channel == 7 ? 0x2u : 0x4u);
    }
    if (!timing)
        return angle_counts(angle_deg);
    // 2.5 ms gives 625 counts of 4 us or 2500 of 1 us. Unlike angles, durations stop at the 18-bit
    // maximum instead of wrapping.
    double counts = std::round(duration / (micro ? 1e-6 : 4e-6));
    return counts >= 0x3FFFF ? 0x3FFFFu : static_cast<std::uint32_t>(counts);
}

void HilEngine::push(bool ignition, std::uint32_t word) {
    std::deque<std::uint32_t>& f = fifo_[ignition ? 0 : 1];
    if (f.size() >= kFifoWords) {
        // A full FIFO keeps its old events and drops the new one. The count comes first in the
        // test so that losses are counted with reporting off too; only the first is reported.
        if (lost_++ == 0 && s_.report)
            std::fprintf(stderr, "HIL board slot %u: %s capture FIFO full, events lost\n", slot_,
                         ignition ? "ignition" : "injection");
        return;
    }
    f.push_back(word);
}

// Event word: channel - 1 in bits 0 to 2, edge3 in bit 3, cycle start in bit 4, begin in bit 5,
// value from bit 13. Channel 3 beginning at 90 degrees gives 0x10000022. The channel must be 1 to
// 8, as it indexes the arrays.
void HilEngine::edge(const EcuPulse& p, bool begin, double t) {
    int side = p.ignition ? 0 : 1;
    std::uint32_t ch = p.channel - 1;
    std::uint32_t flags = ch | (p.edge3 ? 0x8u : 0u);
    if (begin) {
        push(p.ignition, flags | 0x20u | angle_counts(p.begin_deg) << 13);
        open_[side][ch] = t;
        active_[side] |= 1u << ch;
        return;
    }
    if (open_[side][ch] < 0)
        return; // the ECU's output was not active: no falling edge
    double duration = t - open_[side][ch];
    push(p.ignition, flags | end_value(p.ignition, p.channel, p.end_deg, duration) << 13);
    open_[side][ch] = -1.0;
    active_[side] &= ~(1u << ch);
}

// Puts eight words into each FIFO, so an unread one fills within 128 cycles. A pulse still open
// reports its duration so far in timing mode and stays open, so its end edge later gives the full
// duration.
void HilEngine::cycle_start(double t) {
    ++engine_cycles_;
    for (int side = 0; side < 2; ++side) {
        bool ignition = side == 0;
        for (std::uint32_t ch = 0; ch < 8; ++ch) {
            double open = open_[side][ch];
            std::uint32_t v = end_value(ignition, ch + 1, 0.0, open < 0 ? 0.0 : t - open);
            push(ignition, 0x10u | ch | v << 13);
        }
    }
}

std::uint32_t HilEngine::status28() const {
    return (active_[0] & 0xFFu) << 16 | (active_[1] & 0x7Fu) << 24;
}

std::uint32_t HilEngine::status178() const {
    // Injection channels 7 and 8 show in bits 6 and 7, outputs 1 to 6 in bits 8 to 13.
    std::uint32_t v = (active_[1] & 0xC0u);
    for (std::uint32_t c = 1; c <= 6; ++c) {
        if (output_level(c))
            v |= 1u << (8 + c - 1);
    }
    return v;
}

// Each channel has a 4-bit code: 0 gives 50 ns, 3 gives 400 ns, 15 gives about 1.64 ms.
double HilEngine::tick(std::uint32_t reg, std::uint32_t channel) const {
    std::uint32_t code = (reg >> (4 * (channel - 1))) & 15u;
    return std::ldexp(1.0, static_cast<int>(code)) / 2e7;
}

HilEngine::Feed HilEngine::output_signal(std::uint32_t output) const {
    Feed f;
    std::uint32_t w = out_[output - 1].word;
    double t = tick(out_prscl_, output);
    if (w == kStaticLow || w == kStaticHigh) {
        f.kind = Feed::Invalid; // a static level has no edges to measure
        return f;
    }
    // Bits 1 to 20 hold half the period: the word 2000 at 50 ns gives 2 x 1000 ticks = 100 us, or
    // 10 kHz. This test comes before the PWM split, which therefore sees only words with bit 0 or
    // one of bits 21 to 31 set.
    if (w != 0 && (w & 0xFFE00001u) == 0) {
        f.kind = Feed::Frequency;
        f.period = 2.0 * ((w >> 1) & 0xFFFFFu) * t;
        f.duty = 0.5;
        return f;
    }
    std::uint32_t high = w >> 16, low = w & 0xFFFFu;
    if (high == 0 || low == 0)
        return f; // no edges
    f.kind = Feed::Pwm;
    f.period = (high + low) * t;
    f.duty = static_cast<double>(high) / (high + low);
    return f;
}

bool HilEngine::output_level(std::uint32_t output) const {
    const Output& o = out_[(output - 1) % 6];
    if (o.word == kStaticHigh)
        return true;
    if (o.word == kStaticLow)
        return false;
    Feed f = output_signal(output);
    if (f.kind != Feed::Pwm && f.kind != Feed::Frequency) {
        std::uint32_t high = o.word >> 16;
        return high != 0 && (o.word & 0xFFFFu) == 0; // 100 % PWM stays high
    }
    // The period cannot be 0 here, since both kinds need a nonzero count. `since` was taken from
    // now_, which never runs back, so the difference does not wrap.
    double phase = std::fmod(seconds(now_ - o.since), f.period);
    return phase < f.period * f.duty;
}

HilEngine::Feed HilEngine::input_signal(std::uint32_t input) const {
    // A wired input sees the output of the same number, and its own feed is ignored.
    if (input <= 6 &&
        std::find(s_.timing_wires.begin(), s_.timing_wires.end(), input) != s_.timing_wires.end())
        return output_signal(input);
    return feed_[(input - 1) & 7];
}

std::uint32_t HilEngine::input_word(std::uint32_t input) const {
    Feed f = input_signal(input);
    double t = tick(in_prscl_, input);
    switch (f.kind) {
    case Feed::None:
        return 0;
    case Feed::Invalid:
        return 0xFF000000u;
    // The signal is counted in the input's own ticks: 20 us at 75 % duty and 100 ns gives 150 high
    // and 50 low, 0x00960032. Longer phases stop at the maximum.
    case Feed::Pwm: {
        double max = (extmode_ & 0x10000000u) ? 65535.0 : 16383.0;
        double high = std::min(max, std::round(f.period * f.duty / t));
        double low = std::min(max, std::round(f.period * (1.0 - f.duty) / t));
        return static_cast<std::uint32_t>(high) << 16 | static_cast<std::uint32_t>(low);
    }
    case Feed::Frequency: {
        double count = std::round(f.period / t);
        if (count < 1.0 || count > 0x1FFFFF)
            return 0xFF000000u; // beyond the counter: nothing valid
        return static_cast<std::uint32_t>(count);
    }
    }
    return 0;
}

void HilEngine::feed_pwm(std::uint32_t input, double period_s, double duty) {
    feed_[(input - 1) & 7] = {Feed::Pwm, period_s, duty};
}

void HilEngine::feed_frequency(std::uint32_t input, double hz) {
    // Reads as invalid, 0xFF000000, and keeps 1 / hz from dividing by zero.
    if (hz <= 0.0) {
        feed_[(input - 1) & 7] = {Feed::Invalid, 0.0, 0.0};
        return;
    }
    feed_[(input - 1) & 7] = {Feed::Frequency, 1.0 / hz, 0.5};
}

void HilEngine::feed_idle(std::uint32_t input) {
    feed_[(input - 1) & 7] = {};
}

int HilEngine::crank_sample() const {
    // Mode bits 4 to 6 select one of eight tables of 0x8000 bytes. The sample is the top byte with
    // an offset of 128: 0x80 is 0, 0xFF is 127 and 0x00 is -128.
    std::uint32_t table = (mode_ >> 4) & 7u;
    std::uint32_t step = static_cast<std::uint32_t>(pos_) & (kSteps - 1);
    return static_cast<int>(mem_[(0x040000 + table * 0x8000) / 4 + step] >> 24) - 128;
}

} // namespace bsim::hil
