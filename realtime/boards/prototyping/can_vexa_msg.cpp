/*
 * Registers CAN messages with the firmware of the piggy-back module and keeps the tables that lead
 * from a reply back to its message. A registration masks interrupts, numbers a new record, checks
 * the arguments and sends the parameters over a master-slave channel; the command-table index it
 * gets becomes the record's place in that channel's map. The list of remote identifiers and the
 * mask formed from the RX identifiers are shared per slot and CAN channel, so a new RX message can
 * collide with messages accepted earlier. The slot's channels must exist first, or the
 * registration ends with 152.
 */
#include "can_vexa_msg.h"

#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_cfg.h"
#include "zumcom.h"
#include "zumsg.h"

// Entries allocated per map. This is kept apart from can_vexa_max_idx, which also counts
// registrations that put no record in the map, such as the "processed" services.
std::uint32_t can_vexa_msg_map_size[16][7] = {};

namespace {

// ZUMCOM_DATA_LOST passes as success, so a registration is not given up because of it.
bool is_error(int r) {
    return r != 0 && r != ZUMCOM_DATA_LOST;
}

std::uint32_t key_of(std::uint32_t identifier, std::uint32_t format) {
    return identifier | (format << 31);
}

// The text must take exactly two int arguments, the type and number of the module. It is printed
// when bit 0 of zucendra_debug is set.
void debug_info(std::uint32_t A, const char* text) {
    if ((zucendra_debug & 1) == 0)
        return;
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    msg_info_printf(16, 0, text, t, n);
}

// Places the record at its index in the channel's map, growing the map to
// the registrations made there (and to the index, whichever is more).
int map_store(can_vexa_canMsg* m, std::uint32_t index) {
    const std::uint32_t s = m->module, q = m->queue;
    // Indices count from 0, so three registrations need four entries: with can_vexa_max_idx at 3
    // and index 3, both sizes come to 4.
    std::uint32_t size = can_vexa_max_idx[s][q] + 1;
    if (index + 1 > size)
        size = index + 1;
    if (size > can_vexa_msg_map_size[s][q]) {
        // The new array is filled before it replaces the old one, and a failed allocation leaves
        // the old map in use. Entries without a message stay null, which can_vexa_msg_at passes on
        // as "no message".
        auto* grown = static_cast<can_vexa_canMsg**>(brt::calloc(size, sizeof(can_vexa_canMsg*)));
        if (grown == nullptr)
            return 101;
        for (std::uint32_t i = 0; i < can_vexa_msg_map_size[s][q]; ++i)
            grown[i] = can_vexa_msg_map[s][q][i];
        brt::free(can_vexa_msg_map[s][q]);
        can_vexa_msg_map[s][q] = grown;
        can_vexa_msg_map_size[s][q] = size;
    }
    can_vexa_msg_map[s][q][index] = m;
    return 0;
}

// What sets the kinds of registration apart. params is how many words of the common parameter
// array are sent: 7 without times, 13 with three times of two words each, 4 for RQRX. The bits in
// inform_cleared are taken out of the caller's request without an error.
struct Kind {
    std::uint32_t type, function, params, inform_cleared;
    const char* name;
    const char* debug;
};
constexpr Kind kTx{CAN_VEXA_TX,
                   CAN_VEXA_FN_TX_REGISTER,
                   13,
                   0x01,
                   "can_vexa_msg_tx_register",
                   "CAN_Vexo%d_M%d: TX Msg Register function registered."};
constexpr Kind kRqtx{CAN_VEXA_RQTX,
                     CAN_VEXA_FN_RQTX_REGISTER,
                     13,
                     0x01,
                     "can_vexa_msg_rqtx_register",
                     "CAN_Vexo%d_M%d: RQ Msg Register function registered."};
constexpr Kind kRx{CAN_VEXA_RX,
                   CAN_VEXA_FN_RX_REGISTER,
                   7,
                   0x10,
                   "can_vexa_msg_rx_register",
                   "CAN_Vexo%d_M%d: RX Msg Register function registered."};
constexpr Kind kRm{CAN_VEXA_RM,
                   CAN_VEXA_FN_RM_REGISTER,
                   7,
                   0x01,
                   "can_vexa_msg_rm_register",
                   "CAN_Vexo%d_M%d: RM Msg Register function registered."};
constexpr Kind kRqrx{CAN_VEXA_RQRX,
                     CAN_VEXA_FN_RQRX_REGISTER,
                     4,
                     0x10,
                     "can_vexa_msg_rqrx_register",
                     "CAN_Vexo%d_M%d: RQ_rx Msg Register function registered."};

// The record is freed before the report, so the slot comes in by value. The exit keeps the
// noreturn promise should the handler come back.
[[noreturn]] void fail(can_vexa_canMsg* m, int slot, int code, const char* name) {
    brt::free(m);
    can_vexa_error_handler(slot, code, name);
    brt::exit(1); // not reached
}

// What a registration does after its checks: parameters, registration with
// the firmware and its receive queue (can_vexa_register), the debug notice.
can_vexa_canMsg* finish(can_vexa_canMsg* m, const Kind& k, int subint, float start, float rep,
                        float timeout) {
    const int slot = static_cast<int>(m->module);
    m->timestamp = 0.0;
    m->deltatime = m->delaytime = 0.0f;
    m->processed = 0;
    m->datalen = 0;
    m->timecount = 0;
    for (std::uint32_t& d : m->data)
        d = 0;
    // The identifier is split into 16-bit halves, low half first: 0x18FF1234 goes out as 0x1234,
    // 0x18FF. Words 7 to 12 are 0 until the times are filled in below.
    std::uint32_t params[13] = {m->inform,
                                static_cast<std::uint32_t>(subint),
                                m->msg_no,
                                m->canChannel->channel,
                                m->identifier & 0xFFFFu,
                                m->identifier >> 16,
                                m->format};
    // RQRX sends four words, so this one replaces the CAN channel, and identifier and format are
    // not sent at all. The message number shared with the RQTX message identifies it.
    if (k.type == CAN_VEXA_RQRX) {
        params[3] = 0; // the undefined word
    }
    std::uint16_t c[2];
    can_vexa_time_to_count(start, c);
    // Each time takes two words, low half first. They are filled in for every kind, but k.params
    // cuts them off for RX, RM and RQRX.
    params[7] = c[0];
    params[8] = c[1];
    can_vexa_time_to_count(rep, c);
    params[9] = c[0];
    params[10] = c[1];
    can_vexa_time_to_count(timeout, c);
    params[11] = c[0];
    params[12] = c[1];
    const int r = can_vexa_register(m, &m->index, k.function, 0, k.params, params);
    if (r != 0)
        fail(m, slot, r, k.name);
    debug_info(zucendra_slot_module_address(m->module), k.debug);
    return m;
}

// Takes the slot's next message number before the arguments are checked; the limit of 100 is
// tested later, in can_vexa_register. The slot is cut to 0..15 because it indexes the tables.
can_vexa_canMsg* make(can_vexa_canChannel* ch, const Kind& k, std::uint32_t queue,
                      std::uint32_t identifier, std::uint32_t format, std::uint32_t inform) {
    if (ch == nullptr) {
        can_vexa_error_handler(0, 152, k.name);
        return nullptr;
    }
    auto* m = static_cast<can_vexa_canMsg*>(brt::calloc(1, sizeof(can_vexa_canMsg)));
    if (m == nullptr)
        can_vexa_error_handler(static_cast<int>(ch->module), 101, k.name);
    const std::uint32_t s = ch->module & 15;
    m->canChannel = ch;
    m->msg_no = can_vexa_msg_no[s]++;
    m->module = s;
    m->queue = queue;
    m->identifier = identifier;
    m->format = format;
    m->type = k.type;
    m->inform = inform & ~k.inform_cleared;
    // Starts as the index of the CAN channel. can_vexa_register passes it to the firmware
    // registration and afterwards uses it as the message's own command-table index.
    m->index = ch->index;
    m->msgService = nullptr;
    m->msgQueue = nullptr;
    return m;
}

can_vexa_canMsg* register_timed(const Kind& k, can_vexa_canChannel* ch, std::uint32_t queue,
                                std::uint32_t identifier, std::uint32_t format,
                                std::uint32_t inform, int subint, double start, double rep,
                                double timeout) {
    // The buffer warning looks up the same map and writes the same queues at interrupt level, so
    // interrupts stay masked until the record is complete.
    tessal_interrupts_masked masked;
    can_vexa_canMsg* m = make(ch, k, queue, identifier, format, inform);
    // A local copy, because can_vexa_check_timing replaces a timeout of 0 by a default and finish
    // must send the replaced value.
    float to = static_cast<float>(timeout);
    int r = 0;
    // The order decides which code is reported when several arguments are wrong. With
    // sub-interrupt 20, a start time of 500 s and a valid timeout, TX reports 141 and RQTX reports
    // 145.
    if (k.type == CAN_VEXA_TX) {
        if ((r = can_vexa_check_subint(m->module, subint)) == 0 &&
            (r = can_vexa_check_format(format)) == 0 &&
            (r = can_vexa_check_timing(ch, k.type, &to, start, rep)) == 0)
            r = can_vexa_check_ident(ch, m);
    } else {
        if ((r = can_vexa_check_timing(ch, k.type, &to, start, rep)) == 0 &&
            (r = can_vexa_check_subint(m->module, subint)) == 0 &&
            (r = can_vexa_check_format(format)) == 0)
            r = can_vexa_check_ident(ch, m);
    }
    if (r != 0)
        fail(m, static_cast<int>(m->module), r, k.name);
    return finish(m, k, subint, static_cast<float>(start), static_cast<float>(rep), to);
}

can_vexa_canMsg* register_plain(const Kind& k, can_vexa_canChannel* ch, std::uint32_t queue,
                                std::uint32_t identifier, std::uint32_t format,
                                std::uint32_t inform, int subint) {
    tessal_interrupts_masked masked;
    can_vexa_canMsg* m = make(ch, k, queue, identifier, format, inform);
    // The identifier enters the remote list before its own conflict test; rm_conflict skips an
    // equal key, so it does not collide with itself. The list holds 10 entries per CAN channel,
    // and an eleventh, or a list that was not allocated, ends with 150.
    if (k.type == CAN_VEXA_RM) {
        const std::uint32_t c = ch->channel & 1;
        if (can_vexa_rm_msg_no[m->module][c] >= CAN_VEXA_MAX_RM ||
            can_vexa_rm_id_list[m->module][c] == nullptr)
            fail(m, static_cast<int>(m->module), 150, k.name);
        can_vexa_rm_id_list[m->module][c][can_vexa_rm_msg_no[m->module][c]++] =
            key_of(identifier, format);
    }
    int r = 0;
    // The identifier check comes last because for RX it changes the shared mask; a wrong
    // sub-interrupt or format must not get that far.
    if ((r = can_vexa_check_subint(m->module, subint)) == 0 &&
        (r = can_vexa_check_format(format)) == 0)
        r = can_vexa_check_ident(ch, m);
    if (r != 0)
        fail(m, static_cast<int>(m->module), r, k.name);
    return finish(m, k, subint, 0.0f, 0.0f, 0.0f);
}

// Two identifiers collide when they agree in each bit the mask keeps and are still not the same.
// With mask 0x7F0, remote 0x125 and key 0x123 differ by 0x006, which the mask hides: a conflict.
// Remote 0x135 differs by 0x016, of which 0x010 remains, and passes.
bool rm_conflict(std::uint32_t s, std::uint32_t c, std::uint32_t key) {
    const std::uint32_t* list = can_vexa_rm_id_list[s][c];
    if (list == nullptr)
        return false;
    for (std::uint32_t i = 0; i < can_vexa_rm_msg_no[s][c] && i < CAN_VEXA_MAX_RM; ++i) {
        const std::uint32_t r = list[i];
        if (((r ^ key) & can_vexa_glob_mask[s][c]) == 0 && r != key)
            return true;
    }
    return false;
}

// Tests the messages already registered for this CAN channel on master-slave channels 0 to 5
// against the present mask. RX messages are left out because their identifiers form the mask, and
// messages in mb15_format because can_vexa_check_ident exempts them too.
bool any_conflict(can_vexa_canChannel* ch) {
    const std::uint32_t s = ch->module & 15, c = ch->channel & 1;
    for (std::uint32_t q = 0; q < 6; ++q) {
        // can_vexa_register raises the count before the firmware has accepted the message, so an
        // index without a record is possible and is passed over.
        for (std::uint32_t i = 1; i <= can_vexa_max_idx[s][q]; ++i) {
            can_vexa_canMsg* m = can_vexa_msg_at(s, q, i);
            if (m == nullptr || m->canChannel == nullptr || m->canChannel->channel != ch->channel ||
                m->type == CAN_VEXA_RX || m->format == ch->mb15_format)
                continue;
            if (rm_conflict(s, c, key_of(m->identifier, m->format)))
                return true;
        }
    }
    return false;
}

} // namespace

