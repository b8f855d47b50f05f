// The processor board as a simulator profile: its devices, and a stand-in
// for its boot firmware.
//
// Before the program starts the boot firmware stand-in leaves in memory what
// the real boot firmware and bus scanner leave: the host-written words of the
// configuration section (program end, host memory, global heap end, clocks,
// memory, cache and flash sizes, board identity, configuration version), the
// version-control header with the valid word, and the entries the library
// reads: 1001 with its change counter, 1024 (link module), 4096 (boot
// firmware, with its information block), 4097 (bus scanner, with the scan
// table of 16 slots), and per simulated I/O board a board entry and its slave
// firmware entry. All of it lies in a boot area below the configuration
// section that the library's heaps never reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "devices/glink.h"
#include "devices/norflash.h"

namespace bsim::alvor {

// Memory plan of a simulated processor-board program (board addresses).
inline constexpr std::uint32_t kProgramEnd = 0x001FFFFF;
inline constexpr std::uint32_t kHostmemStart = 0x26000000; // bus address
inline constexpr std::uint32_t kHostmemSize = 0x01000000;
inline constexpr std::uint32_t kMallocEnd = 0x27F00000;
inline constexpr std::uint32_t kBootAreaStart = 0x27F00000;
inline constexpr std::uint32_t kBootAreaEnd = 0x27FF0000;
// End of what a burn takes from address 0 (`__cfg_memptr_flash_burn_end`):
// the vector area and the code section below the program data area, which
// the simulator places anew at every run.
inline constexpr std::uint32_t kFlashBurnEnd = 0x000FFFFF;

struct IoBoardSpec {
    std::uint32_t slot = 0;      // 0 to 15
    std::int32_t board_type = 1; // scan-table type (0 to 30)
    std::int32_t board_entry_id = 16392;
    std::string board_entry_name = "ZuDorvel";
    std::int32_t firmware_entry_id = 13057;
    std::string firmware_entry_name = "ZuDorvel CAN slave firmware";
    std::uint8_t firmware_version[4] = {1, 2, 0, 15};
    std::uint32_t base() const; // register base, or memory window for types 27, 29, 30
};

struct AlvorBootSettings {
    std::uint32_t boardname = 0x414C5652; // "ALVR"
    std::uint32_t board_version = 2;
    std::uint32_t board_revision = 1;
    std::uint32_t board_subversion = 0;
    std::uint32_t mem_size = 0x08000000;
    std::uint32_t cache_size = 0x00100000;
    std::uint32_t cache_init_code = 0x00000000;
    std::uint32_t flash_size = 0x01000000;
    std::uint32_t flash_block_size = 0x00040000;
    std::uint32_t config_version = 0x00020001; // layouts above 0xFFFF carry the full record
    std::uint32_t overtemp_level = 100;
    std::uint32_t bfw_prog_counter = 3;
    std::uint32_t vcm_version_high = 0x0102000F;
    std::uint8_t boot_firmware_version[4] = {1, 4, 0, 15};
    std::uint8_t link_module_version[4] = {1, 3, 0, 15};
    bool link_module_entry = true;
    // The program flash at 0x18000000 (flash_size, flash_block_size above).
    std::string flash_file; // empty: erased, kept in the process
    flash::FlashFault flash_fault;
    std::uint32_t switch_position = 0; // the board's switch, 0 to 15
    // Slave firmware an application load from the flash left at the top of
    // the host memory area (empty: none).
    std::vector<std::uint8_t> slave_firmware;
    std::vector<IoBoardSpec> io_boards;
    // Optical-link cables (no cable: no link module).
    std::vector<glink::CableSpec> cables;
    // The optional-member record of a multiprocessor system as the host
    // writes it before the start: one presence word per processor, placed
    // at kMpOptOffset in the configuration section. Empty: no record.
    std::vector<std::uint32_t> mp_presence;
};

// Where the boot stand-in puts the presence words (offset from the
// configuration section), and the record's version.
// (inside the typed half's unused words, below the flash driver's RAM area).
inline constexpr std::uint32_t kMpOptOffset = 0x7F00;
inline constexpr std::uint32_t kMpOptVersionHigh = 0x0100000F; // 1.0.0, release type 15
inline constexpr std::uint32_t kMpOptMaxWords = 64;

class AlvorProfile final : public BoardProfile {
public:
    explicit AlvorProfile(AlvorBootSettings settings = {}) : settings_(std::move(settings)) {}
    void attach_devices() override;
    void boot_firmware(const BoardConfig& config) override;
    void minimal_start(const BoardConfig& config) override;
    void host_interrupt() override;
    std::string description() const override;
    const AlvorBootSettings& settings() const { return settings_; }

private:
    AlvorBootSettings settings_;
};

} // namespace bsim::alvor
