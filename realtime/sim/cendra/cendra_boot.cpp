/*
 * Sets up a simulated unit from one set of boot settings. Option parsing fills the settings,
 * attach_devices turns them into devices on the bus, boot_firmware writes the matching
 * configuration section and tables into board memory, and minimal_start derives heap, stack and
 * host memory size from that section. The module list is used twice, once for the slot devices and
 * once for the tables a program reads, so both passes have to treat a module alike. boot_firmware
 * has to run before minimal_start, which reads the words it wrote.
 */
#include "cendra_boot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "boardmem.h"
#include "boottree.h"
#include "cpu.h"
#include "devices/recflash.h"
#include "runtime.h"
#include "symbols.h"
#include "zucendra_cfg.h"
#include "zuvcm.h"

namespace bsim::cendra {

namespace {

// Set by attach_devices and handed out by active_cendra_profile. It does not own the profile, and
// the profile attached last replaces an earlier one.
CendraProfile* g_active = nullptr;

// The boot firmware's revision word, read-only, outside both RAM regions.
class BootFirmwareWord final : public Device {
public:
    explicit BootFirmwareWord(std::uint32_t value) : value_(value) {}
    const char* name() const override { return "boot-firmware word"; }
    // The device is attached over just four bytes, so the address serves only the fault message
    // and the access width is what needs checking.
    std::uint32_t read(std::uint32_t addr, int size) override {
        if (size != 4)
            board_fault("%d-byte read of the boot-firmware word at 0x%08X (32-bit only)", size,
                        addr);
        return value_;
    }
    void write(std::uint32_t addr, std::uint32_t value, int) override {
        board_fault("write of 0x%X to the boot-firmware word at 0x%08X, which is read-only", value,
                    addr);
    }

private:
    std::uint32_t value_;
};

// Points straight into board memory, so a store through this pointer changes what a program on the
// unit reads there.
cendra_cfg_section_type* cfg() {
    return board_ptr<cendra_cfg_section_type>(ZUCENDRA_CFG_SECTION_ADDR);
}

// Accepts a whole string as one 32-bit number and leaves *out alone on failure, which callers use
// to keep their defaults. With base 0 the prefix decides: "16" and "0x10" are both 16, and "010"
// is octal 8. A leading minus is refused up front because strtoull would take it and return the
// negated value as unsigned.
bool parse_u32(const std::string& text, std::uint32_t* out, int base = 0) {
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    // strtoull reports overflow through errno but never clears it, so an old error would otherwise
    // be taken for one from this call.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Keeps empty fields and returns at least one part: "3::1" gives "3", "" and "1". parse_u32
// refuses empty text, so a missing field becomes an error in the caller instead of shifting the
// others.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        // For the last field at is npos, and substr cuts the oversized count to the end of the
        // string.
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

struct FaultName {
    const char* name;
    std::uint8_t status;
};
// Maps option names to the status byte that attach_devices schedules as a power event. The name
// "silent" is not listed because it sets a flag and has no status. The refusal message is built
// from this table, so a new entry shows up there by itself.
constexpr FaultName kFaults[] = {
    {"cpu-over-temp", kMcpCpuOverTemp}, {"unit-over-temp", kMcpUnitOverTemp},
    {"watchdog", kMcpWatchdog},         {"over-voltage", kMcpOverVoltage},
    {"cpu-low-temp", kMcpCpuLowTemp},   {"unit-low-temp", kMcpUnitLowTemp},
    {"low-voltage", kMcpLowVoltage},    {"unknown-event", 0x80},
};
} // namespace

const char* const kCendraOptionUsage =
    "[--module SLOT:CLASS:TYPE[:MASK]]... [--bootfw-word HEX] [--sysctl-fault NAME[@SECONDS]] "
    "[--ram LOCAL:GLOBAL] [--can-flash SLOT:FILE]... [--can-cpu TYPE] [--can-fault NAME[@N]] "
    "[--can-partner-script FILE] [--can-partner-record FILE] [--can-partner-rate BPS] "
    "[--recorder-flash FILE] [--recorder-cut N]";

// A mask of 0 means none was given, and one line is derived from the slot: slot 3 gives bit 7,
// 0x0080. From slot 12 on the bits repeat, so slot 12 shares 0x0010 with slot 0.
std::uint16_t ModuleSpec::effective_mask() const {
    return int_mask != 0 ? int_mask : static_cast<std::uint16_t>(1u << (4 + slot % 12));
}

// Without an explicit start the host area begins at half the global RAM, rounded down to 64 KB.
// For 0x50000 bytes the half is 0x28000, and the area starts 0x20000 above the base.
std::uint32_t CendraBootSettings::hostmem() const {
    if (hostmem_start != 0)
        return hostmem_start;
    return kGlobalRamBase + ((global_ram_size / 2) & ~0xFFFFu);
}

// Checks RAM sizes and slots together and writes *error only on failure. It runs for each --ram
// option and again in attach_devices, which also covers settings that were filled without the
// option parser.
bool check_cendra_settings(const CendraBootSettings& s, std::string* error) {
    if (s.local_ram_size < kProgramDataEnd || s.local_ram_size > kLocalRamLimit ||
        s.local_ram_size % 0x10000 != 0) {
        char t[160];
        std::snprintf(t, sizeof t,
                      "local RAM of 0x%X bytes: the unit needs 0x%X to 0x%X bytes in 64 KB steps",
                      s.local_ram_size, kProgramDataEnd, kLocalRamLimit);
        *error = t;
        return false;
    }
    if (s.global_ram_size < 0x40000 || s.global_ram_size > kGlobalRamLimit ||
        s.global_ram_size % 0x10000 != 0) {
        char t[160];
        std::snprintf(t, sizeof t,
                      "global RAM of 0x%X bytes: the unit needs 0x40000 to 0x%X bytes in 64 KB "
                      "steps",
                      s.global_ram_size, kGlobalRamLimit);
        *error = t;
        return false;
    }
    bool used[16] = {};
    for (const ModuleSpec& m : s.modules) {
        // The range test has to come before used[] is indexed, as the array has just 16 entries.
        if (m.slot > 15) {
            *error = "module in slot " + std::to_string(m.slot) + ": slots are 0 to 15";
            return false;
        }
        if (used[m.slot]) {
            *error = "two modules in slot " + std::to_string(m.slot);
            return false;
        }
        used[m.slot] = true;
    }
    return true;
}

// parse_cendra_option relies on this list. A name accepted here that has no branch of its own
// there ends up in the --sysctl-fault code at the end, so a new option needs both, and a place in
// the usage text.
bool cendra_option_takes_value(const std::string& opt) {
    return opt == "--module" || opt == "--bootfw-word" || opt == "--sysctl-fault" ||
           opt == "--ram" || opt == "--can-flash" || opt == "--can-cpu" || opt == "--can-fault" ||
           opt == "--can-partner-script" || opt == "--can-partner-record" ||
           opt == "--can-partner-rate" || opt == "--recorder-flash" || opt == "--recorder-cut";
}

// Returns 0 for an option that is not one of these, 1 when it was taken, and -1 with *error set
// when its value is bad.
int parse_cendra_option(const std::string& opt, const char* value, CendraBootSettings* s,
                        std::string* error) {
    if (!cendra_option_takes_value(opt))
        return 0;
    // A null value is treated as empty text, which the numeric options then refuse with their
    // usual message.
    std::string v = value ? value : "";
    if (opt == "--module") {
        std::vector<std::string> p = split(v, ':');
        // The mask stays 0 when only three fields are given, which leaves the choice to
        // effective_mask.
        std::uint32_t slot, cls, type, mask = 0;
        if ((p.size() != 3 && p.size() != 4) || !parse_u32(p[0], &slot) || slot > 15 ||
            !parse_u32(p[1], &cls) || cls > 0xFFFF || !parse_u32(p[2], &type) || type > 0xFFFF ||
            (p.size() == 4 && (!parse_u32(p[3], &mask) || mask > 0xFFFF))) {
            *error = "--module " + v +
                     ": expected SLOT:CLASS:TYPE[:MASK] with slot 0 to 15 and 16-bit class, "
                     "type and interrupt mask";
            return -1;
        }
        // Caught here so that the message can quote the option; check_cendra_settings would find
        // the clash only later.
        for (const ModuleSpec& m : s->modules) {
            if (m.slot == slot) {
                *error = "--module " + v + ": slot " + p[0] + " already holds a module";
                return -1;
            }
        }
        s->modules.push_back(
            ModuleSpec{slot, std::uint16_t(cls), std::uint16_t(type), std::uint16_t(mask)});
        return 1;
    }
    if (opt == "--can-flash") {
        // Only the first colon separates, so the file name may contain colons itself. The slot
        // need not hold a module yet, since files are matched to modules in attach_devices and the
        // options may come in either order.
        auto colon = v.find(':');
        std::uint32_t slot = 0;
        if (colon == std::string::npos || !parse_u32(v.substr(0, colon), &slot) || slot > 15 ||
            colon + 1 >= v.size()) {
            *error = "--can-flash " + v + ": expected SLOT:FILE with slot 0 to 15";
            return -1;
        }
        s->can_flash_files.emplace_back(slot, v.substr(colon + 1));
        return 1;
    }
    if (opt == "--can-partner-script" || opt == "--can-partner-record") {
        (opt == "--can-partner-script" ? s->can_vexa.partner_script : s->can_vexa.partner_record) =
            v;
        return 1;
    }
    if (opt == "--can-partner-rate") {
        std::uint32_t bps = 0;
        // The lower bound is tested first, which also keeps a rate of 0 away from the division.
        // 500000 passes with a quotient of 48, while 700000 leaves a remainder and is refused.
        if (!parse_u32(v, &bps) || bps < 1000 || bps > 1000000 || 24000000 % bps != 0) {
            *error = "--can-partner-rate " + v +
                     ": expected a bit rate that divides 24 MHz, 1000 to 1000000";
            return -1;
        }
        s->can_vexa.partner_bitrate = bps;
        return 1;
    }
    if (opt == "--recorder-flash") {
        if (v.empty()) {
            *error = "--recorder-flash: expected a file name";
            return -1;
        }
        s->recorder_flash_file = v;
        return 1;
    }
    if (opt == "--recorder-cut") {
        std::uint32_t n = 0;
        // Erases are counted from 1, so 0 names none and is refused.
        if (!parse_u32(v, &n) || n == 0) {
            *error = "--recorder-cut " + v + ": expected the number of the block erase (1 on)";
            return -1;
        }
        s->recorder_cut_erase = n;
        return 1;
    }
    if (opt == "--can-cpu") {
        std::uint32_t type = 0;
        if (!parse_u32(v, &type) || type > 0xFFFF) {
            *error = "--can-cpu " + v + ": expected a 16-bit processor type (3104, 2690, ...)";
            return -1;
        }
        s->can_vexa.cpu_type = static_cast<std::uint16_t>(type);
        return 1;
    }
    if (opt == "--can-fault") {
        std::string fault = v;
        // Without "@N" the count already in the settings is kept.
        std::uint32_t n = s->can_vexa.fault_at;
        if (auto at = v.find('@'); at != std::string::npos) {
            fault = v.substr(0, at);
            if (!parse_u32(v.substr(at + 1), &n)) {
                *error = "--can-fault " + v + ": the count after @ is not a number";
                return -1;
            }
        }
        if (!parse_can_vexa_fault(fault, &s->can_vexa.fault)) {
            *error = "--can-fault " + v + ": unknown fault (known: " + kCanVexaFaultNames + ")";
            return -1;
        }
        s->can_vexa.fault_at = n;
        return 1;
    }
    if (opt == "--bootfw-word") {
        std::uint32_t w;
        // Base 16 is fixed here, so "10" means 0x10, and a 0x prefix is allowed but not needed.
        if (!parse_u32(v, &w, 16)) {
            *error = "--bootfw-word " + v + ": not a 32-bit hexadecimal word";
            return -1;
        }
        s->bootfw_word = w;
        return 1;
    }
    if (opt == "--ram") {
        std::vector<std::string> p = split(v, ':');
        // Both sizes are tried on a copy, so a refused pair leaves the settings unchanged. The
        // text in why stays empty when the value fails to parse, and the message then has no
        // reason in brackets.
        CendraBootSettings t = *s;
        std::string why;
        if (p.size() != 2 || !parse_u32(p[0], &t.local_ram_size) ||
            !parse_u32(p[1], &t.global_ram_size) || !check_cendra_settings(t, &why)) {
            *error = "--ram " + v + ": expected LOCAL:GLOBAL byte counts" +
                     (why.empty() ? std::string() : " (" + why + ")");
            return -1;
        }
        *s = t;
        return 1;
    }
    // --sysctl-fault NAME[@SECONDS]
    std::string name = v;
    // Seconds until the event when no "@" part is given.
    double at = 1.0;
    if (auto pos = v.find('@'); pos != std::string::npos) {
        name = v.substr(0, pos);
        std::string t = v.substr(pos + 1);
        char* end = nullptr;
        at = std::strtod(t.c_str(), &end);
        // Written as !(at >= 0.0) so that NaN is refused too. The upper limit stops infinity and
        // keeps the later conversion to a 64-bit clock count in range.
        if (t.empty() || *end != '\0' || !(at >= 0.0) || at > 1e6) {
            *error = "--sysctl-fault " + v + ": the time after @ is not a number of seconds";
            return -1;
        }
    }
    // Silence is a state set when the controller is attached, not a timed event, so no time is
    // stored. It can be combined with one of the named faults.
    if (name == "silent") {
        s->sysctl_silent = true;
        return 1;
    }
    for (const FaultName& f : kFaults) {
        if (name == f.name) {
            // There is room for one event only, so a later --sysctl-fault with a table name
            // replaces an earlier one.
            s->power_event_status = f.status;
            s->power_event_at_s = at;
            return 1;
        }
    }
    std::string names = "silent";
    for (const FaultName& f : kFaults)
        names += std::string(", ") + f.name;
    *error = "--sysctl-fault " + v + ": unknown fault (known: " + names + ")";
    return -1;
}

// Sizes are passed on as they stand in the settings; the range check happens in attach_devices.
MemoryLayout CendraProfile::memory_layout() const {
    MemoryLayout l;
    l.regions = {RamRegion{kLocalRamBase, settings_.local_ram_size, kLocalRamBase},
                 RamRegion{kGlobalRamBase, settings_.global_ram_size, kGlobalRamBase}};
    l.local_base = 0;
    l.bus_base = 0;
    l.publish_regions = true;
    return l;
}

// The table is copied entry by entry, so kCendraPllTable needs at least 16 entries. Fields not set
// here are zero.
ProcessorModel CendraProfile::processor() const {
    ProcessorModel m{};
    for (int i = 0; i < 16; ++i)
        m.pll_table[i] = kCendraPllTable[i];
    m.pvr = kCendraPvr;
    return m;
}

// Checks the settings first, because slot numbers are used as array indexes below. Each device is
// handed over to attach_device, and the members keep plain pointers for later calls.
void CendraProfile::attach_devices() {
    std::string error;
    if (!check_cendra_settings(settings_, &error))
        board_fault("prototyping unit: %s", error.c_str());
    g_active = this;
    intc_ = static_cast<InterruptController*>(
        attach_device(kIntcBase, kIntcSize, std::make_unique<InterruptController>()));
    // The controller is configured through the local pointer before the move, since that pointer
    // is empty afterwards.
    auto sysctl = std::make_unique<SystemController>();
    sysctl->values() = settings_.sysctl;
    sysctl->set_silent(settings_.sysctl_silent);
    // Status 0 means no event was asked for. The time is turned from seconds into bus clocks: 0.5
    // s on a 50 MHz bus is 25000000.
    if (settings_.power_event_status != 0)
        sysctl->schedule_power_event(
            settings_.power_event_status,
            static_cast<std::uint64_t>(settings_.power_event_at_s * bus_clock_hz()));
    sysctl_ =
        static_cast<SystemController*>(attach_device(kSysctlBase, kSysctlSize, std::move(sysctl)));
    auto rtc = std::make_unique<RealTimeClock>();
    rtc->set_start(settings_.rtc_start);
    rtc_ = static_cast<RealTimeClock*>(attach_device(kRtcBase, kRtcSize, std::move(rtc)));
    attach_device(kBootFirmwareWord, 4, std::make_unique<BootFirmwareWord>(settings_.bootfw_word));
    // Slots and modules are emptied first, so a slot without a module in these settings reads as
    // null in the test for slot 0 below.
    for (auto*& s : slots_)
        s = nullptr;
    for (auto& m : can_modules_)
        m.reset();
    for (const ModuleSpec& m : settings_.modules) {
        auto slot = std::make_unique<ModuleSlot>(m.slot);
        // The base is fetched before the call because the same call moves the slot away, and the
        // order in which arguments are evaluated is not fixed.
        std::uint32_t base = slot->window_base();
        slots_[m.slot] =
            static_cast<ModuleSlot*>(attach_device(base, ModuleSlot::kWindow, std::move(slot)));
        // Other modules get just their slot window, with nothing plugged in, but boot_firmware
        // still enters them in the I/O table.
        if (m.module_class != kClassCan || m.module_type != 1)
            continue;
        // The module signals on the line its driver finds: the lowest of mask
        // bits 3 to 14 (lines 4 to 15).
        std::uint32_t line = 0;
        for (std::uint32_t b = 3; b <= 14 && line == 0; ++b)
            if (m.effective_mask() & (1u << b))
                line = b + 1;
        // A copy per module, so that the flash file reaches only the module of its own slot. If a
        // slot is named twice, the later file wins.
        CanVexaSettings cs = settings_.can_vexa;
        for (const auto& [slot_no, file] : settings_.can_flash_files)
            if (slot_no == m.slot)
                cs.flash_file = file;
        // The module is owned by can_modules_ while the slot gets a plain pointer, so the entry
        // has to stay in place as long as the slot is in use.
        can_modules_[m.slot] = std::make_unique<CanVexaModule>(slots_[m.slot], line, cs);
        slots_[m.slot]->plug(can_modules_[m.slot].get());
    }
    // With local RAM larger than the flash base address the recorder flash is left out, and its
    // file and cut settings have no effect.
    if (settings_.local_ram_size <= kRecorderFlashBase) {
        RecorderFlashSettings rs;
        rs.file = settings_.recorder_flash_file;
        rs.cut_erase = settings_.recorder_cut_erase;
        attach_recorder_flash(rs);
    }
    // The exception entry's dummy read at 0x16000006 is answered with slot 0 empty.
    if (slots_[0] == nullptr)
        attach_device(0x16000000, ModuleSlot::kWindow, std::make_unique<ModuleSlot>(0, false));
    set_external_interrupt(false);
    set_system_management_interrupt(false);
}

// Raises the host line at the interrupt controller; while intc_ is null the request is dropped.
void CendraProfile::host_interrupt() {
    if (intc_)
        intc_->raise_line(kLineHost);
}

// Reports the host area as two key=value lines. The size runs to the end of global RAM and is 0
// for a start at or beyond that end, where the subtraction would wrap around.
std::string CendraProfile::description() const {
    std::uint32_t start = settings_.hostmem();
    std::uint32_t end = kGlobalRamBase + settings_.global_ram_size;
    char text[96];
    std::snprintf(text, sizeof text, "hostmem_base=0x%08X\nhostmem_size=0x%08X\n", start,
                  end > start ? end - start : 0);
    return text;
}

void CendraProfile::publish_symbols() {
    for (const zucendra_cfg_symbol& s : kZucendraCfgSymbols)
        register_symbol(s.name, ZUCENDRA_CFG_SECTION_ADDR + s.offset, 'D');
}

// Clears the section and the boot area, then fills in the words, the I/O table with its checksum
// and the version-control table. Clearing has to come first: words not set here then read 0, and
// nothing from an earlier boot remains.
void CendraProfile::boot_firmware(const BoardConfig& config) {
    const CendraBootSettings& s = settings_;
    cendra_cfg_section_type* c = cfg();
    std::memset(board_ptr<char>(ZUCENDRA_CFG_SECTION_ADDR), 0, sizeof(cendra_cfg_section_type));
    std::memset(board_ptr<char>(kBootAreaStart), 0, kMallocSecStart - kBootAreaStart);

    // Host-written words.
    c->__cfg_bus_clock = config.clocks.bus_clock_hz;
    // Lets the section report a CPU clock other than the configured one; 0 means report the
    // configured clock.
    c->__cfg_cpu_clock =
        s.reported_cpu_clock != 0 ? s.reported_cpu_clock : config.clocks.cpu_clock_hz;
    c->__cfg_global_ram_size = s.global_ram_size;
    c->__cfg_local_ram_size = s.local_ram_size;
    c->__cfg_flash_ram_size = s.flash_size;
    c->__cfg_end_of_prog = s.end_of_prog;
    c->__cfg_sel_flag = s.sel_flag;
    c->__cfg_hostmem_start = s.hostmem();
    c->__cfg_MallocSecStart = kMallocSecStart;
    c->__cfg_boardname = s.boardname;
    c->__cfg_serial_nr = config.identity.serial;
    c->__cfg_version = s.version;
    c->__cfg_revision = s.revision;
    c->__cfg_sub_version = s.sub_version;
    c->__cfg_btstrp_version = s.btstrp_version;
    // Taken from the same values that attach_devices gives the system controller, so the section
    // and the device agree.
    c->__cfg_pic_version = s.sysctl.version;
    c->__cfg_fl_rec_version = s.fl_rec_version;
    const char* name = config.program_name.c_str();
    // Copies at most 127 characters; behind a shorter name the cleared bytes end the string.
    for (std::size_t i = 0; i < 127 && name[i]; ++i)
        c->__cfg_ppc_appl[i] = std::uint8_t(name[i]);

    // I/O hardware configuration table, in the section's own copy.
    auto* io = reinterpret_cast<io_board_hw_config*>(&c->__cfg_io_config[0]);
    // The serial number is stored in 16-bit halves: 0x12345678 becomes low 0x5678 and high 0x1234.
    io->korvant_nb_low = std::uint16_t(config.identity.serial);
    io->korvant_nb_high = std::uint16_t(config.identity.serial >> 16);
    io->revision = 1;
    io->serial_nb_low = std::uint16_t(config.identity.serial);
    io->serial_nb_high = std::uint16_t(config.identity.serial >> 16);
    for (const ModuleSpec& m : s.modules) {
        // This has to be the mask attach_devices uses, or a program would wait on a different line
        // from the one the module raises. It is stored in bytes: the default for slot 8, 0x1000,
        // gives low 0x00 and high 0x10.
        std::uint16_t mask = m.effective_mask();
        io->module_class[m.slot] = m.module_class;
        io->module_type[m.slot] = m.module_type;
        io->module_rev[m.slot] = 1;
        io->module_place[m.slot] = std::uint16_t(m.slot);
        io->module_int_low[m.slot] = mask & 0xFF;
        io->module_int_high[m.slot] = mask >> 8;
    }
    // Adds up the 16-bit words of the finished table. A change to the table after this point would
    // leave the stored sum wrong.
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < ZUCENDRA_IO_CONFIG_SIZE / 2; ++i)
        sum += c->__cfg_io_config[i];
    c->__cfg_io_cfg_check_sum = sum;
    c->__cfg_io_config_addr = board_addr(io);