// The index may come straight from a reply of the module, so it is checked against the allocated
// size. Before the first registration that size is 0 and each index gives null.
can_vexa_canMsg* can_vexa_msg_at(std::uint32_t s, std::uint32_t q, std::uint32_t index) {
    if (s >= 16 || q >= 7 || index >= can_vexa_msg_map_size[s][q] ||
        can_vexa_msg_map[s][q] == nullptr)
        return nullptr;
    return can_vexa_msg_map[s][q][index];
}

// Registers the function with the firmware, executes it at once, then files the record and gives
// it a receive queue. It does not mask interrupts itself; finish calls it with them masked. On an
// error it returns the code and leaves the record to the caller.
int can_vexa_register(can_vexa_canMsg* m, std::int32_t* index_inout, std::uint32_t function,
                      std::uint32_t data_out_count, std::uint32_t param_count,
                      const std::uint32_t* params) {
    const std::uint32_t s = m->module & 15;
    if (m->msg_no >= CAN_VEXA_MAX_MESSAGES)
        return 144;
    // The queue is checked before it indexes the book-keeping.
    if (m->queue >= CAN_VEXA_MCOM_CHANNELS)
        return ZUMCOM_CHANNEL;
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        return 152;
    // Raised before map_store runs, because the map is sized from it.
    can_vexa_max_idx[s][m->queue] += 1;
    // The same w sizes the firmware's reply and the entry of the local queue, and
    // can_vexa_msg_read derives it from inform again. inform must therefore not change once the
    // message is registered.
    const std::uint32_t w = can_vexa_record_words(m->inform);
    int r = zumcom_register(channels, m->queue, index_inout, function, w, data_out_count,
                            param_count, params);
    if (!is_error(r))
        r = zumcom_execute(channels, m->queue, static_cast<std::uint32_t>(*index_inout));
    if (is_error(r))
        return r;
    if (int stored = map_store(m, static_cast<std::uint32_t>(*index_inout)); stored != 0)
        return stored;
    // The record's receive queue: one entry of w words, the oldest
    // overwritten when full. A record registered again gets a fresh queue
    // of its present size in place of the old one.
    m->error = 0;
    if (m->msgQueue != nullptr)
        zulist_queue_free(m->msgQueue);
    // w counts 32-bit words while the queue takes bytes, so w = 8 makes entries of 32 bytes.
    // can_vexa_msg_set can exchange this queue for a deeper one later.
    m->msgQueue = zulist_queue_init(128, 1, 4 * w);
    return m->msgQueue == nullptr ? 101 : 0;
}

