// The recorder's flash side: buffered writes into the four interleaved
// lanes, the group write, block erase with suspend and resume, the restart
// of an erase a power loss left unfinished, the position search after a
// restart, the flush of a full buffer and the ring-mode erase service.
#include "cpu.h"
#include "hwaccess.h"
#include "tessal_board.h"
#include "zucendra_int.h"
#include "zuflrec_unit.h"

// Four bit sets carry the lanes' state between calls. A write bit is set when a group is confirmed
// and cleared when the lane shows ready. An erase bit stands from the erase command until the end
// of the erase is noticed, also while the erase is suspended. A suspend bit marks an erase that
// resume_suspended_lanes has to continue, and a resume bit stands from the resume command until
// the lane is seen outside the suspended state.
std::uint16_t zuflrec_write_data_flag = 0;
std::uint16_t zuflrec_erase_buffer_flag = 0;
std::uint16_t zuflrec_erase_suspend_flag = 0;
std::uint16_t zuflrec_erase_resume_flag = 0;

namespace {

// kConfirm and kResume are the same word, and the lane's state decides which of the two it means.
// A confirm therefore has to follow its erase command or the last data word of its buffer.
constexpr std::uint16_t kReadArray = 0xFFFF, kReadStatus = 0x7070, kErase = 0x2020,
                        kConfirm = 0xD0D0, kSuspend = 0xB0B0, kResume = 0xD0D0,
                        kWriteBuffer = 0xE8E8, kQuery = 0x9898;
constexpr std::uint16_t kReady = 0x80, kSuspended = 0x40, kUnfinished = 0x2;
constexpr double kDeviceLimit = 1e-3;

std::uint16_t service_calls = 0; // calls of the erase service since its last active one

// The unsigned difference survives one wrap of the lower time-base word: from 0xFFFFFFF0 to 0x10
// it gives 0x20 ticks, which the tick period turns into seconds.
bool elapsed(std::uint32_t start, double seconds) {
    return static_cast<double>(zucendra_timebase_low_read() - start) * zucendra_decr_prd > seconds;
}

// Holds for addresses inside the flash area: 0x022412C0 gives 0x02240000.
std::uint32_t block_of(std::uint32_t address) {
    return address & ZUFLREC_BLOCK_MASK;
}

// Erased flash reads as ones. Both words of the first entry must show that, because a recorded
// value may itself be 0xFFFFFFFF while its index word is not.
bool group_empty(std::uint32_t address) {
    return bsim::hw_read32(address) == 0xFFFFFFFFu && bsim::hw_read32(address + 4) == 0xFFFFFFFFu;
}

// Waits until the lane shows the wanted suspended state: 0 or 6.
std::int16_t wait_suspend_state(std::uint32_t base, int lane, bool suspended) {
    const std::uint32_t start = zucendra_timebase_low_read();
    for (;;) {
        const std::uint16_t s = zuflrec_detail::lane_status(base, lane);
        if (((s & kSuspended) != 0) == suspended)
            return ZUFLREC_OK;
        if (elapsed(start, kDeviceLimit))
            return ZUFLREC_TIMEOUT;
        bsim::poll();
    }
}

} // namespace

namespace zuflrec_detail {

void lane_command(std::uint32_t block_base, int lane, std::uint16_t command) {
    bsim::hw_write16(block_base + 2u * static_cast<std::uint32_t>(lane), command);
}

std::uint16_t lane_status(std::uint32_t block_base, int lane) {
    return bsim::hw_read16(block_base + 2u * static_cast<std::uint32_t>(lane));
}

std::int16_t lane_wait_ready(std::uint32_t block_base, int lane) {
    const std::uint32_t start = zucendra_timebase_low_read();
    while ((lane_status(block_base, lane) & kReady) == 0) {
        if (elapsed(start, kDeviceLimit))
            return ZUFLREC_TIMEOUT;
        bsim::poll();
    }
    return ZUFLREC_OK;
}

// Makes the flash writable while a block erase is running. Lanes without an erase and lanes
// already marked as suspended are passed over, so a second call before the resume does no harm to
// the marks.
std::int16_t suspend_busy_lanes() {
    const std::uint32_t base = zuflrec_erase_base;
    zuflrec_erase_resume_flag = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if ((zuflrec_erase_buffer_flag & bit) == 0 || (zuflrec_erase_suspend_flag & bit) != 0)
            continue;
        lane_command(base, i, kReadStatus);
        std::uint16_t s = lane_status(base, i);
        // Neither ready nor suspended means that the lane is still erasing. The status is read
        // again after the suspend command, because the erase may have ended before the command
        // took effect; such a lane falls through to the code for finished lanes.
        if ((s & (kReady | kSuspended)) == 0) {
            lane_command(base, i, kSuspend);
            if (lane_wait_ready(base, i) != 0)
                return ZUFLREC_TIMEOUT;
            s = lane_status(base, i);
            if (s & kSuspended) {
                zuflrec_erase_suspend_flag =
                    static_cast<std::uint16_t>(zuflrec_erase_suspend_flag | bit);
                continue;
            }
        } else if (s & kSuspended) {
            continue;
        }
        // Ready and not suspended: that lane's erase has finished.
        zuflrec_erase_buffer_flag = static_cast<std::uint16_t>(zuflrec_erase_buffer_flag & ~bit);
        // Back to array mode, since the lane would otherwise go on answering reads with its status
        // instead of its data.
        lane_command(base, i, kReadArray);
    }
    return ZUFLREC_OK;
}

