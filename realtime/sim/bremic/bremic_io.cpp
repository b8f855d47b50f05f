/*
 * Models the board's analog and encoder I/O: converters, DACs, bit port, digital encoder counters
 * and the analog encoder interface. Most values exist twice, as a live or written one and as a
 * latched or output one, and a strobe through register 0x80 copies the first to the second.
 * BoardRegisters passes in the control and strobe registers, while attach_io_devices maps the data
 * registers onto the bus. The move and index functions stand for the outside world, changing
 * counts and raising index lines.
 */
#include "bremic_io.h"

#include "boardstop.h"
#include "bremic_devices.h"
#include "cpu.h"
#include "hwaccess.h"

#include <functional>
#include <memory>

namespace bsim::bremic {

namespace {
// Result register k holds converter kConverterOf[k].
const int kConverterOf[8] = {2, 1, 4, 3, 6, 5, 8, 7};
// DAC channel c's register.
const std::uint32_t kDacReg[9] = {0, 1, 0, 3, 2, 5, 4, 7, 6};
// Index flag bits 15 + n (channels 1..7).
const std::uint32_t kIir[8] = {0, 0, 1, 2, 3, 4, 5, 6};
// The mode register bit that lets an index pulse zero encoder counter 1 to 5; entry 0 is unused.
const std::uint16_t kSetupRst[6] = {0, 1u << 14, 1u << 15, 1u << 0, 1u << 1, 1u << 2};

// Turns microseconds into bus cycles, dropping any fraction.
std::uint64_t us(double n) {
    return static_cast<std::uint64_t>(n * 1e-6 * bus_clock_hz());
}
} // namespace

// Offsets from the board register base that BoardRegisters hands over; an offset added here also
// needs its case in read_reg and write_reg.
bool IoBoard::serves(std::uint32_t off) {
    return off == 0x44 || off == 0x80 || off == 0x84 || off == 0x86 || off == 0x88;
}

std::uint32_t IoBoard::channel_of(int n) const {
    // Converters 5 to 8 have one fixed input each, channels 17 to 20.
    if (n >= 5)
        return static_cast<std::uint32_t>(16 + n - 4);
    // Converters 1 to 4 choose among four inputs by two bits each from bit 8 up: converter 2 with
    // selection 3 reads channel 4 + 3 + 1 = 8.
    std::uint32_t sel = (adcctrl_ >> (8 + 2 * (n - 1))) & 3;
    return static_cast<std::uint32_t>(4 * (n - 1)) + sel + 1;
}

std::uint16_t IoBoard::dac_output(std::uint32_t c) const {
    // Any other channel gives 0x8000, the word the outputs also take in reset.
    return c >= 1 && c <= 8 ? dac_out_[kDacReg[c]] : 0x8000;
}

std::uint16_t IoBoard::read_reg(std::uint32_t off) {
    const std::uint64_t now = bus_cycles();
    switch (off) {
    case 0x44: {
        std::uint16_t status = 0;
        // Ready needs a recognised command word and its waiting time over; stuck_ keeps the status
        // at 0 for good.
        if (temp_phase_ != 0 && !stuck_ && now >= temp_ready_)
            status = 0xC0;
        // The temperature appears only in phase 2 and together with the ready bits: 25 degrees
        // reads as 0x19C0.
        std::uint16_t t = temp_phase_ == 2 && status ? static_cast<std::uint8_t>(temperature_) : 0;
        return static_cast<std::uint16_t>(t << 8 | status);
    }
    case 0x80:
        return 0;
    case 0x84: {
        std::uint16_t done = 0;
        for (int n = 1; n <= 8; ++n)
            if (now >= done_at_[n])
                done |= static_cast<std::uint16_t>(1u << (n - 1));
        // The low byte has one done bit per converter, worked out from the time of the read; the
        // high byte returns the input selection.
        return static_cast<std::uint16_t>((adcctrl_ & 0xFF00) | done);
    }
    case 0x88:
        return mode_;
    default:
        return 0;
    }
}

void IoBoard::write_reg(std::uint32_t off, std::uint16_t v) {
    const std::uint64_t now = bus_cycles();
    switch (off) {
    case 0x44:
        temp_word_ = v;
        if (v == 0xAA0E)
            temp_phase_ = 1;
        else if (v == 0x002E)
            temp_phase_ = 2;
        else
            temp_phase_ = 0;
        // Every write restarts the wait, even one that sets phase 0, which never becomes ready.
        temp_ready_ = now + us(100);
        return;
    case 0x80:
        for (int n = 1; n <= 8; ++n) {
            if (!(v & (1u << (n - 1))))
                continue;
            std::uint32_t ch = channel_of(n);
            // The input is sampled at the strobe. The result is stored at once and only the done
            // bit waits for the microsecond.
            std::int16_t raw = adc_[ch];
            if (loop_[ch] != 0)
                raw = static_cast<std::int16_t>(dac_output(loop_[ch]) ^ 0x8000);
            // A looped-back DAC word has its top bit inverted to become signed, so 0x8000 reads as
            // 0 and 0xFFFF as 0x7FFF. Converters 5 to 8 deliver 12 bits, left-aligned: 0x1237
            // becomes 0x1230.
            result_[n] = static_cast<std::uint16_t>(raw) & (n >= 5 ? 0xFFF0 : 0xFFFF);
            done_at_[n] = now + us(1);
            events_.push_back({now, n, true, ch});
        }
        // Comes after the conversions, so a word that starts both makes looped inputs sample the
        // outputs from before this strobe.
        if (v & 0x100)
            strobe_dac();
        for (int c = 1; c <= 5; ++c)
            if (v & (0x400u << (c - 1)))
                dig_latched_[c] = dig_[c];
        if (v & 0x8000)
            latch_analog();
        return;
    case 0x84:
        // Records an event for each converter whose input selection changes, with the channel
        // numbered as in channel_of: group 1 with selection 2 is channel 7.
        for (int g = 0; g < 4; ++g) {
            std::uint32_t shift = 8 + 2 * static_cast<std::uint32_t>(g);
            if (((adcctrl_ ^ v) >> shift) & 3)
                events_.push_back({now, g + 1, false, 4u * g + ((v >> shift) & 3) + 1});
        }
        // The low byte is dropped because reads fill it with the done bits.
        adcctrl_ = static_cast<std::uint16_t>(v & 0xFF00);
        return;
    case 0x86:
        for (int c = 1; c <= 5; ++c)
            if (v & (1u << (c - 1)))
                dig_[c] = dig_latched_[c] = 0;
        return;
    case 0x88: {
        bool was = mode_ & 0x80;
        mode_ = v;
        // While bit 7 is set, DAC writes wait for a strobe. Clearing it sends out what has been
        // waiting.
        if (was && !(mode_ & 0x80))
            strobe_dac();
        return;
    }
    default:
        return;
    }
}

void IoBoard::control_written(std::uint16_t old, std::uint16_t now) {
    // Must be stored first, as strobe_dac looks at bit 0 of it and would otherwise still refuse on
    // release.
    control_ = now;
    // Reset forces the outputs but leaves the DAC registers alone, so on release they come back at
    // once, or at the next strobe if mode bit 7 is set.
    if (now & 1) {
        for (auto& o : dac_out_)
            o = 0x8000;
    } else if (old & 1) {
        if (!(mode_ & 0x80))
            strobe_dac();
    }
    if ((now & 8) && !(old & 8)) { // the analog interface's reset
        c32_ = c32_latched_ = preset32_ = 0;
        c16_ = c16_latched_ = preset16_ = 0;
        fine_ = fine_latched_ = 0;
        actrl_ = 0;
        arm32_ = arm16_ = false;
    }
}

void IoBoard::strobe_dac() {
    if (control_ & 1)
        return;
    for (int k = 0; k < 8; ++k)
        dac_out_[k] = dac_reg_[k];
}

std::uint32_t IoBoard::adc_read(std::uint32_t off, int size) {
    auto reg = [&](std::uint32_t k) { return result_[kConverterOf[k & 7]]; };
    // The lower register goes in the high half: a 32-bit read at offset 0 gives converter 2 above
    // converter 1.
    if (size == 4)
        return std::uint32_t{reg(off / 2)} << 16 | reg(off / 2 + 1);
    if (size == 2)
        return reg(off / 2);
    board_fault("%d-byte access of the ADC results at offset 0x%X", size, off);
}

std::uint32_t IoBoard::dac_read(std::uint32_t off, int size) {
    // Returns the written registers and not the outputs, so neither a reset nor a waiting strobe
    // shows here.
    if (size == 4)
        return std::uint32_t{dac_reg_[(off / 2) & 7]} << 16 | dac_reg_[(off / 2 + 1) & 7];
    return dac_reg_[(off / 2) & 7];
}

void IoBoard::dac_write(std::uint32_t off, std::uint32_t v, int size) {
    if (size == 4) {
        // Both halves are stored before the strobe below, so a 32-bit write changes its two
        // outputs together.
        dac_reg_[(off / 2) & 7] = static_cast<std::uint16_t>(v >> 16);
        dac_reg_[(off / 2 + 1) & 7] = static_cast<std::uint16_t>(v);
    } else if (size == 2) {
        dac_reg_[(off / 2) & 7] = static_cast<std::uint16_t>(v);
    } else {
        board_fault("%d-byte access of the DAC registers at offset 0x%X", size, off);
    }
    if (!(mode_ & 0x80))
        strobe_dac();
}

std::uint32_t IoBoard::port_read() {
    std::uint32_t out = 0;
    // Control bits 8 to 11 turn one byte each to output. With only bit 8 set, latch 0x11223344 and
    // inputs 0xAABBCCDD read as 0xAABBCC44.
    for (int b = 0; b < 4; ++b)
        if (control_ & (0x100u << b))
            out |= 0xFFu << (8 * b);
    return (latch_ & out) | (inputs_ & ~out);
}

void IoBoard::port_write(std::uint32_t v) {
    // Bytes now set as inputs are kept too, and appear once their direction bit is set.
    latch_ = v;
}

namespace {
int digital_channel(std::uint32_t off) {
    switch (off) {
    case 0x00:
        return 1;
    case 0x04:
        return 2;
    case 0x08:
        return 3;
    case 0x0C:
        return 4;
    case 0x40:
        return 5;
    default:
        return 0;
    }
}
} // namespace

std::uint32_t IoBoard::digital_read(std::uint32_t off) {
    int c = digital_channel(off);
    // The latched count sits in the upper 24 bits, so -1 reads as 0xFFFFFF00. An offset without a
    // counter reads 0.
    return c ? static_cast<std::uint32_t>(dig_latched_[c]) << 8 : 0;
}

void IoBoard::digital_write(std::uint32_t off, std::uint32_t v) {
    int c = digital_channel(off);
    if (c)
        dig_[c] = dig_latched_[c] = static_cast<std::int32_t>(v) >> 8;
}

void IoBoard::latch_analog() {
    // Armed presets are loaded before the copies are taken, so the same strobe already shows them.
    // Arming lasts for one strobe only.
    if (arm32_)
        c32_ = preset32_;
    if (arm16_)
        c16_ = preset16_;
    arm32_ = arm16_ = false;
    c32_latched_ = c32_;
    c16_latched_ = c16_;
    fine_latched_ = fine_;
}

std::uint16_t IoBoard::analog_read(std::uint32_t off) {
    switch (off) {
    case 0x02:
        return actrl_;
    case 0x04:
        // The six fine bits are returned in bits 8 to 13.
        return static_cast<std::uint16_t>((fine_latched_ & 0x3F) << 8);
    case 0x06:
        return static_cast<std::uint16_t>(c32_latched_);
    case 0x08:
        return static_cast<std::uint16_t>(c32_latched_ >> 16);
    case 0x1A:
        return c16_latched_;
    case 0x1E:
        return reg1e_;
    default:
        return 0;
    }
}

void IoBoard::analog_write(std::uint32_t off, std::uint16_t v) {
    switch (off) {
    case 0x00:
        // Clears the live counts only; the latched ones keep their values until the next strobe.
        c32_ = c16_ = 0;
        return;
    case 0x02: {
        // A load on the next strobe is armed when the counter's load field
        // becomes 0 with its load/index bit set.
        auto armed = [](std::uint16_t c, std::uint16_t field, std::uint16_t bit) {
            return (c & field) == 0 && (c & bit) != 0;
        };
        // Compared with the old control word so that only entering the state arms: writing 0x0800
        // twice arms one load, and another needs the state left and entered again.
        if (armed(v, 0x0700, 0x0800) && !armed(actrl_, 0x0700, 0x0800))
            arm32_ = true;
        if (armed(v, 0x7000, 0x8000) && !armed(actrl_, 0x7000, 0x8000))
            arm16_ = true;
        actrl_ = v;
        return;
    }
    case 0x06:
        // Each half is replaced alone, so the two may be written in either order; reading this
        // offset gives the latched count, not the preset.
        preset32_ = (preset32_ & 0xFFFF0000u) | v;
        return;
    case 0x08:
        preset32_ = (preset32_ & 0xFFFFu) | std::uint32_t{v} << 16;
        return;
    case 0x1A:
        preset16_ = v;
        return;
    case 0x1E:
        reg1e_ = v;
        return;
    default:
        return;
    }
}

void IoBoard::move_digital(std::uint32_t c, std::int32_t counts) {
    if (c >= 1 && c <= 5) {
        // A 24-bit counter.
        std::uint32_t v = (static_cast<std::uint32_t>(dig_[c]) + counts) & 0xFFFFFF;
        // Shifting up and back extends bit 23 as the sign: 0x7FFFFF plus 1 becomes -8388608.
        dig_[c] = static_cast<std::int32_t>(v << 8) >> 8;
    }
}

void IoBoard::move_analog(std::int32_t counts, std::uint32_t fine) {
    // Both counters follow the same movement and wrap at their own width, while the fine position
    // is replaced, not added to.
    c32_ += static_cast<std::uint32_t>(counts);
    c16_ = static_cast<std::uint16_t>(c16_ + counts);
    fine_ = fine & 0x3F;
}

void IoBoard::index_pulse(std::uint32_t c) {
    if (c < 1 || c > 7)
        return;
    if (regs_ != nullptr)
        regs_->raise_line(16 + kIir[c]);
    if (c <= 5) {
        if (mode_ & kSetupRst[c])
            dig_[c] = 0;
        return;
    }
    // Channels 6 and 7 both act on the analog counters. Load field 2 with the load bit set, as in
    // 0x0A00, loads the preset right away without a strobe.
    if ((actrl_ & 0x0800) && ((actrl_ >> 8) & 7) == 2)
        c32_ = preset32_;
    if ((actrl_ & 0x8000) && ((actrl_ >> 12) & 7) == 2)
        c16_ = preset16_;
}

namespace {
// Adapts a pair of functions to a bus device, passing them offsets from base instead of addresses.
class Range final : public Device {
public:
    using Reader = std::function<std::uint32_t(std::uint32_t, int)>;
    using Writer = std::function<void(std::uint32_t, std::uint32_t, int)>;
    Range(const char* name, std::uint32_t base, Reader r, Writer w)
        : name_(name), base_(base), r_(std::move(r)), w_(std::move(w)) {}
    const char* name() const override { return name_; }
    std::uint32_t read(std::uint32_t addr, int size) override { return r_(addr - base_, size); }
    void write(std::uint32_t addr, std::uint32_t value, int size) override {
        w_(addr - base_, value, size);
    }

private:
    const char* name_;
    std::uint32_t base_;
    Reader r_;
    Writer w_;
};

void need(const char* what, std::uint32_t off, int size, int want) {
    if (size != want)
        board_fault("%d-byte access of the %s at offset 0x%X (%d-bit only)", size, what, off,
                    want * 8);
}
} // namespace

// The handlers keep the bare io pointer, so the board must outlive the attached devices.
void attach_io_devices(IoBoard* io) {
    attach_device(0x10800000, 0x10,
                  std::make_unique<Range>(
                      "ADC results", 0x10800000,
                      [io](std::uint32_t o, int s) { return io->adc_read(o, s); },
                      [](std::uint32_t o, std::uint32_t, int) {
                          board_fault("write to the ADC results at offset 0x%X", o);
                      }));
    attach_device(0x10A00000, 0x10,
                  std::make_unique<Range>(
                      "DAC registers", 0x10A00000,
                      [io](std::uint32_t o, int s) { return io->dac_read(o, s); },
                      [io](std::uint32_t o, std::uint32_t v, int s) { io->dac_write(o, v, s); }));
    attach_device(0x11200000, 4,
                  std::make_unique<Range>(
                      "bit I/O port", 0x11200000,
                      [io](std::uint32_t o, int s) {
                          need("bit I/O port", o, s, 4);
                          return io->port_read();
                      },
                      [io](std::uint32_t o, std::uint32_t v, int s) {
                          need("bit I/O port", o, s, 4);
                          io->port_write(v);
                      }));
    // The range is 0x44 bytes long to reach counter 5, which lies apart at offset 0x40.
    attach_device(0x10E00000, 0x44,
                  std::make_unique<Range>(
                      "encoder counters", 0x10E00000,
                      [io](std::uint32_t o, int s) {
                          need("encoder counters", o, s, 4);
                          return io->digital_read(o);
                      },
                      [io](std::uint32_t o, std::uint32_t v, int s) {
                          need("encoder counters", o, s, 4);
                          io->digital_write(o, v);
                      }));
    attach_device(0x10C00000, 0x20,
                  std::make_unique<Range>(
                      "analog encoder interface", 0x10C00000,
                      [io](std::uint32_t o, int s) {
                          need("analog encoder interface", o, s, 2);
                          return std::uint32_t{io->analog_read(o)};
                      },
                      [io](std::uint32_t o, std::uint32_t v, int s) {
                          need("analog encoder interface", o, s, 2);
                          io->analog_write(o, static_cast<std::uint16_t>(v));
                      }));
}

} // namespace bsim::bremic