    // Version-control table: header, entries, valid word last.
    BootArea area(kBootAreaStart, kMallocSecStart);
    BootTree tree(area, ZUCENDRA_CFG_SECTION_ADDR, cfg()->__cfg_vcm_first_entry,
                  cfg()->__cfg_vcm_num_modules);
    const std::uint32_t table_version = 0x0101000F; // 1.1
    c->__cfg_vcm_version_high = table_version;
    c->__cfg_vcm_version_low = 0;
    // The count and the first entry are set to 0 before the first tree.add, and the count is read
    // back after the last one.
    c->__cfg_vcm_num_modules = 0;
    c->__cfg_vcm_max_name_length = VCM_MAX_NAME_LENGTH;
    c->__cfg_vcm_first_entry = 0;
    auto* vcm = tree.add(VCM_ID_VCM, nullptr, "Version Control Module", table_version, 0);
    // This word is filled after the loop, because the number of entries is not known until all
    // have been added.
    be_u32* counter = tree.block(vcm, 1);
    auto* bfw = tree.add(4128, nullptr, "ZuCendra Boot Firmware", 0x0102000F, 0);
    be_u32* info = tree.block(bfw, 5);
    info[0] = 1;
    info[2] = s.bootfw_prog_counter;
    auto* modules = tree.add(4129, nullptr, "ZuCendra I/O Modules", 0x0100000F, 0);
    for (const ModuleSpec& m : s.modules) {
        // The same test as in attach_devices, so the table lists exactly the CAN modules that were
        // plugged in. Change both together.
        if (m.module_class != kClassCan || m.module_type != 1)
            continue;
        std::uint32_t address = zucendra_slot_module_address(m.slot);
        // The entries nest: the firmware entry hangs below its module, and the module below the
        // I/O modules entry.
        auto* me = tree.add(12561, modules, "CAN_Vexa Module", 0x0100000F, address);
        auto* fw = tree.add(12548, me, "Firmware", 0x0102000F, 0);
        be_u32* block = tree.block(fw, 5);
        block[0] = 1;
        block[1] = address;
        block[3] = 0x0102000F;
    }
    *counter = static_cast<std::uint32_t>(c->__cfg_vcm_num_modules);
    // The config version is the host's check word; the valid word is written last.
    c->__cfg_config_version = s.config_version;
    c->__cfg_vcm_valid_word = ZUCENDRA_VCM_VALID_WORD;
}

void CendraProfile::minimal_start(const BoardConfig&) {
    // What the unit's start-up leaves for the runtime: the program end cut to
    // local memory, its heaps behind it, the stack at the top of local RAM,
    // the host memory size and the stack pointer.
    cendra_cfg_section_type* c = cfg();
    // Keeps the low 24 bits, and takes off 0x2000 unless the select flag is 1. The result is
    // written back over the input, so a second call without a new boot_firmware could take 0x2000
    // off again.
    std::uint32_t end = c->__cfg_end_of_prog & 0x00FFFFFFu;
    if (c->__cfg_sel_flag != 1)
        end -= 0x2000;
    c->__cfg_end_of_prog = end;
    c->__cfg_stacksize = 0x10000;
    // The stack takes the top 64 KB, aligned to 16 bytes. With 0x400000 bytes of local RAM, top is
    // 0x3FFFF0, bottom is 0x3EFFF0 and the heap ends at 0x3EFFE0. The size has to match
    // __cfg_stacksize above.
    std::uint32_t top = (c->__cfg_local_ram_size - 1) & 0xFFFFFFF0u;
    std::uint32_t bottom = top - 0x10000;
    // Rounds up to the next 16-byte boundary behind the program. An end of 0x123456 gives zu_start
    // 0x123460 and zu_end 0x133450, and _HEAP then starts at 0x133460, 64 KB after zu_start.
    std::uint32_t zu_start = (end + 1 + 15) & 0xFFFFFFF0u;
    std::uint32_t zu_end = (zu_start + 0xFFFF) & 0xFFFFFFF0u;
    _HEAP = _HEAP_START = (zu_end + 1 + 15) & 0xFFFFFFF0u;
    _HEAP_END = (bottom - 16) & 0xFFFFFFF0u;
    // The rest of global RAM from the host start on: 0x50000 bytes with the start 0x20000 above
    // the base leave 0x30000, the same size description reports.
    c->__cfg_hostmem_size = c->__cfg_global_ram_size - (c->__cfg_hostmem_start - kGlobalRamBase);
    // Register 1 is the stack pointer by PowerPC convention, and the stack grows down from here.
    regs().gpr[1] = top;
}

// Null until a profile has passed the settings check in attach_devices, so callers have to test
// for it.
CendraProfile* active_cendra_profile() {
    return g_active;
}

} // namespace bsim::cendra
