/*
 * Burns the CAN slave's flash by passing command codes through mailbox words in the DPM to a boot
 * loader that zudorvel_can_flashsvc_start has put there, so the loader must be running before a
 * flash command is sent. Firmware lists are pairs of byte address and 16-bit word, unpacked into
 * an image with one word per 32-bit entry. zudorvel_can_flash_fwwrite_list builds that image,
 * erases and blank-checks the flash, writes segment 1, then the version block, and compares both
 * with what it reads back. A step that cannot go on logs a message and leaves through brt::exit,
 * so the program's exit handler reports the failure.
 */
#include "canprg.h"

#include "alvor/zualvor_tmr.h"
#include "boardmem.h"
#include "candorvel.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "runtime.h"
#include "zumsg.h"

// Entry s of the three arrays describes one sector: its size in KB, its segment and its start
// offset there. Entry 1 is 8 KB at 0x4000 of segment 1, so entry 2 starts at 0x6000. The ten sizes
// add up to 256 KB, four full segments.
const std::uint32_t can_esca_sectors[10] = {16, 8, 8, 32, 32, 32, 32, 32, 32, 32};
const std::uint32_t can_esca_segments[10] = {1, 1, 1, 1, 2, 2, 3, 3, 4, 4};
const std::uint32_t can_esca_flstaddr[10] = {0x0000, 0x4000, 0x6000, 0x8000, 0x0000,
                                             0x8000, 0x0000, 0x8000, 0x0000, 0x8000};
// Eight sectors of 32 KB, again 256 KB in all. The two trailing zero entries are padding and no
// sectors; the count of 8 in layout_for keeps the loops away from them.
const std::uint32_t can_eesad_sectors[10] = {32, 32, 32, 32, 32, 32, 32, 32, 0, 0};
const std::uint32_t can_eesad_segments[10] = {1, 1, 2, 2, 3, 3, 4, 4, 0, 0};
const std::uint32_t can_eesad_flstaddr[10] = {0x0000, 0x8000, 0x0000, 0x8000, 0x0000,
                                              0x8000, 0x0000, 0x8000, 0,      0};

