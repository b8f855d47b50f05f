/*
 * Builds the record for a CAN message, has the slave take it on, and later changes its settings.
 * TX, RX, RM and RQTX differ only in a Kind constant and share one path: allocate, fill, check,
 * register with the slave, enter the slot's message map and get a reply queue. RQRX copies its
 * identity from an RQTX record, so that one must be registered first. The identifier checks rest
 * on per-channel state, the RM list and the merged RX mask and id, so a registration can change
 * what later ones are tested against.
 */
#include "candorvel_msg.h"

#include <initializer_list>

#include "candorvel_ch.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zulist.h"
#include "zumcom.h"
#include "zumsg.h"

namespace {

// Only positive codes other than 6 stop a registration; 0, 6 and negative results let it go on.
bool failed(int result) {
    return result > 0 && result != 6;
}

std::uint32_t key_of(std::uint32_t identifier, std::uint32_t format) {
    // With the formats 0 and 4 the format shifts out: the key is the identifier.
    return identifier | (format << 31);
}

std::uint32_t key_of(const zudorvel_canMsg* m) {
    return key_of(m->identifier, m->format);
}

// Seconds as slave ticks, in single precision as the slave counts them.
std::uint32_t ticks(double seconds) {
    float t = static_cast<float>(seconds) / zudorvel_can_timerticks;
    return bsim::ppc_double_to_u32(t);
}

// An RM entry conflicts when it differs from the key, but in no bit that the mask keeps. With mask
// 0x7F0, entry 0x123 and key 0x125 differ by 0x006, which the mask drops, so they conflict; an
// entry equal to the key does not. That equality test also lets an RM message pass its own entry,
// which is listed before its check runs.
bool conflicts(std::uint32_t slot, std::uint32_t channel, std::uint32_t key) {
    const std::uint32_t* list = zudorvel_can_rm_id_list[slot][channel];
    if (list == nullptr)
        return false;
    std::uint32_t mask = zudorvel_can_glob_mask[slot][channel];
    std::uint32_t n = zudorvel_can_rm_msg_no[slot][channel];
    for (std::uint32_t i = 0; i < n && i < 10; ++i) {
        if (((list[i] ^ key) & mask) == 0 && list[i] != key)
            return true;
    }
    return false;
}

// The RX part of the identifier check: every non-RX message of the channel
// whose format differs from mailbox 15's against the RM mailboxes.
bool any_message_conflicts(zudorvel_canChannel* ch) {
    std::uint32_t slot = ch->module;
    for (std::uint32_t q = 0; q < 6; ++q) {
        for (std::uint32_t i = 1; i <= zudorvel_can_max_idx[slot][q]; ++i) {
            zudorvel_canMsg* m = zudorvel_can_msg_at(slot, q, i);
            // The null test covers indices with no message behind them, such as memory accesses,
            // which count in max_idx too.
            if (m == nullptr || m->canChannel == nullptr || m->canChannel->channel != ch->channel)
                continue;
            if (m->type == ZUDORVEL_CAN_RX || m->format == ch->mb15_format)
                continue;
            if (conflicts(slot, ch->channel, key_of(m)))
                return true;
        }
    }
    return false;
}

// Runs one registration with interrupts masked; on an error frees the
// record and ends the program with the operation's name.
class Registration {
public:
    // The masking member starts with the object, so everything after construction runs masked. No
    // destructor frees the record, so each way out has to go through fail or done.
    explicit Registration(const char* name) : name_(name) {}
    zudorvel_canMsg* fail(std::uint32_t slot, int code) {
        brt::free(record);
        record = nullptr;
        masked_.open();
        zudorvel_can_error_handler(slot, code, name_);
        return nullptr;
    }
    zudorvel_canMsg* done(const char* info) {
        if (kelb_peripheral_init & KELB_NOTICES)
            msg_info_set(5, 0, info);
        masked_.open();
        return record;
    }
    zudorvel_canMsg* record = nullptr;

private:
    const char* name_;
    tessal_interrupts_masked masked_;
};

// What sets one kind of message apart in register_message. cleared_inform holds bits taken out of
// the caller's inform: 0x17 becomes 0x16 for TX, RM and RQTX, and 0x07 for RX.
struct Kind {
    std::uint32_t type;
    std::uint32_t slave_function;
    std::uint32_t cleared_inform;
    const char* name;
    const char* info;
};

constexpr Kind kTx = {ZUDORVEL_CAN_TX, 23, 1, "zudorvel_can_msg_tx_register",
                      "TX Msg Register function registered."};
constexpr Kind kRx = {ZUDORVEL_CAN_RX, 30, 16, "zudorvel_can_msg_rx_register",
                      "RX Msg Register function registered."};
constexpr Kind kRm = {ZUDORVEL_CAN_RM, 26, 1, "zudorvel_can_msg_rm_register",
                      "RM Msg Register function registered."};
constexpr Kind kRqtx = {ZUDORVEL_CAN_RQTX, 33, 1, "zudorvel_can_msg_rqtx_register",
                        "RQ Msg Register function registered."};

zudorvel_canMsg* register_message(const Kind& kind, zudorvel_canChannel* channel,
                                  std::uint32_t queue, std::uint32_t identifier,
                                  std::uint32_t format, std::uint32_t inform, std::int32_t subint,
                                  double start_time, double repetition_time, float timeout) {
    Registration r(kind.name);
    if (channel == nullptr)
        return r.fail(0, 152);
    std::uint32_t slot = channel->module;
    std::uint32_t ch = channel->channel;
    r.record = static_cast<zudorvel_canMsg*>(brt::calloc(1, sizeof(zudorvel_canMsg)));
    if (r.record == nullptr)
        return r.fail(slot, 101);
    // A queue past the board's seven channels would index its tables.
    if (queue > 6)
        return r.fail(slot, 2);
    // The RM key enters the list before the checks below, so later conflict tests on this channel
    // include it. With nine listed it goes to position 9 and the count becomes 10; the next RM
    // message gets 150.
    if (kind.type == ZUDORVEL_CAN_RM) {
        if (zudorvel_can_rm_msg_no[slot][ch] >= 10)
            return r.fail(slot, 150);
        zudorvel_can_rm_id_list[slot][ch][zudorvel_can_rm_msg_no[slot][ch]] =
            key_of(identifier, format);
        zudorvel_can_rm_msg_no[slot][ch] += 1;
    }
    zudorvel_canMsg* m = r.record;
    m->canChannel = channel;
    // Numbers come from one counter per slot; 99 is the last that the test further down lets
    // through.
    m->msg_no = zudorvel_can_msg_no[slot]++;
    m->module = slot;
    m->queue = queue;
    m->identifier = identifier;
    m->format = format;
    m->type = kind.type;
    m->inform = inform & ~kind.cleared_inform;
    // -1 asks for a new command-table entry, whose number registration writes back through
    // &m->index.
    m->index = -1;
    int code = zudorvel_can_check_subint(slot, subint);
    if (code != 0)
        return r.fail(slot, code);
    code = zudorvel_can_check_format(format);
    if (code != 0)
        return r.fail(slot, code);
    bool timed = kind.type == ZUDORVEL_CAN_TX || kind.type == ZUDORVEL_CAN_RQTX;
    if (timed) {
        // The timeout goes by address, so the words built below carry whatever value the check
        // leaves in it.
        code = zudorvel_can_check_timing(channel, kind.type, &timeout, start_time, repetition_time);
        if (code != 0)
            return r.fail(slot, code);
    }
    code = zudorvel_can_check_ident(channel, m);
    if (code != 0)
        return r.fail(slot, code);
    zudorvel_can_msg_clear(m);
    // Seven words for every kind, then two for each of the three times, which fills all 13 for TX
    // and RQTX. A 32-bit value takes two words, the value and then its upper half: identifier
    // 0x18DA1234 goes as 0x18DA1234 and 0x18DA.
    std::uint32_t params[13] = {
        m->inform, static_cast<std::uint32_t>(subint), m->msg_no, ch, identifier, identifier >> 16,
        format};
    std::uint32_t count = 7;
    if (timed) {
        for (double t : {start_time, repetition_time, static_cast<double>(timeout)}) {
            std::uint32_t n = ticks(t);
            params[count++] = n;
            params[count++] = n >> 16;
        }
    }
    if (m->msg_no >= 100)
        return r.fail(slot, 144);
    code = zudorvel_can_register(m, &m->index, kind.slave_function, 0, count, params);
    if (code != 0)
        return r.fail(slot, code);
    return r.done(kind.info);
}
} // namespace

