// The controller board as a simulator profile: its memory map (2 MB local
// RAM at 0, which IBAT1/DBAT1 map one to one, holding the program data area,
// the heaps and the 64 KB stack; 4 MB global RAM at 0x08000000 with the
// configuration section, the global heap up to __cfg_hostmem_start =
// 0x08200000, the updater's progress word there and the host-memory area
// behind it), its processor's PLL table, its devices (bremic_devices.h) and a
// stand-in for its boot firmware and for the host's loader.
//
// Before the program starts the boot-firmware stand-in leaves in memory the
// host-written words of the configuration section: clocks, both RAM sizes,
// __cfg_end_of_prog, __cfg_hostmem_start and the board's identity. It builds
// no version table: the library's vcm_init does.
//
// The start-up waits twice for the host (boot state 8, then 0x0B or 0x0A)
// until it writes 0 into __cfg_comm_flag. By default the profile gives both
// acknowledges itself, as the host's loader does; with host_ack set (runner
// option --host-ack) it leaves them to a host process (boardview --ack-start).
#pragma once

#include <cstdint>
#include <string>

#include "board.h"
#include "bremic_canloader.h"
#include "bremic_devices.h"

namespace bsim::bremic {

inline constexpr std::uint32_t kLocalRamBase = 0x00000000;
inline constexpr std::uint32_t kLocalRamSize = 0x00200000;
inline constexpr std::uint32_t kGlobalRamBase = 0x08000000;
inline constexpr std::uint32_t kGlobalRamSize = 0x00400000;
inline constexpr std::uint32_t kHostmemStart = 0x08200000;  // the updater's progress word
inline constexpr std::uint32_t kHostAreaStart = 0x08200010; // the description's host memory
inline constexpr std::uint32_t kProgramDataStart = 0x00010000;
inline constexpr std::uint32_t kProgramDataEnd = 0x00100000;
inline constexpr std::uint32_t kEndOfProg = 0x000FFFFF;

// The controller board processor's multipliers by PLL configuration 0 to 15.
inline constexpr double kBremicPllTable[16] = {1.0, 1.0, 7.0, 0.0, 2.0, 6.5, 2.5, 4.5,
                                               3.0, 5.5, 4.0, 5.0, 1.5, 6.0, 3.5, 0.0};
inline constexpr std::uint32_t kBremicPvr = 0x00080202; // our choice of revision

struct BremicBootSettings {
    std::uint32_t boardname = 0x42524D43; // "BRMC"
    std::uint32_t version = 1, revision = 2, sub_version = 0;
    std::uint32_t reported_cpu_clock = 0; // __cfg_cpu_clock; 0: the configured clock
    bool host_ack = false;                // leave the start's acknowledges to a host process
    bool dsp_silent = false;
    bool mc_silent = false;
    std::uint16_t dsp_revision[4] = {0x0102, 0x0001, 0x0000, 0x0003};
    std::uint16_t mc_version = 0x0210;
    double over_temperature_at_s = -1.0; // < 0: never
    std::string can_flash_file;          // the CAN slave's flash kept in this file
    double can_erase_stage_s = 0.0;      // time each stage of the slave's erase takes
    std::string can_partner_script;      // a scripted CAN partner node (500 kbit/s) ...
    std::string can_partner_record;      // ... recording what it receives here
    std::uint32_t dac_loop[2] = {0, 0};  // DAC channel looped to ADC channel (0: none)
};

// The runner's options of the controller board: --host-ack,
// --slave-silent dsp|mc|both, --over-temperature SECONDS, --can-flash FILE,
// --can-erase-time SECONDS (per stage), --can-partner SCRIPT (a scripted
// node at 500 kbit/s: "SECONDS FRAME" lines, "R ID#DATA" answers a remote
// request), --can-record FILE (what the partner receives, candump format),
// --dac-loop DAC:ADC (a DAC output wired to an ADC input).
// Returns 1 when opt is one of them (value taken when it has one), 0 when
// not, -1 with a message naming the option on bad input.
int parse_bremic_option(const std::string& opt, const char* value, BremicBootSettings* s,
                        std::string* error);
bool bremic_option_takes_value(const std::string& opt);
bool bremic_option_is_flag(const std::string& opt);
extern const char* const kBremicOptionUsage;

class BremicProfile final : public BoardProfile {
public:
    explicit BremicProfile(BremicBootSettings settings = {}) : settings_(settings) {}
    std::uint32_t board_type() const override { return 8; }
    MemoryLayout memory_layout() const override;
    ProgramDataArea program_data_area() const override {
        return {kProgramDataStart, kProgramDataEnd};
    }
    ProcessorModel processor() const override;
    void attach_devices() override;
    void boot_firmware(const BoardConfig& config) override;
    void minimal_start(const BoardConfig& config) override;
    void host_interrupt() override;
    std::string description() const override;
    void publish_symbols() override;
    const BremicBootSettings& settings() const { return settings_; }

    // The devices as attached (valid during the run).
    BoardRegisters* registers() const { return regs_; }
    DualPortMemory* dsp_dpm() const { return dsp_dpm_; }
    DualPortMemory* mc_dpm() const { return mc_dpm_; }
    SlaveDsp* dsp() const { return dsp_; }
    SlaveCanMc* can_slave() const { return mc_; }
    // The flash loader the CAN slave runs when started from its memory.
    CanFlashLoader* can_loader() const { return loader_model_; }
    BremicUart* uart() const { return uart_; }
    // The ADC, DAC, bit I/O, temperature sensor and encoders.
    IoBoard* io() const { return io_; }
    // How many acknowledges the loader stand-in gave.
    unsigned acknowledges() const;

private:
    BremicBootSettings settings_;
    BoardRegisters* regs_ = nullptr;
    DualPortMemory* dsp_dpm_ = nullptr;
    DualPortMemory* mc_dpm_ = nullptr;
    BremicUart* uart_ = nullptr;
    SlaveDsp* dsp_ = nullptr;
    SlaveCanMc* mc_ = nullptr;
    CanFlashLoader* loader_model_ = nullptr;
    Device* loader_ = nullptr;
    IoBoard* io_ = nullptr;
};

// The controller-board profile of the running board, for tests and models.
BremicProfile* active_bremic_profile();

} // namespace bsim::bremic
