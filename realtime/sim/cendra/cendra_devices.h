// Device models of the prototyping unit, written from the words its board
// code reads and writes.
//
// Interrupt controller and timer (0x03810000, 16-bit registers):
//   0x006/0x00E timer counter lower/upper half, 0x016/0x01E compare value
//   lower/upper half, 0x026 timer control (0x2 runs, 0x1C prescaler: the
//   counter counts up at bus / (4 << prescaler); prescalers 6 and 7 stop it);
//   when the counter reaches the compare value, line kLineTimer is raised.
//   0x406 flags (bit n-1 = line n pending; writing 1 clears that flag only),
//   0x40E mask (bit set = line masked), 0x41E the lowest pending unmasked line
//   (0 none; writes are ignored), 0x426 system-management control (bits 0 to
//   3 its line - 1, 0x10 enables it). An enabled system-management line is
//   routed to the processor's system-management input, pending or not masked
//   by the mask register; every other pending unmasked line drives the
//   external input.
// System controller (mailbox at 0x03800016): the processor writes
//   (command << 8) | data to the controller, and reads what the controller
//   shows: its answer, the command in the upper byte and the answer in the
//   lower byte; the processor writes 0 and the mailbox reads 0 again. It answers the reset
//   handshake (0x62, 0x60) and the commands of the unit's library (see SysCommand), runs the
//   watchdog (unlock 0x53 with kWatchdogUnlock, enable 0x5C with a time-out in 10 ms units, trigger
//   0x5A; a time-out sets MCP status 0x40 and raises the machine check) and signals power events
//   through the machine check with a chosen MCP status. It can be told to stay silent.
// Real-time clock (address register 0x03800006, data register 0x0380000E,
//   lower byte used): BCD time registers 0x20 to 0x28 from the virtual clock
//   and a settable start, the registers 0, 1, 2 and 0xF1 the library touches,
//   16 bytes of RAM at 0x50 to 0x5F.
// Module slots: each configured module's window (module address A =
//   (slot << 21) + 0x16000006) holds its dual-port memory, 16-bit words at
//   A + 4 * b for module byte address b (0 to 0x1FFF), and a control register
//   at A + 0x60000; a module model plugs into the slot to react to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hwaccess.h"