can_vexa_canMsg* can_vexa_msg_tx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint, double start_time,
                                          double repetition_time, double timeout) {
    return register_timed(kTx, ch, queue, identifier, format, inform, subint, start_time,
                          repetition_time, timeout);
}

can_vexa_canMsg* can_vexa_msg_rqtx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                            std::uint32_t identifier, std::uint32_t format,
                                            std::uint32_t inform, int subint, double start_time,
                                            double repetition_time, double timeout) {
    return register_timed(kRqtx, ch, queue, identifier, format, inform, subint, start_time,
                          repetition_time, timeout);
}

can_vexa_canMsg* can_vexa_msg_rx_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint) {
    return register_plain(kRx, ch, queue, identifier, format, inform, subint);
}

can_vexa_canMsg* can_vexa_msg_rm_register(can_vexa_canChannel* ch, std::uint32_t queue,
                                          std::uint32_t identifier, std::uint32_t format,
                                          std::uint32_t inform, int subint) {
    return register_plain(kRm, ch, queue, identifier, format, inform, subint);
}

// Makes a second record for an RQTX message, with the same message number, channel and identifier,
// so it takes no new number. The identifier check amounts to the range test here, since the RQRX
// type enters neither of its conflict branches.
can_vexa_canMsg* can_vexa_msg_rqrx_register(can_vexa_canMsg* rqtx, std::uint32_t inform,
                                            int subint) {
    tessal_interrupts_masked masked;
    if (rqtx == nullptr) {
        can_vexa_error_handler(0, 151, kRqrx.name);
        return nullptr;
    }
    auto* m = static_cast<can_vexa_canMsg*>(brt::calloc(1, sizeof(can_vexa_canMsg)));
    if (m == nullptr)
        can_vexa_error_handler(static_cast<int>(rqtx->module), 101, kRqrx.name);
    m->canChannel = rqtx->canChannel;
    m->msg_no = rqtx->msg_no;
    m->module = rqtx->module;
    m->queue = rqtx->queue;
    m->identifier = rqtx->identifier;
    m->format = rqtx->format;
    m->index = rqtx->canChannel ? rqtx->canChannel->index : -1;
    m->type = CAN_VEXA_RQRX;
    m->inform = inform & ~kRqrx.inform_cleared;
    int r = can_vexa_check_subint(m->module, subint);
    if (r == 0 && m->canChannel != nullptr)
        r = can_vexa_check_ident(m->canChannel, m);
    if (r != 0)
        fail(m, static_cast<int>(m->module), r, kRqrx.name);
    return finish(m, kRqrx, subint, 0.0f, 0.0f, 0.0f);
}

