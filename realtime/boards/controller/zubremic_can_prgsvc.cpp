/*
 * Replaces the firmware in the CAN slave's flash through mailbox words in a shared memory window.
 * The start routine sets the clock, copies a loader into the window and waits for its sign of
 * life; erase, write and read then each post a command and follow the loader's stage words, with a
 * trigger handshake in between. The full update prepares the image in memory, erases, programs it
 * in blocks and reads every word back. The loader has to be running before the flash commands are
 * used, since it answers them.
 */
#include "zubremic_can_prgsvc.h"

#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hwaccess.h"
#include "mastserv.h"
#include "runtime.h"
#include "zubremic_can_clk.h"
#include "zubremic_cfg.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zumsg.h"

// Points to a 4-byte big-endian length followed by an ELF image. While it is null the start
// routine skips the copy but still goes through the rest of its sequence.
const unsigned char* zubremic_can_prgsvc_loader_block = nullptr;

namespace {
std::uint32_t wait_start = 0;

std::uint16_t mb(std::uint32_t offset) {
    return bsim::hw_read16(ZUBREMIC_SLVMC_DPM + offset);
}
// The barrier after each write keeps the mailbox accesses in program order, so a command word
// cannot reach the window ahead of the address or data written before it.
void mb_set(std::uint32_t offset, std::uint16_t v) {
    bsim::hw_write16(ZUBREMIC_SLVMC_DPM + offset, v);
    bsim::eieio();
}
std::uint16_t swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Keeps the host connection alive during long operations, so it is called from waiting and
// programming loops. A structure address of 0 means there is nothing to mark.
void serve_host() {
    master_cmd_server();
    std::uint32_t hs = zubremic_cfg_section->__cfg_HostService_Struct;
    if (hs != 0)
        *bsim::board_ptr<bsim::be_u32>(hs) |= 1u; // service group 0 available
    hsvc_service_interpreter(0, nullptr);
}

// Waits until the mailbox word reads the value, at most the given seconds on
// the time base; the host is served on every pass when asked.
bool wait_word(std::uint32_t offset, std::uint16_t value, double seconds, bool serve) {
    // Time is compared as an unsigned difference, which stays right when the counter wraps: from
    // 0xFFFFFFF0 to 0x00000010 it gives 0x20. The limit in ticks has to fit 32 bits. Time spent
    // serving the host counts towards it.
    wait_start = zubremic_timebase_low_read();
    std::uint32_t limit = static_cast<std::uint32_t>(seconds / zubremic_decr_prd);
    while (mb(offset) != value) {
        if (zubremic_timebase_low_read() - wait_start > limit)
            return false;
        if (serve)
            serve_host();
        bsim::poll();
    }
    return true;
}
} // namespace

int zubremic_can_prgsvc_flashsvc_start() {
    const unsigned char* block = zubremic_can_prgsvc_loader_block;
    float f = 20000000.0f;
    std::uint8_t m = 0, n = 0;
    zubremic_can_clock_calc(&f, &m, &n);
    zubremic_can_clock_write(m, n);
    // Bit 0x0004 is set before the window is cleared and filled, and cleared again only after the
    // whole loader has been copied.
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) | 0x0004u);
    bsim::eieio();
    for (std::uint32_t off = 0; off < 0x1FF0; off += 2)
        mb_set(off, 0);
    if (block != nullptr) {
        std::uint32_t length = be32(block);
        const unsigned char* image = block + 4;
        std::uint32_t shoff = be32(image + 32);
        std::uint16_t shentsize = be16(image + 46);
        // Walks the 40-byte ELF section headers, starting at the second because the first is the
        // empty entry: a table at 0x1000 with entry size 40 starts at 0x1028. The section count is
        // not read; the walk ends when a header no longer fits the length. Only type 1, sections
        // with contents in the file, is copied. The 64-bit offset cannot wrap.
        for (std::uint64_t h = std::uint64_t{shoff} + shentsize; h + 40 <= length; h += 40) {
            const unsigned char* sh = image + h;
            if (be32(sh + 4) != 1)
                continue;
            std::uint32_t addr = be32(sh + 12), offset = be32(sh + 16), size = be32(sh + 20);
            // The sum is formed in 64 bits, so an address near the top of the range cannot wrap
            // round and slip under the limit.
            if (std::uint64_t{addr} + size >= ZUBREMIC_CAN_LOADER_LIMIT) {
                msg_error_set(2047, 65535, "CAN flashloader is too large");
                brt::exit(1);
            }
            for (std::uint32_t i = 0; i < size; i += 2) {
                // Bytes beyond the image read as 0 (an odd size copies one byte more).
                std::uint32_t a = offset + i, b = offset + i + 1;
                std::uint16_t w = static_cast<std::uint16_t>((a < length ? image[a] : 0) << 8 |
                                                             (b < length ? image[b] : 0));
                // Image bytes 0x12, 0x34 are joined to 0x1234 and stored as 0x3412, as the slave's
                // byte order is the reverse of the image words built here.
                mb_set((addr + i) & ~1u, swap16(w));
            }
        }
    }
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & ~0x1000u);
    bsim::eieio();
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & ~0x0004u);
    bsim::eieio();
    if (!wait_word(ZUBREMIC_CAN_MB_COMMAND, 0x1111, 2.0, false))
        return 1;
    // Takes away the loader's 0x1111, leaving the command word at 0. The later commands use a
    // return to 0 as the sign of completion.
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 0);
    return 0;
}

