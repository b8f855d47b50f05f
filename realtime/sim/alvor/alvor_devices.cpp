/*
 * Models the board's system controller: interrupt lines, two timers, the switch and the time-stamp
 * counters. Events latch a bit in flags_, sources that hold a line set a bit in levels_, and after
 * a change to these or the mask the processor's interrupt input is computed anew. Time moves only
 * through advance, which turns bus cycles into timer counts and raises lines as they expire. One
 * controller is kept in a file-wide pointer for the rest of the simulator.
 */
#include "alvor_devices.h"

#include <algorithm>
#include <memory>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::alvor {

namespace {
SystemController* g_controller = nullptr;
constexpr std::uint32_t kLineBits = 0x7FFFF; // lines 1 to 19
constexpr std::uint32_t kAckLines = 0x3FC;   // lines 3 to 10
} // namespace

void SystemController::update_output() {
    set_external_interrupt(((flags_ | levels_) & ~mask_ & kLineBits) != 0);
}

// A level follows its source: register writes clear latched flags but not this bit, so the line
// stays pending until the source lets go.
void SystemController::set_level(std::uint32_t line, bool asserted) {
    if (line < 1 || line > 32)
        return;
    std::uint32_t bit = 1u << (line - 1);
    levels_ = asserted ? (levels_ | bit) : (levels_ & ~bit);
    update_output();
}

void SystemController::drop_line(std::uint32_t line) {
    if (line < 1 || line > 32)
        return;
    flags_ &= ~(1u << (line - 1));
    update_output();
}

void SystemController::raise_line(std::uint32_t line) {
    if (line < 1 || line > 32)
        return;
    flags_ |= 1u << (line - 1);
    update_output();
}

std::uint32_t SystemController::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of system controller register 0x%08X (32-bit only)", size, addr);
    switch (addr - kSysBase) {
    case 0x04:
        return flags_ | levels_;
    case 0x08:
        return mask_;
    case 0x0C:
        // Reading this register runs the acknowledge cycle through the callback, so the read can
        // have effects; without a callback it gives 0.
        return ack_cycle_ != nullptr ? ack_cycle_() : 0;
    case 0x10: {
        if (id_override_ != 0)
            return id_override_;
        std::uint32_t pending = (flags_ | levels_) & ~mask_ & kLineBits;
        for (std::uint32_t n = 1; n <= 19; ++n) {
            if (pending & (1u << (n - 1)))
                return n << 27;
        }
        return 0;
    }
    case 0x18:
        return control_;
    case 0x1C:
        return timer_a_count_;
    case 0x20:
        return timer_a_period_;
    case 0x24:
        return timer_b_count_;
    case 0x28:
        return timer_b_compare_;
    case kSwitchRegister:
        // The switch reads inverted: position 5 gives 10.
        return ~switch_position_ & 15u;
    case 0x38:
        return ts_reload_;
    case 0x40:
        return ts_micro_;
    case 0x44:
        return ts_macro_;
    default:
        break;
    }
    board_fault("read of unknown system controller register 0x%08X", addr);
}

void SystemController::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of system controller register 0x%08X (32-bit only)", size, addr);
    switch (addr - kSysBase) {
    case 0x04:
        // Writing a one clears the flag and a zero leaves it, so a program can clear one line
        // without losing others.
        flags_ &= ~value;
        break;
    case 0x08:
        mask_ = value;
        break;
    case 0x0C:
        flags_ &= ~(value & kAckLines);
        break;
    case 0x10:
        break; // identification is read-only
    case 0x18: {
        // Taken before control_ is overwritten, as the restart below depends on the change from
        // stopped to running.
        bool ts_was_running = control_ & 0x10000;
        // The release bit acts as a command and is not stored, so it does not read back.
        control_ = value & ~kCtrlRelease;
        if (value & kCtrlRelease) {
            release_barrier();
            if (release_out_)
                release_out_(bus_cycles());
            break;
        }
        // Starting the counters restarts the stamps at zero: the micro
        // counter full, the macro counter one ahead of the macro tick.
        if (!ts_was_running && (control_ & 0x10000)) {
            ts_micro_ = ts_reload_;
            ts_macro_ = 1;
        }
        break;
    }
    case 0x1C:
        timer_a_count_ = value;
        break;
    case 0x20:
        timer_a_period_ = value;
        break;
    case 0x24:
        timer_b_count_ = value;
        break;
    case 0x28:
        timer_b_compare_ = value;
        break;
    case kSwitchRegister:
        break; // the switch only reads
    case 0x38:
        ts_reload_ = value;
        break;
    case 0x40:
        ts_micro_ = value;
        break;
    case 0x44:
        ts_macro_ = value;
        break;
    default:
        board_fault("write of 0x%X to unknown system controller register 0x%08X", value, addr);
    }
    update_output();
}