// Counterpart of suspend_busy_lanes, called from the erase service. The suspend bit moves to the
// resume set before the wait, so after a timeout the lane is still recorded there.
std::int16_t resume_suspended_lanes() {
    const std::uint32_t base = zuflrec_erase_base;
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if ((zuflrec_erase_suspend_flag & bit) == 0)
            continue;
        lane_command(base, i, kResume);
        zuflrec_erase_suspend_flag = static_cast<std::uint16_t>(zuflrec_erase_suspend_flag & ~bit);
        zuflrec_erase_resume_flag = static_cast<std::uint16_t>(zuflrec_erase_resume_flag | bit);
        // The resume bit goes once the lane has left the suspended state.
        if (wait_suspend_state(base, i, false) != 0)
            return ZUFLREC_TIMEOUT;
        zuflrec_erase_resume_flag = static_cast<std::uint16_t>(zuflrec_erase_resume_flag & ~bit);
        lane_command(base, i, kReadStatus);
        const std::uint16_t s = lane_status(base, i);
        // A short remainder of the erase can be over by now. Clearing the erase bit here lets the
        // service start the next block.
        if ((s & kReady) && !(s & kSuspended)) {
            zuflrec_erase_buffer_flag =
                static_cast<std::uint16_t>(zuflrec_erase_buffer_flag & ~bit);
            lane_command(base, i, kReadArray);
        }
    }
    return ZUFLREC_OK;
}

} // namespace zuflrec_detail

using namespace zuflrec_detail;

// Writes one piece of at most 64 halfwords and returns its real length in *count_inout;
// zuflrec_write_flash repeats the call for the rest. Neighbouring halfwords lie in neighbouring
// lanes, so a piece is either whole rows of four or part of one row. With 10 halfwords at an
// address ending in 6, the pieces are 1 (lane 3), then 8 (two per lane), then 1 (lane 0).
std::int16_t zuflrec_write_flash_block(std::uint32_t address, std::uint32_t* count_inout,
                                       const std::uint16_t* data) {
    std::uint32_t count = *count_inout < 64 ? *count_inout : 64;
    if (count == 0)
        return ZUFLREC_OK;
    int first = 0, lanes = 0;
    std::uint32_t per_lane = 1;
    const std::uint32_t align = address & 7u;
    if (align == 0 && count >= 4) {
        lanes = 4;
        per_lane = count / 4;
        count = per_lane * 4;
    } else if (align == 0) {
        lanes = static_cast<int>(count);
    } else {
        // An address inside a row starts at lane align / 2, and the piece ends with that row, so
        // the next one begins aligned.
        first = static_cast<int>(align / 2);
        const std::uint32_t room = 4u - static_cast<std::uint32_t>(first);
        if (count > room)
            count = room;
        lanes = static_cast<int>(count);
    }
    const std::uint32_t base = block_of(address);
    const std::uint32_t left = (base + ZUFLREC_BLOCK - address) / 2; // halfwords left in the block
    // A piece must not cross into the next block, because the commands go to the base of one
    // block. With 8 bytes left, 64 halfwords shrink to 4, one per lane.
    if (count > left) {
        count = left;
        if (lanes == 4)
            per_lane = count / 4;
        if (per_lane == 0)
            return ZUFLREC_OUTSIDE;
        count = lanes == 4 ? per_lane * 4 : count;
    }
    for (int i = first; i < first + lanes; ++i) {
        lane_command(base, i, kReadArray);
        lane_command(base, i, kWriteBuffer);
    }
    // Ready here means that the lane's write buffer is available. The word count may be sent only
    // after that.
    for (int i = first; i < first + lanes; ++i)
        if (lane_wait_ready(base, i) != 0)
            return ZUFLREC_TIMEOUT;
    // The lane expects the number of its halfwords less one, so a full piece of 64 sends 15.
    for (int i = first; i < first + lanes; ++i)
        lane_command(base, i, static_cast<std::uint16_t>(per_lane - 1));
    for (std::uint32_t k = 0; k < count; ++k)
        bsim::hw_write16(address + 2 * k, data[k]);
    for (int i = first; i < first + lanes; ++i)
        lane_command(base, i, kConfirm);
    // Unlike the group write, this function waits until the lanes have finished programming, so
    // the data can be read back on return.
    for (int i = first; i < first + lanes; ++i) {
        lane_command(base, i, kReadStatus);
        if (lane_wait_ready(base, i) != 0)
            return ZUFLREC_TIMEOUT;
    }
    for (int i = first; i < first + lanes; ++i)
        lane_command(base, i, kReadArray);
    *count_inout = count;
    return ZUFLREC_OK;
}