// Four bits each add a group of words, and other bits add nothing: inform 0x16 gives 3 + 3 + 2 = 8
// words, 0x07 gives 3 + 3 + 5 = 11. The slave entry and the reply queue are both sized from this,
// so inform must stay fixed once a message is registered.
std::uint32_t zudorvel_can_reply_size(std::uint32_t inform) {
    std::uint32_t words = 0;
    if (inform & 2)
        words += 3;
    if (inform & 4)
        words += 3;
    if (inform & 16)
        words += 2;
    if (inform & 1)
        words += 5;
    return words;
}

// Returns 0 or the code of the step that failed; freeing the record is left to the caller. Call it
// with interrupts masked, as the registrations here do: the record enters the map before its reply
// queue exists, and the buffer warning writes into that queue at interrupt level.
int zudorvel_can_register(zudorvel_canMsg* message, std::int32_t* index_inout,
                          std::uint32_t slave_function, std::uint32_t data_out_count,
                          std::uint32_t param_count, const std::uint32_t* params) {
    std::uint32_t slot = message->module;
    std::uint32_t queue = message->queue;
    if (slot > 15 || queue > 6)
        return 2;
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    if (channels == nullptr)
        return 2;
    std::uint32_t size = zudorvel_can_reply_size(message->inform);
    int result = zudorvel_can_max_idx_raise(slot, queue);
    if (result != 0)
        return result;
    result = zumcom_register(channels, queue, index_inout, slave_function, size, data_out_count,
                             param_count, params);
    if (failed(result))
        return result;
    auto index = static_cast<std::uint32_t>(*index_inout);
    result = zumcom_execute(channels, queue, index);
    if (failed(result))
        return result;
    // The map grows with max_idx; an index past it (an entry made on this
    // channel without raising max_idx) grows it further.
    if (zudorvel_can_msg_map_reserve(slot, queue, index + 1) != 0)
        return 101;
    zudorvel_can_msg_map[slot][queue][index] = message;
    // One reply deep to start with; option 8 of zudorvel_can_msg_set swaps in a queue of another
    // depth. The size is in bytes: inform 1 gives 5 words, so 20 bytes.
    message->msgQueue = zulist_queue_init(ZULIST_MODE_OVERWRITE, 1, size * 4);
    if (message->msgQueue == nullptr)
        return 101;
    return 0;
}

