/*
 * Turns the runner's options into BremicBootSettings and sets up the simulated controller board
 * from them. attach_devices builds the registers, memories, slaves and I/O and connects them;
 * boot_firmware then fills the configuration section, and minimal_start derives stack and heap
 * from the words it left there, so it has to run after it. During the run a loader device watches
 * the boot state in the same section and answers it in place of a host.
 */
#include "bremic_boot.h"

#include "bremic_canfw.h"
#include "bremic_io.h"

#include <fstream>
#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "boardmem.h"
#include "boardstop.h"
#include "cpu.h"
#include "runtime.h"
#include "symbols.h"
#include "zubremic_cfg.h"

namespace bsim::bremic {

namespace {

// Set by attach_devices, so active_bremic_profile() gives null before that and the most recently
// attached profile afterwards.
BremicProfile* g_active = nullptr;
constexpr std::uint32_t kLineHost = 3; // our choice: no Part names the host's line

bremic_cfg_section_type* cfg() {
    return board_ptr<bremic_cfg_section_type>(ZUBREMIC_CFG_SECTION_ADDR);
}

// The host's loader, as far as the start sees it: it acknowledges boot
// state 8 and then 0x0B (or 0x0A after a failed clock check) by writing 0
// into __cfg_comm_flag, each once; and the board's over-temperature input,
// which raises the machine check while HID0 lets it in. No registers: its
// window only gives it a place among the devices.
class LoaderStandIn final : public Device {
public:
    // With acknowledge false the boot state is left alone, and acknowledges() stays 0. A negative
    // over-temperature time means that the machine check does not come.
    LoaderStandIn(bool acknowledge, double over_temperature_at_s)
        : acknowledge_(acknowledge), over_temperature_at_s_(over_temperature_at_s) {}
    const char* name() const override { return "host loader stand-in"; }
    std::uint32_t read(std::uint32_t addr, int size) override {
        board_fault("%d-byte read at 0x%08X: no device there", size, addr);
    }
    void write(std::uint32_t addr, std::uint32_t value, int size) override {
        board_fault("%d-byte write of 0x%X at 0x%08X: no device there", size, value, addr);
    }
    // Polled with the bus time. stage_ counts the acknowledges given and also fixes their order:
    // 0x0B is not answered before state 8 has been, and after the second answer the flag is no
    // longer touched.
    void advance(std::uint64_t now) override {
        if (acknowledge_ && stage_ < 2) {
            std::uint32_t state = cfg()->__cfg_comm_flag;
            if ((stage_ == 0 && state == 8) || (stage_ == 1 && (state == 0x0B || state == 0x0A))) {
                cfg()->__cfg_comm_flag = 0;
                ++stage_;
            }
        }
        // While HID0 keeps the machine check out, the condition stays pending and is tested again
        // at the next advance, so a time that passes early in the start takes effect once the
        // program enables it.
        if (over_temperature_at_s_ >= 0.0 && !over_temperature_taken_ &&
            now >= static_cast<std::uint64_t>(over_temperature_at_s_ * bus_clock_hz()) &&
            (mfspr(SPR_HID0) & HID0_EMCP)) {
            // Taken once: the entry it runs never returns here.
            over_temperature_taken_ = true;
            raise_machine_check(0);
        }
    }
    unsigned acknowledges() const { return stage_; }

private:
    bool acknowledge_;
    double over_temperature_at_s_;
    bool over_temperature_taken_ = false;
    unsigned stage_ = 0;
};

} // namespace

const char* const kBremicOptionUsage =
    "[--host-ack] [--slave-silent dsp|mc|both] [--over-temperature SECONDS] "
    "[--can-flash FILE] [--can-erase-time SECONDS] [--can-partner SCRIPT] [--can-record FILE] "
    "[--dac-loop DAC:ADC]";

// parse_bremic_option relies on this list: an option added here without a branch of its own there
// falls through to the end and is read as a number of seconds.
bool bremic_option_takes_value(const std::string& opt) {
    return opt == "--slave-silent" || opt == "--over-temperature" || opt == "--can-flash" ||
           opt == "--can-erase-time" || opt == "--can-partner" || opt == "--can-record" ||
           opt == "--dac-loop";
}
bool bremic_option_is_flag(const std::string& opt) {
    return opt == "--host-ack";
}

int parse_bremic_option(const std::string& opt, const char* value, BremicBootSettings* s,
                        std::string* error) {
    if (opt == "--host-ack") {
        s->host_ack = true;
        return 1;
    }
    if (!bremic_option_takes_value(opt))
        return 0;
    // A missing value becomes an empty string, which each branch below refuses with its own
    // message.
    std::string v = value ? value : "";
    if (opt == "--slave-silent") {
        if (v != "dsp" && v != "mc" && v != "both") {
            *error = "--slave-silent " + v + ": expected dsp, mc or both";
            return -1;
        }
        // The flags accumulate over repeated options: dsp sets the first, mc the second, both sets
        // the two, and dsp followed by mc gives the same as both.
        s->dsp_silent = s->dsp_silent || v != "mc";
        s->mc_silent = s->mc_silent || v != "dsp";
        return 1;
    }
    if (opt == "--can-flash") {
        if (v.empty()) {
            *error = "--can-flash: name a file";
            return -1;
        }
        s->can_flash_file = v;
        return 1;
    }
    if (opt == "--can-partner" || opt == "--can-record") {
        if (v.empty()) {
            *error = opt + ": name a file";
            return -1;
        }
        (opt == "--can-partner" ? s->can_partner_script : s->can_partner_record) = v;
        return 1;
    }
    if (opt == "--dac-loop") {
        unsigned d = 0, a = 0;
        char tail = 0;
        // The extra %c catches trailing characters: "3:7" converts two items and passes, "3:7x"
        // converts three and is refused. DAC 0 is refused too, because 0 in dac_loop[0] stands for
        // no loop.
        if (std::sscanf(v.c_str(), "%u:%u%c", &d, &a, &tail) != 2 || d < 1 || d > 8 || a < 1 ||
            a > 20) {
            *error = "--dac-loop " + v + ": expected DAC:ADC (DAC 1 to 8, ADC 1 to 20)";
            return -1;
        }
        s->dac_loop[0] = d;
        s->dac_loop[1] = a;
        return 1;
    }
    char* end = nullptr;
    double t = std::strtod(v.c_str(), &end);
    // Written as !(t >= 0.0) so that a NaN, for which every comparison is false, is refused along
    // with negative numbers; the upper limit also keeps out infinity.
    if (v.empty() || *end != '\0' || !(t >= 0.0) || t > 1e6) {
        *error = opt + " " + v + ": not a number of seconds";
        return -1;
    }
    if (opt == "--can-erase-time")
        s->can_erase_stage_s = t;
    else
        s->over_temperature_at_s = t;
    return 1;
}

// Local RAM lies at 0 to 0x001FFFFF and global RAM at 0x08000000 to 0x083FFFFF.
MemoryLayout BremicProfile::memory_layout() const {
    MemoryLayout l;
    l.regions = {RamRegion{kLocalRamBase, kLocalRamSize, kLocalRamBase},
                 RamRegion{kGlobalRamBase, kGlobalRamSize, kGlobalRamBase}};
    l.local_base = 0;
    l.bus_base = 0;
    l.publish_regions = true;
    return l;
}

ProcessorModel BremicProfile::processor() const {
    ProcessorModel m{};
    for (int i = 0; i < 16; ++i)
        m.pll_table[i] = kBremicPllTable[i];
    m.pvr = kBremicPvr;
    return m;
}

// Creates the devices in the order in which they need each other: the registers first, since the
// UART, the CAN slave and the I/O board are given a pointer to them, and the dual-port memories
// before the slaves that work on them. The raw pointers kept in the profile refer to objects owned
// by the device list or by the statics below. Files that cannot be used end the run through
// board_fault.
void BremicProfile::attach_devices() {
    g_active = this;
    regs_ = static_cast<BoardRegisters*>(
        attach_device(kRegBase, kRegSize, std::make_unique<BoardRegisters>()));
    dsp_dpm_ = static_cast<DualPortMemory*>(attach_device(
        kDspDpmBase, kDpmSize, std::make_unique<DualPortMemory>("slave DSP memory", kDspDpmBase)));
    mc_dpm_ = static_cast<DualPortMemory*>(attach_device(
        kMcDpmBase, kDpmSize, std::make_unique<DualPortMemory>("CAN slave memory", kMcDpmBase)));
    uart_ = static_cast<BremicUart*>(
        attach_device(kUartBase, kUartSize, std::make_unique<BremicUart>(regs_)));
    // The slaves live as long as the run: owned here, reached through the registers.
    // The CAN bus is made first so that it outlives the CAN slave's controller.
    can::can_bus();
    static std::unique_ptr<SlaveDsp> dsp;
    static std::unique_ptr<SlaveCanMc> mc;
    static std::unique_ptr<CanFlashLoader> can_loader;
    dsp = std::make_unique<SlaveDsp>(*dsp_dpm_);
    mc = std::make_unique<SlaveCanMc>(*mc_dpm_);
    can_loader = std::make_unique<CanFlashLoader>(*mc_dpm_);
    mc->plug_loader(can_loader.get());
    mc->set_registers(regs_);
    loader_model_ = can_loader.get();
    loader_model_->set_erase_stage_seconds(settings_.can_erase_stage_s);
    std::string error;
    if (!settings_.can_flash_file.empty() &&
        !loader_model_->keep_in_file(settings_.can_flash_file, &error))
        board_fault("CAN slave flash: %s", error.c_str());
    dsp->set_silent(settings_.dsp_silent);
    dsp->set_revision(settings_.dsp_revision);
    mc->set_silent(settings_.mc_silent);
    mc->set_version(settings_.mc_version);
    dsp_ = dsp.get();
    mc_ = mc.get();
    regs_->attach_slaves(dsp_, mc_);
    static std::unique_ptr<IoBoard> io;
    io = std::make_unique<IoBoard>(regs_);
    io_ = io.get();
    regs_->attach_io(io_);
    attach_io_devices(io_);
    if (settings_.dac_loop[0] != 0)
        io_->loop_dac(settings_.dac_loop[0], settings_.dac_loop[1]);
    // A record file alone is enough to put the partner on the bus; it then sends nothing of its
    // own and writes down what it receives.
    if (!settings_.can_partner_script.empty() || !settings_.can_partner_record.empty()) {
        // Static because the bus is handed the bare pointer and uses it long after this function
        // has returned.
        static std::unique_ptr<ScriptedPartner> partner;
        partner = std::make_unique<ScriptedPartner>(500000);
        if (!settings_.can_partner_script.empty()) {
            std::ifstream in(settings_.can_partner_script, std::ios::binary);
            if (!in)
                board_fault("%s: cannot read the CAN partner script",
                            settings_.can_partner_script.c_str());
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            std::string why;
            if (!partner->load(text, &why))
                board_fault("%s: %s", settings_.can_partner_script.c_str(), why.c_str());
        }
        if (!settings_.can_partner_record.empty() &&
            !partner->record_to(settings_.can_partner_record))
            board_fault("%s: cannot write the CAN partner's record",
                        settings_.can_partner_record.c_str());
        can::can_bus().join(partner.get());
    }
    loader_ = attach_device(
        0x1FFF0000, 0x10,
        std::make_unique<LoaderStandIn>(!settings_.host_ack, settings_.over_temperature_at_s));
    // The run starts with the external interrupt input inactive, whatever was left from before.
    set_external_interrupt(false);
}

// Gives 0 as long as no devices are attached.
unsigned BremicProfile::acknowledges() const {
    return loader_ ? static_cast<LoaderStandIn*>(loader_)->acknowledges() : 0;
}

// Without attached registers there is no line to raise, and the request is dropped.
void BremicProfile::host_interrupt() {
    if (regs_)
        regs_->raise_line(kLineHost);
}

// The size runs from the start of the host area to the end of global RAM: 0x08400000 - 0x08200010
// = 0x001FFFF0.
std::string BremicProfile::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "hostmem_base=0x%08X\nhostmem_size=0x%08X\n", kHostAreaStart,
                  kGlobalRamBase + kGlobalRamSize - kHostAreaStart);
    return text;
}