// Registers a function on the service channel with the message number as its one parameter, but
// does not execute it: can_vexa_msg_processed_request does that, and can_vexa_msg_processed_read
// fetches the reply. A null message is ignored.
void can_vexa_msg_processed_register(can_vexa_canMsg* msg) {
    if (msg == nullptr)
        return;
    tessal_interrupts_masked masked;
    const std::uint32_t s = msg->module & 15;
    const char* name = "can_vexa_msg_processed_register";
    auto* svc = static_cast<can_vexa_canService*>(brt::calloc(1, sizeof(can_vexa_canService)));
    if (svc == nullptr)
        can_vexa_error_handler(static_cast<int>(s), 101, name);
    svc->queue = CAN_VEXA_CH_SERVICE;
    // Marks the service as not registered yet; the request and the read refuse an index below 1.
    svc->index = -1;
    svc->module = s;
    msg->msgService = svc;
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        can_vexa_error_handler(static_cast<int>(s), 152, name);
    // An RQRX record has the same number as its RQTX message, so the number alone would not tell
    // them apart; the function code does.
    const std::uint32_t fn =
        msg->type == CAN_VEXA_RQRX ? CAN_VEXA_FN_RQRX_PROCESSED : CAN_VEXA_FN_PROCESSED;
    int r = zumcom_register(channels, CAN_VEXA_CH_SERVICE, &svc->index, fn,
                            CAN_VEXA_PROCESSED_REPLY_WORDS, 0, 1, &msg->msg_no);
    if (is_error(r)) {
        // Detached before it is freed, so that the message does not keep a pointer to released
        // memory.
        msg->msgService = nullptr;
        brt::free(svc);
        can_vexa_error_handler(static_cast<int>(s), r, name);
    }
    can_vexa_max_idx[s][CAN_VEXA_CH_SERVICE] += 1;
    debug_info(zucendra_slot_module_address(s),
               "CAN_Vexo%d_M%d: Msg Processed Register function registered.");
}