zudorvel_canMsg* zudorvel_can_msg_tx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint,
                                              double start_time, double repetition_time,
                                              float timeout) {
    return register_message(kTx, channel, queue, identifier, format, inform, subint, start_time,
                            repetition_time, timeout);
}

zudorvel_canMsg* zudorvel_can_msg_rx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint) {
    return register_message(kRx, channel, queue, identifier, format, inform, subint, 0, 0, 0);
}

zudorvel_canMsg* zudorvel_can_msg_rm_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                              std::uint32_t identifier, std::uint32_t format,
                                              std::uint32_t inform, std::int32_t subint) {
    return register_message(kRm, channel, queue, identifier, format, inform, subint, 0, 0, 0);
}

zudorvel_canMsg* zudorvel_can_msg_rqtx_register(zudorvel_canChannel* channel, std::uint32_t queue,
                                                std::uint32_t identifier, std::uint32_t format,
                                                std::uint32_t inform, std::int32_t subint,
                                                double start_time, double repetition_time,
                                                float timeout) {
    return register_message(kRqtx, channel, queue, identifier, format, inform, subint, start_time,
                            repetition_time, timeout);
}

// Makes a second record for the reply side of a request. It shares the RQTX record's message
// number, queue, identifier and format, so it takes no new number and skips the format check that
// its source already passed.
zudorvel_canMsg* zudorvel_can_msg_rqrx_register(zudorvel_canMsg* rqtx_message, std::uint32_t inform,
                                                std::int32_t subint) {
    Registration r("zudorvel_can_msg_rqrx_register");
    if (rqtx_message == nullptr)
        return r.fail(0, 151);
    std::uint32_t slot = rqtx_message->module;
    r.record = static_cast<zudorvel_canMsg*>(brt::calloc(1, sizeof(zudorvel_canMsg)));
    if (r.record == nullptr)
        return r.fail(slot, 101);
    zudorvel_canMsg* m = r.record;
    m->canChannel = rqtx_message->canChannel;
    m->msg_no = rqtx_message->msg_no;
    m->module = slot;
    m->queue = rqtx_message->queue;
    m->identifier = rqtx_message->identifier;
    m->format = rqtx_message->format;
    m->type = ZUDORVEL_CAN_RQRX;
    m->inform = inform & ~16u;
    m->index = -1;
    int code = zudorvel_can_check_subint(slot, subint);
    if (code != 0)
        return r.fail(slot, code);
    code = zudorvel_can_check_ident(m->canChannel, m);
    if (code != 0)
        return r.fail(slot, code);
    zudorvel_can_msg_clear(m);
    const std::uint32_t params[4] = {m->inform, static_cast<std::uint32_t>(subint), m->msg_no,
                                     m->canChannel != nullptr ? m->canChannel->channel : 0};
    if (m->msg_no >= 100)
        return r.fail(slot, 144);
    code = zudorvel_can_register(m, &m->index, 61, 0, 4, params);
    if (code != 0)
        return r.fail(slot, code);
    return r.done("RQ_rx Msg Register function registered.");
}

