// alvor_flash_fwprg: a processor-board program that keeps itself in the
// board's flash. On a flash without an application at switch position 1 it
// sets up a slave-firmware block in host memory, marks its code section with
// a pattern and burns itself there; when position 1 holds an application it
// clears the pattern and the firmware block, loads the application back and
// checks that board memory, the configuration words and the slave firmware
// are what was burned. Then it ends, and the exit handler serves the host.
//
// Published: flash_fwprg_state (1 burned, 2 loaded and equal, 256 failed),
// flash_fwprg_mismatches (words that differ after a load).
#include "alvor/zualvor_cfg.h"
#include "boardprogram.h"
#include "flashalvor.h"
#include "hwaccess.h"
#include "symbols.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zuflash.h"
#include "zumsg.h"

namespace {

bsim::BoardVariable<bsim::be_u32> flash_fwprg_state("flash_fwprg_state");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_mismatches("flash_fwprg_mismatches");

constexpr std::uint32_t kSubmodule = 0;
constexpr std::uint32_t kPosition = 1;
// A pattern in the code section (below the burn end) and the slave firmware
// block in host memory.
constexpr std::uint32_t kPatternStart = 0x20080000;
constexpr std::uint32_t kPatternWords = 4096;
constexpr std::uint32_t kFirmwareBlock = 0x26800000;
constexpr std::uint32_t kFirmwareBytes = 6000;

std::uint32_t pattern(std::uint32_t i) {
    return 0x5EED0000u ^ (i * 2654435761u);
}
std::uint32_t firmware(std::uint32_t i) {
    return 0xF1F00000u + i;
}

void fill() {
    for (std::uint32_t i = 0; i < kPatternWords; ++i)
        bsim::hw_write32(kPatternStart + 4 * i, pattern(i));
    for (std::uint32_t i = 0; i < kFirmwareBytes / 4; ++i)
        bsim::hw_write32(kFirmwareBlock + 4 * i, firmware(i));
    cfg_section_type* c = zualvor_cfg_section;
    c->__cfg_slvfw_start = kFirmwareBlock;
    c->__cfg_slvfw_size = kFirmwareBytes;
    const char date[] = "20261217";
    for (int i = 0; i < 8; ++i)
        c->__cfg_appl_date[i] = static_cast<std::uint8_t>(date[i]);
}

int burn() {
    fill();
    zuflash_application_burn(&zualvor_flash_handle, kPosition);
    if (zualvor_cfg_section->__cfg_zuflash_error_state != 0) {
        zuflash_error_handler();
        return 256;
    }
    msg_info_printf(kSubmodule, 1, "alvor_flash_fwprg: burned to application position %u.",
                    static_cast<unsigned>(kPosition));
    return 1;
}

int load() {
    cfg_section_type* c = zualvor_cfg_section;
    for (std::uint32_t i = 0; i < kPatternWords; ++i)
        bsim::hw_write32(kPatternStart + 4 * i, 0);
    std::uint32_t expected_fw =
        c->__cfg_memptr_hostmem_start + c->__cfg_hostmem_size - ((kFirmwareBytes + 3) & ~3u);
    for (std::uint32_t i = 0; i < kFirmwareBytes / 4; ++i)
        bsim::hw_write32(expected_fw + 4 * i, 0);
    for (int i = 0; i < 8; ++i)
        c->__cfg_appl_date[i] = 0;
    if (zuflash_application_load(&zualvor_flash_handle, kPosition) != 0) {
        msg_error_printf(kSubmodule, 2, "alvor_flash_fwprg: no application at position %u.",
                         static_cast<unsigned>(kPosition));
        return 256;
    }
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < kPatternWords; ++i)
        bad += bsim::hw_read32(kPatternStart + 4 * i) != pattern(i);
    if (c->__cfg_slvfw_start != expected_fw || c->__cfg_slvfw_size != kFirmwareBytes ||
        c->__cfg_slv_boot_flag != 1 || c->__cfg_appl_date[0] != '2')
        ++bad;
    for (std::uint32_t i = 0; i < kFirmwareBytes / 4; ++i)
        bad += bsim::hw_read32(expected_fw + 4 * i) != firmware(i);
    flash_fwprg_mismatches = bad;
    msg_info_printf(kSubmodule, 3,
                    "alvor_flash_fwprg: loaded application position %u, %u words differ.",
                    static_cast<unsigned>(kPosition), static_cast<unsigned>(bad));
    return bad == 0 ? 2 : 256;
}

int flash_fwprg_main() {
    zualvor_init();
    bool present = zualvor_flash_handle.application[kPosition].appl_start_block != ZUFLASH_UNKNOWN;
    flash_fwprg_state = static_cast<std::uint32_t>(present ? load() : burn());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv, {"alvor_flash_fwprg", flash_fwprg_main, _zualvor_reset});
}
