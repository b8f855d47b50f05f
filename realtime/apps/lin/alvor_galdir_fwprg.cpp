/*
 * Programs a slave board's flash through its dual-port memory, in the order galdir_main sets:
 * handshake for the address, board check, slave set-up, loader copy, start, firmware, BIOS, stop.
 * Data goes through transfer, which hands over one chunk by flag and valid words in the
 * communication block and reads it back. The waits share one stopwatch and keep serving the host
 * while they poll. Time-outs and verify errors do not return to the caller: they leave through
 * brt::exit, and the handler registered in galdir_main then sets the failed state.
 */
#include "alvor_galdir_fwprg.h"

#include "cpu.h"
#include "fwhandshake.h"
#include "runtime.h"
#include "zualvor_init.h"
#include "zugaldir.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zustd.h"

const unsigned char* galdir_bios_image = zugaldir_bios_array;
std::uint32_t PrgNumber = 0;

namespace {

// Word indexes in the dual-port memory, not byte addresses: with the block at 0x7FF0 the flag is
// word 0x7FF3 and the destination word 0x7FF7.
constexpr std::uint32_t kFlag = GALDIR_BLOCK + 3;
constexpr std::uint32_t kValid = GALDIR_BLOCK + 4;
constexpr std::uint32_t kShownDestination = GALDIR_BLOCK + 5;
constexpr std::uint32_t kSize = GALDIR_BLOCK + 6;
constexpr std::uint32_t kDestination = GALDIR_BLOCK + 7;
// The loader fills words 0x6000 to 0x7FFF, so the communication block lies inside it, at image
// words 0x1FF0 and up. Data chunks start at word 0 and hold at most GALDIR_CHUNK = 0x6000 words,
// so they end just below the loader; a larger chunk would overwrite the running programmer.
constexpr std::uint32_t kLoaderWord = 0x6000;
constexpr std::uint32_t kLoaderWords = 8192;
constexpr std::uint32_t kFirmwareWords = 25539;

// Builds the word byte by byte, so the result depends neither on the byte order of the processor
// nor on the alignment of the image. The index i counts words, not bytes.
std::uint32_t image_word(const unsigned char* image, std::uint32_t i) {
    const unsigned char* p = image + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t bus_address(std::uint32_t address) {
    // Moves address bits 23 to 26 down to bits 4 to 7: 0x09800000 keeps 0x01800000 and gives 0x30,
    // which is slot 3 in the upper hex digit.
    return (address & 0x07800000u) >> 19;
}

void info(const char* text) {
    msg_info_set(0, 0, text);
}

std::uint32_t flag(std::uint32_t address) {
    return zugaldir_dpmem_read(address, kFlag) & 0xFFFF;
}

// Serves the host until the flag condition holds; 20 s without it end the
// program with the block print.
template <typename Condition> void wait_flag(std::uint32_t address, Condition done) {
    tessal_stopwatch_start();
    for (;;) {
        fw_host_service_pass();
        // The time is checked before the flag, so a value that arrives after the limit no longer
        // counts. An error flag such as 0xFE does not satisfy the waits of this program, so it is
        // reported here, once the 20 s are over.
        if (tessal_stopwatch_elapsed() > 20.0) {
            info("Time out, slave not responding!");
            msg_error_set(0, 0, "Please view log file for detailed information!");
            FlashErrorInfo(address);
        }
        if (done(flag(address)))
            return;
    }
}

// Writes count image words into dual-port words 0.., reads them back.
void write_chunk(std::uint32_t address, const unsigned char* image, std::uint32_t offset,
                 std::uint32_t count, const char* name) {
    for (std::uint32_t i = 0; i < count; ++i)
        zugaldir_dpmem_write(address, i, image_word(image, offset + i));
    // The read-back is a second pass over the finished chunk, so it also catches a word that a
    // later write of the same chunk has changed. A count of 0 skips both loops.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t expected = image_word(image, offset + i);
        std::uint32_t read = zugaldir_dpmem_read(address, i);
        if (read != expected) {
            msg_error_printf(0, 0, "%s(): Verify of written data failed! ", name);
            msg_error_printf(0, 0, "Address: 0x%08X, Expected: 0x%08X Read: 0x%08X", i, expected,
                             read);
            brt::exit(1);
        }
    }
}

// One transfer: the chunk is valid once written, taken when the flag is 7.
void transfer(std::uint32_t address, const unsigned char* image, std::uint32_t offset,
              std::uint32_t count, std::uint32_t destination, const char* name) {
    fw_host_service_pass();
    wait_flag(address, [](std::uint32_t f) { return f == 6; });
    // Size, destination and data must all be in place before the valid word becomes 1, because
    // that word hands the chunk over. It goes back to 0 after flag 7, so that the next wait for
    // flag 6 does not meet a chunk still marked valid.
    zugaldir_dpmem_write(address, kSize, count);
    zugaldir_dpmem_write(address, kDestination, destination);
    write_chunk(address, image, offset, count, name);
    zugaldir_dpmem_write(address, kValid, 1);
    wait_flag(address, [](std::uint32_t f) { return f == 7; });
    zugaldir_dpmem_write(address, kValid, 0);
}

const char* flag_text(std::uint32_t f) {
    switch (f) {
    case 0:
        return "    Flash programmer doesn't start!";
    case 1:
        return "    Flash programmer is started!";
    case 2:
        return "    Flash protection is checked!";
    case 3:
        return "    Info is updated!";
    case 4:
        return "    Flash is erased!";
    case 6:
        return "    Wait for valid data!";
    case 7:
        return "    Flash programming!";
    case 8:
        return "    Programming is ready!";
    case 0xFC:
        return "    Error : During programming!";
    case 0xFD:
        return "    Error : Invalid parameter!";
    case 0xFE:
        return "    Error : During erase!";
    case 0xFF:
        return "    Error : Flash is protected!";
    default:
        return "    Invalid communication value!";
    }
}

void missing_destination() {
    msg_error_set(0, 0, "Update error: Writing of firmware failed. Missing destination address.");
    hwm_fw_appl_state = FW_STATE_FAILED;
}

// Only a memory-window address of a slot names a board: any other value
// from the host takes the "board not present" path.
bool window_form(std::uint32_t address) {
    return address != 0 && (address & ~0x07800000u) == KELB_WINDOW_BASE;
}
} // namespace