// Registers the section's words under their names, as host tools look them up by name, for example
// __cfg_comm_flag for the boot state.
void BremicProfile::publish_symbols() {
    for (const zubremic_cfg_symbol& s : kZubremicCfgSymbols)
        register_symbol(s.name, ZUBREMIC_CFG_SECTION_ADDR + s.offset, 'D');
}

void BremicProfile::boot_firmware(const BoardConfig& config) {
    // The program image holds zeros throughout the section.
    std::memset(board_ptr<char>(ZUBREMIC_CFG_SECTION_ADDR), 0, ZUBREMIC_CONFIG_SECT_SIZE);
    // The section has just been cleared, so words not set here, the boot state among them, start
    // at 0.
    bremic_cfg_section_type* c = cfg();
    c->__cfg_boardname = settings_.boardname;
    c->__cfg_serial_nr = config.identity.serial;
    c->__cfg_version = settings_.version;
    c->__cfg_revision = settings_.revision;
    c->__cfg_sub_version = settings_.sub_version;
    c->__cfg_bus_clock = config.clocks.bus_clock_hz;
    // A reported clock other than 0 changes what the program reads, not the configured clock
    // itself.
    c->__cfg_cpu_clock = settings_.reported_cpu_clock != 0 ? settings_.reported_cpu_clock
                                                           : config.clocks.cpu_clock_hz;
    c->__cfg_global_ram_size = kGlobalRamSize;
    c->__cfg_local_ram_size = kLocalRamSize;
    c->__cfg_end_of_prog = kEndOfProg;
    c->__cfg_hostmem_start = kHostmemStart;
}

