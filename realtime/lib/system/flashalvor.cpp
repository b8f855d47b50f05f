/*
 * Programs, erases, locks and reads the processor board's NOR flash by writing command words to
 * the start of a block and polling the status read back there. Public operations check the range,
 * find the block and issue commands; the waiting ones then call wait_ready and put the flash back
 * into array mode. Flash geometry and bus clock come from the configuration section, which must be
 * filled in first. The device mode is shared state: after a status command or a failed wait, reads
 * give status until a read-array command follows. A second part lays code images into the code
 * section and copies them to RAM around a run.
 */
#include "flashalvor.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_stack.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"

namespace {

constexpr std::uint32_t kReadArray = 0x00FF00FF;
constexpr std::uint32_t kEraseSetup = 0x00200020;
constexpr std::uint32_t kConfirm = 0x00D000D0;
constexpr std::uint32_t kProgram = 0x00400040;
constexpr std::uint32_t kWriteBuffer = 0x00E800E8;
constexpr std::uint32_t kLockSetup = 0x00600060;
constexpr std::uint32_t kLockSet = 0x00010001;
constexpr std::uint32_t kReadStatus = 0x00700070;
constexpr std::uint32_t kClearStatus = 0x00500050;
constexpr std::uint32_t kReadIdentifier = 0x00980098;
constexpr std::uint32_t kSuspend = 0x00B000B0;
// kReady and kLocked are compared as whole masks, so both devices must show the bit; kDeviceErrors
// is tested for any bit, so one device is enough.
constexpr std::uint32_t kReady = 0x00800080;
constexpr std::uint32_t kLocked = 0x00020002;
constexpr std::uint32_t kDeviceErrors = 0x00380038;
// Limits in seconds, turned into time-base ticks by elapsed().
constexpr double kEraseLimit = 1.5;
constexpr double kShortLimit = 0.001;

cfg_section_type* cfg() {
    return zualvor_cfg_section;
}
std::uint32_t flash_size() {
    return cfg()->__cfg_flash_size;
}

// The byte count is 64 bits wide so that the sum cannot wrap: address 0xFFFFFFFC with 8 bytes
// gives 0x100000004 and is refused. The range is tested first, so an unaligned address outside the
// flash gives 2, not 3. A configured flash size of 0 makes any non-empty access fail.
int check_range(std::uint32_t address, std::uint64_t bytes) {
    if (address < FLASHALVOR_BASE ||
        address + bytes > std::uint64_t{FLASHALVOR_BASE} + flash_size())
        return FLASHALVOR_RANGE;
    if (address % 4 != 0 || bytes % 4 != 0)
        return FLASHALVOR_ALIGN;
    return FLASHALVOR_OK;
}

// Array mode must be back before flash contents can be read or fetched as code; isync keeps
// instructions fetched before the switch from being used after it.
void read_array_at_base() {
    bsim::hw_write32(FLASHALVOR_BASE, kReadArray);
    bsim::isync();
}

// Seconds since a time-base reading: the time base runs at a quarter of the
// bus clock from reset on, whether or not time stamps were started.
std::uint64_t timebase() {
    for (;;) {
        std::uint32_t hi = bsim::mftbu();
        std::uint32_t lo = bsim::mftbl();
        // The upper half is read again because the lower half may wrap between the two reads. With
        // hi 0 and lo passing from 0xFFFFFFFF to 0, the pair would read as 0 instead of
        // 0x100000000; the changed upper half forces another round.
        if (bsim::mftbu() == hi)
            return std::uint64_t{hi} << 32 | lo;
    }
}
bool elapsed(std::uint64_t since, double limit) {
    std::uint32_t bus = cfg()->__cfg_bus_clock;
    // A bus clock of 66 MHz gives 16.5e6 ticks per second, so 0.001 s is 16500 ticks. The same
    // rate stands in while the configured clock is 0, which would otherwise end each wait at once.
    double ticks_per_s = bus != 0 ? bus / 4.0 : 16.5e6;
    return static_cast<double>(timebase() - since) >= limit * ticks_per_s;
}

// Polls the status at the block until both devices are ready. A lock in both
// halves gives 7; an erase, program or VPP error in either half gives 16.
// Either error is cleared from the status register, so that it does not
// show again at the next operation; the devices stay in status mode.
int wait_ready(std::uint32_t block, double limit) {
    std::uint64_t start = timebase();
    for (;;) {
        std::uint32_t s = bsim::hw_read32(block);
        // The lock is tested before ready, since a refused operation can show both: 0x00820082
        // gives 7, not success.
        if ((s & kLocked) == kLocked) {
            bsim::hw_write32(block, kClearStatus);
            return FLASHALVOR_LOCKED;
        }
        if ((s & kReady) == kReady) {
            // Example: 0x00A00080 has ready in both halves and an error bit in the upper one only;
            // masked with 0x00380038 it leaves 0x00200000, so the result is 16.
            if ((s & kDeviceErrors) != 0) {
                bsim::hw_write32(block, kClearStatus);
                return FLASHALVOR_VERIFY;
            }
            return FLASHALVOR_OK;
        }
        // The status is read before the time is checked, so at least one reading is taken even if
        // the limit has already passed. On time-out the status register is not cleared.
        if (elapsed(start, limit))
            return FLASHALVOR_TIMEOUT;
        bsim::poll();
    }
}

// Write-to-buffer until both devices offer their buffer.
int wait_buffer(std::uint32_t block) {
    std::uint64_t start = timebase();
    for (;;) {
        bsim::hw_write32(block, kWriteBuffer);
        std::uint32_t s = bsim::hw_read32(block);
        if ((s & kLocked) == kLocked)
            return FLASHALVOR_LOCKED;
        if ((s & kReady) == kReady)
            return FLASHALVOR_OK;
        if (elapsed(start, kShortLimit))
            return FLASHALVOR_TIMEOUT;
        bsim::poll();
    }
}

} // namespace

