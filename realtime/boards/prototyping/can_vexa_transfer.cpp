/*
 * Carries message data between the application and the piggy-back module. Outgoing calls build a
 * command from the message number, times and packed data and send it on the message's own
 * master-slave channel. Replies are drained a whole channel at a time, sorted by command-table
 * index into the messages' local queues, and decoded when can_vexa_msg_read takes a record. The
 * drain is started by that read, by can_vexa_msg_update_all and by the buffer warning at interrupt
 * level, so it masks interrupts while it uses the one shared reply buffer. Messages must be
 * registered before they are used here.
 */
#include "can_vexa_transfer.h"

#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumcom.h"

namespace {

// The largest reply a ring can hold: every reply is taken out whole, so a
// long memory read on a message channel never stops the ring.
constexpr std::uint32_t kReplyWords = CAN_VEXA_MCOM_RING_WORDS;
// One reply at a time, always with external interrupts masked.
std::uint32_t g_record[kReplyWords];

// The slot's channels and the message's channel checked before they index
// anything; null when the message cannot be served.
zumcom_channels channels_of(const can_vexa_canMsg* m) {
    if (m->module >= 16 || m->queue >= CAN_VEXA_MCOM_CHANNELS)
        return nullptr;
    return can_vexa_task_list[m->module];
}

// Puts a time into two command words of 16 bits each, low half first.
void put_count(double seconds, std::uint32_t* out) {
    std::uint16_t c[2];
    can_vexa_time_to_count(seconds, c);
    out[0] = c[0];
    out[1] = c[1];
}

// var selects the variable-length send, used for commands that carry data or a setting; triggers,
// sleep and wake have a fixed length.
int send_direct(can_vexa_canMsg* m, std::uint32_t command, std::uint32_t count,
                const std::uint32_t* words, bool var) {
    zumcom_channels channels = channels_of(m);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return var ? zumcom_var_send(channels, m->queue, command, count, words)
               : zumcom_send(channels, m->queue, command, count, words);
}

// A reply at an index without a message (a service, a "processed" or memory
// function sharing the channel) is kept in its command-table entry, as the
// channel's own reply collection would, so that its reader still finds it.
void store_in_entry(zumcom_channels channels, std::uint32_t q, std::uint32_t index,
                    std::uint32_t n) {
    zumcom_cmdtbl_header_t* r = channels[q];
    // The index comes from the module, so it is checked before use. Index 0 is dropped as well.
    if (index == 0 || index >= r->cmdtbl_entry_count || r->cmdtbl_entry[index] == nullptr)
        return;
    zumcom_cmdtbl_t* e = r->cmdtbl_entry[index];
    // Stops at the entry's own size, since g_record is as long as the whole ring and usually
    // longer than the entry.
    for (std::uint32_t i = 0; i < n && i < e->data_in_count; ++i)
        e->data_in[i] = g_record[i];
    e->rx_count += 1;
}

// Empties the reply ring of one channel and hands each record to the message its index names,
// whichever message the caller wanted. A slot or channel that cannot be served is passed over
// silently.
void drain(std::uint32_t s, std::uint32_t q) {
    if (s >= 16 || q >= CAN_VEXA_MCOM_CHANNELS || can_vexa_task_list[s] == nullptr)
        return;
    tessal_interrupts_masked masked;
    zumcom_channels channels = can_vexa_task_list[s];
    // The bound ends the loop even if the module keeps adding replies, because interrupts stay
    // masked all the while.
    for (std::uint32_t guard = 0; guard < CAN_VEXA_MCOM_RING_WORDS; ++guard) {
        std::uint32_t index = 0;
        // A short record must not carry the words of the one before.
        for (std::uint32_t& w : g_record)
            w = 0;
        if (zumcom_get_entry_varlen(channels, q, kReplyWords, g_record, &index) != ZUMCOM_OK)
            return;
        can_vexa_canMsg* m = can_vexa_msg_at(s, q, index);
        if (m == nullptr) {
            store_in_entry(channels, q, index, kReplyWords);
            continue;
        }
        // A result of 1 means that unread data were overwritten. The flag stays in the record
        // until can_vexa_msg_read has reported it.
        if (zulist_queue_write(m->msgQueue, g_record) == 1)
            m->error = ZUMCOM_DATA_LOST;
    }
}

} // namespace

