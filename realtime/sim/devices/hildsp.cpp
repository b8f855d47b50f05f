/*
 * Plays the signal processor as a state machine over an array of shared words and eight semaphore
 * states. run_bit() only schedules a start; advance() carries it out, checks the image and then
 * writes the periodic counters. Data blocks take another path: the board fills shared words, and
 * its release in write_semaphore() calls decode() at once, whether or not the processor is
 * running. write_shared() checks no semaphore, so the order of request, write and release is up to
 * the board's software.
 */
#include "hildsp.h"

#include <cmath>
#include <cstdio>

#include "cpu.h"

namespace bsim::hil {

namespace {
constexpr std::uint32_t kErrorWord = 0x3FFE;
constexpr double kStartDelay = 100e-6; // the processor's own boot
constexpr double kCyclePeriod = 100e-6;

std::uint64_t cycles_of(double seconds) {
    return static_cast<std::uint64_t>(seconds * bsim::bus_clock_hz());
}
} // namespace

// Example: 0x01400000 has exponent 1 and fraction 0.5, giving 1.5 x 2 = 3.0. With bit 23 set the
// fraction counts up from -2, so 0xFFC00000 gives -1.5 x 0.5 = -0.75. An all-zero word is 1.0, not
// 0.
double ti_float_value(std::uint32_t w) {
    int e = static_cast<std::int8_t>(w >> 24);
    if (e == -128)
        return 0.0;
    double fraction = (w & 0x7FFFFFu) / 8388608.0;
    double mantissa = (w & 0x800000u) ? -2.0 + fraction : 1.0 + fraction;
    return std::ldexp(mantissa, e);
}

SlaveDsp::SlaveDsp(std::uint32_t slot, std::vector<std::uint32_t> expected_image, bool answers,
                   bool report)
    : slot_(slot), expected_(std::move(expected_image)), answers_(answers), report_(report),
      shared_(16384, 0) {}

std::uint32_t SlaveDsp::read_shared(std::uint32_t word) const {
    std::uint32_t v = shared_[word & 0x3FFF];
    // The flipped bit shows only on this read path; the image check in advance() compares the
    // stored words.
    if (load_fault_ && !running_ && word == 5)
        v ^= 1u;
    return v;
}

void SlaveDsp::write_shared(std::uint32_t word, std::uint32_t value) {
    shared_[word & 0x3FFF] = value;
}

std::uint32_t SlaveDsp::read_semaphore(std::uint32_t n) const {
    return sem_[(n - 1) & 7] == Sem::Board ? 0u : 0x00010000u;
}

void SlaveDsp::write_semaphore(std::uint32_t n, std::uint32_t value) {
    std::uint32_t i = (n - 1) & 7;
    // A request for a semaphore the processor holds is only remembered; hold_semaphore(n, false)
    // grants it later.
    if (value < 0x00010000u) {
        if (sem_[i] == Sem::Dsp)
            waiting_[i] = true;
        else
            sem_[i] = Sem::Board;
        return;
    }
    // A release also withdraws a waiting request. Only a release by the holder reaches decode().
    waiting_[i] = false;
    if (sem_[i] != Sem::Board)
        return;
    sem_[i] = Sem::Free;
    decode(i + 1);
}

void SlaveDsp::hold_semaphore(std::uint32_t n, bool hold) {
    std::uint32_t i = (n - 1) & 7;
    dsp_holds_[i] = hold;
    // While the board holds the semaphore only the wish is kept in dsp_holds_; advance() takes the
    // semaphore once it is free.
    if (hold && sem_[i] == Sem::Free) {
        sem_[i] = Sem::Dsp;
        return;
    }
    if (!hold && sem_[i] == Sem::Dsp) {
        sem_[i] = waiting_[i] ? Sem::Board : Sem::Free;
        waiting_[i] = false;
    }
}

void SlaveDsp::run_bit(bool on, std::uint64_t now) {
    if (!on) {
        running_ = false;
        start_due_ = 0;
        return;
    }
    if (running_ || start_due_ != 0)
        return;
    // The extra cycle keeps start_due_ above 0, which stands for no start pending.
    start_due_ = now + cycles_of(kStartDelay) + 1;
}

void SlaveDsp::advance(std::uint64_t now) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (dsp_holds_[i] && sem_[i] == Sem::Free)
            sem_[i] = Sem::Dsp;
    }
    if (start_due_ != 0 && now >= start_due_) {
        start_due_ = 0;
        if (!answers_)
            return; // told not to answer: the sentinel stays
        // A failed check leaves running_ false and start_due_ 0, so the next run_bit(true)
        // schedules a new try.
        for (std::size_t k = 0; k < expected_.size(); ++k) {
            if (shared_[k] != expected_[k]) {
                std::fprintf(stderr,
                             "HIL board slot %u: signal processor image differs at word %zu "
                             "(0x%08X, expected 0x%08X): not started\n",
                             slot_, k, shared_[k], expected_[k]);
                return;
            }
        }
        running_ = true;
        shared_[kErrorWord] = 0; // no error: the sentinel is gone
        next_cycle_ = now;
        if (report_)
            std::fprintf(stderr, "HIL board slot %u: signal processor started\n", slot_);
    }
    if (!running_)
        return;
    // Beyond one second the missed cycles are dropped and not counted in cycles_; up to that the
    // loop below makes up each one, about 10000 for a full second.
    if (now > next_cycle_ + cycles_of(1.0))
        next_cycle_ = now; // a long jump of the clock: no catching up
    while (now >= next_cycle_) {
        next_cycle_ += cycles_of(kCyclePeriod);
        ++cycles_;
        if (sem_[7] == Sem::Board)
            continue;               // the global words are the board's now
        shared_[0x3FFC] = 3 + 2000; // cycle period 100 us
        shared_[0x3FFD] = 3 + 1200; // busy time 60 us
        shared_[0x3FFB] = 3 + 300;  // interrupt latency 15 us
    }
}

