/*
 * Translates between message records and the 16-bit words exchanged with the slave. Outgoing calls
 * check the record, pick the command code for its kind, split wide values into halves, pack the
 * data and send on the message's own queue. Incoming replies are first collected into the record's
 * reply queue, and each read then decodes the oldest one into the record's fields. Reading masks
 * interrupts because the buffer warning handler fills the same reply queues.
 */
#include "candorvel_data.h"

#include "alvor/zualvor_int.h"
#include "candorvel_2.h"
#include "ppcmath.h"
#include "tessal_board.h"
#include "zulist.h"
#include "zumcom.h"

namespace {

constexpr int kRefused = 100;

zumcom_cmdtbl_header_t** channels_of(const zudorvel_canMsg* m) {
    return zudorvel_can_task_list[m->module & 0xF];
}

// Has to pass before a send touches the record; the null test comes first because the others read
// its fields. Queues run from 0 to 6.
bool usable(const zudorvel_canMsg* m) {
    return m != nullptr && m->queue <= 6 && channels_of(m) != nullptr;
}

// The direct commands of the sleep, wake-up and activation by kind: TX,
// RX, RM, RQTX, RQRX; 0 for a kind that has none.
std::uint32_t kind_command(const zudorvel_canMsg* m, const std::uint32_t (&codes)[5]) {
    // The range check keeps the difference a valid index into the five codes.
    if (m->type < ZUDORVEL_CAN_TX || m->type > ZUDORVEL_CAN_RQRX)
        return 0;
    return codes[m->type - ZUDORVEL_CAN_TX];
}

int direct_two(zudorvel_canMsg* m, const std::uint32_t (&codes)[5]) {
    if (!usable(m))
        return kRefused;
    std::uint32_t code = kind_command(m, codes);
    if (code == 0)
        return kRefused;
    // The further word has no meaning of the driver's own: 0.
    const std::uint32_t words[2] = {m->msg_no, 0};
    return zumcom_send(channels_of(m), m->queue, code, 2, words);
}

// Lower half first, as the slave sends 32-bit values: 0x5678 and 0x1234 give 0x12345678.
std::uint32_t join(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | hi << 16;
}

// Decodes the oldest reply of the message's queue into the record.
int decode(zudorvel_canMsg* m) {
    // With nothing queued, only processed changes; the other fields keep the values of the last
    // reply.
    const auto* w = static_cast<const std::uint32_t*>(zulist_queue_read_ptr(m->msgQueue));
    if (w == nullptr) {
        m->processed = 0;
        return 5;
    }
    const float tick = zudorvel_can_timerticks;
    // p walks through the optional blocks, whose presence the inform bits tell. Their order must
    // match the slave's reply. With all of them present the words are 3 + 3 + 2 + 1 + 4 = 13, the
    // longest reply.
    std::uint32_t p = 0;
    if (m->inform & 2) {
        m->identifier = join(w[p], w[p + 1]);
        m->format = w[p + 2];
        p += 3;
    }
    if (m->inform & 4) {
        std::uint32_t count = join(w[p], w[p + 1]);
        std::uint32_t high = w[p + 2];
        m->timestamp = zudorvel_can_time_convert(count, high);
        // Ticks since the previous reply, taken before timecount is replaced. From 0x7FFFFFF0 to
        // 0x10 the subtraction gives 0x80000020, and the correction below makes it 0x20. Only one
        // wrap can be recognised. While timecount is still 0, the delta is the count itself.
        std::uint32_t delta = count - m->timecount;
        if (count < m->timecount)
            delta += 0x80000000u; // the 31-bit counter wrapped
        m->deltatime = static_cast<float>(delta) * tick;
        m->timecount = count;
        p += 3;
    }
    if (m->inform & 16) {
        m->delaytime = static_cast<float>(join(w[p], w[p + 1])) * tick;
        p += 2;
    }
    if (m->inform & 1) {
        // The record holds 8 bytes: a longer length counts as 8.
        std::uint32_t length = w[p] > 8 ? 8 : w[p];
        m->datalen = length;
        // Clears all 8 bytes first, so a short reply leaves no bytes of an earlier one behind.
        zudorvel_can_unpack_block_16in8(&w[p + 1], m->data, zudorvel_can_len_arr[length]);
    }
    m->processed = 1;
    // The collector sets 6 when the reply queue overflows. It is reported once, together with a
    // reply that was decoded normally; on an empty queue it stays pending.
    if (m->error == 6) {
        m->error = 0;
        return 6;
    }
    return 0;
}
} // namespace