namespace {

// Mailbox words in the DPM.
constexpr std::uint32_t kParam0 = 0x2A0;
constexpr std::uint32_t kParam1 = 0x2A1;
constexpr std::uint32_t kParam2 = 0x2A2;
// Start of the 32-word data area, 0x2C0 to 0x2DF, shared by block reads and block writes.
constexpr std::uint32_t kData = 0x2C0;
constexpr std::uint32_t kCpuType = 0xFEF;
constexpr std::uint32_t kRequest = 0xFF0;
constexpr std::uint32_t kStatus = 0xFF1;
constexpr std::uint32_t kSector = 0xFF2;
constexpr std::uint32_t kCommand = 0xFF5;
constexpr std::uint32_t kLoaderConstant = 0x580;
constexpr std::uint32_t kDone = 3;
constexpr std::uint32_t kCpuTenSectors = 3104;
// Covers word indexes 0 to 0xFFB, so a block write of this length also overwrites the mailbox
// words at 0xFEF to 0xFF5. Source buffers must hold at least this many words.
constexpr std::uint32_t kClearWords = 4092;

// Overall limits of the completion polls: a flash that stays busy fails the
// step instead of being taken as done.
constexpr double kEraseLimit = 10.0;
constexpr double kWriteLimit = 1.0;

// Sector map of one CPU type. The pointers refer to the constant tables above, so a copy stays
// valid. The first segment1_sectors entries are the sectors of segment 1, the ones that receive
// the firmware image.
struct Layout {
    const std::uint32_t* kb;
    const std::uint32_t* segment;
    const std::uint32_t* start;
    int count;
    int segment1_sectors;
};

// Any type other than 3104 gets the eight-sector map. Segment 1 is 16 + 8 + 8 + 32 KB in the first
// map and 32 + 32 KB in the second, 64 KB either way.
Layout layout_for(std::uint32_t cpu_type) {
    if (cpu_type == kCpuTenSectors)
        return {can_esca_sectors, can_esca_segments, can_esca_flstaddr, 10, 4};
    return {can_eesad_sectors, can_eesad_segments, can_eesad_flstaddr, 8, 2};
}

// Takes bits 4 to 7 of the address: one ending in 0x30 gives 3.
std::uint32_t board_number(std::uint32_t base) {
    return (base >> 4) & 0xF;
}

void dpm_write(std::uint32_t base, std::uint32_t n, std::uint32_t v) {
    zudorvel_can_dpm_write(base, n, v);
}
std::uint32_t dpm_read(std::uint32_t base, std::uint32_t n) {
    return static_cast<std::uint32_t>(zudorvel_can_dpm_read(base, n));
}

// The unsigned difference stays right when the low time-base word wraps once during the wait. Each
// tick counts as four bus periods.
void wait(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while ((zualvor_timebase_low_read() - start) * zualvor_bus_prd * 4.0 < seconds)
        bsim::poll();
}

void progress(std::uint32_t index, std::uint32_t value) {
    zudorvel_can_state_write(index, CANPRG_PROGRESS_AREA, value);
}

// Starts a command whose parameters are already in place and waits up to
// 1.0 s for the loader's status 3; false on a time-out.
bool mailbox(std::uint32_t base, std::uint32_t code) {
    // The caller must have set kStatus to 0 beforehand, or a 3 left by the previous command would
    // end the wait at once. The code goes in before the request word, so that the request never
    // announces an old command.
    dpm_write(base, kCommand, code);
    dpm_write(base, kRequest, 1);
    // Restarts the one stopwatch all mailbox commands share. Code that spans several commands,
    // such as completion_poll, has to time itself by the time base instead.
    tessal_stopwatch_start();
    for (;;) {
        if (tessal_stopwatch_elapsed() >= 1.0)
            return false;
        if (dpm_read(base, kStatus) == kDone)
            return true;
        bsim::poll();
    }
}

void timeout(std::uint32_t submodule, const char* text) {
    msg_error_set(submodule, 0, text);
}

// Does not return to the caller. In the updater, brt::exit leads to update_exit, registered with
// brt::atexit, which reports the failed state and goes on serving the host.
[[noreturn]] void fail() {
    brt::exit(1);
}

// Polls the flash after an erase or write until it is ready, timed from the
// poll's own start; false when the limit passes. A status read that goes
// unanswered reads 0 and so completes the poll: the blank check and the
// verify that follow find a flash that was not erased or written.
bool completion_poll(std::uint32_t base, std::uint32_t segment, std::uint32_t sector_start,
                     bool erase) {
    std::uint32_t start = zualvor_timebase_low_read();
    double limit = erase ? kEraseLimit : kWriteLimit;
    for (;;) {
        if ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd >= limit)
            return false;
        // Each pass is a full mailbox command that may itself take up to 1.0 s, and the limit is
        // tested only between commands, so the poll can overrun it by about that much.
        std::uint32_t status = zudorvel_can_flash_strd(base, segment, sector_start);
        // An erase is finished when bits 0 and 2 are both clear, whatever the others show; a write
        // needs the whole word to be 0 or 0x8000. A status of 0x0002 thus ends an erase poll but
        // not a write poll.
        if (erase && (status & 5) == 0)
            return true;
        if (!erase && (status == 0 || status == 0x8000))
            return true;
    }
}

bool read_block(std::uint32_t base, std::uint32_t segment, std::uint32_t offset,
                std::uint32_t out[32]) {
    dpm_write(base, kStatus, 0);
    dpm_write(base, kParam0, segment);
    dpm_write(base, kParam1, offset);
    dpm_write(base, kParam2, kLoaderConstant);
    if (!mailbox(base, 0x3333))
        return false;
    // The block transfers take an index with ZUDORVEL_CAN_DPM_INDEX added, while dpm_read and
    // dpm_write pass the bare mailbox index.
    zudorvel_can_DPMEM_read_block(base, ZUDORVEL_CAN_DPM_INDEX + kData, 32, out);
    return true;
}

