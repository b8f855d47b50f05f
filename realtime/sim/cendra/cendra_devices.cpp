/*
 * Models the registers through which the processor sees the unit's interrupt controller, system
 * controller, real-time clock and module slots. Processor accesses arrive through read and write,
 * which end in board_fault for registers they do not know, while advance carries bus time into the
 * timer, the watchdog, delayed answers, scheduled power events and plugged module models. The
 * devices share no state with one another; they act on the processor through its external,
 * system-management and machine-check inputs.
 */
#include "cendra_devices.h"

#include <cstdio>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::cendra {

namespace {
void require16(const char* what, std::uint32_t addr, int size) {
    if (size != 2)
        board_fault("%d-byte access of %s register 0x%08X (16-bit only)", size, what, addr);
}

std::uint8_t bcd(int v) {
    return static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10);
}

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_from_civil(int y, int m, int d) {
    // Counting years from March puts the leap day at the end of the year, so month lengths need no
    // leap-year case; January and February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
    // gives 31, May 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2000-03-01 era is 5 and doe is 0, which gives 730485 - 719468 = 11017.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void civil_from_days(std::int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2));
}
} // namespace

// ---- interrupt controller and timer

std::uint16_t InterruptController::smi_bit() const {
    if (!(smi_control_ & 0x10))
        return 0;
    return static_cast<std::uint16_t>(1u << (smi_control_ & 0xF));
}

// Both outputs are worked out afresh from flags, mask and system-management control, so this must
// run after any of them changes.
void InterruptController::update_outputs() {
    std::uint16_t smi = smi_bit();
    set_external_interrupt((flags_ & ~mask_ & ~smi) != 0);
    set_system_management_interrupt((flags_ & smi) != 0);
}

void InterruptController::raise_line(std::uint32_t line) {
    if (line < 1 || line > 16)
        return;
    flags_ |= static_cast<std::uint16_t>(1u << (line - 1));
    update_outputs();
}

std::uint32_t InterruptController::read(std::uint32_t addr, int size) {
    require16("interrupt controller", addr, size);
    switch (addr - kIntcBase) {
    case 0x006:
        return counter_ & 0xFFFF;
    case 0x00E:
        return counter_ >> 16;
    case 0x016:
        return compare_ & 0xFFFF;
    case 0x01E:
        return compare_ >> 16;
    case 0x026:
        return control_;
    case 0x406:
        return flags_;
    case 0x40E:
        return mask_;
    case 0x41E: {
        if (line_override_ != 0)
            return line_override_;
        std::uint16_t pending = flags_ & ~mask_ & ~smi_bit();
        for (std::uint32_t n = 1; n <= 16; ++n) {
            if (pending & (1u << (n - 1)))
                return n;
        }
        return 0;
    }
    case 0x426:
        return smi_control_;
    default:
        break;
    }
    board_fault("read of unknown interrupt controller register 0x%08X", addr);
}

void InterruptController::write(std::uint32_t addr, std::uint32_t value, int size) {
    require16("interrupt controller", addr, size);
    std::uint16_t v = static_cast<std::uint16_t>(value);
    switch (addr - kIntcBase) {
    case 0x006:
        counter_ = (counter_ & 0xFFFF0000u) | v;
        break;
    case 0x00E:
        counter_ = (counter_ & 0xFFFFu) | std::uint32_t{v} << 16;
        break;
    case 0x016:
        compare_ = (compare_ & 0xFFFF0000u) | v;
        break;
    case 0x01E:
        compare_ = (compare_ & 0xFFFFu) | std::uint32_t{v} << 16;
        break;
    case 0x026:
        control_ = v;
        break;
    case 0x406:
        flags_ &= static_cast<std::uint16_t>(~v);
        break;
    case 0x40E:
        mask_ = v;
        break;
    case 0x41E:
        break; // the served line is computed from flags and mask
    case 0x426:
        smi_control_ = v & 0x1F;
        break;
    default:
        board_fault("write of 0x%X to unknown interrupt controller register 0x%08X", value, addr);
    }
    update_outputs();
}

