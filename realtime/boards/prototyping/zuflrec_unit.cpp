/*
 * Records time-stamped values in flash through two RAM buffers: zuflrec_write fills one while the
 * other waits for its group to be written. zuflrec_init has to run first; it creates or checks the
 * flash header, finds the write position and stores an opening clock stamp, and
 * zuflrec_add_variable then maps names to the indexes that entries carry. A full buffer is
 * switched and flushed by full_buffer; when the flash is busy, recording goes on in the other
 * buffer, and entries are dropped and counted once both are full. zuflrec_exit writes what is left
 * and halts.
 */
#include "zuflrec_unit.h"

#include <cstring>

#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_int.h"
#include "zumsg.h"
#include "zuvcm.h"

zuflrec_config_header ZuFlRecConfigHeader = {};
zuflrec_init_table ZuFlRecInitTable[ZUFLREC_SLOTS] = {};
zuflrec_data_struct ZuFlRecDataTemp[2][ZUFLREC_ENTRIES] = {};
// Number of the buffer being filled and its next free entry; the other buffer, number ^ 1, is the
// one handed to the flash.
std::uint16_t zuflrec_buffer_nb = 0, zuflrec_buffer_pos = 0;
std::uint32_t zuflrec_next_data = 0, zuflrec_base = 0, zuflrec_erase_base = 0;
// Start of the current epoch: the upper time-base word, with low either 0 or 0x80000000, the half
// that later time tags belong to.
UInt64 zuflrec_last_tb_stamp = {};
zuflrec_data_struct ZuFlRecRtcStamp = {};
real_time_clock ZuFlRedRtc = {};
std::uint16_t zuflrec_global_init = 0;
std::uint16_t zuflrec_flash_full_flag = 0;
// The overrun flag means the other buffer still waits for the flash; the count is of entries
// dropped since both buffers filled up.
std::uint16_t zuflrec_buffer_overrun = 0, zuflrec_data_lost_cnt = 0;
// Nonzero flags mean a flush or the erase service is under way, so no second flush may start; the
// exit flag records a stop put off for that reason.
std::uint16_t zuflrec_int_flags = 0, zuflrec_global_exit_flag = 0;

namespace {

constexpr std::uint32_t kSubmodule = 5;
constexpr std::uint32_t kHwStop = 4; // the stop handler's hardware line
constexpr std::uint32_t kHwHost = 3; // the host's line
constexpr double kExitLimit = 1e-3;  // the stop handler's flush retries

bool g_initialised = false;

[[noreturn]] void fatal(std::int32_t number, const char* text) {
    msg_error_set(kSubmodule, number, text);
    brt::exit(1);
}
[[noreturn]] void flash_error(int code) {
    msg_error_printf(kSubmodule, 500, "Flight recorder init: error during flash access (error: %d)",
                     code);
    brt::exit(1);
}

// Drops the low 7 bits, so a tag counts 128 ticks, and also drops bit 31: 0x00000080 and
// 0x80000080 both give 1. The epoch entries tell the two halves apart.
std::uint32_t time_tag(std::uint32_t tb_low) {
    return (tb_low >> 7) & 0xFFFFFFu;
}

zuflrec_data_struct epoch_entry(std::uint32_t low, std::uint32_t high) {
    return {high, (low & 0x80000000u) ? ZUFLREC_EPOCH_HIGH : ZUFLREC_EPOCH};
}

// The group after the one at address (ring mode wraps to the data start).
std::uint32_t next_group(std::uint32_t address) {
    std::uint32_t n = address + ZUFLREC_GROUP;
    if (n >= ZUFLREC_FLASH_END && zuflrec_detail::ring_mode())
        n = zuflrec_detail::data_start() + (n - ZUFLREC_FLASH_END);
    return n;
}

// The recorder's own flush: bit 1 of the flags around it, 7 while the
// erase service or another flush runs.
std::int16_t flush(tessal_interrupts_masked& m) {
    if (zuflrec_int_flags != 0)
        return ZUFLREC_REACHED_ERASE;
    // The bit is set before interrupts are let in for the flash access, so a write from an
    // interrupt gets 7 from the check above instead of starting a nested flush.
    zuflrec_int_flags = static_cast<std::uint16_t>(zuflrec_int_flags | 2u);
    m.open();
    const std::int16_t r = zuflrec_erase_check();
    m.close();
    zuflrec_int_flags = static_cast<std::uint16_t>(zuflrec_int_flags & ~2u);
    return r;
}

void data_lost_entry(std::uint32_t tb_low) {
    zuflrec_data_struct& e = ZuFlRecDataTemp[zuflrec_buffer_nb][zuflrec_buffer_pos];
    e.data = zuflrec_data_lost_cnt;
    e.varindex_time = ZUFLREC_DATA_LOST + time_tag(tb_low);
}

// Step 6 of a write: the current buffer is full. 0, or the flush result
// when entries are being dropped.
std::int16_t full_buffer(tessal_interrupts_masked& m, std::uint32_t tb_low,
                         const UInt64* epoch_before) {
    // Without an overrun, switching first gives new entries room while the full buffer is flushed;
    // if that fails, the overrun flag is set and nothing is lost yet. With an overrun, the older
    // buffer has to go out before this full one can wait in its place. The flag then stays set
    // after the switch, because a buffer is still waiting.
    const bool overrun = zuflrec_buffer_overrun != 0;
    if (!overrun)
        zuflrec_detail::switch_buffers();
    const std::int16_t r = flush(m);
    if (r == 0) {
        zuflrec_detail::clear_buffer(zuflrec_buffer_nb ^ 1); // the buffer just written
        if (overrun)
            zuflrec_detail::switch_buffers();
        return ZUFLREC_OK;
    }
    if (overrun) {
        // Both buffers are full: the last entry gives way to a data-lost entry with the count and
        // time. If it was an epoch entry, the old stamp comes back so that the next write makes
        // the epoch entry again.
        zuflrec_buffer_pos = static_cast<std::uint16_t>(zuflrec_buffer_pos - 1);
        zuflrec_data_lost_cnt = static_cast<std::uint16_t>(zuflrec_data_lost_cnt + 1);
        data_lost_entry(tb_low);
        if (epoch_before != nullptr)
            zuflrec_last_tb_stamp = *epoch_before;
        return r;
    }
    zuflrec_buffer_overrun = 1;
    return ZUFLREC_OK;
}

} // namespace