// Returns a buffer the caller must free; it never returns null, since a failed allocation or a
// refused image ends the program. The size passed to the copy is in bytes of slave memory, two per
// image word, not the four each entry takes in the buffer.
std::uint32_t* image_buffer(const std::uint32_t* list) {
    auto* buffer = static_cast<std::uint32_t*>(brt::malloc(CANPRG_IMAGE_WORDS * 4));
    if (buffer == nullptr) {
        msg_error_set(5, 103, "Malloc-error (buffer)!");
        fail();
    }
    if (zudorvel_can_ffwcopy(buffer, list, CANPRG_IMAGE_WORDS * 2) != 0) {
        brt::free(buffer);
        fail();
    }
    return buffer;
}

int store_pairs(std::uint32_t* buffer, const std::uint32_t* list, std::uint32_t size,
                bool stop_at_version) {
    // Words the list does not mention stay 0, which is also what erased flash reads, so gaps in
    // the firmware pass the verify.
    std::uint32_t words = size / 2;
    for (std::uint32_t i = 0; i < words; ++i)
        buffer[i] = 0;
    for (const std::uint32_t* p = list; p[0] != CANPRG_END_MARKER; p += 2) {
        // The version word is kept out of the image because it belongs to the version block,
        // written separately. Pairs listed after it are not stored either, so firmware data must
        // come before it in the list.
        if (stop_at_version && p[0] == CANPRG_VERSION_ADDR)
            return 0;
        // A pair outside the buffer, or at an odd address, has no place in the
        // image: the whole image is refused rather than written in part.
        if ((p[0] & 1) != 0 || p[0] / 2 >= words) {
            msg_error_printf(5, 106, "Image address 0x%X does not fit the image buffer!",
                             static_cast<unsigned>(p[0]));
            return -1;
        }
        // Byte address to word index: 0x18000 goes to entry 49152.
        buffer[p[0] / 2] = p[1];
    }
    return 0;
}

// Image index of the n-th programmed word of segment 1: image addresses
// 0x00000 to 0x07FFF, then 0x18000 to 0x1FFFF.
std::uint32_t image_index(std::uint32_t k) {
    // k = 16383 gives 16383 and k = 16384 gives 49152, the word at 0x18000. The last one, 32767,
    // gives 65535, so the image buffer needs at least 65536 entries. The jump falls on a multiple
    // of 32, so a 32-word block never straddles it.
    return k < 16384 ? k : k - 16384 + 49152;
}
} // namespace

// The index counts 32-bit words from the area's byte address: index 21 lies 84 bytes in.
void zudorvel_can_state_write(std::uint32_t index, std::uint32_t area, std::uint32_t value) {
    bsim::board_ptr<bsim::be_u32>(area)[index] = value;
    // Steps can follow each other faster than a host polls: the write record
    // keeps every one for the host.
    bsim::record_write(area + 4 * index, value);
}

void zudorvel_can_zero_dpmem(std::uint32_t base) {
    auto* zeros = static_cast<std::uint32_t*>(brt::calloc(CANPRG_BOOT_WORDS, 4));
    if (zeros == nullptr)
        zudorvel_can_error_handler(board_number(base), 101, "zudorvel_can_zero_dpmem");
    zudorvel_can_DPMEM_write_block(base, ZUDORVEL_CAN_DPM_INDEX, kClearWords, zeros);
    brt::free(zeros);
}

// Unpacks the loader into a zeroed buffer and sends it in one transfer, so words not in the list,
// the mailbox words among them, arrive as 0.
void zudorvel_can_dpboot_write(std::uint32_t base, const std::uint32_t* list) {
    auto* buffer = static_cast<std::uint32_t*>(brt::calloc(CANPRG_BOOT_WORDS, 4));
    if (buffer == nullptr)
        zudorvel_can_error_handler(board_number(base), 101, "zudorvel_can_dpboot_write");
    for (const std::uint32_t* p = list; p[0] != CANPRG_END_MARKER; p += 2) {
        std::uint32_t index = p[0] / 2;
        if (index > 2048) {
            brt::free(buffer);
            msg_error_set(5, 100, "Bootloader too large!");
            fail();
        }
        buffer[index] = p[1];
    }
    zudorvel_can_DPMEM_write_block(base, ZUDORVEL_CAN_DPM_INDEX, kClearWords, buffer);
    brt::free(buffer);
}