// Three-step handshake: wait for 0x1111, answer with 1, wait for 0. Each wait may take 2 seconds,
// and a time-out in either returns 2.
int zubremic_can_prgsvc_flash_trigger() {
    if (!wait_word(ZUBREMIC_CAN_MB_TRIGGER, 0x1111, 2.0, false))
        return 2;
    mb_set(ZUBREMIC_CAN_MB_TRIGGER, 1);
    if (!wait_word(ZUBREMIC_CAN_MB_TRIGGER, 0, 2.0, false))
        return 2;
    return 0;
}

// Erasing passes through three stages, each confirmed by a trigger, and ends when the command word
// is 0 again. The waits allow 15 seconds and serve the host meanwhile, unlike the short waits of
// write and read.
int zubremic_can_prgsvc_flash_erase() {
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 1);
    for (std::uint16_t stage = 1; stage <= 3; ++stage) {
        if (!wait_word(ZUBREMIC_CAN_MB_STAGE, stage, 15.0, true))
            return 3;
        zubremic_can_prgsvc_flash_trigger();
    }
    return wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 15.0, true) ? 0 : 3;
}

// The caller must have put the data into the window at ZUBREMIC_CAN_MB_DATA beforehand. The
// address is written before the command here, the count only after stage 1. Count is in bytes.
int zubremic_can_prgsvc_flash_write(std::uint16_t count, std::uint32_t address) {
    mb_set(ZUBREMIC_CAN_MB_ADDR_LOW, static_cast<std::uint16_t>(address));
    mb_set(ZUBREMIC_CAN_MB_ADDR_HIGH, static_cast<std::uint16_t>(address >> 16));
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 2);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 1, 2.0, false))
        return 4;
    mb_set(ZUBREMIC_CAN_MB_COUNT, count);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 2, 2.0, false))
        return 4;
    zubremic_can_prgsvc_flash_trigger();
    return wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 2.0, false) ? 0 : 4;
}

// Reads one 16-bit word, hence the count of 2. Here the address follows stage 1 instead of
// preceding the command. On a time-out the result is 5 and value_out is left alone.
int zubremic_can_prgsvc_flash_read(std::uint32_t address, std::uint16_t* value_out) {
    mb_set(ZUBREMIC_CAN_MB_COMMAND, 3);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 1, 2.0, false))
        return 5;
    mb_set(ZUBREMIC_CAN_MB_ADDR_LOW, static_cast<std::uint16_t>(address));
    mb_set(ZUBREMIC_CAN_MB_ADDR_HIGH, static_cast<std::uint16_t>(address >> 16));
    mb_set(ZUBREMIC_CAN_MB_COUNT, 2);
    if (!wait_word(ZUBREMIC_CAN_MB_STAGE, 2, 2.0, false))
        return 5;
    zubremic_can_prgsvc_flash_trigger();
    if (!wait_word(ZUBREMIC_CAN_MB_COMMAND, 0, 2.0, false))
        return 5;
    *value_out = mb(ZUBREMIC_CAN_MB_DATA);
    return 0;
}

int zubremic_can_prgsvc_get_version(std::uint32_t address, std::uint16_t* value_out) {
    return zubremic_can_prgsvc_flash_read(address, value_out);
}

void zubremic_can_progress_set(std::uint32_t code) {
    *bsim::board_ptr<bsim::be_u32>(ZUBREMIC_CAN_PROGRESS_ADDR) = code;
    // The stages pass faster than a host polls: the simulator records them.
    bsim::record_write(ZUBREMIC_CAN_PROGRESS_ADDR, code);
}

bool zubremic_can_prgsvc_flash_fwcopy(std::uint16_t* buffer, const unsigned char* block) {
    std::uint32_t length = be32(block);
    const unsigned char* image = block + 4;
    std::uint32_t shoff = be32(image + 32);
    std::uint16_t shentsize = be16(image + 46);
    // Every section is checked before anything is copied: one outside the
    // 512 KB image would otherwise be written past the buffer.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t h = std::uint64_t{shoff} + shentsize; h + 40 <= length; h += 40) {
            const unsigned char* sh = image + h;
            if (be32(sh + 4) != 1)
                continue;
            std::uint32_t addr = be32(sh + 12), offset = be32(sh + 16), size = be32(sh + 20);
            // An odd size copies one byte more, so that byte counts too: size 3 at 0x7FFFC ends at
            // 0x80000 and just fits the 512 KB.
            std::uint64_t end = std::uint64_t{addr} + size + (size & 1u);
            if (pass == 0) {
                if (end > ZUBREMIC_CAN_FLASH_BYTES || std::uint64_t{offset} + size > length)
                    return false;
                continue;
            }
            for (std::uint32_t i = 0; i < size; i += 2) {
                std::uint32_t a = offset + i, b = offset + i + 1;
                buffer[(addr + i) / 2] = static_cast<std::uint16_t>(
                    (a < length ? image[a] : 0) << 8 | (b < length ? image[b] : 0));
            }
        }
    }
    return true;
}