namespace zuflrec_detail {

bool initialised() {
    return g_initialised;
}
bool ring_mode() {
    return ZuFlRecConfigHeader.mode == 1;
}
std::uint32_t data_start() {
    return ZuFlRecConfigHeader.data_start_ptr;
}

void clear_buffer(std::uint16_t b) {
    // All ones is the erased state of flash, so the unused entries of a partly filled group leave
    // their cells unprogrammed.
    for (zuflrec_data_struct& e : ZuFlRecDataTemp[b & 1])
        e = {0xFFFFFFFFu, 0xFFFFFFFFu};
}

void switch_buffers() {
    zuflrec_buffer_nb ^= 1;
    zuflrec_buffer_pos = 0;
    // The new buffer fills the group behind the one waiting to be written.
    if ((next_group(zuflrec_next_data) & (ZUFLREC_BLOCK - 1)) != 0)
        return;
    // The new buffer will open a flash block, so it begins with the clock stamp and the current
    // epoch. That lets the block be dated without the blocks before it, which ring mode may erase.
    zuflrec_data_struct* b = ZuFlRecDataTemp[zuflrec_buffer_nb];
    b[0] = ZuFlRecRtcStamp;
    b[1] = epoch_entry(zuflrec_last_tb_stamp.low, zuflrec_last_tb_stamp.high);
    zuflrec_buffer_pos = 2;
}

} // namespace zuflrec_detail

using namespace zuflrec_detail;

void zuflrec_vcm_register() {
    vcm_module_descriptor_type* e = vcm_module_register(4612, vcm_module_find(4357, nullptr),
                                                        "Flight Recorder", 2, 0, 2, 15, 2, 0, 0, 0);
    if (e != nullptr)
        vcm_module_status_set(e, 1);
}