std::uint32_t flashalvor_block_address(std::uint32_t address) {
    // Any block size: the address mask of 256 KB blocks misses the others.
    std::uint32_t bs = cfg()->__cfg_flash_block_size;
    if (bs == 0 || address < FLASHALVOR_BASE)
        return address;
    // Integer division rounds down to the block start. With blocks of 0x40000, address 0x18045678
    // has offset 0x45678, which is block 1, so the result is 0x18040000. With a block size of 0
    // the address itself is returned.
    return FLASHALVOR_BASE + (address - FLASHALVOR_BASE) / bs * bs;
}

// Erases whole blocks, including data outside the given range in the first and last one. With
// blocks of 0x40000, address 0x1803FFFC and length 8 end at 0x18040004, so the blocks at
// 0x18000000 and 0x18040000 are both erased. It stops at the first failing block; those before it
// stay erased.
int flashalvor_clear(std::uint32_t address, std::uint32_t length) {
    if (length == 0)
        return FLASHALVOR_OK;
    if (int r = check_range(address, length))
        return r;
    std::uint32_t bs = cfg()->__cfg_flash_block_size;
    if (bs == 0)
        return FLASHALVOR_RANGE;
    std::uint64_t end = std::uint64_t{address} + length;
    for (std::uint64_t b = flashalvor_block_address(address); b < end; b += bs) {
        auto block = static_cast<std::uint32_t>(b);
        bsim::hw_write32(block, kReadArray);
        bsim::hw_write32(block, kEraseSetup);
        bsim::hw_write32(block, kConfirm);
        if (int r = wait_ready(block, kEraseLimit))
            return r;
        read_array_at_base();
    }
    return FLASHALVOR_OK;
}

// Programming NOR flash can only turn 1 bits into 0, so the word should be erased first. Writing
// 0xFFFF0000 over 0x0000FFFF leaves 0, and the comparison then gives 16.
int flashalvor_write32(std::uint32_t address, std::uint32_t value) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kReadArray);
    bsim::hw_write32(block, kProgram);
    bsim::hw_write32(address, value);
    if (int r = wait_ready(block, kShortLimit))
        return r;
    read_array_at_base();
    // Reads the word up to 100 times and accepts the first match, so a few stale readings after
    // the mode change do no harm.
    for (int i = 0; i < 100; ++i) {
        if (bsim::hw_read32(address) == value)
            return FLASHALVOR_OK;
    }
    return FLASHALVOR_VERIFY;
}

