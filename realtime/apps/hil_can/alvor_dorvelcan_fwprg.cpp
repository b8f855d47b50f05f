// The HIL-board CAN updater: replaces the firmware of the HIL I/O board's
// CAN slave. The host's update tool starts it and names the board through the
// handshake words; the program starts the slave's flash boot loader, erases,
// programs and verifies the flash from the image it carries, counts the
// burn, rewrites the firmware's version entry, reports each step in the
// progress area and serves the host for ever, after success as after failure.
#include "alvor_dorvelcan_fwprg.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "boardmem.h"
#include "canprg.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zualvor_entry.h"
#include "zualvor_init.h"
#include "zudorvel.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zustd.h"
#include "zuvcm.h"

std::uint32_t base = 0;
std::uint32_t PrgCount = 0;

namespace {

constexpr std::uint32_t kSubmodule = 2047;

void progress(std::uint32_t index, std::uint32_t value) {
    zudorvel_can_state_write(index, CANPRG_PROGRESS_AREA, value);
}

void report_failure() {
    hwm_fw_appl_state = FW_STATE_FAILED;
    progress(HILCAN_PROGRESS_STATE, FW_STATE_FAILED);
}

void missing_destination() {
    msg_error_set(kSubmodule, 503,
                  "Update error: Writing of firmware failed. Missing destination address.");
    report_failure();
}

void wait(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while ((zualvor_timebase_low_read() - start) * zualvor_bus_prd * 4.0 < seconds)
        bsim::poll();
}

// Only a memory-window base of a slot names a HIL board: any other value
// from the host could make the program touch a register block or memory
// that is no board's.
bool window_form(std::uint32_t addr) {
    return (addr & ~0x07800000u) == KELB_WINDOW_BASE;
}

bool board_present(std::uint32_t addr) {
    if (!window_form(addr))
        return false;
    std::uint32_t id = kelb_id_register(zudorvel_slot(addr));
    bsim::hw_write32(id, 0);
    bsim::eieio();
    return (bsim::hw_read32(id) >> 16) == ZUDORVEL_BOARD_ID;
}

vcm_module_descriptor_type* next_in_chain(vcm_module_descriptor_type* e) {
    if (e == nullptr || e->vcm_lin_offs == 0)
        return nullptr;
    return static_cast<vcm_module_descriptor_type*>(vcm_address_of(e->vcm_lin_offs));
}

// The firmware entry of this board: the first 13057 behind the board's own
// entry, and only before the next board's entry (another board's firmware
// must never be rewritten).
vcm_module_descriptor_type* firmware_entry(std::uint32_t board) {
    vcm_module_descriptor_type* e = vcm_module_find(4096, nullptr);
    if (e)
        e = vcm_module_find(4097, e);
    while (e && (e = vcm_module_find(16392, e)) != nullptr && e->vcm_xtra_info != board) {
    }
    if (e == nullptr)
        return nullptr;
    for (vcm_module_descriptor_type* n = next_in_chain(e); n != nullptr; n = next_in_chain(n)) {
        if (n->vcm_mod_id == 16392)
            return nullptr;
        if (n->vcm_mod_id == HILCAN_ZUFW_TAR)
            return n;
    }
    return nullptr;
}
} // namespace

void update_exit() {
    msg_error_printf(kSubmodule, 503,
                     "Update error: Writing of firmware failed at base address 0x%02X .", base);
    report_failure();
    // An overheated board is switched off before anything else runs on it.
    if (zualvor_cfg_section->__cfg_sc_overtemp_flag != 0)
        zualvor_power_down();
    fw_serve_forever();
}

int hilcan_main() {
    for (std::uint32_t i = 0; i < 20; ++i)
        progress(i, 0);
    progress(HILCAN_PROGRESS_STATE, 1);
    if (zustd_init_flag == 0) {
        zualvor_init();
        zustd_init_flag = 1;
    }
    brt::atexit(update_exit);
    msg_info_set(kSubmodule, 500, "Firmware update application started.");
    tessal_stopwatch_start();
    if (hwm_fw_dest_addr->load() == 0)
        appl_addr_handshake(missing_destination);
    base = hwm_fw_dest_addr->load();
    if (!board_present(base)) {
        msg_error_printf(kSubmodule, 503,
                         "Update error: Board not present at base address 0x%02X .", base);
        report_failure();
        fw_serve_forever();
    }
    zudorvel_init(base);
    wait(0.2);
    progress(HILCAN_PROGRESS_STEP, 16);
    zudorvel_can_flashsvc_start(base);
    msg_info_printf(kSubmodule, 501, "Flash update started at base address 0x%02X .", base);
    wait(0.5);
    progress(HILCAN_PROGRESS_STEP, 18);
    std::uint32_t block[32];
    zudorvel_can_flash_read(base, 4, 0xFFC0, block);
    PrgCount = (block[24] | block[25] << 16) + 1;
    zudorvel_can_flash_fwwrite(base, PrgCount, HILCAN_PROGRESS_STEP);
    zudorvel_can_flash_reset(base);
    msg_info_printf(kSubmodule, 502, "Burn Count: %d", static_cast<int>(PrgCount));
    msg_info_printf(kSubmodule, 502, "CANDorvel Firmware burned at base address 0x%02X .", base);
    if (vcm_module_descriptor_type* fw = firmware_entry(base))
        change_vcm_entry(base, HILCAN_ZUFW_TAR, fw, "ZuDorvel CAN slave firmware", HILCAN_ZUFW_MAR,
                         HILCAN_ZUFW_MIR, HILCAN_ZUFW_MAI, HILCAN_ZUFW_SPB, HILCAN_ZUFW_SPN,
                         HILCAN_ZUFW_PLV, 0, 4, PrgCount);
    progress(HILCAN_PROGRESS_STEP, 25);
    hwm_fw_appl_state = FW_STATE_DONE;
    progress(HILCAN_PROGRESS_STATE, FW_STATE_DONE);
    fw_serve_forever();
}