std::int16_t zuflrec_write_flash(std::uint32_t address, std::uint32_t count,
                                 const std::uint16_t* data) {
    // In 64 bits the end test cannot wrap; a count of 0 writes nothing and
    // is done.
    if (address < ZUFLREC_FLASH_START ||
        std::uint64_t{address} + 2ull * count - 1 >= ZUFLREC_FLASH_END)
        return ZUFLREC_OUTSIDE;
    while (count > 0) {
        std::uint32_t n = count;
        const std::int16_t r = zuflrec_write_flash_block(address, &n, data);
        if (r != 0)
            return r;
        // The address counts bytes and n counts halfwords, hence the factor of two.
        address += 2 * n;
        data += n;
        count -= n;
    }
    return ZUFLREC_OK;
}

// Starts programming the full buffer, which is the one not being filled, at zuflrec_next_data and
// returns without waiting for the end. The write bits left behind make the next flush or service
// run check the lanes first. The caller must have suspended a running erase. A timeout returns
// before the position moves, so the same group can be tried again.
std::int16_t zuflrec_write_temp_buffer() {
    const std::uint32_t at = zuflrec_next_data;
    const std::uint32_t base = block_of(at);
    zuflrec_base = base;
    for (int i = 0; i < 4; ++i) {
        lane_command(base, i, kReadArray);
        lane_command(base, i, kWriteBuffer);
    }
    for (int i = 0; i < 4; ++i)
        if (lane_wait_ready(base, i) != 0)
            return ZUFLREC_TIMEOUT;
    // 15 stands for 16 halfwords per lane; four lanes of 32 bytes make the 128-byte group.
    for (int i = 0; i < 4; ++i)
        lane_command(base, i, 15);
    const zuflrec_data_struct* buffer = ZuFlRecDataTemp[zuflrec_buffer_nb ^ 1];
    for (std::uint32_t k = 0; k < ZUFLREC_ENTRIES; ++k) {
        const std::uint32_t a = at + 8 * k;
        // The upper half goes first, which gives the big-endian order in flash and puts the four
        // halves of an entry into lanes 0 to 3.
        bsim::hw_write16(a, static_cast<std::uint16_t>(buffer[k].data >> 16));
        bsim::hw_write16(a + 2, static_cast<std::uint16_t>(buffer[k].data));
        bsim::hw_write16(a + 4, static_cast<std::uint16_t>(buffer[k].varindex_time >> 16));
        bsim::hw_write16(a + 6, static_cast<std::uint16_t>(buffer[k].varindex_time));
    }
    for (int i = 0; i < 4; ++i) {
        lane_command(base, i, kConfirm);
        zuflrec_write_data_flag = static_cast<std::uint16_t>(zuflrec_write_data_flag | (1u << i));
    }
    zuflrec_next_data += ZUFLREC_GROUP;
    // The last group lies at 0x02F7FF80. Behind it ring mode continues at the data start, while
    // linear mode only raises the full flag and leaves the position at the end.
    if (zuflrec_next_data >= ZUFLREC_FLASH_END) {
        if (ring_mode())
            zuflrec_next_data = data_start() + (zuflrec_next_data - ZUFLREC_FLASH_END);
        else
            zuflrec_flash_full_flag = 1;
    }
    return ZUFLREC_OK;
}