// -1 means no sub-interrupt and must skip the table, which it would index out of range. 15 is
// refused because the buffer warning uses it. A number already in use gives 142; a free one is not
// marked as used here.
int can_vexa_check_subint(std::uint32_t slot, int k) {
    if (k < -1 || k > 14)
        return 141;
    if (k != -1 && can_vexa_subints[slot & 15][k] == 1)
        return 142;
    return 0;
}

int can_vexa_check_format(std::uint32_t f) {
    return f == 0 || f == 4 ? 0 : 140;
}

// The limits are in seconds and rest on the time of 136 bits. At 500000 bit/s that is 0.272 ms, so
// the shortest timeout is 0.816 ms and a timeout of 0 becomes 27.2 ms for TX or 136 ms for RQTX,
// written back through the pointer.
int can_vexa_check_timing(can_vexa_canChannel* ch, std::uint32_t type, float* timeout, double start,
                          double rep) {
    const std::uint32_t b = can_vexa_calculate_baudrate(ch->btr0, ch->btr1, ch->frequency);
    // A baud rate of 0 must not divide. The huge frame time makes the limits below refuse the
    // message instead: 149 for an ordinary timeout, 148 when the default was filled in.
    const float frame = b == 0 ? 1e30f : 136.0f / static_cast<float>(b);
    if (*timeout == 0.0f) {
        if (type == CAN_VEXA_TX)
            *timeout = frame * 100.0f;
        else if (type == CAN_VEXA_RQTX)
            *timeout = frame * 500.0f;
    }
    if (frame * 3.0f > *timeout)
        return 149;
    if (*timeout > 100.0f)
        return 148;
    if (start > 420.0)
        return 145;
    if (rep > 100.0)
        return 146;
    // A repetition time of 0 is accepted; any other must leave room for one frame.
    if (rep != 0.0 && frame > rep)
        return 147;
    return 0;
}