// Starts the stamps only if they are stopped; running counters keep their values and just the
// barrier line is raised.
void SystemController::release_barrier() {
    if (!(control_ & 0x10000)) {
        control_ |= 0x10000;
        ts_micro_ = ts_reload_;
        ts_macro_ = 1;
    }
    raise_line(kLineBarrier);
}

// Applies only while the counters run on external ticks. The micro counter is set back by the time
// since the tick: reload 1000, sent at cycle 200, now 260, gives 1000 - 30 = 970. A time of 0 or
// one in the future counts as now.
void SystemController::external_tick(std::uint32_t count, std::uint64_t at) {
    if (external_ticks_ && (control_ & 0x10000) && !(control_ & 0x2000)) {
        ts_macro_ += count;
        const std::uint64_t since = at != 0 && at <= last_cycles_ ? last_cycles_ / 2 - at / 2 : 0;
        ts_micro_ = since < ts_reload_ ? ts_reload_ - static_cast<std::uint32_t>(since) : 1u;
    }
}

void SystemController::advance(std::uint64_t now) {
    std::uint64_t last = last_cycles_;
    last_cycles_ = now;
    if (now <= last)
        return;
    // Halving both ends before subtracting loses no odd cycle: steps 3 to 5 and 5 to 6 count one
    // each, as many as 3 to 6 at once.
    std::uint64_t half_ticks = now / 2 - last / 2;
    if (control_ & 0x40) {
        // The sum is 64 bits wide, so the largest period does not wrap to a zero divisor. With
        // period 9, count 7 and 25 half ticks, 32 makes 3 periods and leaves 2; the line is raised
        // once for all three.
        std::uint64_t cycle = std::uint64_t{timer_a_period_} + 1;
        std::uint64_t count = std::uint64_t{timer_a_count_} + half_ticks;
        if (count > timer_a_period_) {
            std::uint64_t periods = count / cycle;
            count %= cycle;
            raise_line(kLineTimerA);
            if (signal_out_)
                signal_out_(0, static_cast<std::uint32_t>(periods), now);
        }
        timer_a_count_ = static_cast<std::uint32_t>(count);
    }
    if (control_ & 0x80) {
        // Control bits 8 to 10 select a divider from 4 to 512 cycles.
        std::uint64_t div = std::uint64_t{4} << ((control_ >> 8) & 7);
        std::uint64_t ticks = now / div - last / div;
        std::uint32_t old = timer_b_count_;
        timer_b_count_ = static_cast<std::uint32_t>(old + ticks);
        // Unsigned distance, so it holds across the wrap of the counter. From 10 with compare 12,
        // two ticks hit and one does not; a compare equal to the old count needs a full round.
        if (ticks >= 0x100000000ull || std::uint32_t(timer_b_compare_ - old - 1) < ticks)
            raise_line(kLineTimerB);
    }
    if ((control_ & 0x10000) && ts_reload_ != 0) {
        std::uint64_t left = half_ticks;
        bool slave = external_ticks_ && !(control_ & 0x2000);
        // The micro counter runs down and reloads at zero. With 30 left, reload 100 and 250 half
        // ticks, there are 3 macro ticks and the counter ends at 80.
        if (left >= ts_micro_ && ts_micro_ != 0) {
            // Half tick of the first underflow; the others follow a reload apart.
            const std::uint64_t first = last / 2 + ts_micro_;
            left -= ts_micro_;
            std::uint32_t ticks = 1 + static_cast<std::uint32_t>(left / ts_reload_);
            if (slave) {
                // The macro tick comes from the sender; the micro counter
                // waits at its end for it.
                ts_micro_ = 1;
            } else {
                ts_macro_ += ticks;
                ts_micro_ = ts_reload_ - static_cast<std::uint32_t>(left % ts_reload_);
                if ((control_ & 0x2000) && signal_out_) {
                    // Each tick with its own time, as long as the far end keeps them.
                    const std::uint32_t each = std::min<std::uint32_t>(ticks, 32);
                    // Only the last 32 ticks are sent singly. Of 40, the first 8 go as one signal
                    // with the time of the first; doubling turns half ticks back into cycles.
                    if (ticks > each)
                        signal_out_(15, ticks - each, 2 * first);
                    for (std::uint32_t k = ticks - each; k < ticks; ++k)
                        signal_out_(15, 1, 2 * (first + std::uint64_t{k} * ts_reload_));
                }
            }
        } else {
            ts_micro_ -= static_cast<std::uint32_t>(left);
        }
    }
}

// The device table receives ownership and g_controller only points at the object, so a new attach
// replaces the pointer. The interrupt input is cleared so that none is carried over.
SystemController* attach_alvor_devices() {
    g_controller = static_cast<SystemController*>(
        attach_device(kSysBase, kSysSize, std::make_unique<SystemController>()));
    set_external_interrupt(false);
    return g_controller;
}

// Null until the devices have been attached.
SystemController* alvor_system_controller() {
    return g_controller;
}

} // namespace bsim::alvor
