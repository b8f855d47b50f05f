// The HIL I/O board's engine functions as the simulated board plays them,
// reacting to the words the processor board writes:
//
// - timing outputs 1..6 (0x200100..): a PWM word (high and low time in
//   prescaled ticks of 20 MHz / 2^code, code from 0x200164), a frequency
//   word (half period in bits 1..20, bit 0 and bits 21..31 clear) or the
//   static levels 0x80000000 (low) and 0x40000000 (high); the present level
//   in status bits 8..13 of 0x200178. A PWM word whose high time is 0 and
//   low time even below 2^21 reads as a frequency word: the board cannot
//   tell them apart, and a 0 % PWM has no edges to measure anyway.
// - timing inputs 1..8 (0x200140..) measure what a test feeds them or, with
//   a wire, what output c drives: PWM as high and low time (16-bit fields
//   when 0x200168 bit 28 marks the extended board, 14-bit otherwise,
//   saturated), a frequency as its period count (bits 0..20), 0xFF000000
//   while a frequency input measures nothing valid, 0 before anything was
//   fed.
// - the angle processing unit: the position (0x200010, step in bits 19..31)
//   advances while mode bit 3 is set at velocity word x 10^6/16384 steps per
//   second (forward only; a negative velocity stands still); the wave
//   tables, event-window and interrupt-position memories read back what was
//   written unless a read-back fault is injected; crossings of interrupt
//   positions are counted per channel.
// - the ECU stimulus: pulses at crank angles per cycle (devices/hilpulses.h)
//   give the capture FIFOs (0x200020 ignition, 0x200024 injection, 1024
//   words each, writing 0x80000000 empties one) their event words: a cycle
//   start for every channel when the position passes 0, begins as angles,
//   ends as angles or durations by the capture configuration, bit 3 on the
//   edges of pulses marked so; the status inputs (0x200028 bits 16..30,
//   0x200178 bits 6..7) follow the pulses.
// - the slave signal processor (devices/hildsp.h).
//
// The APU's wave outputs, interrupts to the processor and the event
// windows' outputs are not driven; the crank table's sample at the present
// position is available to tests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/hildsp.h"
#include "devices/hilpulses.h"

namespace bsim::hil {

enum class IoFault {
    None,
    TableReadback,     // step 100 of every wave table reads back a wrong sample
    WindowReadback,    // event-window word 10 reads back with every window bit flipped
    IntposReadback,    // interrupt-position word 5 reads back with every channel bit flipped
    DspNoAnswer,       // the signal processor never starts
    DspLoadError,      // shared word 5 reads back wrong while the processor is stopped
    DspSemaphoresHeld, // the signal processor holds all 8 semaphores
};
// "none", "table-readback", "window-readback", "intpos-readback",
// "dsp-no-answer", "dsp-load-error", "dsp-semaphores-held".
bool parse_io_fault(const std::string& text, IoFault* out);

struct HilIoSettings {
    std::vector<std::uint32_t> timing_wires; // output c drives input c (1..6)
    std::vector<EcuPulse> pulses;
    IoFault fault = IoFault::None;
    bool report = false; // the signal processor's blocks on standard error
    // The image the signal processor expects; the test firmware's by default,
    // empty: any image.
    std::vector<std::uint32_t> dsp_image = default_dsp_image();
    static std::vector<std::uint32_t> default_dsp_image();
};

class HilEngine {
public:
    HilEngine(std::uint32_t slot, const HilIoSettings& s);
    ~HilEngine();

    // Board offsets the engine answers; false: a plain window word (stored
    // is its present value). Writes the engine only watches return false.
    bool read(std::uint32_t off, std::uint32_t stored, std::uint32_t* value);
    bool write(std::uint32_t off, std::uint32_t value);
    void mode_written(std::uint32_t old_mode, std::uint32_t mode);
    void advance(std::uint64_t now);

    // Test API.
    void feed_pwm(std::uint32_t input, double period_s, double duty);
    void feed_frequency(std::uint32_t input, double hz);
    void feed_idle(std::uint32_t input);
    void set_pulses(std::vector<EcuPulse> pulses);
    // An event word straight into a capture FIFO, and the status inputs as
    // if the ECU drove them (bit c - 1 = channel c).
    void inject_event(bool ignition, std::uint32_t word) { push(ignition, word); }
    void drive_status(bool ignition, std::uint32_t mask) {
        active_[ignition ? 0 : 1] = mask & 0xFFu;
    }
    bool output_level(std::uint32_t output) const;
    double position_steps() const { return pos_; }
    std::uint64_t engine_cycles() const { return engine_cycles_; }
    std::uint64_t angle_interrupts(std::uint32_t channel) const {
        return int_count_[(channel - 1) & 7];
    }
    std::uint64_t events_lost() const { return lost_; }
    int crank_sample() const; // active crank table at the present position
    std::uint32_t memory_word(std::uint32_t off) const { return mem_[(off & 0xFFFFF) / 4]; }
    SlaveDsp& dsp() { return *dsp_; }

private:
    struct Output {
        std::uint32_t word = 0;
        std::uint64_t since = 0;
    };
    struct Edge {
        double step; // within the cycle
        std::size_t pulse;
        bool begin;
    };
    struct Feed {
        enum Kind { None, Pwm, Frequency, Invalid } kind = None;
        double period = 0, duty = 0;
    };
    Feed input_signal(std::uint32_t input) const;
    Feed output_signal(std::uint32_t output) const;
    std::uint32_t input_word(std::uint32_t input) const;
    double tick(std::uint32_t reg, std::uint32_t channel) const;
    std::uint32_t memory_read(std::uint32_t off) const;
    void run_angles(double from, double to, std::uint64_t t0, double steps_per_cycle);
    void edge(const EcuPulse& p, bool begin, double t);
    void cycle_start(double t);
    std::uint32_t end_value(bool ignition, std::uint32_t channel, double angle_deg,
                            double duration) const;
    void push(bool ignition, std::uint32_t word);
    std::uint32_t status28() const;
    std::uint32_t status178() const;

    std::uint32_t slot_;
    HilIoSettings s_;
    std::vector<EcuPulse> pulses_;
    std::vector<Edge> edges_; // the pulses' edges in angle order
    std::unique_ptr<SlaveDsp> dsp_;
    std::vector<std::uint32_t> mem_; // 0x000000..0x0FFFFF: APU memories and wave tables
    Output out_[6];
    Feed feed_[8];
    std::uint32_t out_prscl_ = 0, in_prscl_ = 0, extmode_ = 0, capcfg_ = 0;
    std::uint32_t mode_ = 0;
    std::int32_t velocity_ = 0;
    double pos_ = 0.0; // steps, 0 <= pos_ < 8192
    std::uint64_t now_ = 0;
    std::uint64_t engine_cycles_ = 0;
    std::uint64_t int_count_[8] = {};
    std::deque<std::uint32_t> fifo_[2]; // ignition, injection
    std::uint64_t lost_ = 0;
    // Per channel: pulse open since (seconds), or < 0.
    double open_[2][8];
    std::uint32_t active_[2] = {}; // status bits per side
};

} // namespace bsim::hil