std::uint32_t can_vexa_data_words(std::uint32_t dlc) {
    // A DLC beyond the table (from the module or the application) carries no data words.
    return dlc < 9 ? can_len_arr[dlc] : 0;
}

// Joins the two halves of the count: 0x5678 and 0x1234 give 0x12345678.
std::uint32_t can_vexa_time2count(double t) {
    std::uint16_t c[2];
    can_vexa_time_to_count(t, c);
    return c[0] | std::uint32_t{c[1]} << 16;
}

// The lower count has 31 bits, so upper counts in steps of 2^31: upper 1 and lower 5 make
// 2147483653 ticks.
double can_vexa_time_convert(std::uint32_t lower, std::uint32_t upper) {
    return (static_cast<double>(upper) * 2147483648.0 + static_cast<double>(lower)) *
           can_vexa_timerticks;
}

// The first byte of a pair goes into the low half: 0x11, 0x22 becomes 0x2211. It reads 2 * n
// entries of bytes, whatever the DLC, and stops at 4 words. With n = 0 the pointer is not touched,
// so the callers may pass null.
void can_vexa_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n && k < 4; ++k)
        words[k] = (bytes[2 * k] & 0xFFu) | ((bytes[2 * k + 1] << 8) & 0xFF00u);
}

void can_vexa_unpack_block_16in8(const std::uint32_t* words, std::uint32_t* bytes,
                                 std::uint32_t n) {
    // Cleared first, so that bytes beyond the n words read as 0 and not as those of the previous
    // record.
    for (std::uint32_t i = 0; i < 8; ++i)
        bytes[i] = 0;
    for (std::uint32_t k = 0; k < n && k < 4; ++k) {
        bytes[2 * k] = words[k] & 0xFFu;
        bytes[2 * k + 1] = (words[k] & 0xFF00u) >> 8;
    }
}

// Takes TX and RM messages, each with its own command; other types get ZUMCOM_NO_ACK. With null
// data the message number and the DLC still go out.
int can_vexa_msg_write(can_vexa_canMsg* m, std::uint32_t dlc, const std::uint32_t* data) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    std::uint32_t command = 0;
    if (m->type == CAN_VEXA_TX)
        command = CAN_VEXA_CMD_TX_DATA;
    else if (m->type == CAN_VEXA_RM)
        command = CAN_VEXA_CMD_RM_DATA;
    else
        return ZUMCOM_NO_ACK;
    std::uint32_t words[6] = {m->msg_no, dlc};
    const std::uint32_t n = data != nullptr ? can_vexa_data_words(dlc) : 0;
    can_vexa_pack_block_8in16(data, words + 2, n);
    return send_direct(m, command, 2 + n, words, true);
}

// For TX alone, with a delay: the message number, two delay words, the DLC and up to four data
// words, eight in all at most.
int can_vexa_msg_send(can_vexa_canMsg* m, std::uint32_t dlc, const std::uint32_t* data,
                      double delay) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    if (m->type != CAN_VEXA_TX)
        return ZUMCOM_NO_ACK;
    std::uint32_t words[8] = {m->msg_no};
    put_count(delay, words + 1);
    words[3] = dlc;
    const std::uint32_t n = data != nullptr ? can_vexa_data_words(dlc) : 0;
    can_vexa_pack_block_8in16(data, words + 4, n);
    return send_direct(m, CAN_VEXA_CMD_TX_SEND, 4 + n, words, true);
}

int can_vexa_msg_send_id(can_vexa_canMsg* m, std::uint32_t identifier, std::uint32_t dlc,
                         const std::uint32_t* data, double delay) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    if (m->type != CAN_VEXA_TX)
        return ZUMCOM_NO_ACK;
    // The record takes the new identifier before the send and keeps it even if the send fails.
    m->identifier = identifier;
    std::uint32_t words[11] = {m->msg_no, identifier & 0xFFFFu, identifier >> 16};
    put_count(delay, words + 3);
    words[5] = dlc;
    const std::uint32_t n = data != nullptr ? can_vexa_data_words(dlc) : 0;
    can_vexa_pack_block_8in16(data, words + 6, n);
    // With four data words this lands at index 10, the last of the array, and 11 words are sent.
    words[6 + n] = 0; // the trailing undefined word
    return send_direct(m, CAN_VEXA_CMD_TX_SEND_ID, 7 + n, words, true);
}