void InterruptController::advance(std::uint64_t now) {
    std::uint64_t last = last_cycles_;
    // Updated even while the timer stands, so that cycles spent stopped are not counted once it is
    // started.
    last_cycles_ = now;
    if (now <= last || !(control_ & 0x2))
        return;
    unsigned prescaler = (control_ >> 2) & 7;
    if (prescaler >= 6)
        return; // multiplier 0: the counter stands
    std::uint64_t div = std::uint64_t{4} << prescaler;
    // Subtracting two rounded-down quotients loses no remainder between calls: with div 16, going
    // from cycle 15 to 35 gives 2 - 0 = 2 ticks, however the interval is split.
    std::uint64_t ticks = now / div - last / div;
    if (ticks == 0)
        return;
    std::uint32_t old = counter_;
    counter_ = static_cast<std::uint32_t>(old + ticks);
    // True when the compare value lies in old + 1 to old + ticks, also across a wrap of the
    // counter. With old 9 and compare 10 the distance is 0, so one tick is enough; a compare value
    // equal to old needs a full turn of 2^32 ticks, which the first test covers.
    if (ticks >= 0x100000000ull || std::uint32_t(compare_ - old - 1) < ticks)
        raise_line(kLineTimer);
}

// ---- system controller

bool SystemController::power_event(std::uint8_t mcp_status) {
    // The status is stored first, so that a handler asking with command 0x61 reads the cause of
    // this event; it stays stored even when the machine check is not taken.
    values_.mcp_status = mcp_status;
    if (!raise_machine_check(0))
        return false;
    ++record_.machine_checks;
    return true;
}

void SystemController::schedule_power_event(std::uint8_t mcp_status, std::uint64_t at_cycles) {
    scheduled_.emplace_back(at_cycles, mcp_status);
}

void SystemController::start_watchdog_period() {
    // time-out byte in 10 ms steps (0 counts as 256)
    std::uint64_t steps = record_.watchdog_timeout == 0 ? 256 : record_.watchdog_timeout;
    // Counts from the time of the last advance. A time-out byte of 50 at a 50 MHz bus gives 50 *
    // 50000000 / 100 = 25000000 cycles, or half a second.
    watchdog_deadline_ = now_ + steps * bus_clock_hz() / 100;
}

// Carries out one command and returns the lower byte of the reply. Commands that only order
// something return 0, so their reply is a bare acknowledgement; an unknown command gets the same
// and is counted.
std::uint8_t SystemController::answer(std::uint8_t command, std::uint8_t data) {
    SysctlValues& v = values_;
    switch (command) {
    case 0x62:
    case 0x60:
        ++record_.handshakes;
        return 0;
    case 0x10:
        ++record_.flash_resets;
        return 0;
    case 0x14:
        ++record_.io_resets;
        return 0;
    case 0x15:
        ++record_.io_starts;
        return 0;
    case 0x18:
        record_.power_hold = true;
        return 0;
    case 0x19:
        record_.power_hold = false;
        return 0;
    case 0x20:
        return v.board_temp;
    case 0x22:
        return v.board_temp_max;
    case 0x23:
        record_.board_temp_threshold = data;
        return 0;
    case 0x24:
        return v.board_temp_min;
    case 0x30:
        return v.ppc_temp;
    case 0x32:
        return v.ppc_temp_max;
    case 0x33:
        record_.ppc_temp_threshold = data;
        return 0;
    case 0x34:
        return v.ppc_temp_min;
    case 0x40:
        return v.voltage;
    case 0x42:
        return v.voltage_max;
    case 0x43:
        record_.voltage_threshold = data;
        return 0;
    case 0x44:
        return v.voltage_min;
    case 0x53:
        record_.watchdog_unlocked = data == kWatchdogUnlock;
        return 0;
    case 0x5A:
        ++record_.watchdog_triggers;
        // A trigger moves the deadline only while the watchdog runs; after a time-out it must be
        // unlocked and enabled again.
        if (record_.watchdog_enabled)
            start_watchdog_period();
        return 0;
    case 0x5C:
        // Only an unlocked watchdog can be enabled; the unlock is used up.
        if (record_.watchdog_unlocked) {
            record_.watchdog_enabled = true;
            record_.watchdog_timeout = data;
            start_watchdog_period();
        }
        // Each 0x5C needs its own 0x53 before it. A refused one leaves a running watchdog and its
        // time-out as they were.
        record_.watchdog_unlocked = false;
        return 0;
    case 0x61:
        return v.mcp_status;
    case 0x71:
        return v.reset_status;
    case 0xF0:
        return v.version;
    default:
        ++record_.unknown_commands;
        std::fprintf(stderr, "unit system controller: unknown command 0x%02X (data 0x%02X)\n",
                     command, data);
        return 0;
    }
}