// Starts the erase and returns while the lanes work. The first loop looks at all four lanes before
// the second sends an erase command, so a busy lane leaves the whole block untouched.
// zuflrec_erase_base moves only after a successful start.
std::int16_t zuflrec_erase_flash_block(std::uint32_t address) {
    const std::uint32_t base = block_of(address);
    for (int i = 0; i < 4; ++i) {
        lane_command(base, i, kReadArray);
        lane_command(base, i, kReadStatus);
        if ((lane_status(base, i) & kReady) == 0)
            return ZUFLREC_TIMEOUT;
    }
    for (int i = 0; i < 4; ++i) {
        lane_command(base, i, kErase);
        lane_command(base, i, kConfirm);
        zuflrec_erase_buffer_flag =
            static_cast<std::uint16_t>(zuflrec_erase_buffer_flag | (1u << i));
    }
    zuflrec_erase_base = base;
    return ZUFLREC_OK;
}

// One unfinished lane is enough to erase the whole block again, as a block is used across its four
// lanes. The search ends at the first such block.
void zuflrec_erase_status_check() {
    for (std::uint32_t b = block_of(data_start()); b < ZUFLREC_FLASH_END; b += ZUFLREC_BLOCK) {
        for (int i = 0; i < 4; ++i) {
            lane_command(b, i, kQuery);
            const std::uint16_t s = bsim::hw_read16(b + 0x10 + 2u * static_cast<std::uint32_t>(i));
            lane_command(b, i, kReadArray);
            if (s & kUnfinished) {
                for (int k = 0; k < 4; ++k)
                    lane_command(b, k, kReadArray);
                zuflrec_erase_flash_block(b);
                return;
            }
        }
    }
}

// Rebuilds the write and erase positions from the flash contents alone. A block counts as written
// when its first entry is not empty. f is the free block behind a written one, o the written block
// behind a free one, and block 0 follows the last block. In ring mode with blocks 0 to 4 and 10 to
// 52 written, f is 5 and o is 10: the erase base becomes block 9 and the search covers block 4.
void zuflrec_block_borders_set() {
    const std::uint32_t ds = data_start();
    const std::uint32_t first = block_of(ds);
    const std::uint32_t n = (ZUFLREC_FLASH_END - first) >> 18;
    auto block_written = [](std::uint32_t b) { return !group_empty(b); };
    std::uint32_t f = 0, o = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t blk = first + k * ZUFLREC_BLOCK;
        const std::uint32_t pred = k == 0 ? ZUFLREC_LAST_BLOCK : blk - ZUFLREC_BLOCK;
        const bool written = block_written(blk), pred_written = block_written(pred);
        if (!written && pred_written)
            f = k;
        if (written && !pred_written)
            o = k;
    }
    std::uint32_t end = f != 0 ? first + f * ZUFLREC_BLOCK : ZUFLREC_FLASH_END;
    zuflrec_erase_base = o != 0 ? first + (o - 1) * ZUFLREC_BLOCK : ZUFLREC_LAST_BLOCK;
    std::uint32_t start = o != 0 ? end - ZUFLREC_BLOCK : ds;
    // Bisection for the first empty group; it relies on written groups lying before empty ones in
    // the range. The mask keeps mid a whole number of groups from start.
    while (start < end) {
        const std::uint32_t mid = start + (((end - start) / 2) & ~(ZUFLREC_GROUP - 1));
        if (group_empty(mid))
            end = mid;
        else
            start = mid + ZUFLREC_GROUP;
    }
    zuflrec_next_data = end;
    // No free group up to the end of the area: ring mode may go on at the data start if that is
    // empty; otherwise the position 0 says that there is no room.
    if (end >= ZUFLREC_FLASH_END)
        zuflrec_next_data = group_empty(ds) ? ds : 0;
}