// Reads 2 * count entries, so for an odd number of bytes the source needs one more readable entry.
// Bytes 0x11 and 0x22 become 0x2211.
void zudorvel_can_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words,
                                   std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k)
        words[k] = (bytes[2 * k] & 0xFF) | ((bytes[2 * k + 1] << 8) & 0xFF00);
}

void zudorvel_can_unpack_block_16in8(const std::uint32_t* words, std::uint32_t* bytes,
                                     std::uint32_t count) {
    for (std::uint32_t i = 0; i < 8; ++i)
        bytes[i] = 0;
    // Four words fill the 8 bytes of the record; more would write past them.
    if (count > 4)
        count = 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        bytes[2 * k] = words[k] & 0xFF;
        bytes[2 * k + 1] = (words[k] >> 8) & 0xFF;
    }
}

// Single precision keeps 24 bits, so counts above 16777216 are no longer exact to the tick.
std::uint32_t zudorvel_can_time2count(double seconds) {
    float t = static_cast<float>(seconds) / zudorvel_can_timerticks;
    return bsim::ppc_double_to_u32(t);
}

// Works in double so that large counts keep their single ticks: high 1 and count 5 are 2147483653
// ticks.
double zudorvel_can_time_convert(std::uint32_t count, std::uint32_t high) {
    return (static_cast<double>(high) * 2147483648.0 + static_cast<double>(count)) *
           static_cast<double>(zudorvel_can_timerticks);
}

// Hands new data to the slave with command 58 for TX and 59 for RM; other kinds are refused. No
// delay is sent along.
int zudorvel_can_msg_write(zudorvel_canMsg* message, std::uint32_t length,
                           const std::uint32_t* data) {
    if (!usable(message) || length > 8 || (length > 0 && data == nullptr))
        return kRefused;
    std::uint32_t code = 0;
    if (message->type == ZUDORVEL_CAN_TX)
        code = 58;
    else if (message->type == ZUDORVEL_CAN_RM)
        code = 59;
    else
        return kRefused;
    // Message number and length, then at most four data words.
    std::uint32_t words[2 + 4] = {message->msg_no, length};
    std::uint32_t n = zudorvel_can_len_arr[length];
    zudorvel_can_pack_block_8in16(data, &words[2], n);
    return zumcom_var_send(channels_of(message), message->queue, code, 2 + n, words);
}

int zudorvel_can_msg_send(zudorvel_canMsg* message, std::uint32_t length, const std::uint32_t* data,
                          double delay) {
    if (!usable(message) || message->type != ZUDORVEL_CAN_TX || length > 8 ||
        (length > 0 && data == nullptr))
        return kRefused;
    std::uint32_t ticks = zudorvel_can_time2count(delay);
    // The delay goes as two halves ahead of the length, so the data starts at word 4.
    std::uint32_t words[4 + 4] = {message->msg_no, ticks, ticks >> 16, length};
    std::uint32_t n = zudorvel_can_len_arr[length];
    zudorvel_can_pack_block_8in16(data, &words[4], n);
    return zumcom_var_send(channels_of(message), message->queue, 83, 4 + n, words);
}

int zudorvel_can_msg_send_id(zudorvel_canMsg* message, std::uint32_t identifier,
                             std::uint32_t length, const std::uint32_t* data, double delay) {
    if (!usable(message) || message->type != ZUDORVEL_CAN_TX || length > 8 ||
        (length > 0 && data == nullptr))
        return kRefused;
    // The record takes the new identifier whatever the send returns; a later reply that carries an
    // identifier overwrites it.
    message->identifier = identifier;
    std::uint32_t ticks = zudorvel_can_time2count(delay);
    std::uint32_t words[6 + 4 + 1] = {message->msg_no, identifier,  identifier >> 16,
                                      ticks,           ticks >> 16, length};
    std::uint32_t n = zudorvel_can_len_arr[length];
    zudorvel_can_pack_block_8in16(data, &words[6], n);
    // The position depends on the data: it is word 10 after 8 bytes, and 11 words are then sent.
    words[6 + n] = 0; // the word after the data has no meaning of the driver's own
    return zumcom_var_send(channels_of(message), message->queue, 86, 6 + n + 1, words);
}