// Works from __cfg_local_ram_size, __cfg_end_of_prog, __cfg_global_ram_size and
// __cfg_hostmem_start, which boot_firmware must have written before.
void BremicProfile::minimal_start(const BoardConfig&) {
    // What the board's start-up leaves for the runtime: the 64 KB stack at
    // the top of local RAM, the heaps behind the program, the host memory
    // size and the stack pointer.
    bremic_cfg_section_type* c = cfg();
    c->__cfg_config_version = ZUBREMIC_CONFIG_VERSION;
    c->__cfg_stacksize = 0x10000;
    // Each address is cut to a multiple of 16. With 2 MB of local RAM top is 0x1FFFF0 and bottom,
    // 64 KB below, 0x1EFFF0.
    std::uint32_t top = (c->__cfg_local_ram_size - 1) & 0xFFFFFFF0u;
    std::uint32_t bottom = top - 0x10000;
    // The program ends at 0x0FFFFF, so this block takes 0x100000 to 0x10FFF0 and the heap follows
    // at 0x110000.
    std::uint32_t zu_start = (c->__cfg_end_of_prog + 1 + 15) & 0xFFFFFFF0u;
    std::uint32_t zu_end = (zu_start + 0xFFFF) & 0xFFFFFFF0u;
    _HEAP = _HEAP_START = (zu_end + 1 + 15) & 0xFFFFFFF0u;
    // Sixteen bytes stay free between the heap's end, 0x1EFFE0, and the bottom of the stack.
    _HEAP_END = (bottom - 16) & 0xFFFFFFF0u;
    c->__cfg_hostmem_size =
        c->__cfg_global_ram_size - (c->__cfg_hostmem_start - ZUBREMIC_CFG_SECTION_ADDR);
    // The stack grows downwards on this processor, so r1 starts at the top.
    regs().gpr[1] = top;
}

BremicProfile* active_bremic_profile() {
    return g_active;
}

} // namespace bsim::bremic
