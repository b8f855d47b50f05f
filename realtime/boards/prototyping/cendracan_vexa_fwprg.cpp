/*
 * Runs one firmware update from start to end and then stays in a service loop. The carried image
 * is unpacked into a heap buffer, the destination word from the host is checked against the slot
 * table, and only then is the module's flash loader started, the image written with a raised burn
 * counter and the module reset. The outcome travels to the host through hwm_fw_appl_state, which
 * is set before each service loop is entered. Exits through the runtime end in a handler that
 * reports failure.
 */
#include "cendracan_vexa_fwprg.h"

#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zucendra_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

vcm_module_descriptor_type* can_vexa_firmware_entry(std::uint32_t A);

namespace {

constexpr std::uint32_t kUpdater = 2047;
std::uint8_t* image_buffer = nullptr;

// Waits on the unsigned tick difference, so a wrap of the lower time-base word during the wait
// does no harm. One tick counts as four bus periods.
void busy_wait(double seconds) {
    const std::uint32_t start = zucendra_timebase_low_read();
    while (static_cast<double>(zucendra_timebase_low_read() - start) * 4.0 * zucendra_bus_prd <=
           seconds)
        bsim::poll();
}

// Callback for the address handshake: it reports and marks the failure, but does not end the
// program itself.
void missing_destination() {
    msg_error_printf(kUpdater, 110,
                     "Update error: Writing of firmware failed. Missing destination address.");
    hwm_fw_appl_state = FW_STATE_FAILED;
}

// The counter lies in two 16-bit words, low word first: 0xFFFF in w[24] and 1 in w[25] give
// 0x1FFFF. The module's flash loader has to be started before this is called.
std::uint32_t read_counter(std::uint32_t A) {
    std::uint16_t w[32];
    can_vexa_flash_read(A, 4, 0xFFC0, w);
    return std::uint32_t{w[24]} | std::uint32_t{w[25]} << 16;
}

} // namespace

void cendracan_publish_identity() {
    bsim::register_symbol("_zufw_tar", CENDRACAN_ZUFW_TAR, 'A');
    bsim::register_symbol("_zufw_mar", CENDRACAN_ZUFW_MAR, 'A');
    bsim::register_symbol("_zufw_mir", CENDRACAN_ZUFW_MIR, 'A');
    bsim::register_symbol("_zufw_mai", CENDRACAN_ZUFW_MAI, 'A');
    bsim::register_symbol("_zufw_spb", CENDRACAN_ZUFW_SPB, 'A');
    bsim::register_symbol("_zufw_spn", CENDRACAN_ZUFW_SPN, 'A');
    bsim::register_symbol("_zufw_plv", CENDRACAN_ZUFW_PLV, 'A');
    bsim::register_symbol("_zufw_org", CENDRACAN_ZUFW_ORG, 'A');
    bsim::register_symbol("_zufw_user_mar", 0, 'A');
    bsim::register_symbol("_zufw_user_mir", 0, 'A');
    bsim::register_symbol("_zufw_user_submir", 0, 'A');
}

void myexit() {
    hwm_fw_appl_state = FW_STATE_FAILED;
    // zucendra_exit, which would power an overheated unit down, never runs
    // behind this handler: it does so itself.
    if (zucendra_cfg_section->__cfg_overtemp_flag != 0)
        zucendra_power_down();
    // The exit after a failed allocation comes before cendracan_main has made this call, so the
    // handler makes it.
    zucendra_slv_boot_finished();
    for (;;) {
        master_cmd_server();
        if (t_HostServiceStruct* hs = hsvc_host_service_record())
            hs->ServiceAvailability = hs->ServiceAvailability | 2u; // service group 1
        hsvc_service_interpreter(1, nullptr);
        bsim::poll();
    }
}

int cendracan_main() {
    zucendra_init();
    brt::atexit(myexit);
    image_buffer = static_cast<std::uint8_t*>(brt::malloc(CAN_VEXA_IMAGE_BYTES));
    if (image_buffer == nullptr) {
        msg_error_printf(5, 112, "Memory allocation error (buffer)!");
        brt::exit(1);
    }
    // Bytes that the copy below does not write are then 0 and not old heap content.
    for (std::uint32_t i = 0; i < CAN_VEXA_IMAGE_BYTES; ++i)
        image_buffer[i] = 0;
    can_vexa_flash_fwcopy(image_buffer, ffwcanvexa);
    zucendra_slv_boot_finished();

    tessal_stopwatch_start();
    // A destination already present skips the handshake. The word is loaded again afterwards, and
    // one that is still 0 fails the address check below.
    if (hwm_fw_dest_addr->load() == 0)
        appl_addr_handshake(missing_destination);
    const std::uint32_t dest = hwm_fw_dest_addr->load();
    // The slot sits in bits 21 to 24: 0x16600006 shifted down by 21 is 0xB3, and its low four bits
    // give slot 3.
    const std::uint32_t slot = (dest >> 21) & 15u;
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    // Only the exact module address of the slot is a destination: any other
    // word would make the program write the flash loader somewhere else.
    if (dest != zucendra_slot_module_address(slot) || io == nullptr ||
        io->module_class[slot] != CAN_VEXA_CLASS || io->module_type[slot] != CAN_VEXA_TYPE) {
        msg_error_printf(kUpdater, 110, "Update error: Module not present at address 0x%02X .",
                         dest);
        hwm_fw_appl_state = FW_STATE_FAILED;
        fw_serve_forever();
    }
    const int type = static_cast<int>(static_cast<std::uint16_t>(io->module_type[slot]));
    const int number = zucendra_get_current_module_number(
        CAN_VEXA_CLASS, static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(slot));
    busy_wait(0.5);
    can_vexa_flashsvc_start(dest);
    msg_info_printf(5, 100, "CAN_Vexo%d_M%d: Flash update started.", type, number);
    busy_wait(0.5);
    // The old count is read first because the raised one is handed over together with the image.
    const std::uint32_t counter = read_counter(dest) + 1u;
    can_vexa_flash_fwwrite(dest, image_buffer, counter, CAN_VEXA_COUNTER_OFFSET);
    can_vexa_flash_reset(dest);
    // Read back after the reset, so the message and the version table carry what the flash returns
    // and not the value that was requested.
    const std::uint32_t burned = read_counter(dest);
    msg_info_printf(5, 103, "CAN_Vexo%d_M%d: Burn counter: %d", type, number,
                    static_cast<int>(burned));
    msg_info_printf(5, 104, "CAN_Vexo%d_M%d: CAN Vexa Firmware burned.", type, number);
    if (vcm_module_descriptor_type* entry = can_vexa_firmware_entry(dest))
        change_vcm_entry(dest, CENDRACAN_ZUFW_TAR, entry, "Firmware", CENDRACAN_ZUFW_MAR,
                         CENDRACAN_ZUFW_MIR, CENDRACAN_ZUFW_MAI, CENDRACAN_ZUFW_SPB,
                         CENDRACAN_ZUFW_SPN, CENDRACAN_ZUFW_PLV, 0, 4, burned);
    msg_info_printf(5, 104, "Firmware update application finished.");
    // Set after the version table entry, so a host that sees this state finds the table already
    // handled. A null entry skips that change but still counts as done.
    hwm_fw_appl_state = FW_STATE_DONE;
    brt::free(image_buffer);
    image_buffer = nullptr;
    fw_serve_forever();
}