// Sends the message number and the delay without data. TX and RQTX have a command each; other
// types get ZUMCOM_NO_ACK.
int can_vexa_msg_trigger(can_vexa_canMsg* m, double delay) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    std::uint32_t command = 0;
    if (m->type == CAN_VEXA_TX)
        command = CAN_VEXA_CMD_TX_TRIGGER;
    else if (m->type == CAN_VEXA_RQTX)
        command = CAN_VEXA_CMD_RQTX_TRIGGER;
    else
        return ZUMCOM_NO_ACK;
    std::uint32_t words[3] = {m->msg_no};
    put_count(delay, words + 1);
    return send_direct(m, command, 3, words, false);
}

namespace {
int sleep_or_wake(can_vexa_canMsg* m, bool sleep) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    // Both tables are indexed by the type minus CAN_VEXA_TX, so they follow the enumeration: TX,
    // RX, RM, RQTX, RQRX. RM is 18, which gives i = 2 and command 27 for sleep, 28 for wake. A new
    // type needs an entry in both and a wider range check.
    static constexpr std::uint32_t kSleep[5] = {24, 31, 27, 34, 65};
    static constexpr std::uint32_t kWake[5] = {25, 32, 28, 35, 66};
    if (m->type < CAN_VEXA_TX || m->type > CAN_VEXA_RQRX)
        return ZUMCOM_NO_ACK;
    const std::uint32_t i = m->type - CAN_VEXA_TX;
    const std::uint32_t words[2] = {m->msg_no, 0};
    return send_direct(m, sleep ? kSleep[i] : kWake[i], 2, words, false);
}
} // namespace

int can_vexa_msg_sleep(can_vexa_canMsg* m) {
    return sleep_or_wake(m, true);
}

int can_vexa_msg_wakeup(can_vexa_canMsg* m) {
    return sleep_or_wake(m, false);
}

// The same command as can_vexa_msg_wakeup; for an RQTX message that is 35.
int can_vexa_msg_rqtx_activate(can_vexa_canMsg* m) {
    return sleep_or_wake(m, false);
}

// The code also decides what value must point to: a float for CAN_VEXA_SET_REPTIME, although the
// registration takes a double, and a 32-bit unsigned integer for the other three. The queue depth
// is changed locally and sends nothing to the module.
int can_vexa_msg_set(can_vexa_canMsg* m, int code, const void* value) {
    if (m == nullptr || code < 1 || code > 8 || value == nullptr)
        return ZUMCOM_NO_ACK;
    const bool tx_like = m->type == CAN_VEXA_TX || m->type == CAN_VEXA_RQTX;
    std::uint32_t v = 0;
    switch (code) {
    case CAN_VEXA_SET_RX:
        if (m->type != CAN_VEXA_RX)
            return ZUMCOM_NO_ACK;
        v = *static_cast<const std::uint32_t*>(value);
        break;
    case CAN_VEXA_SET_TXVALUE:
        if (!tx_like)
            return ZUMCOM_NO_ACK;
        v = *static_cast<const std::uint32_t*>(value);
        break;
    case CAN_VEXA_SET_REPTIME:
        if (!tx_like)
            return ZUMCOM_NO_ACK;
        v = can_vexa_time2count(*static_cast<const float*>(value));
        break;
    case CAN_VEXA_SET_QUEUE: {
        // The buffer warning writes the queue at interrupt level: the new
        // queue is made first and replaces the old one masked, and a failed
        // allocation keeps the old one.
        tessal_interrupts_masked masked;
        // The depth counts records. A depth of 0 ends like a failed allocation, with ZUMCOM_MALLOC
        // and the old queue kept. On success, records still unread in the old queue are gone.
        const std::uint32_t depth = *static_cast<const std::uint32_t*>(value);
        zuList* fresh = depth == 0
                            ? nullptr
                            : zulist_queue_init(128, depth, 4 * can_vexa_record_words(m->inform));
        if (fresh == nullptr)
            return ZUMCOM_MALLOC;
        zulist_queue_free(m->msgQueue);
        m->msgQueue = fresh;
        return ZUMCOM_OK;
    }
    default:
        return ZUMCOM_NO_ACK;
    }
    const std::uint32_t words[4] = {m->msg_no, static_cast<std::uint32_t>(code), v & 0xFFFFu,
                                    v >> 16};
    return send_direct(m, CAN_VEXA_CMD_MSG_SETTING, 4, words, true);
}

// Returns 0 even when the slot or channel cannot be served, so the result does not tell whether
// anything arrived.
int can_vexa_msg_update_all(std::uint32_t slot, std::uint32_t q) {
    drain(slot, q);
    return 0;
}