void zuflrec_init(std::uint16_t mode) {
    if (g_initialised)
        return;
    if (mode > 1)
        fatal(501, "Flight recorder init: illegal mode specified");
    clear_buffer(0);
    clear_buffer(1);
    zuflrec_config_header& h = ZuFlRecConfigHeader;
    std::memset(&h, 0xFF, sizeof h);
    h.key_word = ZUFLREC_KEY_WORD;
    h.init_table_ptr = ZUFLREC_TABLE;
    h.data_start_ptr = mode == 0 ? ZUFLREC_LINEAR_START : ZUFLREC_RING_START;
    h.dummy0_ptr = h.dummy1_ptr = 0;
    h.version = 2;
    h.revision = 0;
    h.sub_version = 2;
    h.dummy0 = 0;
    h.mode = mode;
    // Turns on the erase step in zucendra_sys_service; linear mode leaves it off.
    if (mode == 1)
        zuflrec_global_init = 1;
    if (bsim::hw_read32(ZUFLREC_FLASH_START) != ZUFLREC_KEY_WORD) {
        // A new flash: the header as 16-bit words (the filler stays erased).
        std::uint16_t words[16];
        const std::uint32_t w32[5] = {h.key_word, h.init_table_ptr, h.data_start_ptr, h.dummy0_ptr,
                                      h.dummy1_ptr};
        for (int i = 0; i < 5; ++i) {
            words[2 * i] = static_cast<std::uint16_t>(w32[i] >> 16);
            words[2 * i + 1] = static_cast<std::uint16_t>(w32[i]);
        }
        words[10] = h.version;
        words[11] = h.revision;
        words[12] = h.sub_version;
        words[13] = h.dummy0;
        words[14] = static_cast<std::uint16_t>(h.mode >> 16);
        words[15] = static_cast<std::uint16_t>(h.mode);
        const std::int16_t r = zuflrec_write_flash(ZUFLREC_FLASH_START, 16, words);
        if (r != 0)
            flash_error(r);
        zuflrec_next_data = h.data_start_ptr;
        zuflrec_erase_base = ZUFLREC_LAST_BLOCK;
    } else {
        if (bsim::hw_read32(ZUFLREC_MODE_WORD) != mode)
            fatal(502, "Flight recorder init: it is illegal to mix modes. First clear flash");
        // A next-data address of 0 afterwards means no free group was found. Ring mode then goes
        // on at the erase base; linear mode marks the flash full, and zuflrec_write refuses every
        // entry.
        zuflrec_block_borders_set();
        if (mode == 1) {
            zuflrec_erase_status_check();
            if (zuflrec_next_data == 0)
                zuflrec_next_data = zuflrec_erase_base;
        } else if (zuflrec_next_data == 0) {
            zuflrec_flash_full_flag = 1;
            msg_warning_set(kSubmodule, 500, "Flight recorder flash buffer is full");
            g_initialised = true;
            return;
        }
    }
    zuflrec_base = zuflrec_next_data & ZUFLREC_BLOCK_MASK;
    // The time base restarts right before the clock is read, so the clock stamp gives the date of
    // tick 0 and tags can be turned into real time.
    zuflrec_set_timebase(0, 0);
    zucendra_read_rtc(&ZuFlRedRtc);
    zuflrec_last_tb_stamp = {0, 0};
    const real_time_clock& c = ZuFlRedRtc;
    // 12:34:56.78 packs to 0x0C22384E, hours in the top byte.
    ZuFlRecRtcStamp.data =
        (c.sec_100 & 0xFFu) | (c.sec & 0xFFu) << 8 | (c.min & 0xFFu) << 16 | (c.hour & 0xFFu) << 24;
    ZuFlRecRtcStamp.varindex_time =
        (c.date & 0xFFu) | (c.month & 0xFFu) << 8 | (c.year & 0xFFu) << 16 | ZUFLREC_CLOCK;
    zuflrec_buffer_nb = 0;
    ZuFlRecDataTemp[0][0] = ZuFlRecRtcStamp;
    zuflrec_buffer_pos = 1;
    // Set before the stop interrupt is enabled, since zuflrec_exit flushes nothing while it is
    // false.
    g_initialised = true;
    zucendra_set_interrupt_vector(kHwStop, zuflrec_exit, 1);
    zucendra_enable_hardware_int(kHwStop);
    zucendra_enable_hardware_int(kHwHost);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    if (zucendra_debug & 1)
        msg_info_set(kSubmodule, 500, "Flight recorder init: initialization completed");
}

