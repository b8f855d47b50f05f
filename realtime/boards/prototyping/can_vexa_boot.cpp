/*
 * Loads program images into a CAN module through its dual-port memory and starts them.
 * can_vexa_dp_boot copies one image block straight in, while can_vexa_boot first starts a small
 * loader and then hands it the firmware chunk by chunk through request and status words.
 * can_vexa_communication_init2 serves a module whose firmware already runs: it exchanges the
 * version word and sets up the communication channels once per slot. Failures end the program
 * through can_vexa_error_handler or brt::exit, so the code after a check relies on that check
 * having passed.
 */
#include "can_vexa_boot.h"

#include "can_vexa_error.h"
#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_cfg.h"
#include "zucendra_dpm.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zumcom.h"
#include "zumsg.h"

namespace {

constexpr const char* kBootName = "can_vexa_boot";
constexpr const char* kInit2Name = "can_vexa_communication_init";
// One flag per slot, set by the first can_vexa_communication_init2 call, which keeps later calls
// from repeating the version handshake.
std::uint16_t started[16] = {};

void put(std::uint32_t A, std::uint32_t b, std::uint16_t v) {
    zucendra_dpm_write_fcn(A, b, 0, v);
}
std::uint16_t get(std::uint32_t A, std::uint32_t b) {
    return static_cast<std::uint16_t>(zucendra_dpm_read_fcn(A, b, 0));
}
// Repeats until two reads in a row agree, because the module can write the word while it is being
// read. A read of 0x1234 followed by a read of 0 is dropped and a new pair is taken. It has no
// time limit of its own.
std::uint16_t get_stable(std::uint32_t A, std::uint32_t b) {
    for (;;) {
        std::uint16_t v = get(A, b);
        if (get(A, b) == v)
            return v;
        bsim::poll();
    }
}
// Clears the control bits that are 0 in mask and keeps the others. The eieio orders this write
// before the device accesses that follow, so a stop takes effect ahead of the memory writes after
// it.
void control_and(std::uint32_t A, std::uint16_t mask) {
    bsim::hw_write16(can_vexa_ctrl_addr(A), bsim::hw_read16(can_vexa_ctrl_addr(A)) & mask);
    bsim::eieio();
}
void control_or(std::uint32_t A, std::uint16_t bits) {
    bsim::hw_write16(can_vexa_ctrl_addr(A), bsim::hw_read16(can_vexa_ctrl_addr(A)) | bits);
    bsim::eieio();
}

// Each call restarts the one stopwatch, so the limit of 2.0 holds per handshake step and not for
// the whole boot. Running out of time ends the program with code 106.
void boot_wait(std::uint32_t A, std::uint32_t b, std::uint16_t value) {
    tessal_stopwatch_start();
    while (get(A, b) != value) {
        if (tessal_stopwatch_elapsed() > 2.0)
            can_vexa_error_handler(static_cast<int>(can_vexa_slot_of(A)), 106, kBootName);
        bsim::poll();
    }
}

// Without an IO configuration no slot counts as a CAN module, so the callers stop with code 100.
bool is_can_module(std::uint32_t s) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    return io != nullptr && io->module_class[s] == CAN_VEXA_CLASS &&
           io->module_type[s] == CAN_VEXA_TYPE;
}

bool is_error(int r) {
    return r != 0 && r != ZUMCOM_DATA_LOST;
}

struct DpContext {
    std::uint32_t A;
    const char* name;
    std::uint32_t limit; // sections must end below this module byte address
};

} // namespace

// Addresses in 0xC000..0xD7FF and 0xE000..0xE7FF of the first 64 KB give 0; all others give their
// upper half plus 2. So 0xC100 gives 0, 0xD800 gives 2 and 0x12345 gives 3.
std::uint16_t can_vexa_boot_segment(std::uint32_t address) {
    const std::uint32_t low = address & 0xFFFFu;
    if (address < 0x10000u &&
        ((low >= 0xC000 && low <= 0xD7FF) || (low >= 0xE000 && low <= 0xE7FF)))
        return 0;
    return static_cast<std::uint16_t>((address >> 16) + 2);
}