int zudorvel_can_check_format(std::uint32_t format) {
    return format == 0 || format == 4 ? 0 : 140;
}

// -1 means no sub-interrupt and skips the table lookup, which it would index out of bounds. 15 is
// refused because it is the buffer warning's number.
int zudorvel_can_check_subint(std::uint32_t slot, std::int32_t subint) {
    if (subint < -1 || subint > 14)
        return 141;
    if (subint >= 0 && zudorvel_can_subints[slot & 0xF][subint] == 1)
        return 142;
    return 0;
}

int zudorvel_can_check_ident(zudorvel_canChannel* channel, zudorvel_canMsg* message) {
    // Format 4 allows 29-bit extended identifiers, up to 0x1FFFFFFF; otherwise the 11-bit limit
    // applies, with 0x7FF the highest.
    std::uint32_t limit = message->format == 4 ? 0x20000000u : 0x800u;
    if (message->identifier >= limit) {
        msg_info_printf(5, 143, "Message ID out of range: 0x%x", message->identifier);
        return 143;
    }
    if (channel == nullptr || message->format == channel->mb15_format)
        return 0;
    std::uint32_t slot = channel->module;
    std::uint32_t ch = channel->channel;
    bool conflict = false;
    switch (message->type) {
    case ZUDORVEL_CAN_TX:
    case ZUDORVEL_CAN_RM:
    case ZUDORVEL_CAN_RQTX:
        conflict = conflicts(slot, ch, key_of(message));
        break;
    case ZUDORVEL_CAN_RX:
        // The first RX identifier is taken as it stands. Each later one clears the mask bits in
        // which it differs from the merged id, and the id keeps only the one bits they share.
        // After 0x120, identifier 0x123 clears mask bits 0 and 1 and leaves the id at 0x120; then
        // 0x110 clears bits 4 and 5 and leaves 0x100.
        if (zudorvel_can_glob_no[slot][ch] == 0) {
            zudorvel_can_glob_no[slot][ch] = 1;
            zudorvel_can_glob_id[slot][ch] = message->identifier;
        } else {
            zudorvel_can_glob_mask[slot][ch] &=
                ~(zudorvel_can_glob_id[slot][ch] ^ message->identifier);
            zudorvel_can_glob_id[slot][ch] &= message->identifier;
        }
        // A narrower mask can bring messages that passed before into conflict, so they are tested
        // again, and only after the mask was updated.
        conflict = any_message_conflicts(channel);
        break;
    default:
        break;
    }
    if (!conflict)
        return 0;
    msg_info_printf(5, 143, "Message conflict ID: 0x%x", message->identifier);
    return 143;
}

