// Device models of the processor board's system controller at 0x10000000:
// the interrupt controller, timers A and B and the time-stamp counters.
//
// Interrupt controller: 0x04 flags (bit n-1 = line n pending; writing a mask
// clears those flags; level inputs stay set while their device holds them),
// 0x08 mask (bit set = line masked, all masked after reset), 0x0C acknowledge
// of lines 3 to 10 (written) and the peripheral-bus acknowledge cycle (read,
// slot x 8 + input), 0x10 identification (the lowest
// pending unmasked line in bits 27 to 31, 0 when none). Its output towards
// the processor is asserted while a line 1 to 19 is pending and unmasked.
// Timers: 0x18 control (0x40 runs timer A, 0x80 timer B, 0x700 timer B
// prescaler, 0x10000 the time-stamp counters, 0x2000 their mode), 0x1C timer
// A counter (counts up at bus/2 and raises line 11 when it passes the period
// register at 0x20, then starts again), 0x24 timer B counter (counts up at
// bus/(4 << prescaler); passing the compare register at 0x28 raises line 12),
// 0x38 reload of the micro counter, 0x40 micro counter (counts down at bus/2;
// each underflow reloads it and advances the macro counter at 0x44; starting
// the counters loads the micro counter from the reload register and sets the
// macro counter to 1, so that a stamp read right after a start is zero).
// 0x18 bit 0x40000 (written, reads 0) releases a multiprocessor barrier:
// line 19 is raised and the time-stamp counters start, here and, through the
// optical links, on every board of the network. In time-stamp mode 2 (bit
// 0x2000 clear) with an external tick source (an optical link routing
// interrupt 15), the macro counter counts the ticks that arrive instead of
// its own micro-counter underflows.
// 0x34 the board's 4-position switch: reads its position inverted in bits 0
// to 3 (a closed contact reads 0); writes are ignored.
#pragma once

#include <cstdint>
#include <functional>

#include "hwaccess.h"

namespace bsim::alvor {

inline constexpr std::uint32_t kSysBase = 0x10000000;
inline constexpr std::uint32_t kSysSize = 0x100;
inline constexpr std::uint32_t kLineTimerA = 11;
inline constexpr std::uint32_t kLineTimerB = 12;
inline constexpr std::uint32_t kLineHost = 18;
inline constexpr std::uint32_t kSwitchRegister = 0x34;
inline constexpr std::uint32_t kLineBarrier = 19;
inline constexpr std::uint32_t kCtrlRelease = 0x40000;

class SystemController final : public Device {
public:
    const char* name() const override { return "system controller"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // A device's interrupt line (1 to 32) goes active.
    void raise_line(std::uint32_t line);
    // A level input (the on-board UART on line 17): its flag reads set while
    // the device holds it, whatever the board code writes to the flags.
    void set_level(std::uint32_t line, bool asserted);
    // Drops a pending edge flag that nobody acknowledged yet (a bus request
    // withdrawn before its acknowledge cycle).
    void drop_line(std::uint32_t line);
    // Reading the bus acknowledge register (0x0C) runs this cycle on the
    // peripheral bus, when one is attached.
    void set_acknowledge_cycle(std::uint32_t (*cycle)()) { ack_cycle_ = cycle; }
    std::uint32_t flags() const { return flags_; }
    // Makes the identification register read this value (0: the pending
    // line as usual), so tests can show what board code does with a line
    // number the controller never delivers.
    void override_identification(std::uint32_t value) { id_override_ = value; }
    std::uint32_t mask() const { return mask_; }
    // Position of the board's switch, 0 to 15 (application switch in bits 3
    // and 2, parameter switch in bits 1 and 0).
    void set_switch_position(std::uint32_t position) { switch_position_ = position & 15; }

    // The optical links: own signals going out (0 timer A, 15 the macro tick
    // in time-stamp mode 1, with their counts) and a release of this board
    // to pass on.
    // Each carries the bus clock it happened at: the expiry of timer A is
    // sent at the clock the board takes its interrupt, a macro tick at the
    // clock of the micro counter's underflow.
    using SignalOut =
        std::function<void(std::uint32_t signal, std::uint32_t count, std::uint64_t at)>;
    void set_signal_hooks(SignalOut out, std::function<void(std::uint64_t at)> release) {
        signal_out_ = std::move(out);
        release_out_ = std::move(release);
    }
    // A barrier release: line 19 and the time-stamp counters start.
    void release_barrier();
    // Time-stamp ticks arriving from another board, sent at bus clock at (0:
    // now), and whether a link routes them in (from then on mode 2 counts
    // only those); the micro counter restarts from the tick's time.
    void external_tick(std::uint32_t count, std::uint64_t at = 0);
    void set_external_tick_source(bool on) { external_ticks_ = on; }

private:
    void update_output();

    std::uint32_t flags_ = 0;
    std::uint32_t levels_ = 0;
    std::uint32_t (*ack_cycle_)() = nullptr;
    std::uint32_t mask_ = 0xFFFFFFFF;
    std::uint32_t control_ = 0;
    std::uint32_t timer_a_count_ = 0;
    std::uint32_t timer_a_period_ = 0xFFFFFFFF;
    std::uint32_t timer_b_count_ = 0;
    std::uint32_t timer_b_compare_ = 0;
    std::uint32_t ts_reload_ = 0;
    std::uint32_t ts_micro_ = 0;
    std::uint32_t ts_macro_ = 0;
    std::uint64_t last_cycles_ = 0;
    std::uint32_t id_override_ = 0;
    std::uint32_t switch_position_ = 0;
    bool external_ticks_ = false;
    SignalOut signal_out_;
    std::function<void(std::uint64_t)> release_out_;
};

// Attaches the processor board's devices; the controller stays reachable for
// the simulator's own devices and the host interrupt.
SystemController* attach_alvor_devices();
SystemController* alvor_system_controller();

} // namespace bsim::alvor