std::uint32_t SystemController::read(std::uint32_t addr, int size) {
    require16("system controller", addr, size);
    if (addr != kMailbox)
        board_fault("read of unknown system controller register 0x%08X", addr);
    return mailbox_;
}

void SystemController::write(std::uint32_t addr, std::uint32_t value, int size) {
    require16("system controller", addr, size);
    if (addr != kMailbox)
        board_fault("write of 0x%X to unknown system controller register 0x%08X", value, addr);
    std::uint16_t v = static_cast<std::uint16_t>(value);
    if (silent_)
        return; // nobody reads the processor's word: the mailbox keeps reading 0
    // A new word drops an answer still waiting for its delay, so a late reply cannot appear in a
    // later transaction.
    has_pending_ = false;
    std::uint8_t command = static_cast<std::uint8_t>(v >> 8);
    if (command == 0) {
        mailbox_ = 0; // the processor closed the transaction; the controller is idle again
        return;
    }
    // The command takes effect here even when its answer is delayed. Command 0x20 with the preset
    // board temperature of 120 replies 0x2078.
    std::uint16_t reply = static_cast<std::uint16_t>(command << 8 | answer(command, v & 0xFF));
    if (answer_delay_ == 0) {
        mailbox_ = reply;
        return;
    }
    pending_ = reply;
    pending_at_ = now_ + answer_delay_;
    has_pending_ = true;
}

void SystemController::advance(std::uint64_t now) {
    now_ = now;
    if (has_pending_ && now >= pending_at_) {
        mailbox_ = pending_;
        has_pending_ = false;
    }
    if (record_.watchdog_enabled && now >= watchdog_deadline_) {
        // not triggered in time: the controller signals the watchdog event once
        record_.watchdog_enabled = false;
        power_event(kMcpWatchdog);
    }
    for (std::size_t i = 0; i < scheduled_.size();) {
        if (now >= scheduled_[i].first) {
            std::uint8_t status = scheduled_[i].second;
            // Removed before it is raised, so an event is spent whether or not the machine check
            // is taken. The index stays put because the next entry moves into this place.
            scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(i));
            power_event(status);
            continue;
        }
        ++i;
    }
}

// ---- real-time clock

std::uint8_t RealTimeClock::register_value(std::uint8_t reg) const {
    std::uint64_t hz = bus_clock_hz() ? bus_clock_hz() : 1;
    std::uint64_t hundredths = bus_cycles() * 100 / hz + static_cast<std::uint64_t>(start_.sec_100);
    std::int64_t secs = days_from_civil(start_.year, start_.month, start_.date) * 86400 +
                        start_.hour * 3600 + start_.min * 60 + start_.sec +
                        static_cast<std::int64_t>(hundredths / 100);
    std::int64_t days = secs / 86400;
    std::int64_t in_day = secs % 86400;
    int y, m, d;
    civil_from_days(days, &y, &m, &d);
    int yday = static_cast<int>(days - days_from_civil(y, 1, 1));
    switch (reg) {
    case 0x20:
        return bcd(static_cast<int>(hundredths % 100));
    case 0x21:
        return bcd(static_cast<int>(in_day % 60));
    case 0x22:
        return bcd(static_cast<int>(in_day / 60 % 60));
    case 0x23:
        return bcd(static_cast<int>(in_day / 3600));
    case 0x24:
        return bcd(d);
    case 0x25:
        return bcd(m);
    case 0x26:
        return bcd(y % 100);
    case 0x27:
        // Day 0, 1 January 1970, was a Thursday: (0 + 3) % 7 + 1 = 4.
        return bcd(static_cast<int>((days + 3) % 7) + 1); // Monday is 1
    case 0x28:
        // Weeks are counted from 1 January whatever its weekday: days 0 to 6 are week 1 and day
        // 364 is week 53.
        return bcd(yday / 7 + 1);
    default:
        break;
    }
    if (reg >= 0x50 && reg <= 0x5F)
        return ram_[reg - 0x50];
    if (reg <= 2)
        return control_[reg];
    if (reg == 0xF1)
        return f1_;
    return 0xFF; // no register there: the bus reads high
}