void update_exit() {
    hwm_fw_appl_state = FW_STATE_FAILED;
}

[[noreturn]] void FlashErrorInfo(std::uint32_t address) {
    // The flag is read again here, so the text shows the state at the time of the print, which can
    // differ from the last value the wait loop saw.
    std::uint32_t f = zugaldir_dpmem_read(address, kFlag);
    msg_info_printf(0, 0, "Communication Flag : %x", f & 0xFFFF);
    info(flag_text(f & 0xFFFF));
    std::uint32_t valid = zugaldir_dpmem_read(address, kValid);
    msg_info_printf(0, 0, "Valid Data         : %4x", valid);
    info(valid == 0   ? "    No data!"
         : valid == 1 ? "    Valid data!"
         : valid == 2 ? "    No more data!"
                      : "    Error : Invalid valid data value!");
    msg_info_printf(0, 0, "Destination Address: %4x",
                    zugaldir_dpmem_read(address, kShownDestination));
    msg_info_printf(0, 0, "Transfer Data Size : %4x", zugaldir_dpmem_read(address, kSize));
    brt::exit(1);
}

// Serves the host for 0.1 s between the stages, with at least one pass. It restarts the shared
// stopwatch, so it must not be called inside a wait that is still timing.
void mscmd_hssvc_update() {
    tessal_stopwatch_start();
    do
        fw_host_service_pass();
    while (tessal_stopwatch_elapsed() < 0.1);
}

void init_zugaldir(std::uint32_t address) {
    // The mask leaves out the four slot bits, the same test as window_form. galdir_main has
    // already filtered the address; the check here covers direct callers.
    if ((address & 0xF87FFFFFu) != KELB_WINDOW_BASE) {
        msg_error_printf(5, 201, "init_zugaldir(): invalid Kelb-bus base address 0x%08X!", address);
        brt::exit(1);
    }
    zugaldir_kelbplusplus_enable(address);
    zugaldir_reset(address);
    zugaldir_reset_on_ioerr_enable(address);
    zugaldir_boot_from_dpmem(address);
}

void load_flash_programmer(std::uint32_t address) {
    // Clears the whole memory first, so that no flag or valid word of an earlier run is left when
    // the programmer starts. The loop writes pairs and therefore needs an even word count.
    for (std::uint32_t i = 0; i < ZUGALDIR_DPM_WORDS; i += 2) {
        zugaldir_dpmem_write(address, i, 0);
        zugaldir_dpmem_write(address, i + 1, 0);
    }
    for (std::uint32_t i = 0; i < kLoaderWords; ++i)
        zugaldir_dpmem_write(address, kLoaderWord + i, image_word(zugaldir_loader_array, i));
    for (std::uint32_t i = 0; i < kLoaderWords; ++i) {
        std::uint32_t expected = image_word(zugaldir_loader_array, i);
        std::uint32_t read = zugaldir_dpmem_read(address, kLoaderWord + i);
        if (read != expected) {
            msg_error_set(0, 0, "Load_flash_programmer(): Verify of written data failed! ");
            // The address printed is the index in the loader image; the dual-port word is 0x6000
            // higher.
            msg_error_printf(0, 0, "Address: 0x%08X, Expected: 0x%08X Read: 0x%08X", i, expected,
                             read);
            brt::exit(1);
        }
    }
}