// Splits the data into chunks of at most 16 words, waits for each one, and verifies the whole
// range only after the last. A failure midway leaves the earlier chunks programmed.
int flashalvor_block_write32(std::uint32_t address, std::uint32_t count,
                             const std::uint32_t* data) {
    if (count == 0)
        return FLASHALVOR_OK;
    if (int r = check_range(address, std::uint64_t{count} * 4))
        return r;
    std::uint32_t bs = cfg()->__cfg_flash_block_size;
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t at = address + 4 * done;
        std::uint32_t block = flashalvor_block_address(at);
        bsim::hw_write32(block, kReadArray);
        std::uint32_t n = count - done < 16 ? count - done : 16;
        // With blocks of 0x40000, address 0x1803FFF0 and 20 words, 4 words remain in the first
        // block. The chunks are therefore 4 words and then 16 from 0x18040000.
        std::uint32_t to_end = (block + bs - at) / 4; // a chunk never crosses a block
        // Without the test for a zero block size, n would become 0 and the loop would never
        // advance.
        if (bs != 0 && n > to_end)
            n = to_end;
        if (int r = wait_buffer(block))
            return r;
        // Each device takes one halfword of each word and expects the count less one, so 16 words
        // give 0x000F000F and 4 words give 0x00030003.
        bsim::hw_write32(block, (n - 1) << 16 | (n - 1));
        for (std::uint32_t k = 0; k < n; ++k)
            bsim::hw_write32(at + 4 * k, data[done + k]);
        bsim::hw_write32(block, kConfirm);
        if (int r = wait_ready(block, kShortLimit))
            return r;
        read_array_at_base();
        done += n;
    }
    // Only the first word gets up to 100 readings; once it matches, the array is taken as readable
    // and the other words are read once each. count is not 0 here, so data[0] exists.
    bool first = false;
    for (int i = 0; i < 100 && !first; ++i)
        first = bsim::hw_read32(address) == data[0];
    if (!first)
        return FLASHALVOR_VERIFY;
    for (std::uint32_t k = 1; k < count; ++k) {
        if (bsim::hw_read32(address + 4 * k) != data[k])
            return FLASHALVOR_VERIFY;
    }
    return FLASHALVOR_OK;
}

// Starts programming 16 words and returns without waiting or verifying. The caller has to poll
// with flashalvor_status_read and then call flashalvor_reset before reading the flash. The 64
// bytes must lie in one block, since the commands go only to the block of the first address; only
// a multiple of 4 is checked here.
int flashalvor_aligned_block_write32(std::uint32_t address, const std::uint32_t* data) {
    if (int r = check_range(address, 64))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kReadArray);
    // eieio keeps the read-array write ahead of the bus accesses that follow.
    bsim::eieio();
#ifdef TESSAL_HIL_UPDATER_BUILD
    int r = wait_buffer(block);
#else
    // Nobody may queue into the buffer between availability and the count.
    int r = 0;
    {
        tessal_interrupts_masked masked;
        r = wait_buffer(block);
    }
#endif
    if (r != FLASHALVOR_OK)
        return r;
    bsim::hw_write32(block, 0x000F000F);
    for (std::uint32_t k = 0; k < 16; ++k)
        bsim::hw_write32(address + 4 * k, data[k]);
    bsim::hw_write32(block, kConfirm);
    return FLASHALVOR_OK;
}

int flashalvor_read32(std::uint32_t address, std::uint32_t* value) {
    return flashalvor_block_read32(address, 1, value);
}

// Selects array mode first, because an earlier status command would make the reads return status
// instead of data. A count of 0 succeeds without touching the flash or data.
int flashalvor_block_read32(std::uint32_t address, std::uint32_t count, std::uint32_t* data) {
    if (count == 0)
        return FLASHALVOR_OK;
    if (int r = check_range(address, std::uint64_t{count} * 4))
        return r;
    bsim::hw_write32(flashalvor_block_address(address), kReadArray);
    for (std::uint32_t k = 0; k < count; ++k)
        data[k] = bsim::hw_read32(address + 4 * k);
    return FLASHALVOR_OK;
}