std::uint32_t RealTimeClock::read(std::uint32_t addr, int size) {
    require16("real-time clock", addr, size);
    if (addr == kRtcAddress)
        return address_;
    if (addr == kRtcData)
        return register_value(address_);
    board_fault("read of unknown real-time clock register 0x%08X", addr);
}

void RealTimeClock::write(std::uint32_t addr, std::uint32_t value, int size) {
    require16("real-time clock", addr, size);
    std::uint8_t v = static_cast<std::uint8_t>(value);
    if (addr == kRtcAddress) {
        address_ = v;
        return;
    }
    if (addr != kRtcData)
        board_fault("write of 0x%X to unknown real-time clock register 0x%08X", value, addr);
    if (address_ >= 0x50 && address_ <= 0x5F)
        ram_[address_ - 0x50] = v;
    else if (address_ <= 2)
        control_[address_] = v;
    else if (address_ == 0xF1)
        f1_ = v;
    // the time registers follow the virtual clock and take no writes
}

// ---- module slots

ModuleSlot::ModuleSlot(std::uint32_t slot, bool present)
    : name_("module slot " + std::to_string(slot)), address_((slot << 21) + 0x16000006u),
      present_(present), dpm_(kDpmBytes, 0) {}

std::uint32_t ModuleSlot::read(std::uint32_t addr, int size) {
    if (!present_)
        return 0; // an empty slot answers (the exception entry's dummy read)
    if (size == 2 && addr == address_ + kControlOffset)
        return control_;
    // Module byte addresses lie 4 apart on the bus, and each holds a whole 16-bit word here. In
    // slot 1, whose address is 0x16200006, a read at 0x1620000E gives rel 8 and so dpm_[2].
    std::uint32_t rel = addr - address_;
    if (size == 2 && addr >= address_ && rel % 4 == 0 && rel / 4 < kDpmBytes)
        return dpm_[rel / 4];
    board_fault("%d-byte read at 0x%08X in %s: not a dual-port word or its control register", size,
                addr, name_.c_str());
}

void ModuleSlot::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (!present_)
        return;
    std::uint16_t v = static_cast<std::uint16_t>(value);
    if (size == 2 && addr == address_ + kControlOffset) {
        // Stored before the model is told, so that the model finds the new value in control() and
        // may replace it with set_control, which does not call back into the model.
        control_ = v;
        if (model_)
            model_->control_written(v);
        return;
    }
    std::uint32_t rel = addr - address_;
    if (size == 2 && addr >= address_ && rel % 4 == 0 && rel / 4 < kDpmBytes) {
        dpm_[rel / 4] = v;
        if (model_)
            model_->dpm_written(rel / 4, v);
        return;
    }
    board_fault("%d-byte write of 0x%X at 0x%08X in %s: not a dual-port word or its control "
                "register",
                size, value, addr, name_.c_str());
}

// The slot does not own its model: a plugged one must outlive the slot's last write or advance, or
// be unplugged with plug(nullptr).
void ModuleSlot::advance(std::uint64_t bus_cycles) {
    if (model_)
        model_->advance(bus_cycles);
}

} // namespace bsim::cendra