// The loader is put in place between the two mode changes, and RUN is given back only afterwards,
// so that the slave does not start on a half-filled DPM.
void zudorvel_can_flashsvc_start_list(std::uint32_t base, const std::uint32_t* list) {
    zudorvel_can_mode_bits(base, ZUDORVEL_CAN_START_DPM, ZUDORVEL_CAN_RUN);
    zudorvel_can_zero_dpmem(base);
    zudorvel_can_dpboot_write(base, list);
    zudorvel_can_mode_bits(base, ZUDORVEL_CAN_RUN, 0);
}

void zudorvel_can_flashsvc_start(std::uint32_t base) {
    zudorvel_can_flashsvc_start_list(base, fbtmc167_data);
}

// Restarts the slave with a cleared DPM and without START_DPM, so no loader is in place afterwards
// and the flash commands need zudorvel_can_flashsvc_start again.
void zudorvel_can_flash_boot(std::uint32_t base) {
    zudorvel_can_mode_bits(base, 0, ZUDORVEL_CAN_RUN | ZUDORVEL_CAN_START_DPM);
    zudorvel_can_zero_dpmem(base);
    zudorvel_can_mode_bits(base, ZUDORVEL_CAN_RUN, 0);
}

std::uint32_t zudorvel_can_flash_strd(std::uint32_t base, std::uint32_t segment,
                                      std::uint32_t sector_start) {
    dpm_write(base, kStatus, 0);
    dpm_write(base, kParam0, segment);
    dpm_write(base, kSector, sector_start);
    if (!mailbox(base, 0x1111)) {
        timeout(5, "Timeout: zudorvel_can_flash_strd.");
        return 0;
    }
    // The answer arrives in the word that carried the segment, so the parameters have to be
    // written afresh for each command.
    return dpm_read(base, kParam0);
}

void zudorvel_can_flash_stcl(std::uint32_t base) {
    dpm_write(base, kStatus, 0);
    if (!mailbox(base, 0x2222))
        timeout(5, "Timeout: zudorvel_can_flash_stcl.");
}

// Reads 32 words, 64 bytes, from a byte offset in the segment. A time-out ends the program, so
// callers may use the block without a check.
void zudorvel_can_flash_read(std::uint32_t base, std::uint32_t segment, std::uint32_t offset,
                             std::uint32_t out[32]) {
    if (read_block(base, segment, offset, out))
        return;
    timeout(5, "Timeout: zudorvel_can_flash_read.");
    fail();
}

int zudorvel_can_flash_erase_sect(std::uint32_t base, std::uint32_t segment,
                                  std::uint32_t sector_start) {
    dpm_write(base, kStatus, 0);
    dpm_write(base, kParam0, segment);
    dpm_write(base, kSector, sector_start);
    if (!mailbox(base, 0x4444)) {
        timeout(5, "Timeout: zudorvel_can_flash_erase_sect.");
        return 0;
    }
    if (completion_poll(base, segment, sector_start, true))
        return 0;
    timeout(5, "Timeout: zudorvel_can_flash_erase_sect.");
    return -1;
}

// Returns 0 only when the loader has taken the command and the flash has then become ready. The
// offset is the byte offset within the segment, not within the sector. Success does not prove the
// contents; the verify in zudorvel_can_flash_fwwrite_list does that.
int zudorvel_can_flash_write(std::uint32_t base, std::uint32_t segment, std::uint32_t sector_start,
                             std::uint32_t offset, const std::uint32_t data[32]) {
    dpm_write(base, kStatus, 0);
    dpm_write(base, kSector, sector_start);
    dpm_write(base, kParam0, segment);
    dpm_write(base, kParam1, offset);
    dpm_write(base, kParam2, kLoaderConstant);
    zudorvel_can_DPMEM_write_block(base, ZUDORVEL_CAN_DPM_INDEX + kData, 32, data);
    if (mailbox(base, 0x5555) && completion_poll(base, segment, sector_start, false))
        return 0;
    timeout(0, "Timeout: zudorvel_can_flash_write.");
    return -1;
}