// Sends only the message number and the delay, with command 45 for TX and 63 for RQTX.
int zudorvel_can_msg_trigger(zudorvel_canMsg* message, double delay) {
    if (!usable(message))
        return kRefused;
    std::uint32_t code = 0;
    if (message->type == ZUDORVEL_CAN_TX)
        code = 45;
    else if (message->type == ZUDORVEL_CAN_RQTX)
        code = 63;
    else
        return kRefused;
    std::uint32_t ticks = zudorvel_can_time2count(delay);
    const std::uint32_t words[3] = {message->msg_no, ticks, ticks >> 16};
    return zumcom_send(channels_of(message), message->queue, code, 3, words);
}

int zudorvel_can_msg_sleep(zudorvel_canMsg* message) {
    // Codes in the order of the kinds, so an RX message sends 31 and an RQRX message 65.
    static const std::uint32_t codes[5] = {24, 31, 27, 34, 65};
    return direct_two(message, codes);
}

int zudorvel_can_msg_wakeup(zudorvel_canMsg* message) {
    static const std::uint32_t codes[5] = {25, 32, 28, 35, 66};
    return direct_two(message, codes);
}

// Activation is the same command as waking, which is 35 for an RQTX message.
int zudorvel_can_msg_rqtx_activate(zudorvel_canMsg* message) {
    return zudorvel_can_msg_wakeup(message);
}

// Each call decodes one reply, so several waiting replies need several calls.
int zudorvel_can_msg_read(zudorvel_canMsg* message) {
    if (message == nullptr)
        return 5;
    // Held over both steps, so the buffer warning cannot change the reply queue or its overflow
    // mark between collecting and decoding.
    tessal_interrupts_masked masked;
    zudorvel_can_msg_update_all(message->module, message->queue);
    return decode(message);
}

// Sees only what was collected before, for example by zudorvel_can_msg_copy_all_to_mem.
int zudorvel_can_msg_read_from_mem(zudorvel_canMsg* message) {
    if (message == nullptr)
        return 5;
    tessal_interrupts_masked masked;
    return decode(message);
}

// Counts replies already collected; those still in the slave's ring are not included.
int zudorvel_can_msg_queue_level(zudorvel_canMsg* message) {
    if (message == nullptr)
        return 0;
    return zulist_queue_level(message->msgQueue);
}

// Covers queue 6 too, which zudorvel_can_msg_copy_all_to_mem leaves out. Pending replies are taken
// from the ring first and the records cleared after, so that old replies do not reappear in them.
void zudorvel_can_all_data_clear(std::uint32_t base) {
    std::uint32_t slot = (base >> 23) & 0xF;
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    if (channels == nullptr)
        return;
    for (std::uint32_t q = 0; q < 7; ++q) {
        std::uint32_t max = zudorvel_can_max_idx[slot][q];
        zumcom_cmdtbl_header_t* r = channels[q];
        if (max == 0 || r == nullptr)
            continue;
        // Reading the replies of one entry drops what is pending; the
        // scratch buffer holds the largest entry of the table.
        std::uint32_t last = max < r->cmdtbl_entry_count ? max : r->cmdtbl_entry_count - 1;
        std::uint32_t scratch[32] = {};
        // The read writes a whole entry, so it is used only if the entry fits the 32 words of
        // scratch.
        if (last >= 1 && r->cmdtbl_entry[last]->data_in_count <= 32)
            zumcom_data_read_varlen(channels, q, last, scratch);
        else
            zumcom_vardata_update(r); // a longer memory entry: collect only
        // Entries count from 1. Each one's reply words are cleared, but only entries with a
        // message record have more to reset.
        for (std::uint32_t i = 1; i <= max && i < r->cmdtbl_entry_count; ++i) {
            zumcom_cmdtbl_t* e = r->cmdtbl_entry[i];
            for (std::uint32_t k = 0; k < e->data_in_count; ++k)
                e->data_in[k] = 0;
            zudorvel_canMsg* m = zudorvel_can_msg_at(slot, q, i);
            if (m == nullptr)
                continue;
            for (std::uint32_t& d : m->data)
                d = 0;
            m->datalen = 0;
            m->timestamp = 0.0;
            m->deltatime = 0.0f;
            m->delaytime = 0.0f;
            // The next time stamp is then measured from 0, not from a reply that was dropped.
            // Identifier, format and error keep their values.
            m->timecount = 0;
            m->processed = 0;
            zulist_clear_data(m->msgQueue);
        }
    }
}