void start_flash_programmer(std::uint32_t address) {
    info("Erase flash...");
    zugaldir_run(address);
    // The first wait takes any sign of life except the error codes from 0xFC up, the second waits
    // for the updated info. Each has its own 20 s. The program number is read after flag 3 because
    // the block is filled in by then.
    wait_flag(address, [](std::uint32_t f) { return f >= 1 && f <= 0xFB; });
    wait_flag(address, [](std::uint32_t f) { return f == 3; });
    PrgNumber = zugaldir_dpmem_read(address, GALDIR_BLOCK + 1);
}

void load_firmware(std::uint32_t address) {
    info("Update firmware...");
    // Flag 5 is written by this side, after start_flash_programmer has seen 3; the first transfer
    // then waits for the programmer to answer with 6.
    zugaldir_dpmem_write(address, kFlag, 5);
    std::uint32_t remaining = kFirmwareWords, chunk = GALDIR_CHUNK, offset = 0;
    bool last = false;
    while (!last) {
        // The 25539 words go as 24576 and then 963. The short chunk ends the loop, which relies on
        // the total not being a multiple of the chunk size.
        if (remaining < chunk) {
            chunk = remaining;
            last = true;
        }
        remaining -= chunk;
        // Every chunk names the start of the flash: the programmer goes on
        // behind the previous transfer.
        transfer(address, zugaldir_fw_array, offset, chunk, 0xF0000000u, "Load_firmware");
        offset += chunk;
    }
}

void load_bios(std::uint32_t address) {
    const unsigned char* image = galdir_bios_image;
    std::uint32_t at = 0x1FFFA;
    // Drops the zero tail, so that it need not be sent. A last non-zero byte at 1107 lies in word
    // 276 and gives 277 words; an image of zeros gives 0.
    while (at > 0 && image[at] == 0)
        --at;
    std::uint32_t remaining = image[at] == 0 ? 0 : at / 4 + 1;
    std::uint32_t destination = 0xF07E0000u, chunk = GALDIR_CHUNK, offset = 0;
    bool last_data = false, done = false;
    while (!done) {
        // With 277 words the passes send 277, 0 and 1 words: the second pass still finds 0 < 277
        // and sets the chunk to 0, and the third finds 0 < 0 false and takes the branch for the
        // last word.
        if (remaining < chunk) {
            chunk = remaining;
            last_data = true;
        } else if (last_data) {
            // The last image word, index 32767, goes to its own flash address, 0xF07E0000 +
            // 0x1FFFC. Setting remaining to 1 keeps the unsigned subtraction below from wrapping.
            destination = 0xF07FFFFCu;
            offset = 0x1FFFC / 4;
            chunk = 1;
            remaining = 1;
            done = true;
        }
        remaining -= chunk;
        transfer(address, image, offset, chunk, destination, "Load_bios");
        offset += chunk;
    }
}

void stop_flash_programmer(std::uint32_t address) {
    // Valid word 2 means no more data. It must follow the last transfer, which has set the word
    // back to 0.
    zugaldir_dpmem_write(address, kValid, 2);
    wait_flag(address, [](std::uint32_t f) { return f == 8; });
    info("...done!");
}

int galdir_main() {
    if (zustd_init_flag == 0) {
        zualvor_init();
        zustd_init_flag = 1;
    }
    info("--- ZuGaldir Slave PPC Flash Programmer ---");
    hwm_fw_appl_state = FW_STATE_WAITING;
    // No stopwatch start here: the 30 s count from the time-base reset of
    // the board initialisation.
    std::uint32_t address = appl_addr_handshake(missing_destination);
    // The form is tested first, so the board ID is not read through an address outside the slot
    // windows. An address of 0 also ends here.
    if (!window_form(address) || zugaldir_boardid_get(address) != ZUGALDIR_BOARD_ID) {
        msg_error_printf(5, 100, "Update error: Board not present at Kelb bus address 0x%02X!",
                         bus_address(address));
        hwm_fw_appl_state = FW_STATE_FAILED;
        fw_serve_forever();
    }
    msg_info_printf(0, 0, "ZuGaldir Firmware update started at Kelb bus address 0x%02X.",
                    bus_address(address));
    init_zugaldir(address);
    // From here on a brt::exit in any stage reports the failed state to the host.
    brt::atexit(update_exit);
    mscmd_hssvc_update();
    load_flash_programmer(address);
    mscmd_hssvc_update();
    start_flash_programmer(address);
    mscmd_hssvc_update();
    load_firmware(address);
    load_bios(address);
    stop_flash_programmer(address);
    mscmd_hssvc_update();
    hwm_fw_appl_state = FW_STATE_DONE;
    info("Firmware was programmed!");
    fw_serve_forever();
}
