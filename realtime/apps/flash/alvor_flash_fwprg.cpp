// alvor_flash_fwprg: a processor-board program that keeps itself in the
// board's flash. On a flash without an application at switch position 1 it
// sets up a slave-firmware block in host memory, marks its code section with
// a pattern and burns itself there; when position 1 holds an application it
// clears the pattern and the firmware block, loads the application back and
// checks that board memory, the configuration words and the slave firmware
// are what was burned.
//
// Then it keeps a run counter and a gain in non-volatile data (defaults on a
// fresh flash, the stored values after a power cycle; each run saves the
// counter plus one), and records a counter and a sine with the flight
// recorder in ring mode over 4 blocks, the background loop serving the flash,
// until the host resets the board: the host reset flushes what is buffered.
//
// Published: flash_fwprg_state (1 burned, 2 loaded and equal, 256 failed),
// flash_fwprg_mismatches (words that differ after a load), flash_fwprg_nv (1
// defaults read, 2 stored values read), flash_fwprg_runs (the run counter
// read), flash_fwprg_samples (recording steps so far) and
// flash_fwprg_last_counter (the last counter sample the recorder took).
#include "alvor/zualvor_cfg.h"
#include "boardprogram.h"
#include "cpu.h"
#include "flashalvor.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "symbols.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zumsg.h"
#include "zunvdata.h"
#include "zuts.h"

namespace {

bsim::BoardVariable<bsim::be_u32> flash_fwprg_state("flash_fwprg_state");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_mismatches("flash_fwprg_mismatches");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_nv("flash_fwprg_nv");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_runs("flash_fwprg_runs");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_samples("flash_fwprg_samples");
bsim::BoardVariable<bsim::be_u32> flash_fwprg_last_counter("flash_fwprg_last_counter");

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

// The run counter and gain, kept in flash as big-endian bytes so that every
// build stores the same section.
void nv_data() {
    zunvdata_init();
    bsim::be_u32 runs = 0, runs_default = 0;
    const unsigned char gain_default[6] = {0, 1, 0, 2, 0, 3};
    unsigned char gain[6];
    int r = zunvdata_read("runs", &runs, 4, &runs_default);
    zunvdata_read("gain", gain, 6, gain_default);
    flash_fwprg_nv = r == 0 ? 2u : 1u;
    flash_fwprg_runs = static_cast<std::uint32_t>(runs);
    bsim::be_u32 next = static_cast<std::uint32_t>(runs) + 1;
    zunvdata_write("runs", &next, 4);
    zunvdata_write("gain", gain, 6);
    zunvdata_flashtransfer();
    msg_info_printf(kSubmodule, 4, "alvor_flash_fwprg: NV data: run %u (%s), saved.",
                    static_cast<unsigned>(static_cast<std::uint32_t>(runs)),
                    r == 0 ? "stored" : "defaults");
}

[[noreturn]] void record() {
    zuflrec_initialize(1, 4);
    std::uint32_t counter_index = 0, sine_index = 0;
    zuflrec_add_variable("counter", 1, &counter_index);
    zuflrec_add_variable("sine", 2, &sine_index);
    zuflrec_start();
    msg_info_printf(kSubmodule, 5, "alvor_flash_fwprg: recording counter %u and sine %u.",
                    static_cast<unsigned>(counter_index), static_cast<unsigned>(sine_index));
    // A sample pair every 50 us of board time; the background loop serves
    // the flash in between (a 16-word write takes about 100 us).
    double due = ts_time_read();
    for (std::uint32_t n = 0;; ++n) {
        if (zuflrec_write_int32(counter_index, static_cast<std::int32_t>(n)) == 0)
            flash_fwprg_last_counter = n;
        zuflrec_write_float32(sine_index, bsim::board_sin(n / 100.0));
        flash_fwprg_samples = n + 1;
        due += 50e-6;
        do {
            zuflash_background_service();
            bsim::poll();
        } while (ts_time_read() < due);
    }
}

int flash_fwprg_main() {
    zualvor_init();
    bool present = zualvor_flash_handle.application[kPosition].appl_start_block != ZUFLASH_UNKNOWN;
    flash_fwprg_state = static_cast<std::uint32_t>(present ? load() : burn());
    nv_data();
    record();
}

} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv, {"alvor_flash_fwprg", flash_fwprg_main, _zualvor_reset});
}