// Counts what is already in the local queue. Replies still in the module's ring show up after a
// drain, for example by can_vexa_msg_update_all.
int can_vexa_msg_queue_level(can_vexa_canMsg* m) {
    return m == nullptr ? 0 : zulist_queue_level(m->msgQueue);
}

// Drains the channel first, so that a reply still in the ring is found, then decodes one record.
// Interrupts stay masked to the end because w points into the queue, which the buffer warning
// writes. Without a record, processed goes to 0 and the other fields keep their last values.
int can_vexa_msg_read(can_vexa_canMsg* m) {
    if (m == nullptr)
        return ZUMCOM_NO_DATA;
    tessal_interrupts_masked masked;
    drain(m->module, m->queue);
    const auto* w = static_cast<const std::uint32_t*>(zulist_queue_read_ptr(m->msgQueue));
    if (w == nullptr) {
        m->processed = 0;
        return ZUMCOM_NO_DATA;
    }
    const std::uint32_t size = can_vexa_record_words(m->inform);
    std::uint32_t p = 0;
    // The record carries no field marks; inform alone gives the layout, in the order identifier,
    // time, delay, data. With identifier and data requested, words 0 to 2 hold identifier and
    // format, word 3 the DLC and words 4 to 7 the data. Past the end next gives 0.
    auto next = [&]() { return p < size ? w[p++] & 0xFFFFu : 0u; };
    if (m->inform & CAN_VEXA_INFORM_ID) {
        const std::uint32_t lo = next(), hi = next();
        m->identifier = lo | hi << 16;
        m->format = next();
    }
    if (m->inform & CAN_VEXA_INFORM_TIME) {
        const std::uint32_t lo = next(), hi = next();
        const std::uint32_t lower = lo | ((hi << 16) & 0xFFFF0000u);
        const std::uint32_t upper = next();
        m->timestamp = can_vexa_time_convert(lower, upper);
        // Across a wrap of the lower count the module's counter restarts
        // at 2^31 - 1, not 2^31.
        const std::uint32_t d =
            lower >= m->timecount ? lower - m->timecount : lower - m->timecount + 0x7FFFFFFFu;
        // For a previous count of 0x7FFFFFFE and a lower count of 3, d is 4. On the first record
        // timecount is 0, so the difference is the whole lower count.
        m->deltatime = static_cast<float>(d) * static_cast<float>(can_vexa_timerticks);
        m->timecount = lower;
    }
    if (m->inform & CAN_VEXA_INFORM_DELAY) {
        const std::uint32_t lo = next(), hi = next();
        m->delaytime = static_cast<float>(lo | hi << 16) * static_cast<float>(can_vexa_timerticks);
    }
    if (m->inform & CAN_VEXA_INFORM_DATA) {
        const std::uint32_t dlc = next();
        // The braces make the four calls run from left to right. All four words are taken whatever
        // the DLC says.
        std::uint32_t words[4] = {next(), next(), next(), next()};
        // A DLC beyond 8 from the module carries no data: the data are
        // cleared and the length says so.
        const std::uint32_t n = can_vexa_data_words(dlc);
        m->datalen = dlc > 8 ? 0 : dlc;
        can_vexa_unpack_block_16in8(words, m->data, n);
    }
    m->processed = 1;
    // The record just decoded is valid in this case too; the code tells that an earlier one was
    // overwritten. It is reported once.
    if (m->error == ZUMCOM_DATA_LOST) {
        m->error = 0;
        return ZUMCOM_DATA_LOST;
    }
    return ZUMCOM_OK;
}

void can_vexa_bufferwarn_handler(std::uint32_t A) {
    const std::uint32_t s = can_vexa_slot_of(A);
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        return;
    tessal_interrupts_masked masked;
    zumcom_cmdtbl_header_t* r0 = channels[CAN_VEXA_CH_DIRECT];
    // The word is used as the number of the channel to empty, and must be read before the clear
    // below. Message channels are drained into the local queues, the service channel updates its
    // command table, and other values do nothing.
    const std::uint32_t q = r0->read_fcn(r0->target, r0->slave_error_addr, 0) & 0xFFFFu;
    zumcom_slave_error_clear(channels, CAN_VEXA_CH_DIRECT);
    if (q < CAN_VEXA_CH_SERVICE)
        drain(s, q);
    else if (q == CAN_VEXA_CH_SERVICE)
        zumcom_vardata_update(channels[CAN_VEXA_CH_SERVICE]);
}

