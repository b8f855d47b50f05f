#include "candorvel_2.h"

#include "candorvel.h"
#include "candorvel_int.h"
#include "tessal_board.h"
#include "zulist.h"
#include "zumcom.h"

namespace {
// Words of the largest reply a message can have is 13; the ring reader
// gets room for 20.
constexpr std::uint32_t kReplyRoom = 20;

// Takes one reply of the queue into its message's reply queue; false when
// the ring has no reply left, or one too long to take.
bool take_one(zumcom_cmdtbl_header_t** channels, std::uint32_t slot, std::uint32_t queue) {
    // Masked from taking the reply until it is queued: the buffer warning
    // (at interrupt level) would otherwise queue a newer reply of the same
    // message that this older one then overwrote.
    tessal_interrupts_masked masked;
    std::uint32_t words[kReplyRoom] = {};
    std::uint32_t index = 0;
    int result = zumcom_get_entry_varlen(channels, queue, kReplyRoom, words, &index);
    if (result == 0) {
        zudorvel_canMsg* m = zudorvel_can_msg_at(slot, queue, index);
        if (m != nullptr && m->msgQueue != nullptr) {
            if (zulist_queue_write(m->msgQueue, words) == 1)
                m->error = 6;
        }
    }
    // A reply with an index the channel refuses has been consumed: go on
    // with the replies behind it. A reply longer than the room (the slave
    // writes at most 13 words) stays in the ring for a reader with room,
    // and collecting stops there.
    return result == 0 || result == ZUMCOM_REPLY_INDEX;
}
} // namespace

int zudorvel_can_msg_update_all(std::uint32_t slot, std::uint32_t queue) {
    if (slot > 15 || queue > 6)
        return 0;
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    if (channels == nullptr)
        return 0;
    while (take_one(channels, slot, queue)) {
    }
    return 0;
}

int zudorvel_can_msg_copy_all_to_mem(std::uint32_t base) {
    std::uint32_t slot = (base >> 23) & 0xF;
    for (std::uint32_t q = 0; q < 6; q += 2) {
        zudorvel_can_msg_update_all(slot, q);
        zudorvel_can_msg_update_all(slot, q + 1);
    }
    return 0;
}

void zudorvel_can_bufferwarn_handler(std::uint32_t slot) {
    slot &= 0xF;
    tessal_interrupts_masked masked;
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    if (channels != nullptr) {
        zumcom_cmdtbl_header_t* c0 = channels[0];
        // The slave names the filling queue in channel 0's error word.
        std::uint32_t queue = c0->read_fcn(c0->target, c0->slave_error_addr, 0) & 0xFFFF;
        zumcom_slave_error_clear(channels, 0);
        if (queue <= 5)
            zudorvel_can_msg_update_all(slot, queue);
        else if (queue == 6)
            zumcom_vardata_update(channels[6]);
    }
}