void zudorvel_can_flash_reset(std::uint32_t base) {
    dpm_write(base, kStatus, 0);
    if (!mailbox(base, 0x6666))
        timeout(5, "Timeout: zudorvel_can_flash_reset.");
}

std::uint32_t zudorvel_can_cputype_rd(std::uint32_t base) {
    dpm_write(base, kStatus, 0);
    if (!mailbox(base, 0x7777)) {
        timeout(5, "Timeout: zudorvel_can_cputype_rd.");
        return 0;
    }
    return dpm_read(base, kParam0);
}

int zudorvel_can_fwcopy(std::uint32_t* buffer, const std::uint32_t* list, std::uint32_t size) {
    return store_pairs(buffer, list, size, false);
}

int zudorvel_can_ffwcopy(std::uint32_t* buffer, const std::uint32_t* list, std::uint32_t size) {
    return store_pairs(buffer, list, size, true);
}

// The first match wins. An empty list returns 0 and an address not found returns -1, and both
// leave the output untouched, so the caller should preset it.
int zudorvel_can_data_search(const std::uint32_t* list, std::uint32_t address, std::uint32_t* out) {
    if (list[0] == CANPRG_END_MARKER)
        return 0;
    for (const std::uint32_t* p = list; p[0] != CANPRG_END_MARKER; p += 2) {
        if (p[0] == address) {
            *out = p[1];
            return 0;
        }
    }
    msg_error_printf(5, 104, "Address 0x%X not found!", static_cast<unsigned>(address));
    return -1;
}

std::uint32_t zudorvel_can_flash_get_version(std::uint32_t base) {
    std::uint32_t block[32];
    zudorvel_can_flash_read(base, 4, 0xFFC0, block);
    return block[16];
}

// The count is split over two 16-bit flash words, low half first: 0x00012345 is stored as 0x2345
// in word 24 and 0x0001 in word 25. It must be read before an erase, after which it reads 0.
std::uint32_t zudorvel_can_flash_get_prgcount(std::uint32_t base) {
    std::uint32_t block[32];
    zudorvel_can_flash_read(base, 4, 0xFFC0, block);
    return block[24] | block[25] << 16;
}

namespace {
// Erase and blank check; serve: with the host served and progress written.
void erase_and_check(std::uint32_t base, const Layout& l, bool serve, bool data_line) {
    for (int s = 0; s < l.count; ++s) {
        if (serve)
            fw_host_service_pass();
        if (zudorvel_can_flash_erase_sect(base, l.segment[s], l.start[s]) != 0)
            fail();
        wait(0.4);
    }
    std::uint32_t block[32];
    for (std::uint32_t segment = 1; segment <= 4; ++segment) {
        // The last block starts at 0xFFC0, which makes 1024 blocks of 64 bytes per segment. All
        // four segments are read, though only segment 1 and the version block are programmed
        // later.
        for (std::uint32_t offset = 0; offset <= 0xFFC0; offset += 0x40) {
            if (serve)
                fw_host_service_pass();
            zudorvel_can_flash_read(base, segment, offset, block);
            for (std::uint32_t i = 0; i < 32; ++i) {
                if (block[i] == 0)
                    continue;
                msg_error_printf(5, 102, "Erase error at addr. 0x%X of segment %d.",
                                 static_cast<unsigned>(offset), static_cast<int>(segment));
                if (data_line)
                    msg_info_printf(200, 200, "data[%d] = 0x%X", static_cast<int>(i),
                                    static_cast<unsigned>(block[i]));
                fail();
            }
        }
    }
}
} // namespace