// The flush of a full buffer. It first settles the previous group: ring mode gives up at once with
// ZUFLREC_WRITE_BUSY, while linear mode waits up to the device limit. The block of the new group
// is worked out only afterwards, because zuflrec_base still has to name the block of the old one.
std::int16_t zuflrec_erase_check() {
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if ((zuflrec_write_data_flag & bit) == 0)
            continue;
        const std::uint32_t base = zuflrec_base;
        lane_command(base, i, kReadStatus);
        if (ring_mode()) {
            if ((lane_status(base, i) & kReady) == 0)
                return ZUFLREC_WRITE_BUSY;
        } else if (lane_wait_ready(base, i) != 0) {
            return ZUFLREC_TIMEOUT;
        }
        zuflrec_write_data_flag = static_cast<std::uint16_t>(zuflrec_write_data_flag & ~bit);
    }
    zuflrec_base = block_of(zuflrec_next_data);
    // In ring mode the block at the erase base stays closed to writing, even after its erase,
    // until the service has moved the base on.
    if (ring_mode() && zuflrec_base == zuflrec_erase_base)
        return ZUFLREC_REACHED_ERASE;
    if (zuflrec_erase_buffer_flag == 0)
        return zuflrec_write_temp_buffer();
    if (suspend_busy_lanes() != 0)
        return ZUFLREC_TIMEOUT;
    return zuflrec_write_temp_buffer();
}

namespace {
// The end of a service step: a stop request recorded meanwhile is executed.
void service_done() {
    {
        // Bit 0 must be cleared before the call below, or zuflrec_exit would merely record the
        // request again.
        tessal_interrupts_masked masked;
        zuflrec_int_flags = static_cast<std::uint16_t>(zuflrec_int_flags & ~1u);
    }
    if (zuflrec_global_exit_flag)
        zuflrec_exit();
}
} // namespace

void zuflrec_erase_service() {
    if (!ring_mode() || !initialised())
        return;
    service_calls = static_cast<std::uint16_t>(service_calls + 1);
    // Works on every twentieth call, or at once when a suspended erase or a waiting buffer needs
    // attention.
    if (service_calls < 20 && zuflrec_erase_suspend_flag == 0 && zuflrec_buffer_overrun == 0)
        return;
    service_calls = 0;
    {
        tessal_interrupts_masked masked;
        zuflrec_int_flags = static_cast<std::uint16_t>(zuflrec_int_flags | 1u);
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if ((zuflrec_write_data_flag & bit) == 0)
            continue;
        lane_command(zuflrec_base, i, kReadStatus);
        if ((lane_status(zuflrec_base, i) & kReady) == 0) {
            service_done();
            return;
        }
        zuflrec_write_data_flag = static_cast<std::uint16_t>(zuflrec_write_data_flag & ~bit);
    }
    zuflrec_base = block_of(zuflrec_next_data);
    // A full buffer that the flush could not write is made up for here and takes precedence over
    // erasing. If the write fails, the overrun mark stays and a later run tries again.
    if (zuflrec_buffer_overrun && zuflrec_base != zuflrec_erase_base) {
        if (zuflrec_erase_buffer_flag != 0 && suspend_busy_lanes() != 0) {
            service_done();
            return;
        }
        if (zuflrec_write_temp_buffer() == 0) {
            tessal_interrupts_masked masked;
            clear_buffer(zuflrec_buffer_nb ^ 1);
            if (zuflrec_data_lost_cnt != 0) {
                // Entries were lost because the other buffer had filled up too. The cleared buffer
                // takes over the filling, and the overrun mark stays set so that the next run
                // writes the other one.
                switch_buffers();
                zuflrec_data_lost_cnt = 0;
            } else {
                zuflrec_buffer_overrun = 0;
            }
        }
        service_done();
        return;
    }
    if (zuflrec_erase_buffer_flag != 0) {
        resume_suspended_lanes();
        service_done();
        return;
    }
    const std::uint32_t ds = data_start();
    // Bytes from the write block forward to the erase base, around the ring if needed: from
    // 0x02F40000 to 0x02240000 it is 0x40000.
    const std::uint32_t distance =
        zuflrec_base > zuflrec_erase_base
            ? ((zuflrec_erase_base - ds + ZUFLREC_FLASH_END) & ZUFLREC_BLOCK_MASK) - zuflrec_base
            : zuflrec_erase_base - zuflrec_base;
    // Zero or one block of lead starts another erase, two blocks do not. With the write block at
    // 0x02240000 and the base at 0x02280000, the block at 0x022C0000 is erased.
    if (distance < ZUFLREC_BLOCK + 1) {
        std::uint32_t next = zuflrec_erase_base + ZUFLREC_BLOCK;
        if (next >= ZUFLREC_FLASH_END)
            next = ds;
        zuflrec_erase_flash_block(next);
    }
    service_done();
}

void zuflrec_set_timebase(std::uint32_t lower, std::uint32_t upper) {
    bsim::mttbl(lower);
    bsim::mttbu(upper);
}