std::int16_t zuflrec_add_variable(const char* name, std::uint16_t data_type,
                                  std::uint16_t* index_out) {
    // The recorder cuts a long name in its own copy (the caller's string
    // may be a literal).
    char own[256];
    std::size_t len = 0;
    while (len < 255 && name[len] != '\0') {
        own[len] = name[len];
        ++len;
    }
    own[len] = '\0';
    // The table is read straight from flash, which an erase in progress would prevent, so the
    // erase is suspended here and resumed after the scan.
    const bool erasing = zuflrec_erase_buffer_flag != 0;
    if (erasing && suspend_busy_lanes() != 0) {
        msg_error_printf(kSubmodule, 500,
                         "Flight recorder init: error during flash access (error: %d)", 0);
        brt::exit(1);
    }
    for (int i = 0; i < 4; ++i) {
        lane_command(ZUFLREC_FLASH_START, i, 0x7070);
        if (lane_wait_ready(ZUFLREC_FLASH_START, i) != 0)
            flash_error(0);
        lane_command(ZUFLREC_FLASH_START, i, 0xFFFF);
    }
    std::int16_t result = ZUFLREC_OK;
    // Indexes start at 1; 0 is handed out when the table is full.
    std::uint32_t k = 1;
    for (;; ++k) {
        if (k == ZUFLREC_MAX_VARIABLES + 1) {
            *index_out = 0;
            if (zucendra_debug & 1)
                msg_info_set(
                    kSubmodule, 501,
                    "Flight recorder add variable: cannot add more variables (table full)");
            result = ZUFLREC_TABLE_FULL;
            break;
        }
        const std::uint32_t slot = ZUFLREC_TABLE + (k - 1) * ZUFLREC_SLOT_BYTES;
        // A used slot starts with a zero data number, so 0xFF marks a free one. Slots fill in
        // order, so reaching a free slot proves the name isn't stored further on.
        if (bsim::hw_read8(slot) == 0xFF) {
            zuflrec_init_table& t = ZuFlRecInitTable[k];
            std::memset(&t, 0, sizeof t);
            t.DataNumber = 0;
            // Index 3 with data type 2 gives 0x0203; the type is read back below from the upper
            // byte.
            t.VarIndex_DataTypeId = static_cast<std::uint16_t>(k | data_type << 8);
            std::memcpy(t.VarName, own, len + 1);
            *index_out = static_cast<std::uint16_t>(k);
            std::uint16_t words[ZUFLREC_SLOT_BYTES / 2];
            words[0] = 0;
            words[1] = 0;
            words[2] = t.VarIndex_DataTypeId;
            for (std::uint32_t i = 0; i < 128; ++i)
                words[3 + i] =
                    static_cast<std::uint16_t>(static_cast<std::uint8_t>(t.VarName[2 * i]) << 8 |
                                               static_cast<std::uint8_t>(t.VarName[2 * i + 1]));
            words[131] = 0;
            const std::int16_t r = zuflrec_write_flash(slot, ZUFLREC_SLOT_BYTES / 2, words);
            if (r != 0)
                flash_error(r);
            break;
        }
        char stored[257];
        for (std::uint32_t i = 0; i < 256; ++i)
            stored[i] = static_cast<char>(bsim::hw_read8(slot + 6 + i));
        stored[256] = '\0';
        if (std::strcmp(stored, own) != 0)
            continue;
        // A known name keeps its index across restarts, so entries already in flash still refer to
        // it; a different type would make those entries unreadable as recorded.
        const std::uint16_t stored_type =
            static_cast<std::uint16_t>(bsim::hw_read16(slot + 4) >> 8);
        if (stored_type != data_type)
            fatal(503, "Flight recorder add variable: variable already exists with different data "
                       "type");
        *index_out = static_cast<std::uint16_t>(k);
        result = ZUFLREC_REGISTERED;
        break;
    }
    if (erasing && resume_suspended_lanes() != 0)
        flash_error(0);
    return result;
}