// Leaves the devices in status mode, which suits polling after the operations that do not wait.
// Array reads need flashalvor_reset or flashalvor_block_read32 afterwards.
int flashalvor_status_read(std::uint32_t address, std::uint32_t* status) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kReadStatus);
    *status = bsim::hw_read32(block);
    return FLASHALVOR_OK;
}

int flashalvor_status_clear(std::uint32_t address) {
    if (int r = check_range(address, 4))
        return r;
    bsim::hw_write32(flashalvor_block_address(address), kClearStatus);
    return FLASHALVOR_OK;
}

int flashalvor_query_block_status_read(std::uint32_t address, std::uint32_t* value) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kReadIdentifier);
    *value = bsim::hw_read32(block + 8);
    bsim::hw_write32(block, kReadArray);
    return FLASHALVOR_OK;
}

// Takes bit 0 of the low half only, so the device in that half stands for both;
// flashalvor_block_lock sends the lock command to the two together. If the query fails, *locked is
// left unchanged.
int flashalvor_block_lock_status_get(std::uint32_t address, std::uint32_t* locked) {
    std::uint32_t v = 0;
    if (int r = flashalvor_query_block_status_read(address, &v))
        return r;
    *locked = v & 1u;
    return FLASHALVOR_OK;
}

int flashalvor_block_lock(std::uint32_t address) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kLockSetup);
    // The second command decides what the setup does: this code locks the addressed block, while
    // kConfirm after the same setup clears the lock bits, as in flashalvor_all_blocks_unlock.
    bsim::hw_write32(block, kLockSet);
    if (int r = wait_ready(block, kShortLimit))
        return r;
    read_array_at_base();
    return FLASHALVOR_OK;
}

int flashalvor_all_blocks_unlock() {
    bsim::hw_write32(FLASHALVOR_BASE, kLockSetup);
    bsim::hw_write32(FLASHALVOR_BASE, kConfirm);
    if (int r = wait_ready(FLASHALVOR_BASE, kShortLimit))
        return r;
    read_array_at_base();
    return FLASHALVOR_OK;
}

// Starts the erase and returns at once, so 0 means only that the commands were sent. Completion
// and errors have to be read with flashalvor_status_read, and flashalvor_reset then brings back
// array mode.
int flashalvor_single_block_clear(std::uint32_t address) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kReadArray);
    bsim::hw_write32(block, kEraseSetup);
    bsim::hw_write32(block, kConfirm);
    return FLASHALVOR_OK;
}

// Waits until the devices report ready, which is also the case if the erase has already finished,
// so 0 does not prove that anything is left to resume. The flash stays in status mode;
// flashalvor_block_read32 switches to array mode itself.
int flashalvor_single_block_clear_suspend(std::uint32_t address) {
    if (int r = check_range(address, 4))
        return r;
    std::uint32_t block = flashalvor_block_address(address);
    bsim::hw_write32(block, kSuspend);
    bsim::hw_write32(block, kReadStatus);
    return wait_ready(block, kShortLimit);
}

int flashalvor_single_block_clear_resume(std::uint32_t address) {
    if (int r = check_range(address, 4))
        return r;
    // The confirm code also serves as the resume command. The erase then runs on without a wait
    // here, so the caller polls again.
    bsim::hw_write32(flashalvor_block_address(address), kConfirm);
    return FLASHALVOR_OK;
}

int flashalvor_reset() {
    read_array_at_base();
    return FLASHALVOR_OK;
}

// Reads word 2 of the information record, its program_end field. With a flash of 0x1000000 bytes
// that word lies at 0x18FFFE08. An erased word reads 0xFFFFFFFF and gives 0, as does a failed
// read, so callers cannot tell the two apart.
std::uint32_t flashalvor_last_appl_size_get() {
    std::uint32_t v = 0;
    if (flashalvor_read32(FLASHALVOR_BASE + flash_size() - FLASHALVOR_INFO_AREA_SIZE + 8, &v) != 0)
        return 0;
    return v == 0xFFFFFFFFu ? 0 : v;
}