// Copies the first 8 KB of the window as it stands, without swapping bytes; the buffer must hold
// 4096 words.
void zubremic_can_prgsvc_copy_dpmem(std::uint16_t* buffer) {
    for (std::uint32_t i = 0; i < 4096; ++i)
        buffer[i] = mb(2 * i);
}

// Image problems are found before the erase, so a refusal leaves the flash as it was; after that
// point an error ends the update with the flash partly written. Results 3, 4 and 5 come from
// erase, write and read, and 6 means that a word read back differs.
int zubremic_can_prgsvc_flash_fwwrite(const unsigned char* block, std::uint32_t counter,
                                      std::uint32_t counter_address) {
    constexpr std::uint32_t kWords = ZUBREMIC_CAN_FLASH_BYTES / 2;
    // The 512 KB buffer comes from the board heap when an update runs, not
    // from the program's fixed data: every controller-board program links
    // this service, and only the update program uses it. Without the buffer
    // there is no image to program, so the update is refused before the
    // erase and the slave keeps its firmware.
    static std::uint16_t* buffer = nullptr;
    if (buffer == nullptr)
        buffer = static_cast<std::uint16_t*>(brt::malloc(ZUBREMIC_CAN_FLASH_BYTES));
    if (buffer == nullptr) {
        msg_error_set(2047, 65534, "CAN flash image: no memory for the image buffer.");
        return ZUBREMIC_CAN_NO_IMAGE_BUFFER;
    }
    // The buffer is kept between calls, so it is refilled each time. Words that no section covers
    // are programmed and verified as 0xFFFF.
    for (std::uint32_t i = 0; i < kWords; ++i)
        buffer[i] = 0xFFFF;
    std::uint32_t at = (counter_address & ~1u) / 2;
    if (at + 1 < kWords) {
        // The counter is stored swapped because the programming loop swaps every word again:
        // 0x00012345 is kept as 0x4523, 0x0100 and reaches the window as 0x2345, 0x0001. It is
        // placed before the sections are copied, so a section covering the same address replaces
        // it.
        buffer[at] = swap16(static_cast<std::uint16_t>(counter));
        buffer[at + 1] = swap16(static_cast<std::uint16_t>(counter >> 16));
    }
    if (!zubremic_can_prgsvc_flash_fwcopy(buffer, block)) {
        msg_error_set(2047, 65533, "CAN firmware image: a section lies outside the 512 KB flash.");
        return ZUBREMIC_CAN_IMAGE_REFUSED;
    }
    zubremic_slv_boot_finished();
    zubremic_can_progress_set(3);
    msg_set(0, 0, 2047, 103, "Erasing started.");
    if (int r = zubremic_can_prgsvc_flash_erase(); r != 0)
        return r;
    zubremic_can_progress_set(4);
    msg_set(0, 0, 2047, 104, "Erasing finished.");
    zubremic_can_progress_set(5);
    msg_set(0, 0, 2047, 105, "Flash programming started.");
    // Each pass fills the data area with 1024 words and only then issues the write command for
    // those 2048 bytes. The buffer is indexed in words, hence address / 2.
    for (std::uint32_t address = 0; address < ZUBREMIC_CAN_FLASH_BYTES; address += 2048) {
        for (std::uint32_t i = 0; i < 1024; ++i)
            mb_set(ZUBREMIC_CAN_MB_DATA + 2 * i, swap16(buffer[address / 2 + i]));
        serve_host();
        if (int r = zubremic_can_prgsvc_flash_write(2048, address); r != 0)
            return r;
    }
    zubremic_can_progress_set(6);
    msg_set(0, 0, 2047, 106, "Flash programming finished.");
    zubremic_can_progress_set(7);
    msg_set(0, 0, 2047, 107, "Verify started.");
    for (std::uint32_t address = 0; address < ZUBREMIC_CAN_FLASH_BYTES; address += 2) {
        std::uint16_t v = 0;
        if (int r = zubremic_can_prgsvc_flash_read(address, &v); r != 0)
            return r;
        serve_host();
        // The same swap as in programming, so the value can be compared with the word read back as
        // it comes from the window.
        std::uint16_t want = swap16(buffer[address / 2]);
        if (v != want) {
            msg_error_printf(2047, 205,
                             "Programming Error at adr 0x%X: Value is 0x%X but should be 0x%X .",
                             static_cast<unsigned>(address), static_cast<unsigned>(v),
                             static_cast<unsigned>(want));
            return 6;
        }
    }
    zubremic_can_progress_set(8);
    msg_set(0, 0, 2047, 108, "Verify ok.");
    return 0;
}
