/*
 * Models the controller board's hardware as its processor sees it: two shared memories, the slaves
 * behind them, the register block and the UART. A write to the slave control register is compared
 * with the old word, and a changed reset bit starts or stops a slave model; a started slave
 * answers through its dual-port memory. Interrupt sources meet in flags_, from which update_output
 * drives the processor's input. BoardRegisters::advance takes the absolute bus cycle count and
 * moves the slaves first, then the timers.
 */
#include "bremic_devices.h"

#include "bremic_canfw.h"
#include "bremic_io.h"

#include "boardstop.h"
#include "cpu.h"

namespace bsim::bremic {

// ---- dual-port memories

std::uint32_t DualPortMemory::read(std::uint32_t addr, int size) {
    std::uint32_t off = addr - base_;
    if (off % static_cast<std::uint32_t>(size) != 0 || off + size > kDpmSize)
        board_fault("%d-byte read at 0x%08X in the %s: misaligned or past its 8 KB", size, addr,
                    name_);
    // The byte at the lowest address ends up most significant: bytes 0x12, 0x34 give 0x1234.
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | bytes_[off + i];
    return v;
}

void DualPortMemory::write(std::uint32_t addr, std::uint32_t value, int size) {
    std::uint32_t off = addr - base_;
    if (off % static_cast<std::uint32_t>(size) != 0 || off + size > kDpmSize)
        board_fault("%d-byte write of 0x%X at 0x%08X in the %s: misaligned or past its 8 KB", size,
                    value, addr, name_);
    // Stores from the last byte back, so 0x11223344 puts 0x44 at off + 3 and 0x11 at off.
    for (int i = size - 1; i >= 0; --i) {
        bytes_[off + i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    // Runs once per access, after all its bytes are in place, so the listener can read the new
    // value. set_word does not come here, so a slave's own writes never look like the master's.
    if (listener_)
        listener_(off, size);
}

std::uint16_t DualPortMemory::word(std::uint32_t offset) const {
    // Clears bit 0 and wraps at 8 KB, so the two byte accesses stay inside the array: 0x2003
    // becomes 2.
    offset &= kDpmSize - 2;
    return static_cast<std::uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
}

void DualPortMemory::set_word(std::uint32_t offset, std::uint16_t value) {
    offset &= kDpmSize - 2;
    bytes_[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value);
}

// ---- slaves

void SlaveDsp::released(bool) {
    // Counted before the silent test, so a silent DSP still shows that it was released.
    ++releases_;
    if (silent_)
        return;
    for (int i = 0; i < 4; ++i)
        dpm_.set_word(0x1E00 + 2 * i, revision_[i]);
}

void SlaveDsp::set_revision(const std::uint16_t words[4]) {
    for (int i = 0; i < 4; ++i)
        revision_[i] = words[i];
}

namespace {
constexpr std::uint32_t kCh0Error = 0x1C1C;
constexpr std::uint16_t kAcknowledge = 12;
} // namespace

SlaveCanMc::SlaveCanMc(DualPortMemory& dpm) : dpm_(dpm) {}
// Defined here because the header only declares CanFirmware, and destroying the unique_ptr needs
// the complete type.
SlaveCanMc::~SlaveCanMc() = default;

void SlaveCanMc::released(bool from_flash) {
    running_loader_ = !from_flash;
    running_firmware_ = false;
    // Every release drops the previous firmware object, so a flash start begins with a new one and
    // the commands taken earlier are gone.
    fw_.reset();
    if (!from_flash) {
        if (loader_)
            loader_->released(false);
        return;
    }
    ++flash_starts_;
    if (silent_)
        return;
    running_firmware_ = true;
    fw_ = std::make_unique<CanFirmware>(dpm_, regs_, version_);
    for (int i = 0; i < 3; ++i)
        dpm_.set_word(4 + 2 * i, user_[i]);
    // The information word goes out low half first: 0x00020001 puts 1 at 0x0C and 2 at 0x10.
    dpm_.set_word(0x0C, static_cast<std::uint16_t>(info_));
    dpm_.set_word(0x10, static_cast<std::uint16_t>(info_ >> 16));
    dpm_.set_word(kCh0Error, kAcknowledge);
    // Once the master sees this word change, the user version, information and acknowledge words
    // are already there to read.
    dpm_.set_word(2, version_); // the hand-shake's answer, last
}

void SlaveCanMc::held() {
    // Must come before the flags are cleared: the loader is told of the reset only if it was the
    // code running.
    if (running_loader_ && loader_)
        loader_->held();
    running_loader_ = false;
    running_firmware_ = false;
    fw_.reset();
}

void SlaveCanMc::advance(std::uint64_t bus_cycles) {
    if (running_loader_ && loader_)
        loader_->advance(bus_cycles);
    if (running_firmware_ && fw_)
        fw_->advance();
}

// Copies channel 0's commands out of the running firmware, cutting each payload word to its low 16
// bits. The list is empty while no firmware runs, so it has to be fetched before the slave is
// held.
std::vector<SlaveCanMc::Command> SlaveCanMc::commands() const {
    std::vector<Command> out;
    if (!fw_)
        return out;
    for (const CanFirmware::Command& c : fw_->commands()) {
        if (c.channel != 0)
            continue;
        Command d{c.code, {}};
        for (std::uint32_t w : c.payload)
            d.payload.push_back(static_cast<std::uint16_t>(w));
        out.push_back(std::move(d));
    }
    return out;
}

// ---- board registers

namespace {
// Sizes are in bytes; only the message turns the wanted one into bits.
void require(const char* what, std::uint32_t addr, int size, int want) {
    if (size != want)
        board_fault("%d-byte access of the %s register at 0x%08X (%d-bit only)", size, what, addr,
                    want * 8);
}
int io_index(std::uint32_t off) {
    switch (off) {
    case 0x82:
        return 0;
    case 0x84:
        return 1;
    case 0x86:
        return 2;
    case 0x88:
        return 3;
    default:
        return -1;
    }
}
} // namespace

std::uint16_t BoardRegisters::io_register(std::uint32_t addr) const {
    int i = io_index(addr - kRegBase);
    return i < 0 ? 0 : io_[i];
}

// Has to follow every change of flags_ or mask_, since the processor's input is a level computed
// from both and not an event.
void BoardRegisters::update_output() {
    set_external_interrupt((flags_ & ~mask_) != 0);
}

void BoardRegisters::set_line(std::uint32_t line, bool level) {
    if (line < 1 || line > kLineCount)
        return;
    std::uint32_t bit = 1u << (line - 1);
    if (level) {
        levels_ |= bit;
        flags_ |= bit;
    } else {
        // Only the level drops here. The flag stays pending until the processor writes a 1 to it,
        // so a short pulse is not lost.
        levels_ &= ~bit;
    }
    update_output();
}

void BoardRegisters::raise_line(std::uint32_t line) {
    if (line < 1 || line > kLineCount)
        return;
    // levels_ is left alone, so unlike a line set by set_line this flag goes away with a single
    // acknowledge.
    flags_ |= 1u << (line - 1);
    update_output();
}

std::uint32_t BoardRegisters::read(std::uint32_t addr, int size) {
    std::uint32_t off = addr - kRegBase;
    switch (off) {
    case 0x00:
        require("timer A counter", addr, size, 4);
        return timer_a_;
    case 0x04:
        require("timer A period", addr, size, 4);
        return period_a_;
    case 0x08:
        require("timer B counter", addr, size, 4);
        return timer_b_;
    case 0x0C:
        require("timer B compare", addr, size, 4);
        return compare_b_;
    case 0x10:
        require("timer control", addr, size, 4);
        return control_;
    case 0x20:
        require("interrupt flag", addr, size, 4);
        return flags_;
    case 0x24:
        require("interrupt mask", addr, size, 4);
        return mask_;
    case 0x28: {
        require("interrupt number", addr, size, 4);
        // The test override replaces the whole search, whatever is pending.
        if (line_override_ != 0)
            return line_override_ << 27;
        std::uint32_t pending = flags_ & ~mask_;
        for (std::uint32_t n = 1; n <= kLineCount; ++n) {
            if (pending & (1u << (n - 1)))
                return n << 27;
        }
        return 0;
    }
    case 0x40:
        require("slave control", addr, size, 2);
        return slave_control_;
    case 0x42:
        require("clock synthesizer", addr, size, 2);
        return synth_pins_;
    default:
        break;
    }
    // An attached I/O board comes before the plain words in io_. Offset 0x82 is not among those it
    // serves and stays with io_ either way.
    if (io_board_ != nullptr && IoBoard::serves(off)) {
        require("I/O", addr, size, 2);
        return io_board_->read_reg(off);
    }
    if (int i = io_index(off); i >= 0) {
        require("I/O", addr, size, 2);
        return io_[i];
    }
    board_fault("read of unknown controller board register 0x%08X", addr);
}

void BoardRegisters::write(std::uint32_t addr, std::uint32_t value, int size) {
    std::uint32_t off = addr - kRegBase;
    switch (off) {
    case 0x00:
        require("timer A counter", addr, size, 4);
        timer_a_ = value;
        return;
    case 0x04:
        require("timer A period", addr, size, 4);
        period_a_ = value;
        return;
    case 0x08:
        require("timer B counter", addr, size, 4);
        timer_b_ = value;
        return;
    case 0x0C:
        require("timer B compare", addr, size, 4);
        compare_b_ = value;
        return;
    case 0x10:
        require("timer control", addr, size, 4);
        control_ = value;
        return;
    case 0x20:
        require("interrupt flag", addr, size, 4);
        // Writing 1 clears the flag; a line still driven sets it again.
        flags_ = (flags_ & ~value) | levels_;
        update_output();
        return;
    case 0x24:
        require("interrupt mask", addr, size, 4);
        mask_ = value;
        update_output();
        return;
    case 0x28:
        require("interrupt number", addr, size, 4);
        return; // computed from flags and mask
    case 0x40: {
        require("slave control", addr, size, 2);
        std::uint16_t old = slave_control_;
        // Stored before the slaves are told, so a model that asks for slave_control() while
        // starting sees the new word.
        slave_control_ = static_cast<std::uint16_t>(value);
        slave_control_written(old, slave_control_);
        if (io_board_ != nullptr)
            io_board_->control_written(old, slave_control_);
        return;
    }
    case 0x42: {
        require("clock synthesizer", addr, size, 2);
        std::uint16_t old = synth_pins_;
        synth_pins_ = static_cast<std::uint16_t>(value);
        synth_written(old, synth_pins_);
        return;
    }
    default:
        break;
    }
    if (io_board_ != nullptr && IoBoard::serves(off)) {
        require("I/O", addr, size, 2);
        io_board_->write_reg(off, static_cast<std::uint16_t>(value));
        // A copy is kept although the I/O board serves the register, so io_register still reports
        // the last word written.
        if (int i = io_index(off); i >= 0)
            io_[i] = static_cast<std::uint16_t>(value);
        return;
    }
    if (int i = io_index(off); i >= 0) {
        require("I/O", addr, size, 2);
        io_[i] = static_cast<std::uint16_t>(value);
        return;
    }
    board_fault("write of 0x%X to unknown controller board register 0x%08X", value, addr);
}

// Acts on edges only: writing the same reset bits again does nothing. As both bits are set at
// power-up, the first write that clears one counts as a release.
void BoardRegisters::slave_control_written(std::uint16_t old, std::uint16_t now) {
    if ((old & kSlaveDspReset) && !(now & kSlaveDspReset) && dsp_)
        dsp_->released(true);
    if (!(old & kSlaveDspReset) && (now & kSlaveDspReset) && dsp_)
        dsp_->held();
    // The start source is taken from the new word, so one write may both choose the flash and
    // release the microcontroller.
    if ((old & kSlaveMcReset) && !(now & kSlaveMcReset) && mc_)
        mc_->released((now & kSlaveMcFromFlash) != 0);
    if (!(old & kSlaveMcReset) && (now & kSlaveMcReset) && mc_)
        mc_->held();
}

void BoardRegisters::synth_written(std::uint16_t old, std::uint16_t now) {
    constexpr std::uint16_t kData = 0x0004, kClock = 0x0020, kSelect = 0x0008, kLatch = 0x0010;
    // Checked before the clock, so when select and clock rise in one write the bit still counts as
    // the first of the new word.
    if ((now & kSelect) && !(old & kSelect)) {
        synth_shift_ = 0;
        synth_bits_ = 0;
    }
    // A rising clock edge while selected shifts in one bit, least significant first.
    if ((now & kSelect) && (now & kClock) && !(old & kClock)) {
        if (synth_bits_ < 24 && (now & kData))
            synth_shift_ |= 1u << synth_bits_;
        // Bits past the 24th are counted but not stored, so a word that is too long fails the test
        // for exactly 24 and is not latched.
        ++synth_bits_;
    }
    if ((now & kLatch) && !(old & kLatch) && synth_bits_ == 24) {
        synth_.word = synth_shift_;
        // M is bits 0 to 6 and N bits 7 to 13: the word 0x000A28 gives M = 40 and N = 20.
        synth_.m = synth_shift_ & 0x7F;
        synth_.n = (synth_shift_ >> 7) & 0x7F;
        ++synth_.latches;
        synth_bits_ = 0;
    }
}

void BoardRegisters::advance(std::uint64_t now) {
    std::uint64_t last = last_cycles_;
    // Updated even while both timers are stopped, so a timer enabled later does not count the time
    // before.
    last_cycles_ = now;
    if (dsp_)
        dsp_->advance(now);
    if (mc_)
        mc_->advance(now);
    if (now <= last)
        return;
    if (control_ & 0x1) {
        // Halving the two absolute counts, not their difference, keeps odd cycles: two steps of
        // one cycle, 3 to 4 and 4 to 5, give 1 and 0 ticks, where halving each step would give
        // none.
        std::uint64_t ticks = now / 2 - last / 2;
        // The counter takes the values 0 to period, hence the + 1, in 64 bits so that a period of
        // 0xFFFFFFFF does not overflow. With period 9, counter 8 and 25 ticks, pos is 33, the
        // counter becomes 3 and the line is raised once although it wrapped three times.
        std::uint64_t span = std::uint64_t{period_a_} + 1;
        std::uint64_t pos = std::uint64_t{timer_a_} + ticks;
        if (pos >= span) {
            timer_a_ = static_cast<std::uint32_t>(pos % span);
            raise_line(kLineTimerA);
        } else {
            timer_a_ = static_cast<std::uint32_t>(pos);
        }
    }
    if (control_ & 0x2) {
        unsigned prescaler = (control_ >> 2) & 7;
        if (prescaler < 6) {
            std::uint64_t div = std::uint64_t{4} << prescaler;
            std::uint64_t ticks = now / div - last / div;
            std::uint32_t old = timer_b_;
            // The counter wraps at 32 bits. The compare value was reached if its distance from the
            // old count, less one, is below the ticks: from 98 to a compare of 100 that is 1, so
            // two ticks hit and one does not. A counter already standing on the compare value
            // needs a full turn.
            timer_b_ = static_cast<std::uint32_t>(old + ticks);
            if (ticks != 0 &&
                (ticks >= 0x100000000ull || std::uint32_t(compare_b_ - old - 1) < ticks))
                raise_line(kLineTimerB);
        }
    }
}

// ---- UART

BremicUart::BremicUart(BoardRegisters* regs) : uart_("controller board UART", kUartClock) {
    // The callback keeps the bare pointer, so the registers must live as long as the UART can
    // signal. Without registers the UART works with no interrupt.
    if (regs)
        uart_.set_interrupt_listener([regs](bool level) { regs->set_line(kLineUart, level); });
}

std::uint32_t BremicUart::read(std::uint32_t addr, int size) {
    std::uint32_t off = addr - kUartBase;
    if (size != 2 || off % 2 != 0)
        board_fault("%d-byte read of UART register at 0x%08X (16-bit words at even offsets)", size,
                    addr);
    return uart_.read(static_cast<int>(off / 2));
}

void BremicUart::write(std::uint32_t addr, std::uint32_t value, int size) {
    std::uint32_t off = addr - kUartBase;
    if (size != 2 || off % 2 != 0)
        board_fault("%d-byte write of 0x%X to UART register at 0x%08X (16-bit words at even "
                    "offsets)",
                    size, value, addr);
    // Only the low byte of the 16-bit word reaches the UART.
    uart_.write(static_cast<int>(off / 2), static_cast<std::uint8_t>(value));
}

} // namespace bsim::bremic