bool flashalvor_mp_options_valid() {
    return cfg()->__cfg_mp_opt_rtp_valid_word == ZUALVOR_MP_OPT_RTP_VALID &&
           cfg()->__cfg_mp_opt_host_valid_word == ZUALVOR_MP_OPT_HOST_VALID;
}

void flashalvor_appl_info_get(appl_info_section_type* info) {
    cfg_section_type* c = cfg();
    info->hostmem_start = c->__cfg_memptr_hostmem_start;
    info->hostmem_size = c->__cfg_hostmem_size;
    info->program_end = c->__cfg_memptr_program_end;
    info->stacksize = c->__cfg_stacksize;
    info->slvfw_start = c->__cfg_slvfw_start;
    info->heap_start = _HEAP_START;
    for (int i = 0; i < 128; ++i)
        info->appl_name[i] = c->__cfg_appl_name[i];
    for (int i = 0; i < 8; ++i)
        info->appl_date[i] = c->__cfg_appl_date[i];
    // The option fields start out as absent: all ones, like erased flash, and the invalid marker.
    // flashalvor_appl_info_write replaces them when options exist.
    info->mp_opt_size = 0xFFFFFFFFu;
    info->mp_opt_host_reserved = 0xFFFFFFFFu;
    info->mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_INVALID;
    info->mp_opt_address = 0xFFFFFFFFu;
}

// The layout must stay in step with flashalvor_appl_info_from_words: 6 words, 64 for the name, 4
// for the date and 4 for the options make 78. The earlier character goes into the upper half, so
// 0x0041 and 0x0042 become 0x00410042 whatever the byte order of the machine.
void flashalvor_appl_info_to_words(const appl_info_section_type& info,
                                   std::uint32_t w[FLASHALVOR_APPL_INFO_WORDS]) {
    w[0] = info.hostmem_start;
    w[1] = info.hostmem_size;
    w[2] = info.program_end;
    w[3] = info.stacksize;
    w[4] = info.slvfw_start;
    w[5] = info.heap_start;
    for (int i = 0; i < 64; ++i)
        w[6 + i] = std::uint32_t(info.appl_name[2 * i]) << 16 | info.appl_name[2 * i + 1];
    for (int i = 0; i < 4; ++i)
        w[70 + i] = std::uint32_t(info.appl_date[2 * i]) << 16 | info.appl_date[2 * i + 1];
    w[74] = info.mp_opt_size;
    w[75] = info.mp_opt_host_reserved;
    w[76] = info.mp_opt_host_valid_word;
    w[77] = info.mp_opt_address;
}

void flashalvor_appl_info_from_words(const std::uint32_t w[FLASHALVOR_APPL_INFO_WORDS],
                                     appl_info_section_type* info) {
    info->hostmem_start = w[0];
    info->hostmem_size = w[1];
    info->program_end = w[2];
    info->stacksize = w[3];
    info->slvfw_start = w[4];
    info->heap_start = w[5];
    for (int i = 0; i < 64; ++i) {
        info->appl_name[2 * i] = static_cast<std::uint16_t>(w[6 + i] >> 16);
        info->appl_name[2 * i + 1] = static_cast<std::uint16_t>(w[6 + i]);
    }
    for (int i = 0; i < 4; ++i) {
        info->appl_date[2 * i] = static_cast<std::uint16_t>(w[70 + i] >> 16);
        info->appl_date[2 * i + 1] = static_cast<std::uint16_t>(w[70 + i]);
    }
    info->mp_opt_size = w[74];
    info->mp_opt_host_reserved = w[75];
    info->mp_opt_host_valid_word = w[76];
    info->mp_opt_address = w[77];
}