// Executes the function set up by can_vexa_msg_processed_register; without that call it returns
// ZUMCOM_NO_DATA. The reply is fetched separately, with can_vexa_msg_processed_read.
int can_vexa_msg_processed_request(can_vexa_canMsg* m) {
    if (m == nullptr || m->msgService == nullptr)
        return ZUMCOM_NO_DATA;
    const can_vexa_canService* svc = m->msgService;
    zumcom_channels channels = m->module < 16 ? can_vexa_task_list[m->module] : nullptr;
    if (channels == nullptr || svc->queue >= CAN_VEXA_MCOM_CHANNELS || svc->index < 1)
        return ZUMCOM_CHANNEL;
    return zumcom_execute(channels, svc->queue, static_cast<std::uint32_t>(svc->index));
}

int can_vexa_msg_processed_read(can_vexa_canMsg* m, double* time_out,
                                std::uint32_t* processed_out) {
    if (m == nullptr || m->msgService == nullptr)
        return ZUMCOM_NO_DATA;
    const can_vexa_canService* svc = m->msgService;
    zumcom_channels channels = svc->module < 16 ? can_vexa_task_list[svc->module] : nullptr;
    if (channels == nullptr || svc->queue >= CAN_VEXA_MCOM_CHANNELS || svc->index < 1)
        return ZUMCOM_CHANNEL;
    std::uint32_t w[CAN_VEXA_PROCESSED_REPLY_WORDS] = {};
    const int r =
        zumcom_data_read_varlen(channels, svc->queue, static_cast<std::uint32_t>(svc->index), w);
    // With ZUMCOM_DATA_LOST the outputs are still written; on other errors they keep the caller's
    // values. After word 0 the reply holds the time: low half, high half, upper count.
    if (r != ZUMCOM_OK && r != ZUMCOM_DATA_LOST)
        return r;
    *processed_out = w[0];
    *time_out = can_vexa_time_convert((w[1] & 0xFFFFu) | (w[2] << 16), w[3]);
    return r;
}

// Identifier, error flag and local queue stay as they are. With timecount at 0, the next time
// difference is the whole lower count.
void can_vexa_msg_clear(can_vexa_canMsg* m) {
    if (m == nullptr)
        return;
    for (std::uint32_t& d : m->data)
        d = 0;
    m->datalen = 0;
    m->timestamp = 0.0;
    m->deltatime = 0.0f;
    m->timecount = 0;
    m->delaytime = 0.0f;
    m->processed = 0;
}

// Clears the reply words in the command table, the message records and their local queues, on each
// channel that has registrations.
void can_vexa_all_data_clear(std::uint32_t A) {
    const std::uint32_t s = can_vexa_slot_of(A);
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        return;
    for (std::uint32_t q = 0; q < CAN_VEXA_MCOM_CHANNELS; ++q) {
        const std::uint32_t top = can_vexa_max_idx[s][q];
        if (top == 0)
            continue;
        zumcom_cmdtbl_header_t* r = channels[q];
        // The words read into scratch are thrown away. The extra word keeps the allocation from
        // being empty when the entry has no reply words, and a failed allocation skips just this
        // read, not the clearing.
        if (top < r->cmdtbl_entry_count) {
            std::uint32_t* scratch = static_cast<std::uint32_t*>(
                brt::calloc(r->cmdtbl_entry[top]->data_in_count + 1, sizeof(std::uint32_t)));
            if (scratch != nullptr) {
                zumcom_data_read_varlen(channels, q, top, scratch);
                brt::free(scratch);
            }
        }
        // Indices start at 1. An entry without a message, such as a "processed" service, has its
        // reply words cleared and nothing more.
        for (std::uint32_t i = 1; i <= top; ++i) {
            if (i < r->cmdtbl_entry_count && r->cmdtbl_entry[i] != nullptr) {
                zumcom_cmdtbl_t* e = r->cmdtbl_entry[i];
                for (std::uint32_t k = 0; k < e->data_in_count; ++k)
                    e->data_in[k] = 0;
            }
            can_vexa_canMsg* m = can_vexa_msg_at(s, q, i);
            if (m == nullptr)
                continue;
            can_vexa_msg_clear(m);
            zulist_clear_data(m->msgQueue);
        }
    }
}
