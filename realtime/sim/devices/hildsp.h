// The HIL I/O board's slave signal processor, as the processor board sees it
// through 16384 shared words (board offset 0x180000) and 8 hardware
// semaphores (0x1C0000; a request writes 0, a word below 0x10000 read back
// means granted, 0x10000 releases).
//
// Started by mode-register bit 28, it checks the image in the shared words
// against the one it expects (none expected: any image), then writes 0 over
// the start sentinel in its error word (0x3FFE) and runs: every 100 us it
// writes its cycle-time counters (0x3FFB..0x3FFD, in 50 ns units plus 3)
// unless the processor board holds semaphore 8. A wrong image or a
// processor told not to answer leaves the sentinel. When the processor
// board releases semaphore n, the processor decodes block n with its own
// TI-float decoder: knock channel n (words 6 + 8(n-1) ..) while word 1
// holds a knock channel count (1 to 8), otherwise wheel n (words 1 + 3(n-1)
// ..); tests read the blocks, runner boards report them on standard error.
// What the real application computes from them is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bsim::hil {

struct KnockBlock {
    float p6 = 0, p7 = 0, p8 = 0, angle = 0, window = 0;
    std::uint32_t rate = 0, number = 0, p13 = 0;
    bool received = false;
};
struct WheelBlock {
    float p1 = 0, p2 = 0, frequency = 0;
    bool received = false;
};

// The TI 32-bit float's value (exponent in bits 24..31, sign bit 23,
// fraction bits 0..22; exponent -128 is zero).
double ti_float_value(std::uint32_t word);

class SlaveDsp {
public:
    SlaveDsp(std::uint32_t slot, std::vector<std::uint32_t> expected_image, bool answers,
             bool report);
    void set_answers(bool answers) { answers_ = answers; }
    void set_expected_image(std::vector<std::uint32_t> image) { expected_ = std::move(image); }
    // The processor takes semaphore n (1..8) and holds it until released; a
    // request waiting for it is granted at the release.
    void hold_semaphore(std::uint32_t n, bool hold);
    // One shared word reads back wrong while the processor is stopped.
    void set_load_fault(bool on) { load_fault_ = on; }

    std::uint32_t read_shared(std::uint32_t word) const;
    void write_shared(std::uint32_t word, std::uint32_t value);
    std::uint32_t read_semaphore(std::uint32_t n) const;
    void write_semaphore(std::uint32_t n, std::uint32_t value);
    void run_bit(bool on, std::uint64_t now);
    void advance(std::uint64_t now);

    bool running() const { return running_; }
    std::uint64_t cycles() const { return cycles_; }
    std::uint32_t shared(std::uint32_t word) const { return shared_[word & 0x3FFF]; }
    const KnockBlock& knock(std::uint32_t channel) const { return knock_[(channel - 1) & 7]; }
    const WheelBlock& wheel(std::uint32_t n) const { return wheel_[(n - 1) & 3]; }

private:
    enum class Sem { Free, Board, Dsp };
    void decode(std::uint32_t n);
    bool same_words(std::uint32_t first, std::uint32_t count, std::uint32_t n);

    std::uint32_t slot_;
    std::vector<std::uint32_t> expected_;
    bool answers_;
    bool report_;
    bool load_fault_ = false;
    std::vector<std::uint32_t> shared_;
    Sem sem_[8] = {};
    bool dsp_holds_[8] = {};
    bool waiting_[8] = {};
    bool running_ = false;
    std::uint64_t start_due_ = 0;
    std::uint64_t next_cycle_ = 0;
    std::uint64_t cycles_ = 0;
    KnockBlock knock_[8];
    WheelBlock wheel_[4];
    std::uint32_t last_[8][8] = {};
    std::uint32_t last_first_[8] = {};
};

} // namespace bsim::hil