std::int16_t zuflrec_write(std::uint16_t index, const std::uint32_t* value) {
    if (zuflrec_flash_full_flag)
        return ZUFLREC_FULL;
    if (!g_initialised)
        return ZUFLREC_FULL; // nothing to record into
    tessal_interrupts_masked m;
    // One consistent pair: a carry between two single reads would date the
    // entry 2^32 ticks off.
    const UInt64 tb = zucendra_timebase_read();
    const std::uint32_t low = tb.low, high = tb.high;
    // Tries the waiting buffer again first. If entries were dropped, the current buffer is full as
    // well: the switch moves to the freed one and the overrun flag stays set for the full one.
    // Otherwise the overrun is over. While the flush keeps failing after a loss, this value is
    // only added to the count.
    if (zuflrec_buffer_overrun) {
        const std::int16_t r = flush(m); // 7 while the erase service or a flush runs
        if (r == 0) {
            clear_buffer(zuflrec_buffer_nb ^ 1);
            if (zuflrec_data_lost_cnt != 0) {
                switch_buffers();
                zuflrec_data_lost_cnt = 0;
            } else {
                zuflrec_buffer_overrun = 0;
            }
        } else if (zuflrec_data_lost_cnt != 0) {
            zuflrec_data_lost_cnt = static_cast<std::uint16_t>(zuflrec_data_lost_cnt + 1);
            data_lost_entry(low);
            return r;
        }
    }
    const UInt64 e = zuflrec_last_tb_stamp;
    // True when the time has left the half that the stamp covers. With stamp {0, 0}, low
    // 0x80000010 differs by more than 0x7FFFFFFF, so an epoch entry is written and the stamp moves
    // to 0x80000000. With low 0x10 and high 1 the low words agree, but the larger upper word
    // forces the entry.
    if (!((low - e.low) < 0x80000000u && (high <= e.high || (e.low - low) < 0x80000000u))) {
        ZuFlRecDataTemp[zuflrec_buffer_nb][zuflrec_buffer_pos] = epoch_entry(low, high);
        zuflrec_buffer_pos = static_cast<std::uint16_t>(zuflrec_buffer_pos + 1);
        zuflrec_last_tb_stamp = {low < 0x80000000u ? 0u : 0x80000000u, high};
        if (zuflrec_buffer_pos == ZUFLREC_ENTRIES) {
            // The epoch entry itself can fill the buffer, and the value then goes into the next
            // one.
            const std::int16_t r = full_buffer(m, low, &e);
            if (r != 0)
                return r;
        }
    }
    // Index 3 at low word 0x80000080 is tagged 0x03000001.
    ZuFlRecDataTemp[zuflrec_buffer_nb][zuflrec_buffer_pos] = {
        *value, static_cast<std::uint32_t>(index) << 24 | time_tag(low)};
    zuflrec_buffer_pos = static_cast<std::uint16_t>(zuflrec_buffer_pos + 1);
    if (zuflrec_buffer_pos == ZUFLREC_ENTRIES) {
        const std::int16_t r = full_buffer(m, low, nullptr);
        if (r != 0)
            return r;
    }
    // A stop that arrived during a flush is carried out here, once the entry is stored; the call
    // doesn't return then.
    if (zuflrec_global_exit_flag)
        zuflrec_exit();
    return ZUFLREC_OK;
}

std::int16_t zuflrec_write_int32(std::uint16_t index, std::uint32_t value) {
    return zuflrec_write(index, &value);
}

std::int16_t zuflrec_write_float32(std::uint16_t index, double value) {
    const float f = static_cast<float>(value);
    // The value is rounded to single precision and its bits are stored unchanged: 1.0 becomes
    // 0x3F800000.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return zuflrec_write(index, &bits);
}

void zuflrec_exit() {
    tessal_mask_interrupts();
    // Never initialised: nothing to flush (a flush would address the flash at 0).
    if (g_initialised && !zuflrec_flash_full_flag) {
        // When the stop interrupts a flush or an erase step, the first call leaves a flag and
        // returns so that the step can finish; a later zuflrec_write calls again and gets past
        // this check.
        if (zuflrec_int_flags != 0 && zuflrec_global_exit_flag == 0) {
            zuflrec_global_exit_flag = 1;
            return;
        }
        zuflrec_int_flags = static_cast<std::uint16_t>(zuflrec_int_flags | 2u);
        // Repeats while the write is busy, up to the time limit; any other result ends it. The
        // unsigned difference holds across a wrap of the low word.
        auto retry = [] {
            const std::uint32_t start = zucendra_timebase_low_read();
            std::int16_t r;
            while ((r = zuflrec_erase_check()) == ZUFLREC_WRITE_BUSY &&
                   static_cast<double>(zucendra_timebase_low_read() - start) * zucendra_decr_prd <
                       kExitLimit)
                bsim::poll();
            return r;
        };
        // The older waiting buffer goes out first, which keeps the entries in time order in flash.
        if (zuflrec_buffer_overrun && retry() == 0)
            clear_buffer(zuflrec_buffer_nb ^ 1);
        zuflrec_buffer_nb ^= 1; // the partly filled buffer is the one to write
        retry();
        // The group write returns right after its confirm: let it finish.
        for (int i = 0; i < 4; ++i)
            lane_wait_ready(zuflrec_base, i);
    }
    for (;;)
        bsim::poll(); // halted: only the host's reset or stop ends it
}
