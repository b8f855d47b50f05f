// The controller board's CAN firmware update program: it starts the flash
// loader on the board's own CAN slave at once (no destination from the host),
// reads and counts the burn counter, erases, programs and verifies the
// slave's 512 KB flash from the firmware image it carries, reports progress
// codes 1 to 9 in the word at 0x08200000 and its state in hwm_fw_appl_state
// (1 running, 2 done, 256 failed), and serves the host for ever.
#include "bremiccan_fwprg.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bigendian.h"
#include "boardmem.h"
#include "boardprogram.h"
#include "bremic_kind.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "zubremic_can_prgsvc.h"
#include "zubremic_cfg.h"
#include "zubremic_init.h"
#include "zubremic_startup.h"
#include "zumsg.h"

bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state("hwm_fw_appl_state", 0u);
bsim::BoardVariable<bsim::be_u32> hwm_fw_dest_addr("hwm_fw_dest_addr", 0u);
bsim::BoardVariable<bsim::be_u32> FwDbgMde("FwDbgMde", 0u);
BremicCanBlocks bremiccan_blocks;

namespace {
constexpr const char* kModule = "CANBremic";
constexpr std::uint32_t kSubmodule = 2047;
constexpr std::uint32_t kCounterAddress = 0x7FFF0;

void host_pass(std::uint32_t group) {
    master_cmd_server();
    std::uint32_t hs = zubremic_cfg_section->__cfg_HostService_Struct;
    if (hs != 0)
        *bsim::board_ptr<bsim::be_u32>(hs) |= (1u << group);
    hsvc_service_interpreter(group, nullptr);
}

[[noreturn]] void serve_forever(std::uint32_t group) {
    for (;;) {
        host_pass(group);
        bsim::poll();
    }
}
} // namespace

int fw_version_sprintf(std::uint32_t major, std::uint32_t minor, std::uint32_t sub,
                       std::uint32_t type, std::uint32_t build, std::uint32_t standard,
                       std::uint32_t user_major, std::uint32_t user_minor, std::uint32_t user_sub,
                       char* text_out, std::size_t size, const char* name) {
    if (standard == 0)
        return std::snprintf(text_out, size, "%s user firmware %u.%u.%u", name, user_major,
                             user_minor, user_sub);
    if (sub == 0)
        return std::snprintf(text_out, size, "%s firmware %u.%u", name, major, minor);
    const char* t = type == 10 ? "a" : type == 11 ? "b" : "";
    std::uint32_t number = (type == 10 || type == 11) ? build : sub;
    return std::snprintf(text_out, size, "%s firmware %u.%u.%s%u", name, major, minor, t, number);
}

void update_exit() {
    zubremic_slv_boot_finished();
    hwm_fw_appl_state = 0x100u;
    msg_error_printf(kSubmodule, 300, "%s firmware update failed.", kModule);
    // zubremic_exit, which powers the board down after an over-temperature,
    // never runs here: this handler does not return.
    if (zubremic_cfg_section->__cfg_overtemp_flag != 0)
        zubremic_power_down();
    serve_forever(1);
}

int bremiccan_main() {
    zubremic_init();
    if (bremiccan_blocks.loader == nullptr)
        bremiccan_blocks = {bremiccan_loader_block(), bremiccan_firmware_block()};
    zubremic_can_prgsvc_loader_block = bremiccan_blocks.loader;
    brt::atexit(update_exit);
    hwm_fw_appl_state = 1u;
    zubremic_can_progress_set(1);
    msg_info_printf(kSubmodule, 100, "%s firmware update started.", kModule);
    int r = zubremic_can_prgsvc_flashsvc_start();
    if (FwDbgMde->load() == 1)
        r = 1;
    if (r != 0) {
        msg_error_set(kSubmodule, 201, "Flashloader timeout: Slave not responding.");
        brt::exit(1);
    }
    host_pass(0);
    // Both halves start erased: a failed read counts as an erased flash.
    std::uint16_t low = 0xFFFF, high = 0xFFFF;
    zubremic_can_prgsvc_get_version(kCounterAddress, &low);
    zubremic_can_prgsvc_get_version(kCounterAddress + 2, &high);
    std::uint32_t counter = ((std::uint32_t{high} << 16) | low) + 1u;
    zubremic_can_progress_set(2);
    msg_set(0, 0, kSubmodule, 102, "Writing of flash.");
    r = zubremic_can_prgsvc_flash_fwwrite(bremiccan_blocks.firmware, counter, kCounterAddress);
    // An image the flash cannot hold, or no memory to hold the image, was
    // refused before the erase: the slave keeps the firmware it has,
    // whatever debug mode the host set (a simulated write error must not
    // erase a flash that was never written).
    if (r == ZUBREMIC_CAN_IMAGE_REFUSED || r == ZUBREMIC_CAN_NO_IMAGE_BUFFER)
        brt::exit(1);
    if (FwDbgMde->load() == 2)
        r = 6;
    if (r != 0) {
        msg_error_set(kSubmodule, 204, "Flashloader: Write error.");
        zubremic_can_prgsvc_flash_erase();
        brt::exit(1);
    }
    zubremic_can_progress_set(9);
    msg_info_printf(kSubmodule, 109, "%s firmware update finished.", kModule);
    char text[96];
    fw_version_sprintf(2, 3, 0, 15, 0, 1, 0, 0, 0, text, sizeof text, kModule);
    msg_info_printf(kSubmodule, 109, "%s has been programmed successfully.", text);
    msg_info_printf(kSubmodule, 109, "Flash has been programmed %d time(s).",
                    static_cast<int>(counter));
    hwm_fw_appl_state = 2u;
    serve_forever(0);
}

#ifndef BREMICCAN_NO_MAIN
namespace {
// The 512 KB flash image the program's firmware block gives (erased bytes
// 0xFF outside its sections, the burn counter's words left erased), in file
// order: what the slave's flash holds after an update but for the counter.
int write_image(const char* path) {
    std::vector<std::uint16_t> buffer(ZUBREMIC_CAN_FLASH_BYTES / 2, 0xFFFF);
    if (!zubremic_can_prgsvc_flash_fwcopy(buffer.data(), bremiccan_firmware_block())) {
        std::fprintf(stderr, "bremiccan_fwprg: the firmware block lies outside the flash\n");
        return 1;
    }
    std::vector<unsigned char> bytes;
    for (std::uint16_t w : buffer) {
        bytes.push_back(static_cast<unsigned char>(w >> 8));
        bytes.push_back(static_cast<unsigned char>(w));
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "bremiccan_fwprg: cannot write %s\n", path);
        if (f != nullptr)
            std::fclose(f);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
} // namespace

// `bremiccan_fwprg --write-image FILE` writes the flash image it carries and
// ends; otherwise it runs on its simulated board.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-image")
        return write_image(argv[2]);
    return boardprogram::board_program_main(
        argc, argv,
        {"bremiccan_fwprg", bremiccan_main, zubremic_system_reset, &boardprogram::bremic_board(),
         "  --write-image FILE      (alone) writes the flash image it carries and ends\n"});
}
#endif