// Only programs, so the information area and the space for the options below it must have been
// erased beforehand. The options go first and the record last; if an option chunk fails, no record
// is written that points to it.
int flashalvor_appl_info_write() {
    appl_info_section_type info;
    flashalvor_appl_info_get(&info);
    std::uint32_t area = FLASHALVOR_BASE + flash_size() - FLASHALVOR_INFO_AREA_SIZE;
    cfg_section_type* c = cfg();
    if (flashalvor_mp_options_valid()) {
        std::uint32_t n = c->__cfg_mp_opt_size;
        std::uint32_t from = ZUALVOR_CFG_SECTION_ADDR + c->__cfg_mp_opt_offs;
        // The 64-bit products matter: a size of 0x40000000 words times 4 would wrap to 0 in 32
        // bits and pass. The first test keeps the array between the flash base and the information
        // area, the second keeps the source inside the configuration section.
        if (std::uint64_t{n} * 4 > area - FLASHALVOR_BASE ||
            std::uint64_t{c->__cfg_mp_opt_offs} + std::uint64_t{n} * 4 > ZUALVOR_CFG_SECTION_SIZE)
            return FLASHALVOR_RANGE; // an option array the host sized beyond its area
        // The options end directly below the information area. For 20 words they start 80 bytes
        // before it and are written as chunks of 16 and 4. With a size of 0 the loop does not run
        // and the record holds size 0 and the address of the area.
        std::uint32_t to = area - 4 * n;
        std::uint32_t chunk[16];
        for (std::uint32_t k = 0; k < n; k += 16) {
            std::uint32_t m = n - k < 16 ? n - k : 16;
            // Copied through be_u32 because the board's memory is big-endian, while
            // flashalvor_block_write32 expects words in the native order.
            for (std::uint32_t i = 0; i < m; ++i)
                chunk[i] = *bsim::board_ptr<bsim::be_u32>(from + 4 * (k + i));
            if (int r = flashalvor_block_write32(to + 4 * k, m, chunk))
                return r;
        }
        info.mp_opt_size = n;
        info.mp_opt_host_reserved = c->__cfg_mp_opt_host_reserved;
        info.mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_VALID;
        info.mp_opt_address = to;
    }
    std::uint32_t words[FLASHALVOR_APPL_INFO_WORDS];
    flashalvor_appl_info_to_words(info, words);
    return flashalvor_block_write32(area, FLASHALVOR_APPL_INFO_WORDS, words);
}

// ---------------------------------------------------------------------------
// Running from RAM. Each operation that may run there has its code in the
// code section (a small image ending in blr); it is copied word by word into
// the RAM area, the C++ operation runs, and the copy is zeroed again.