// The remote-list test alone, without the range check and without the exemption for mb15_format.
int can_vexa_check_txrm_id(can_vexa_canChannel* ch, can_vexa_canMsg* msg) {
    return rm_conflict(ch->module & 15, ch->channel & 1, key_of(msg->identifier, msg->format)) ? 143
                                                                                               : 0;
}

int can_vexa_check_all_id(can_vexa_canChannel* ch) {
    return any_conflict(ch) ? 143 : 0;
}

// More than a query: for an RX message it also updates the identifier and mask shared by the CAN
// channel, before the conflict test that depends on them.
int can_vexa_check_ident(can_vexa_canChannel* ch, can_vexa_canMsg* msg) {
    const std::uint32_t s = ch->module & 15, c = ch->channel & 1;
    const std::uint32_t A = zucendra_slot_module_address(s);
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    // Standard identifiers have 11 bits, up to 0x7FF, and extended ones 29 bits, up to 0x1FFFFFFF.
    const bool out_of_range = msg->format == 0 ? (msg->identifier & 0xFFFFF800u) != 0
                                               : (msg->identifier & 0xE0000000u) != 0;
    if (out_of_range) {
        msg_info_printf(16, 143, "CAN_Vexo%d_M%d: Message ID out of range: 0x%x", t, n,
                        msg->identifier);
        return 143;
    }
    // Such a message takes no part in the conflict test, and an RX message among them leaves the
    // mask alone.
    if (msg->format == ch->mb15_format)
        return 0;
    bool conflict = false;
    if (msg->type == CAN_VEXA_RX) {
        // The first RX identifier is just stored and the mask stays as it is. can_vexa_glob_no
        // serves as a flag here, not as a count.
        if (can_vexa_glob_no[s][c] == 0) {
            can_vexa_glob_no[s][c] = 1;
            can_vexa_glob_id[s][c] = msg->identifier;
        } else {
            // A mask bit survives only where the RX identifiers agree. Starting from mask 0x7FF
            // and identifier 0x120, adding 0x123 clears 0x003 and leaves 0x7FC; adding 0x130 then
            // clears 0x010 and leaves 0x7EC.
            can_vexa_glob_mask[s][c] &= ~(can_vexa_glob_id[s][c] ^ msg->identifier);
            can_vexa_glob_id[s][c] &= msg->identifier;
        }
        // With fewer mask bits more identifiers match, so the messages accepted earlier have to be
        // tested again.
        conflict = any_conflict(ch);
    } else if (msg->type == CAN_VEXA_TX || msg->type == CAN_VEXA_RM || msg->type == CAN_VEXA_RQTX) {
        conflict = rm_conflict(s, c, key_of(msg->identifier, msg->format));
    }
    if (!conflict)
        return 0;
    msg_info_printf(16, 143, "CAN_Vexo%d_M%d: Message conflict ID: 0x%x", t, n, msg->identifier);
    return 143;
}