// Erases without serving the host or writing progress. The loader must already be running, because
// the first step asks it for the CPU type.
void zudorvel_can_flash_erase(std::uint32_t base) {
    Layout l = layout_for(zudorvel_can_cputype_rd(base));
    erase_and_check(base, l, false, false);
    msg_info_set(5, 110, "Flash erased.");
}

void zudorvel_can_flash_fwwrite_list(std::uint32_t base, const std::uint32_t* list,
                                     std::uint32_t burn_count, std::uint32_t progress_index) {
    // Built before the erase, so that a list that does not fit is refused while the old firmware
    // is still intact.
    std::uint32_t* image = image_buffer(list);
    std::uint32_t cpu = zudorvel_can_cputype_rd(base);
    Layout l = layout_for(cpu);
    dpm_write(base, kCpuType, cpu);
    progress(progress_index, 19);
    erase_and_check(base, l, true, true);
    progress(progress_index, 20);
    msg_info_set(5, 105, "Flash erased.");
    zudorvel_can_flash_reset(base);
    wait(0.1);
    progress(progress_index, 21);

    std::uint32_t k = 0;
    for (int s = 0; s < l.segment1_sectors; ++s) {
        // One KB is 16 blocks of 64 bytes, so a 16 KB sector takes 256. k runs on across the
        // sectors and reaches 32768 at the end of segment 1.
        std::uint32_t blocks = l.kb[s] * 16;
        for (std::uint32_t b = 0; b < blocks; ++b, k += 32) {
            fw_host_service_pass();
            std::uint32_t offset = l.start[s] + 0x40 * b;
            if (zudorvel_can_flash_write(base, l.segment[s], l.start[s], offset,
                                         &image[image_index(k)]) != 0)
                fail();
        }
    }

    std::uint32_t version[32] = {};
    std::uint32_t word = 0;
    zudorvel_can_data_search(list, CANPRG_VERSION_ADDR, &word);
    version[16] = word;
    version[24] = burn_count & 0xFFFF;
    version[25] = burn_count >> 16;
    // In both maps the last sector starts at 0x8000 of segment 4, so it holds the block at 0xFFC0
    // that the version and burn count are read from. Written after the firmware, the block stays
    // blank if an earlier write fails.
    int last = l.count - 1;
    if (zudorvel_can_flash_write(base, l.segment[last], l.start[last], 0xFFC0, version) != 0)
        fail();
    // The version block carries the burn count: read it back before trusting it.
    std::uint32_t back[32];
    zudorvel_can_flash_read(base, l.segment[last], 0xFFC0, back);
    for (std::uint32_t i = 0; i < 32; ++i) {
        // Flash words have 16 bits while the entries here have 32, so only the low half is
        // compared.
        if (back[i] != (version[i] & 0xFFFF)) {
            msg_error_printf(5, 105, "Verify error at addr. 0x%X of segment %d.", 0xFFC0u,
                             static_cast<int>(l.segment[last]));
            fail();
        }
    }
    progress(progress_index, 22);
    zudorvel_can_flash_reset(base);
    wait(0.4);
    progress(progress_index, 23);

    std::uint32_t block[32];
    // Counts through the same image_index mapping as the write loop; the two must stay in step, or
    // good flash would fail the verify.
    k = 0;
    for (std::uint32_t offset = 0; offset <= 0xFFC0; offset += 0x40) {
        fw_host_service_pass();
        zudorvel_can_flash_read(base, 1, offset, block);
        for (std::uint32_t i = 0; i < 32; ++i, ++k) {
            if (block[i] == (image[image_index(k)] & 0xFFFF))
                continue;
            msg_error_printf(5, 105, "Verify error at addr. 0x%X of segment %d.",
                             static_cast<unsigned>(offset), 1);
            fail();
        }
    }
    brt::free(image);
    progress(progress_index, 24);
    msg_info_set(5, 105, "Firmware burned, verify ok.");
}

void zudorvel_can_flash_fwwrite(std::uint32_t base, std::uint32_t burn_count,
                                std::uint32_t progress_index) {
    zudorvel_can_flash_fwwrite_list(base, ffwcanvexa_data, burn_count, progress_index);
}