namespace {

// Ties an operation, identified by its function address, to its image. The length must be at least
// 8 words, 4 of prologue and 4 of epilogue; address is 0 until place_code_images has run.
struct CodeImage {
    const void* operation;
    std::uint32_t words; // including prologue, epilogue and blr
    std::uint32_t address = 0;
};

// The position in this table goes into the image, and run_operation has to know each entry: a new
// one needs a branch there too.
CodeImage g_images[] = {
    {reinterpret_cast<const void*>(&flashalvor_clear), 56},
    {reinterpret_cast<const void*>(&flashalvor_write32), 28},
    {reinterpret_cast<const void*>(&flashalvor_block_write32), 72},
    {reinterpret_cast<const void*>(&flashalvor_block_lock), 20},
    {reinterpret_cast<const void*>(&flashalvor_all_blocks_unlock), 16},
    {reinterpret_cast<const void*>(&flashalvor_query_block_status_read), 24},
};
bool g_images_placed = false;

// Lays the operations' code into the code section once per program load.
void place_code_images() {
    if (g_images_placed)
        return;
    g_images_placed = true;
    // Images lie one after the other: the first takes 56 words, so the second starts at
    // 0x000100E0. All six take 216 words, or 0x360 bytes.
    std::uint32_t at = FLASHALVOR_CODE_BASE;
    for (std::size_t i = 0; i < sizeof g_images / sizeof g_images[0]; ++i) {
        CodeImage& img = g_images[i];
        img.address = at;
        const std::uint32_t prologue[] = {0x9421FFE0, 0x7C0802A6, 0x90010024,
                                          0x38600000u | static_cast<std::uint32_t>(i)};
        const std::uint32_t epilogue[] = {0x80010024, 0x7C0803A6, 0x38210020, PPC_BLR};
        std::uint32_t k = 0;
        for (std::uint32_t w : prologue)
            bsim::hw_write32(at + 4 * k++, w);
        // Fills up to the stated length: an image of 28 words gets 20 of these between its 4 first
        // and 4 last words. PPC_BLR must come only at the end, since the copy loop stops at the
        // first one.
        while (k < img.words - 4)
            bsim::hw_write32(at + 4 * k++, 0x60000000); // nop
        for (std::uint32_t w : epilogue)
            bsim::hw_write32(at + 4 * k++, w);
        at += 4 * img.words;
    }
    // Defines the text section only while its bounds are still 0 and 0xFFFFFFFF, so that bounds
    // set earlier are kept.
    if (ppc_text_section_start_get() == 0 && ppc_text_section_end_get() == 0xFFFFFFFFu)
        ppc_text_section_define(FLASHALVOR_CODE_BASE, at - FLASHALVOR_CODE_BASE);
}

CodeImage* image_of(const void* operation) {
    for (CodeImage& img : g_images) {
        if (img.operation == operation)
            return &img;
    }
    return nullptr;
}

// Each word is written through one address of the RAM area and its cache entries are cleared
// through the cached one, so the old copy does not linger there.
void zero_copy(std::uint32_t words) {
    for (std::uint32_t k = 0; k < words; ++k) {
        bsim::hw_write32(FLASHALVOR_RAM_AREA + 4 * k, 0);
        ppc_data_and_instruct_caches_clear(FLASHALVOR_RAM_AREA_CACHED + 4 * k);
    }
}

// Passes on as many arguments as the operation takes. Numbers are cut to 32 bits, while pointers
// keep the full width of uintptr_t. The final return takes whatever is left as the block status
// query, so the caller must have checked op with image_of first.
int run_operation(const void* op, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c) {
    auto u32 = [](std::uintptr_t v) { return static_cast<std::uint32_t>(v); };
    if (op == reinterpret_cast<const void*>(&flashalvor_clear))
        return flashalvor_clear(u32(a), u32(b));
    if (op == reinterpret_cast<const void*>(&flashalvor_write32))
        return flashalvor_write32(u32(a), u32(b));
    if (op == reinterpret_cast<const void*>(&flashalvor_block_write32))
        return flashalvor_block_write32(u32(a), u32(b), reinterpret_cast<const std::uint32_t*>(c));
    if (op == reinterpret_cast<const void*>(&flashalvor_block_lock))
        return flashalvor_block_lock(u32(a));
    if (op == reinterpret_cast<const void*>(&flashalvor_all_blocks_unlock))
        return flashalvor_all_blocks_unlock();
    return flashalvor_query_block_status_read(u32(a), reinterpret_cast<std::uint32_t*>(b));
}

} // namespace

std::uint32_t flashalvor_code_address(const void* operation) {
    place_code_images();
    CodeImage* img = image_of(operation);
    return img != nullptr ? img->address : 0;
}

// Copies the image up to and including its blr, so flashalvor_write32 moves 28 words. The
// operation's own result is returned, whether it succeeded or not, and the copy is zeroed in both
// cases.
int flashalvor_function_execute_in_ram(const void* operation, std::uintptr_t a, std::uintptr_t b,
                                       std::uintptr_t c) {
    place_code_images();
    CodeImage* img = image_of(operation);
    if (img == nullptr)
        return FLASHALVOR_NOT_IN_RAM;
    std::uint32_t copied = 0;
    for (;;) {
        // Tested before each copy, so that an image without a blr stops after 8192 words and does
        // not write past the RAM area.
        if (copied == FLASHALVOR_RAM_AREA_WORDS) {
            zero_copy(copied);
            return FLASHALVOR_TOO_LONG;
        }
        std::uint32_t w = bsim::hw_read32(img->address + 4 * copied);
        bsim::hw_write32(FLASHALVOR_RAM_AREA + 4 * copied, w);
        // The word was stored through the other address of the same area, so stale cache entries
        // must go before it could be fetched as an instruction.
        ppc_data_and_instruct_caches_clear(FLASHALVOR_RAM_AREA_CACHED + 4 * copied);
        ++copied;
        if (w == PPC_BLR)
            break;
    }
    int r = run_operation(operation, a, b, c);
    zero_copy(copied);
    return r;
}
