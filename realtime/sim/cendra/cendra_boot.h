// The prototyping unit as a simulator profile: its memory map (local RAM at
// 0, global RAM at 0x03000000 below the system controller), its processor's
// PLL table, its devices (cendra_devices.h) and a stand-in for its boot
// firmware.
//
// Before the program starts the boot-firmware stand-in leaves in memory what
// the unit's boot firmware leaves: the host-written words of the
// configuration section (clocks, both RAM sizes, program end, selection flag,
// host memory, global heap start, identity, application name, configuration
// version above 0x10000, which is the host's check word for this type), the
// 340-byte I/O hardware configuration table in __cfg_io_config built from the
// configured modules, the version-control table in its own area between the
// section and __cfg_MallocSecStart (header 1.1; 1001 with its change counter,
// 4128 with a 5-word block, 4129, and per CAN module of type 1 an entry 12561
// whose extra information is the module address, with its firmware entry
// 12548 and a 5-word block; the valid word last) and the boot-firmware word
// at 0x02FF0FC0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "cendra_devices.h"
#include "devices/canvexa.h"

namespace bsim::cendra {

inline constexpr std::uint32_t kLocalRamBase = 0x00000000;
inline constexpr std::uint32_t kGlobalRamBase = 0x03000000;
inline constexpr std::uint32_t kGlobalRamLimit = 0x00800000; // the system controller follows
inline constexpr std::uint32_t kLocalRamLimit = 0x02FF0000;  // below the boot-firmware word
inline constexpr std::uint32_t kBootFirmwareWord = 0x02FF0FC0;
inline constexpr std::uint32_t kBootAreaStart = 0x03000600; // version table of the boot firmware
inline constexpr std::uint32_t kMallocSecStart = 0x03010000;
inline constexpr std::uint32_t kProgramDataStart = 0x00100000;
inline constexpr std::uint32_t kProgramDataEnd = 0x00200000;

// The unit processor's multipliers by PLL configuration 0 to 15.
inline constexpr double kCendraPllTable[16] = {1.0, 1.0, 7.0, 0.0, 2.0, 6.5, 2.5, 4.5,
                                               3.0, 5.5, 4.0, 5.0, 1.5, 6.0, 3.5, 0.0};
inline constexpr std::uint32_t kCendraPvr = 0x00088302;

// Module classes of the I/O configuration table.
enum ModuleClass : std::uint16_t {
    kClassAdc = 16,
    kClassDac = 32,
    kClassDio = 48,
    kClassCan = 64,
    kClassEcu = 80
};

struct ModuleSpec {
    std::uint32_t slot = 0;
    std::uint16_t module_class = kClassCan;
    std::uint16_t module_type = 1;
    std::uint16_t int_mask = 0; // bit b: line b + 1; 0 chooses line 5 + slot % 12
    std::uint16_t effective_mask() const;
};

struct CendraBootSettings {
    std::uint32_t local_ram_size = 0x01000000;  // 16 MB
    std::uint32_t global_ram_size = 0x00800000; // 8 MB
    std::uint32_t hostmem_start = 0;            // 0: the upper half of global RAM
    std::uint32_t end_of_prog = 0x00201FFF;     // start-up cuts it to 24 bits and, with
    std::uint32_t sel_flag = 0;                 // a selection flag other than 1, by 0x2000
    std::uint32_t boardname = 0x434E4452;       // "CNDR"
    std::uint32_t version = 1, revision = 3, sub_version = 0;
    std::uint32_t config_version = 0x00010002; // above 0x10000: the host trusts the section
    std::uint32_t btstrp_version = 0x0102000F;
    std::uint32_t fl_rec_version = 0x0100000F;
    std::uint32_t flash_size = 0x00400000;
    std::uint32_t bootfw_word = 0x0900;   // revision 1.2 of the boot firmware
    std::uint32_t reported_cpu_clock = 0; // __cfg_cpu_clock; 0: the configured clock
    std::uint32_t bootfw_prog_counter = 3;
    std::vector<ModuleSpec> modules;
    // System controller: silent, a power event at a virtual time, values.
    bool sysctl_silent = false;
    std::uint8_t power_event_status = 0; // 0: none
    double power_event_at_s = 1.0;
    SysctlValues sysctl;
    RtcTime rtc_start;
    // CAN modules (class 64, type 1): processor type, fault, and per slot
    // the file that keeps the module's flash.
    CanVexaSettings can_vexa;
    std::vector<std::pair<std::uint32_t, std::string>> can_flash_files;
    // The recorder flash (attached while local RAM ends below it): its file
    // and the block erase at which the power fails (0: never).
    std::string recorder_flash_file;
    std::uint32_t recorder_cut_erase = 0;

    std::uint32_t hostmem() const;
};

// Checks what a runner or test asks for (RAM sizes, slots, duplicates).
bool check_cendra_settings(const CendraBootSettings& s, std::string* error);

// The runner's options of the unit: --module SLOT:CLASS:TYPE[:MASK],
// --bootfw-word HEX, --sysctl-fault NAME[@SECONDS], --ram LOCAL:GLOBAL,
// --can-flash SLOT:FILE, --can-cpu TYPE, --can-fault NAME[@N], --can-partner-script FILE,
// --can-partner-record FILE, --can-partner-rate BPS, --recorder-flash FILE, --recorder-cut N.
// Returns 1 when opt is one of them (value taken), 0 when not, -1 with a
// message naming the option on bad input.
int parse_cendra_option(const std::string& opt, const char* value, CendraBootSettings* s,
                        std::string* error);
bool cendra_option_takes_value(const std::string& opt);
extern const char* const kCendraOptionUsage;

class CendraProfile final : public BoardProfile {
public:
    explicit CendraProfile(CendraBootSettings settings = {}) : settings_(std::move(settings)) {}
    std::uint32_t board_type() const override { return 9; }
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
    const CendraBootSettings& settings() const { return settings_; }

    // The devices as attached (valid during the run).
    InterruptController* interrupt_controller() const { return intc_; }
    SystemController* system_controller() const { return sysctl_; }
    RealTimeClock* rtc() const { return rtc_; }
    ModuleSlot* slot(std::uint32_t s) const { return s < 16 ? slots_[s] : nullptr; }
    CanVexaModule* can_module(std::uint32_t s) const {
        return s < 16 ? can_modules_[s].get() : nullptr;
    }

private:
    CendraBootSettings settings_;
    InterruptController* intc_ = nullptr;
    SystemController* sysctl_ = nullptr;
    RealTimeClock* rtc_ = nullptr;
    ModuleSlot* slots_[16] = {};
    std::unique_ptr<CanVexaModule> can_modules_[16];
};

// The unit profile of the running board, for tests and module models.
CendraProfile* active_cendra_profile();

} // namespace bsim::cendra