bool SlaveDsp::same_words(std::uint32_t first, std::uint32_t count, std::uint32_t n) {
    // The start word tells a knock block from a wheel block of the same semaphore. last_first_
    // begins at 0, where no block starts, so the first block counts as new.
    bool same = last_first_[n - 1] == first;
    for (std::uint32_t k = 0; k < count; ++k) {
        same = same && last_[n - 1][k] == shared_[first + k];
        last_[n - 1][k] = shared_[first + k];
    }
    last_first_[n - 1] = first;
    return same;
}

void SlaveDsp::decode(std::uint32_t n) {
    if (n > 8)
        return;
    std::uint32_t count = shared_[1];
    if (count >= 1 && count <= 8) {
        // With a count of 4, channel 3 occupies words 22 to 29, and semaphores 5 to 8 carry no
        // block.
        if (n > count)
            return;
        std::uint32_t w = 6 + 8 * (n - 1);
        // same_words() must stay first in the test, because it also records the words for the next
        // comparison.
        if (same_words(w, 8, n) && knock_[n - 1].received)
            return; // nothing new in the block
        KnockBlock k;
        k.p6 = static_cast<float>(ti_float_value(shared_[w]));
        k.p7 = static_cast<float>(ti_float_value(shared_[w + 1]));
        k.p8 = static_cast<float>(ti_float_value(shared_[w + 2]));
        k.angle = static_cast<float>(ti_float_value(shared_[w + 3]));
        k.window = static_cast<float>(ti_float_value(shared_[w + 4]));
        k.rate = shared_[w + 5];
        k.number = shared_[w + 6];
        k.p13 = shared_[w + 7];
        k.received = true;
        knock_[n - 1] = k;
        if (report_)
            std::fprintf(stderr,
                         "HIL board slot %u: signal processor knock %u: p6 %g p7 %g p8 %g angle %g "
                         "window %g rate %u number %u p13 %u\n",
                         slot_, n, k.p6, k.p7, k.p8, k.angle, k.window, k.rate, k.number, k.p13);
        return;
    }
    if (n > 4)
        return;
    std::uint32_t w = 1 + 3 * (n - 1);
    if (same_words(w, 3, n) && wheel_[n - 1].received)
        return;
    WheelBlock b;
    b.p1 = static_cast<float>(ti_float_value(shared_[w]));
    b.p2 = static_cast<float>(ti_float_value(shared_[w + 1]));
    b.frequency = static_cast<float>(ti_float_value(shared_[w + 2]));
    b.received = true;
    wheel_[n - 1] = b;
    if (report_)
        std::fprintf(stderr,
                     "HIL board slot %u: signal processor wheel %u: p1 %g p2 %g frequency %g\n",
                     slot_, n, b.p1, b.p2, b.frequency);
}

} // namespace bsim::hil