int zudorvel_can_check_txrm_id(zudorvel_canChannel* channel, zudorvel_canMsg* message) {
    return conflicts(channel->module, channel->channel, key_of(message)) ? 143 : 0;
}

int zudorvel_can_check_all_id(zudorvel_canChannel* channel) {
    return any_message_conflicts(channel) ? 143 : 0;
}

void zudorvel_can_msg_clear(zudorvel_canMsg* message) {
    for (std::uint32_t& d : message->data)
        d = 0;
    message->datalen = 0;
    message->timestamp = 0.0;
    message->deltatime = 0.0f;
    message->delaytime = 0.0f;
    message->timecount = 0;
    message->processed = 0;
}

// Option 8 works on this side only; 1, 2 and 4 send a value to the slave, 1 for RX and 2 and 4 for
// TX and RQTX. value_pointer must point to a float in seconds for option 2 and to a 32-bit word
// for the others. An option that does not fit the message's type gives 100.
int zudorvel_can_msg_set(zudorvel_canMsg* message, std::uint32_t option,
                         const void* value_pointer) {
    if (message == nullptr || value_pointer == nullptr)
        return 100;
    bool timed = message->type == ZUDORVEL_CAN_TX || message->type == ZUDORVEL_CAN_RQTX;
    std::uint32_t value = 0;
    switch (option) {
    case 1:
        if (message->type != ZUDORVEL_CAN_RX)
            return 100;
        value = *static_cast<const std::uint32_t*>(value_pointer);
        break;
    case 2:
        if (!timed)
            return 100;
        value =
            bsim::ppc_double_to_u32(static_cast<double>(*static_cast<const float*>(value_pointer)) /
                                    static_cast<double>(zudorvel_can_timerticks));
        break;
    case 4:
        if (!timed)
            return 100;
        value = *static_cast<const std::uint32_t*>(value_pointer);
        break;
    case 8: {
        std::uint32_t depth = *static_cast<const std::uint32_t*>(value_pointer);
        if (depth == 0)
            return 100;
        // Built before the swap, so a failed allocation leaves the old queue in use.
        zuList* fresh = zulist_queue_init(ZULIST_MODE_OVERWRITE, depth,
                                          zudorvel_can_reply_size(message->inform) * 4);
        if (fresh == nullptr)
            return 101;
        // The buffer warning writes replies into this queue at interrupt
        // level: swap masked, free the old queue only once nobody can reach it.
        zuList* old = nullptr;
        {
            tessal_interrupts_masked masked;
            old = message->msgQueue;
            message->msgQueue = fresh;
        }
        if (old != nullptr)
            zulist_queue_free(old);
        return 0;
    }
    default:
        return 100;
    }
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[message->module & 0xF];
    if (channels == nullptr)
        return 100;
    // The value goes as two 16-bit halves, low first: 0x00012345 becomes 0x2345 and 0x1.
    const std::uint32_t words[4] = {message->msg_no, option, value & 0xFFFF, value >> 16};
    return zumcom_var_send(channels, message->queue, 85, 4, words);
}