// Stops the module, clears the memory, copies the sections and only then sets the run bit, so the
// module never starts on a half-loaded image. Sizes are rounded up to whole 16-bit words before
// the limit check: 3 bytes at 0x1FFE would end at 0x2002 and are refused. The sum is 64 bits wide
// so that a large address cannot wrap past the check.
void can_vexa_dp_boot(std::uint32_t A, std::uint32_t, const unsigned char* block) {
    control_and(A, static_cast<std::uint16_t>(~CAN_VEXA_CTRL_RUN));
    for (std::uint32_t b = 0; b < CAN_VEXA_DPM_BYTES; b += 2)
        put(A, b, 0);
    DpContext c{A, "can_vexa_dp_boot", CAN_VEXA_DPM_BYTES};
    can_vexa_walk_block(
        block, c.name,
        [](const can_vexa_image_section& s, void* ctx) {
            auto* c = static_cast<DpContext*>(ctx);
            // Bytes past the 8 KB memory would reach the control register.
            if (std::uint64_t{s.addr} + ((std::uint64_t{s.size} + 1) & ~std::uint64_t{1}) >
                c->limit) {
                msg_error_printf(
                    5, 113,
                    "Image block %s: section at 0x%X (%u bytes) lies outside the dual-port memory.",
                    c->name, static_cast<unsigned>(s.addr), static_cast<unsigned>(s.size));
                brt::exit(1);
            }
            can_vexa_section_to_dpm(c->A, s);
        },
        &c);
    control_and(A, static_cast<std::uint16_t>(~CAN_VEXA_CTRL_FROM_FLASH));
    control_or(A, CAN_VEXA_CTRL_RUN);
}

// Returns the interrupt mask bit that belongs to line, and ends the program if the boot fails or
// the slot is not connected to that line.
std::uint32_t can_vexa_boot(std::uint32_t A, std::uint16_t line, const unsigned char* block) {
    const std::uint32_t s = can_vexa_slot_of(A);
    // The module is checked before it is reset and loaded.
    if (!is_can_module(s))
        can_vexa_error_handler(static_cast<int>(s), 100, kBootName);
    // A status word left at 1 by an earlier run would satisfy the first boot_wait before the new
    // loader is ready.
    for (std::uint32_t b : {CAN_VEXA_BOOT_REQUEST, CAN_VEXA_BOOT_STATUS, CAN_VEXA_BOOT_SEGMENT,
                            CAN_VEXA_BOOT_ADDRESS, CAN_VEXA_BOOT_LENGTH_HIGH, CAN_VEXA_BOOT_LENGTH})
        put(A, b, 0);
    control_and(A, static_cast<std::uint16_t>(~CAN_VEXA_CTRL_RUN));
    for (std::uint32_t b = 0; b < CAN_VEXA_DPM_BYTES; b += 2)
        put(A, b, 0);
    std::uint32_t addr = A;
    can_vexa_walk_block(
        can_vexa_boot_block ? can_vexa_boot_block : btmc167, "btmc167",
        [](const can_vexa_image_section& s, void* ctx) {
            std::uint32_t A = *static_cast<std::uint32_t*>(ctx);
            // The loader must end below 0x400, where the chunk window begins, or the first chunk
            // would overwrite it. A section of 16 bytes at 0x3F0 ends exactly at 0x400 and is
            // already refused.
            if (std::uint64_t{s.addr} + s.size >= 0x400) {
                int t = 0, n = 0;
                can_vexa_type_number(A, &t, &n);
                msg_error_printf(5, 65535, "CAN_Vexo%d_M%d: CAN bootloader is too large", t, n);
                brt::exit(1);
            }
            can_vexa_section_to_dpm(A, s);
        },
        &addr);
    control_and(A, static_cast<std::uint16_t>(~CAN_VEXA_CTRL_FROM_FLASH));
    control_or(A, CAN_VEXA_CTRL_RUN);

    can_vexa_walk_block(
        block, "firmware",
        [](const can_vexa_image_section& sec, void* ctx) {
            std::uint32_t A = *static_cast<std::uint32_t*>(ctx);
            // A section of 10000 bytes goes over as chunks of 7136 and 2864 bytes. The window
            // starts at 0x400, and 7136 bytes end just before 0x1FE0, the request word, so a
            // larger chunk would overwrite the mailbox.
            for (std::uint32_t done = 0; done < sec.size; done += CAN_VEXA_BOOT_CHUNK) {
                const std::uint32_t n =
                    sec.size - done < CAN_VEXA_BOOT_CHUNK ? sec.size - done : CAN_VEXA_BOOT_CHUNK;
                const std::uint32_t at = sec.addr + done;
                boot_wait(A, CAN_VEXA_BOOT_STATUS, 1);
                can_vexa_section_to_dpm(A, {CAN_VEXA_BOOT_WINDOW, n, sec.data + done});
                const std::uint32_t even = (n + 1) & ~1u;
                put(A, CAN_VEXA_BOOT_ADDRESS, static_cast<std::uint16_t>(at & 0xFFFFu));
                put(A, CAN_VEXA_BOOT_SEGMENT, can_vexa_boot_segment(at));
                put(A, CAN_VEXA_BOOT_LENGTH, static_cast<std::uint16_t>(even));
                put(A, CAN_VEXA_BOOT_LENGTH_HIGH, static_cast<std::uint16_t>(even >> 16));
                // Data, address and length must reach the memory before the request does, since
                // the loader may act as soon as it sees 1.
                bsim::eieio();
                put(A, CAN_VEXA_BOOT_REQUEST, 1);
                // Status 2 answers the request and request 2 confirms that answer; the next chunk
                // waits for status 1 again before it reuses the window.
                boot_wait(A, CAN_VEXA_BOOT_STATUS, 2);
                put(A, CAN_VEXA_BOOT_REQUEST, 2);
            }
        },
        &addr);
    // Status 1 shows that the last chunk is done; request 3 then ends the loading, and the control
    // register tells when the firmware itself runs.
    boot_wait(A, CAN_VEXA_BOOT_STATUS, 1);
    put(A, CAN_VEXA_BOOT_REQUEST, 3);
    boot_wait(A, CAN_VEXA_BOOT_STATUS, 3);
    tessal_stopwatch_start();
    while ((bsim::hw_read16(can_vexa_ctrl_addr(A)) & CAN_VEXA_CTRL_FW_RUNS) == 0) {
        if (tessal_stopwatch_elapsed() > 2.0)
            can_vexa_error_handler(static_cast<int>(s), 106, kBootName);
        bsim::poll();
    }
    can_vexa_timerticks = CAN_VEXA_TIMERTICKS;
    const std::uint32_t mask = zucendra_module_int_mask(s);
    const std::uint32_t result = line >= 1 && line <= 16 ? mask & 0xFFFFu & (1u << (line - 1)) : 0;
    if (result == 0)
        can_vexa_error_handler(static_cast<int>(s), 200, kBootName);
    return result;
}