namespace bsim::cendra {

inline constexpr std::uint32_t kIntcBase = 0x03810000;
inline constexpr std::uint32_t kIntcSize = 0x1000;
inline constexpr std::uint32_t kRtcBase = 0x03800000;
inline constexpr std::uint32_t kRtcSize = 0x10;
inline constexpr std::uint32_t kSysctlBase = 0x03800010;
inline constexpr std::uint32_t kSysctlSize = 0x10;
inline constexpr std::uint32_t kMailbox = 0x03800016;
inline constexpr std::uint32_t kRtcAddress = 0x03800006;
inline constexpr std::uint32_t kRtcData = 0x0380000E;
inline constexpr std::uint32_t kLineTimer = 2; // our choice: no Part names the timer's line
inline constexpr std::uint32_t kLineHost = 3;
inline constexpr std::uint8_t kWatchdogUnlock = 0xC5; // our choice of the unlock value

class InterruptController final : public Device {
public:
    const char* name() const override { return "unit interrupt controller"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // A device's interrupt line (1 to 16) goes active.
    void raise_line(std::uint32_t line);
    std::uint16_t flags() const { return flags_; }
    std::uint16_t mask() const { return mask_; }
    std::uint32_t counter() const { return counter_; }
    // Makes the line-number register read this value (0: the pending line as
    // usual), so tests can show what board code does with a number of five
    // bits that names no line of the unit.
    void override_line_number(std::uint16_t value) { line_override_ = value; }

private:
    void update_outputs();
    std::uint16_t smi_bit() const;

    std::uint16_t flags_ = 0;
    std::uint16_t mask_ = 0xFFFF;
    std::uint16_t line_override_ = 0;
    std::uint16_t smi_control_ = 0;
    std::uint16_t control_ = 0;
    std::uint32_t counter_ = 0;
    std::uint32_t compare_ = 0xFFFFFFFF;
    std::uint64_t last_cycles_ = 0;
};

// MCP status values of the power events (the unit's power-management entry
// tests them in this order: 4, 1, 0x40, 0x10, 8, 2, 0x20).
enum McpStatus : std::uint8_t {
    kMcpUnitOverTemp = 0x01,
    kMcpUnitLowTemp = 0x02,
    kMcpCpuOverTemp = 0x04,
    kMcpCpuLowTemp = 0x08,
    kMcpOverVoltage = 0x10,
    kMcpLowVoltage = 0x20,
    kMcpWatchdog = 0x40,
};

struct SysctlValues {
    std::uint8_t board_temp = 120, board_temp_max = 130, board_temp_min = 110;
    std::uint8_t ppc_temp = 140, ppc_temp_max = 150, ppc_temp_min = 125;
    std::uint8_t voltage = 40, voltage_max = 41, voltage_min = 38;
    std::uint8_t mcp_status = 0;
    std::uint8_t reset_status = 0x01;
    std::uint8_t version = 0x23;
};

class SystemController final : public Device {
public:
    const char* name() const override { return "unit system controller"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    SysctlValues& values() { return values_; }
    // A silent controller never answers the mailbox (it keeps reading 0).
    void set_silent(bool silent) { silent_ = silent; }
    // Bus cycles between a command and its answer (0: at once).
    void set_answer_delay(std::uint64_t cycles) { answer_delay_ = cycles; }
    // A power event: the MCP status is set and the machine check raised
    // (taken only while HID0 enables the input). False when not taken.
    bool power_event(std::uint8_t mcp_status);
    // Raises a power event at the given bus-cycle count.
    void schedule_power_event(std::uint8_t mcp_status, std::uint64_t at_cycles);

    // What the processor asked for.
    struct Record {
        unsigned flash_resets = 0, io_resets = 0, io_starts = 0, watchdog_triggers = 0;
        unsigned handshakes = 0, unknown_commands = 0, machine_checks = 0;
        bool power_hold = false, watchdog_unlocked = false, watchdog_enabled = false;
        std::uint8_t watchdog_timeout = 0;
        std::int32_t board_temp_threshold = -1, ppc_temp_threshold = -1, voltage_threshold = -1;
    };
    const Record& record() const { return record_; }

private:
    std::uint8_t answer(std::uint8_t command, std::uint8_t data);
    void start_watchdog_period();

    SysctlValues values_;
    Record record_;
    bool silent_ = false;
    std::uint16_t mailbox_ = 0; // what the controller shows the processor
    std::uint16_t pending_ = 0; // answer waiting for its delay
    std::uint64_t pending_at_ = 0;
    bool has_pending_ = false;
    std::uint64_t answer_delay_ = 0;
    std::uint64_t now_ = 0;
    std::uint64_t watchdog_deadline_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> scheduled_;
};

struct RtcTime {
    int year = 2026, month = 1, date = 1, hour = 0, min = 0, sec = 0, sec_100 = 0;
};

class RealTimeClock final : public Device {
public:
    const char* name() const override { return "unit real-time clock"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;

    // The clock shows this time at virtual time zero and runs with the clock.
    void set_start(const RtcTime& t) { start_ = t; }
    std::uint8_t ram(unsigned i) const { return ram_[i & 15]; }
    std::uint8_t control_register(unsigned r) const { return r < 3 ? control_[r] : f1_; }

private:
    std::uint8_t register_value(std::uint8_t reg) const;

    RtcTime start_;
    std::uint8_t address_ = 0;
    std::uint8_t ram_[16] = {};
    std::uint8_t control_[3] = {};
    std::uint8_t f1_ = 0;
};

// What a module in a slot does with its dual-port memory and control
// register; the slot keeps the memory, a model reacts to writes.
class ModuleModel {
public:
    virtual ~ModuleModel() = default;
    virtual void dpm_written(std::uint32_t byte_addr, std::uint16_t value) {
        (void)byte_addr, (void)value;
    }
    virtual void control_written(std::uint16_t value) { (void)value; }
    virtual void advance(std::uint64_t bus_cycles) { (void)bus_cycles; }
};

class ModuleSlot final : public Device {
public:
    static constexpr std::uint32_t kWindow = 0x00200000;
    static constexpr std::uint32_t kDpmBytes = 0x2000;
    static constexpr std::uint32_t kControlOffset = 0x60000;

    explicit ModuleSlot(std::uint32_t slot, bool present = true);
    const char* name() const override { return name_.c_str(); }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    std::uint32_t module_address() const { return address_; }
    std::uint32_t window_base() const { return address_ - 6; }
    // Module-side access to the dual-port memory (module byte address).
    std::uint16_t dpm(std::uint32_t byte_addr) const { return dpm_[byte_addr % kDpmBytes]; }
    void set_dpm(std::uint32_t byte_addr, std::uint16_t v) { dpm_[byte_addr % kDpmBytes] = v; }
    std::uint16_t control() const { return control_; }
    // The module's side of the control register (bits it sets itself).
    void set_control(std::uint16_t v) { control_ = v; }
    void plug(ModuleModel* model) { model_ = model; }

private:
    std::string name_;
    std::uint32_t address_;
    bool present_;
    std::uint16_t control_ = 0;
    std::vector<std::uint16_t> dpm_;
    ModuleModel* model_ = nullptr;
};

} // namespace bsim::cendra