int can_vexa_communication_init2(std::uint32_t A, int mode) {
    const std::uint32_t s = can_vexa_slot_of(A);
    const int slot = static_cast<int>(s);
    auto send_start = [&] {
        int r =
            zumcom_send(can_vexa_task_list[s], CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_START, 0, nullptr);
        if (is_error(r))
            can_vexa_error_handler(slot, r, kInit2Name);
    };
    // A repeated call only sends the start command again, and only in mode 1.
    if (started[s] != 0) {
        if (mode == 1)
            send_start();
        return 0;
    }
    started[s] = 1;
    if (!is_can_module(s))
        can_vexa_error_handler(slot, 100, kInit2Name);
    std::uint16_t hw = 0;
    if (zucendra_get_hw_interrupt(A, CAN_VEXA_CLASS, CAN_VEXA_TYPE, &hw) != 0)
        can_vexa_error_handler(slot, 200, kInit2Name);
    // The handshake's limits of 1.0 count the module's ticks, as the start-up's.
    std::uint32_t start = zucendra_timebase_low_read();
    // The module offers 0x1234, the host clears the word to acknowledge it, and the module then
    // puts its version in the same word. Clearing first is what lets the second loop tell the
    // version from the marker.
    while (get_stable(A, CAN_VEXA_FW_VERSION) != 0x1234) {
        if (can_vexa_ticks_passed(start, 1.0f))
            can_vexa_error_handler(slot, 7, kInit2Name);
        bsim::poll();
    }
    put(A, CAN_VEXA_FW_VERSION, 0);
    start = zucendra_timebase_low_read();
    std::uint16_t version = 0;
    while ((version = get_stable(A, CAN_VEXA_FW_VERSION)) == 0) {
        if (can_vexa_ticks_passed(start, 1.0f))
            can_vexa_error_handler(slot, 7, kInit2Name);
        bsim::poll();
    }
    put(A, CAN_VEXA_FW_VERSION, 0);
    can_vexa_firmware_version[s] = version;
    can_vexa_fw_info info{version, 0, 0, 0, 0};
    can_vexa_print_version(A, &info);
    int r = can_vexa_check_version(version);
    if (is_error(r))
        can_vexa_error_handler(slot, r, kInit2Name);
    // The slot gets a placeholder handler before the channels are set up.
    can_vexa_subint_handler[s] = can_vexa_callback_dummy_fcn;
    can_vexa_channels_setup(A, hw, kInit2Name);
    if (mode == 1)
        send_start();
    return 0;
}
