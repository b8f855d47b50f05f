// The CAN driver's messages: the message record, registration of the five
// kinds with their timing, sub-interrupt, format and identifier checks, and
// the operations that send, trigger, queue, put to sleep, wake and
// reconfigure a message.
#include <cstring>

#include "runtime.h"
#include "zubremic_can.h"
#include "zubremic_can_priv.h"
#include "zulist.h"
#include "zumcr.h"
#include "zumsg.h"

using namespace zubremic_can_detail;

namespace {

constexpr std::uint32_t kSubmodule = 10;
// Number of slots allocated in zubremic_can_msg_map for each queue. It has to change together with
// the map pointer, because mapped() relies on it as the bound for an index.
std::uint32_t g_map_size[7] = {};

std::uint32_t lo(std::uint32_t v) {
    return v & 0xFFFF;
}
std::uint32_t hi(std::uint32_t v) {
    return v >> 16;
}

// The common start of a registration: the record with its fields.
zubremic_canMsg* new_message(std::uint32_t queue, std::uint32_t identifier, std::uint32_t format,
                             std::uint32_t type, std::uint32_t inform, const char* where) {
    auto* m = static_cast<zubremic_canMsg*>(masked_malloc(sizeof(zubremic_canMsg)));
    if (m == nullptr)
        zubremic_can_error_handler(101, where);
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->msg_no = zubremic_can_msg_no++;
    m->queue = queue;
    m->identifier = identifier;
    m->format = format;
    m->type = type;
    // Sending kinds (TX, RM, RQTX) lose the data flag, receiving kinds the delay flag. This has to
    // happen before registration, which derives the report length and the queue's element size
    // from inform.
    if (type == ZUBREMIC_CAN_TX || type == ZUBREMIC_CAN_RM || type == ZUBREMIC_CAN_RQTX)
        inform &= ~ZUBREMIC_CAN_INF_DATA;
    else
        inform &= ~ZUBREMIC_CAN_INF_DELAY;
    m->inform = inform;
    m->index = zubremic_canCh != nullptr ? zubremic_canCh->index : -1;
    m->zumcr_buffer = ZUBREMIC_CAN_NO_ZUMCR;
    m->rootMsg = m;
    return m;
}

// Releases the half-built record before reporting, so the caller's pointer is dead from here on.
// The endless loop keeps the [[noreturn]] promise should the error handler come back.
[[noreturn]] void fail(zubremic_canMsg* m, int code, const char* where) {
    masked_free(m);
    zubremic_can_error_handler(code == 6 ? 1 : code, where);
    for (;;) {
    }
}

// Returns only for 0 and 6, the two codes that registration also treats as good enough to go on.
// With other codes the record is freed and control does not come back, so callers need no error
// path of their own.
void check(zubremic_canMsg* m, int code, const char* where) {
    if (code != 0 && code != 6)
        fail(m, code, where);
}

// Builds the twelve parameter words of a timed registration. 32-bit values travel as two 16-bit
// halves, low half first: identifier 0x12345 becomes 0x2345 and then 0x0001. The times are
// converted to counts before they are split.
void timed_params(zubremic_canMsg* m, std::uint32_t subint, float start, float repetition,
                  float timeout, std::uint32_t* p) {
    std::uint32_t s = zubremic_can_time2count(start), r = zubremic_can_time2count(repetition),
                  t = zubremic_can_time2count(timeout);
    const std::uint32_t words[12] = {lo(m->identifier),
                                     hi(m->identifier),
                                     m->format,
                                     lo(s),
                                     hi(s),
                                     lo(r),
                                     hi(r),
                                     lo(t),
                                     hi(t),
                                     m->inform,
                                     subint,
                                     m->msg_no};
    std::memcpy(p, words, sizeof(words));
}

// Shared path of TX and RQTX. Channel and queue are tested before the record exists, so those
// errors have nothing to free; the later tests go through check(), which releases it. The two
// kinds run the same checks in a different order, which decides the code reported when several
// arguments are bad.
zubremic_canMsg* timed_register(std::uint32_t type, int queue, int identifier, int format,
                                int inform, int subint, double start_time, double repetition,
                                double timeout, const char* where) {
    if (zubremic_canCh == nullptr || zubremic_can_rm_id_list == nullptr)
        zubremic_can_error_handler(152, where);
    if (queue < 0 || queue > 6)
        zubremic_can_error_handler(2, where);
    zubremic_canMsg* m = new_message(
        static_cast<std::uint32_t>(queue), static_cast<std::uint32_t>(identifier),
        static_cast<std::uint32_t>(format), type, static_cast<std::uint32_t>(inform), where);
    // Handed to the timing check by address, because a time-out of 0 is replaced there by a
    // default. The parameter words must therefore be built from t after the check, not from the
    // argument.
    float t = static_cast<float>(timeout);
    if (type == ZUBREMIC_CAN_TX) {
        check(m, zubremic_can_check_subint(subint), where);
        check(m, zubremic_can_check_format(m->format), where);
        check(m,
              zubremic_can_check_timing(type, &t, static_cast<float>(start_time),
                                        static_cast<float>(repetition)),
              where);
    } else {
        check(m,
              zubremic_can_check_timing(type, &t, static_cast<float>(start_time),
                                        static_cast<float>(repetition)),
              where);
        check(m, zubremic_can_check_subint(subint), where);
        check(m, zubremic_can_check_format(m->format), where);
    }
    check(m, zubremic_can_check_ident(m), where);
    zubremic_can_msg_clear(m);
    std::uint32_t p[12];
    timed_params(m, static_cast<std::uint32_t>(subint), static_cast<float>(start_time),
                 static_cast<float>(repetition), t, p);
    check(m, zubremic_can_register(m, &m->index, type == ZUBREMIC_CAN_TX ? 23 : 33, 0, 12, p),
          where);
    return m;
}

// Shared path of RX and RM, which carry no timing and so send six parameter words instead of
// twelve. RM messages are limited to ten, the number of identifiers that the conflict check looks
// through.
zubremic_canMsg* plain_register(std::uint32_t type, int queue, int identifier, int format,
                                int inform, int subint, const char* where) {
    if (zubremic_canCh == nullptr || zubremic_can_rm_id_list == nullptr)
        zubremic_can_error_handler(152, where);
    if (queue < 0 || queue > 6)
        zubremic_can_error_handler(2, where);
    if (type == ZUBREMIC_CAN_RM && zubremic_can_rm_msg_no >= 10)
        zubremic_can_error_handler(150, where);
    zubremic_canMsg* m = new_message(
        static_cast<std::uint32_t>(queue), static_cast<std::uint32_t>(identifier),
        static_cast<std::uint32_t>(format), type, static_cast<std::uint32_t>(inform), where);
    // The identifier enters the list before the identifier check runs. That does not make the
    // message collide with itself, since zubremic_can_check_txrm_id skips an entry equal to the
    // identifier tested.
    if (type == ZUBREMIC_CAN_RM)
        zubremic_can_rm_id_list[zubremic_can_rm_msg_no++] = m->identifier;
    check(m, zubremic_can_check_subint(subint), where);
    check(m, zubremic_can_check_format(m->format), where);
    check(m, zubremic_can_check_ident(m), where);
    zubremic_can_msg_clear(m);
    const std::uint32_t p[6] = {lo(m->identifier),
                                hi(m->identifier),
                                m->format,
                                m->inform,
                                lo(static_cast<std::uint32_t>(subint)),
                                m->msg_no};
    check(m, zubremic_can_register(m, &m->index, type == ZUBREMIC_CAN_RM ? 26 : 30, 0, 6, p),
          where);
    return m;
}

// Tests the queue again before it is used to address the task list, and returns 2 when it is not
// usable. Otherwise the result of the send is passed on unchanged.
int send_plain(zubremic_canMsg* m, std::uint32_t code, std::uint32_t count,
               const std::uint32_t* words) {
    if (!queue_ok(m->queue))
        return 2;
    return zumcom_send(zubremic_can_task_list, m->queue, code, count, words);
}

int send_var(zubremic_canMsg* m, std::uint32_t code, std::uint32_t count,
             const std::uint32_t* words) {
    if (!queue_ok(m->queue))
        return 2;
    return zumcom_var_send(zubremic_can_task_list, m->queue, code, count, words);
}

// By kind TX, RX, RM, RQTX, RQRX: the command, 0 when the kind has none.
std::uint32_t by_kind(const zubremic_canMsg* m, const std::uint32_t (&codes)[5]) {
    // The subtraction below needs the five kinds to be consecutive values. A null message or an
    // unknown kind gives 0, the same as a kind without a command, and the callers turn both into
    // error 100.
    if (m == nullptr || m->type < ZUBREMIC_CAN_TX || m->type > ZUBREMIC_CAN_RQRX)
        return 0;
    // The table's order is TX, RX, RM, RQTX, RQRX; the kinds run TX, RX, RM, RQTX, RQRX.
    return codes[m->type - ZUBREMIC_CAN_TX];
}

} // namespace

namespace zubremic_can_detail {

// The guard object lives until the function returns, so the heap call lies wholly inside its
// scope. Memory obtained here is given back through masked_free, which uses the same guard.
void* masked_malloc(std::uint32_t size) {
    tessal_interrupts_masked masked;
    return brt::malloc(size);
}

void masked_free(void* p) {
    tessal_interrupts_masked masked;
    brt::free(p);
}

// Safe lookup for an index from outside: a bad queue, a queue without a map and an index past the
// allocation all give null. The queue test must come first, as the other two use q as an array
// index. A valid slot may still hold null.
zubremic_canMsg* mapped(std::uint32_t q, std::uint32_t index) {
    if (q >= 7 || zubremic_can_msg_map[q] == nullptr || index >= g_map_size[q])
        return nullptr;
    return zubremic_can_msg_map[q][index];
}

} // namespace zubremic_can_detail

// Gives 0 for a queue without a map, so a loop from 0 up to this size needs no separate test. The
// size counts slots, including empty ones, not messages.
std::uint32_t zubremic_can_msg_map_size(std::uint32_t queue) {
    return queue < 7 && zubremic_can_msg_map[queue] != nullptr ? g_map_size[queue] : 0;
}

// Length of a report in 32-bit words, added up over the inform bits: 0x05 gives 5 + 1 = 6, and
// 0x2F gives the largest sum, 14. Bit 0x10 adds nothing. The result may be 0, so the code that
// sizes queue elements raises it to one word.
std::uint32_t zubremic_can_report_length(std::uint32_t inform) {
    return 5 * (inform & 1) + 3 * ((inform >> 1) & 1) + ((inform >> 2) & 1) +
           3 * ((inform >> 3) & 1) + 2 * ((inform >> 5) & 1);
}

zubremic_canMsg* zubremic_can_msg_tx_register(int queue, int identifier, int format, int inform,
                                              int subint, double start_time, double repetition_time,
                                              double timeout) {
    return timed_register(ZUBREMIC_CAN_TX, queue, identifier, format, inform, subint, start_time,
                          repetition_time, timeout, "zubremic_can_msg_tx_register");
}

zubremic_canMsg* zubremic_can_msg_rqtx_register(int queue, int identifier, int format, int inform,
                                                int subint, double start_time,
                                                double repetition_time, double timeout) {
    return timed_register(ZUBREMIC_CAN_RQTX, queue, identifier, format, inform, subint, start_time,
                          repetition_time, timeout, "zubremic_can_msg_rqtx_register");
}

zubremic_canMsg* zubremic_can_msg_rm_register(int queue, int identifier, int format, int inform,
                                              int subint) {
    return plain_register(ZUBREMIC_CAN_RM, queue, identifier, format, inform, subint,
                          "zubremic_can_msg_rm_register");
}

zubremic_canMsg* zubremic_can_msg_rx_register(int queue, int identifier, int format, int inform,
                                              int subint) {
    return plain_register(ZUBREMIC_CAN_RX, queue, identifier, format, inform, subint,
                          "zubremic_can_msg_rx_register");
}

// Makes the receiving partner of an RQTX message. It copies message number, queue, identifier and
// format from that message and takes no new number, so the two records share one. The format is
// not checked again, since it comes from a record that was already registered.
zubremic_canMsg* zubremic_can_msg_rqrx_register(zubremic_canMsg* rqtx, int inform, int subint) {
    const char* where = "zubremic_can_msg_rqrx_register";
    if (rqtx == nullptr)
        zubremic_can_error_handler(151, where);
    auto* m = static_cast<zubremic_canMsg*>(masked_malloc(sizeof(zubremic_canMsg)));
    if (m == nullptr)
        zubremic_can_error_handler(101, where);
    std::memset(static_cast<void*>(m), 0, sizeof(*m));
    m->msg_no = rqtx->msg_no;
    m->queue = rqtx->queue;
    m->identifier = rqtx->identifier;
    m->format = rqtx->format;
    m->type = ZUBREMIC_CAN_RQRX;
    m->inform = static_cast<std::uint32_t>(inform) & ~ZUBREMIC_CAN_INF_DELAY;
    m->index = zubremic_canCh != nullptr ? zubremic_canCh->index : -1;
    m->zumcr_buffer = ZUBREMIC_CAN_NO_ZUMCR;
    m->rootMsg = m;
    check(m, zubremic_can_check_subint(subint), where);
    // For this kind only the range of the identifier matters: the switch in the check has no case
    // for RQRX, so neither the conflict search nor the global mask is involved.
    check(m, zubremic_can_check_ident(m), where);
    zubremic_can_msg_clear(m);
    // Identifier and format are not sent; the shared message number is the only link to the RQTX
    // message in these words.
    const std::uint32_t p[3] = {m->inform, lo(static_cast<std::uint32_t>(subint)), m->msg_no};
    check(m, zubremic_can_register(m, &m->index, 61, 0, 3, p), where);
    return m;
}

// Accepts -1 to 14. The range test must stay ahead of the table lookup, and -1 is let through
// without one because it would index before the array. An entry of 1 in the table rejects the
// number with 142.
int zubremic_can_check_subint(int s) {
    if (s < -1 || s > 14)
        return 141;
    if (s != -1 && zubremic_can_subints[s] == 1)
        return 142;
    return 0;
}

// Measures all limits against t, the time of a 136-bit frame at the channel's baud rate. The
// time-out is both input and output: a 0 is replaced by the default for the kind, and that default
// then has to pass the same limits as a given value.
int zubremic_can_check_timing(std::uint32_t type, float* timeout, float start, float repetition) {
    std::uint32_t rate =
        zubremic_canCh != nullptr
            ? zubremic_can_calculate_baudrate(zubremic_canCh->btr0, zubremic_canCh->btr1,
                                              zubremic_canCh->frequency)
            : 0;
    if (rate == 0)
        return 120; // no channel set up: no frame time
    float t = 136.0f / static_cast<float>(rate);
    // At 500000 baud t is 0.000272, so the default is 0.0272 for TX and 0.136 for RQTX. Both lie
    // above the lower limit of 3 t, but at a low rate they can pass the upper one: 500 t exceeds
    // 100 once the rate is below 680.
    if (*timeout == 0.0f) {
        if (type == ZUBREMIC_CAN_TX)
            *timeout = 100.0f * t;
        else if (type == ZUBREMIC_CAN_RQTX)
            *timeout = 500.0f * t;
    }
    if (3.0f * t > *timeout)
        return 149;
    if (*timeout > 100.0f)
        return 148;
    if (start > 420.0f)
        return 145;
    if (repetition > 100.0f)
        return 146;
    // A repetition of 0 is exempt from the lower limit; any other value must be at least one frame
    // time, or the message would be due again before one frame has passed.
    if (t > repetition && repetition != 0.0f)
        return 147;
    return 0;
}

// Format 4 allows 29-bit identifiers, other formats 11-bit ones, up to 0x7FF. For an RX message
// this is more than a test: it also merges the identifier into the global filter, so calling it
// has a lasting effect on later checks.
int zubremic_can_check_ident(zubremic_canMsg* m) {
    std::uint32_t limit = m->format == 4 ? 0x20000000u : 0x800u;
    if (m->identifier >= limit) {
        msg_info_printf(kSubmodule, 143, "Message ID out of range: 0x%X", m->identifier);
        return 143;
    }
    // Messages in the format of mb15_format stay out of the shared filter: they are neither tested
    // for conflicts nor allowed to widen the mask.
    if (zubremic_canCh != nullptr && m->format == zubremic_canCh->mb15_format)
        return 0;
    int r = 0;
    switch (m->type) {
    case ZUBREMIC_CAN_TX:
    case ZUBREMIC_CAN_RM:
    case ZUBREMIC_CAN_RQTX:
        r = zubremic_can_check_txrm_id(m);
        break;
    case ZUBREMIC_CAN_RX:
        if (zubremic_can_glob_no == 0) {
            zubremic_can_glob_id = m->identifier;
            zubremic_can_glob_no = 1;
        } else {
            // Bits in which the RX identifiers differ are dropped from the mask: 0x120 followed by
            // 0x100 clears bit 0x020. The mask must be updated before the identifier is reduced,
            // because reducing first would make both 0x100 and hide the difference. Bits still set
            // in the mask are equal in the RX identifiers merged so far.
            zubremic_can_glob_mask &= ~(zubremic_can_glob_id ^ m->identifier);
            zubremic_can_glob_id &= m->identifier;
        }
        // A narrower mask can bring messages that are already registered into conflict, so the
        // whole map is tested again and not just the new message.
        r = zubremic_can_check_all_id();
        break;
    default:
        break;
    }
    if (r != 0)
        msg_info_printf(kSubmodule, 143, "Message ID conflict: 0x%X", m->identifier);
    return r;
}

// A conflict is an RM identifier that agrees with this one in the bits of the mask without being
// the same. With mask 0x7FE and entry 0x200, identifier 0x201 returns 143, while 0x202 and 0x200
// itself pass.
int zubremic_can_check_txrm_id(zubremic_canMsg* m) {
    if (zubremic_can_rm_id_list == nullptr)
        return 0;
    for (std::uint32_t i = 0; i < zubremic_can_rm_msg_no && i < 10; ++i) {
        std::uint32_t e = zubremic_can_rm_id_list[i];
        if (((e ^ m->identifier) & zubremic_can_glob_mask) == 0 && e != m->identifier)
            return 143;
    }
    return 0;
}

// Repeats the conflict test for the registered messages and stops at the first failure. RX entries
// are left out because they form the mask, and messages in the mb15 format because they do not
// take part. The message being registered is not in the map yet.
int zubremic_can_check_all_id() {
    for (std::uint32_t q = 0; q < 7; ++q) {
        // Every registered entry, the last one included.
        for (std::uint32_t i = 1; i <= zubremic_can_max_idx[q]; ++i) {
            zubremic_canMsg* m = mapped(q, i);
            if (m == nullptr || m->type == ZUBREMIC_CAN_RX ||
                (zubremic_canCh != nullptr && m->format == zubremic_canCh->mb15_format))
                continue;
            int r = zubremic_can_check_txrm_id(m);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

// Second half of a registration: registers the command with the task, starts it, then enters the
// message in the map and creates its queue. The index returned through index_inout is the map
// slot, which is why the map can only be sized after the call. A result of 6 counts as success in
// both steps.
int zubremic_can_register(zubremic_canMsg* m, int* index_inout, std::uint32_t function,
                          std::uint32_t data_out, std::uint32_t count,
                          const std::uint32_t* params) {
    if (m->msg_no >= 100)
        return 144;
    if (!queue_ok(m->queue))
        return 2;
    const std::uint32_t q = m->queue;
    std::uint32_t n = zubremic_can_report_length(m->inform);
    zubremic_can_max_idx[q] += 1;
    int r = zumcom_register(zubremic_can_task_list, q, index_inout, function, n, data_out, count,
                            params);
    if (r != 0 && r != 6)
        return r;
    r = zumcom_execute(zubremic_can_task_list, q, static_cast<std::uint32_t>(*index_inout));
    if (r != 0 && r != 6)
        return r;
    // The map must reach the highest counted index and also the index just returned. With max_idx
    // 3 the first rule asks for 4 slots; an index of 5 raises that to 6.
    std::uint32_t want = zubremic_can_max_idx[q] + 1;
    if (static_cast<std::uint32_t>(*index_inout) >= want)
        want = static_cast<std::uint32_t>(*index_inout) + 1;
    if (zubremic_can_msg_map[q] == nullptr || g_map_size[q] < want) {
        auto** grown = static_cast<zubremic_canMsg**>(masked_malloc(want * sizeof(void*)));
        if (grown == nullptr)
            return 101;
        // Existing pointers are copied and new slots set to null, so mapped() can tell an unused
        // slot. The old array is freed only after the copy, and when the allocation fails it stays
        // in place untouched. The map grows but never shrinks here.
        for (std::uint32_t i = 0; i < want; ++i)
            grown[i] = i < g_map_size[q] && zubremic_can_msg_map[q] != nullptr
                           ? zubremic_can_msg_map[q][i]
                           : nullptr;
        masked_free(zubremic_can_msg_map[q]);
        zubremic_can_msg_map[q] = grown;
        g_map_size[q] = want;
    }
    zubremic_can_msg_map[q][*index_inout] = m;
    m->error = 0;
    {
        tessal_interrupts_masked masked;
        // One element holds a whole report in bytes: 6 words make 24. An empty report still gets 4
        // bytes, so the element size is never 0. zubremic_can_msg_set with selector 8 can replace
        // this queue later.
        m->msgQueue = zulist_queue_init(0x80, 1, (n == 0 ? 1 : n) * 4);
    }
    if (m->msgQueue == nullptr)
        return 101;
    m->zumcr_buffer = ZUBREMIC_CAN_NO_ZUMCR;
    return 0;
}

// Each input word carries one byte in its low 8 bits, and two of them make one output word, first
// byte low: 0x11, 0x22 become 0x2211. Count is in output words, so the input must hold twice as
// many entries. More than four words are not packed.
void zubremic_can_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words,
                                   std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && i < 4; ++i)
        words[i] = (bytes[2 * i] & 0xFF) | ((bytes[2 * i + 1] & 0xFF) << 8);
}

namespace {
// msg_no, the prefix words, the length and the packed data.
int send_data(zubremic_canMsg* m, std::uint32_t code, const std::uint32_t* prefix,
              std::uint32_t prefix_count, std::uint32_t length, const std::uint32_t* data,
              std::uint32_t extra) {
    // The zero fill is needed: with a null data pointer the data words are still counted and go
    // out as 0, as do the extra words at the end.
    std::uint32_t w[16] = {};
    std::uint32_t n = 0;
    w[n++] = m->msg_no;
    for (std::uint32_t i = 0; i < prefix_count; ++i)
        w[n++] = prefix[i];
    w[n++] = length;
    std::uint32_t words = data_words(length);
    if (data != nullptr)
        zubremic_can_pack_block_8in16(data, w + n, words);
    n += words + extra; // extra words stay 0
    return send_var(m, code, n, w);
}
} // namespace

// Only TX and RM have a write command; for the other kinds the table holds 0 and the call returns
// 100 without sending.
int zubremic_can_msg_write(zubremic_canMsg* m, std::uint32_t length, const std::uint32_t* data) {
    std::uint32_t code = by_kind(m, {58, 0, 59, 0, 0});
    if (code == 0)
        return 100;
    return send_data(m, code, nullptr, 0, length, data, 0);
}

int zubremic_can_msg_send(zubremic_canMsg* m, std::uint32_t length, const std::uint32_t* data,
                          double delay) {
    if (m == nullptr || m->type != ZUBREMIC_CAN_TX)
        return 100;
    std::uint32_t t = zubremic_can_time2count(delay);
    // msg_no, length, delay low, high, data: the length goes first here.
    std::uint32_t w[16] = {m->msg_no, length, lo(t), hi(t)};
    std::uint32_t words = data_words(length);
    if (data != nullptr)
        zubremic_can_pack_block_8in16(data, w + 4, words);
    return send_var(m, 82, 4 + words, w);
}

int zubremic_can_msg_send_id(zubremic_canMsg* m, std::uint32_t identifier, std::uint32_t length,
                             const std::uint32_t* data, double delay) {
    if (m == nullptr || m->type != ZUBREMIC_CAN_TX)
        return 100;
    // The record takes over the new identifier as well, so it is no longer the one given at
    // registration. The prefix puts identifier and delay ahead of the length, unlike
    // zubremic_can_msg_send. With four data words the command has 1 + 4 + 1 + 4 + 1 = 11 words.
    m->identifier = identifier;
    std::uint32_t t = zubremic_can_time2count(delay);
    const std::uint32_t prefix[4] = {lo(identifier), hi(identifier), lo(t), hi(t)};
    return send_data(m, 94, prefix, 4, length, data, 1);
}

int zubremic_can_msg_send_id_queued(zubremic_canMsg* m, std::uint32_t identifier,
                                    std::uint32_t length, const std::uint32_t* data) {
    if (m == nullptr || m->type != ZUBREMIC_CAN_TX)
        return 100;
    // zubremic_can_msg_txqueue_init must have been called for this message first, as it sets the
    // flag. The command carries no delay, because the delay was given there for the queue.
    if (m->isTxqueued == 0) {
        zubremic_can_error_handler(153, "zubremic_can_msg_send_id_queued");
        return 153;
    }
    m->identifier = identifier;
    const std::uint32_t prefix[2] = {lo(identifier), hi(identifier)};
    return send_data(m, 97, prefix, 2, length, data, 0);
}

int zubremic_can_msg_txqueue_init(zubremic_canMsg* m, std::uint32_t mode, double delay) {
    const char* where = "zubremic_can_msg_txqueue_init";
    if (m == nullptr) {
        zubremic_can_error_handler(154, where);
        return 154;
    }
    if (m->type != ZUBREMIC_CAN_TX) {
        zubremic_can_error_handler(155, where);
        return 155;
    }
    // The delay is forced into 0 to 10 instead of being refused: -1 silently becomes 0, and 12.5
    // becomes 10 with a warning.
    if (delay < 0.0)
        delay = 0.0;
    if (delay > 10.0) {
        msg_warning_printf(16, 301, "delay time: Too high (max. 10s)! Set to maximum.");
        delay = 10.0;
    }
    m->isTxqueued = 1;
    std::uint32_t t = zubremic_can_time2count(delay);
    const std::uint32_t w[4] = {m->msg_no, mode, lo(t), hi(t)};
    return send_plain(m, 96, 4, w);
}

// Only the two timed kinds can be triggered, TX with 91 and RQTX with 92. The delay is sent as a
// count in two 16-bit halves.
int zubremic_can_msg_trigger(zubremic_canMsg* m, double delay) {
    std::uint32_t code = by_kind(m, {91, 0, 0, 92, 0});
    if (code == 0)
        return 100;
    std::uint32_t t = zubremic_can_time2count(delay);
    const std::uint32_t w[3] = {m->msg_no, lo(t), hi(t)};
    return send_plain(m, code, 3, w);
}

// Every kind has its own sleep command, so 100 comes back only for null or an unknown kind. The
// matching wake-up command is one higher in each case, for example 24 and 25 for TX.
int zubremic_can_msg_sleep(zubremic_canMsg* m) {
    std::uint32_t code = by_kind(m, {24, 31, 27, 34, 65});
    if (code == 0)
        return 100;
    const std::uint32_t w[1] = {m->msg_no};
    return send_plain(m, code, 1, w);
}

int zubremic_can_msg_wakeup(zubremic_canMsg* m) {
    std::uint32_t code = by_kind(m, {25, 32, 28, 35, 66});
    if (code == 0)
        return 100;
    const std::uint32_t w[1] = {m->msg_no};
    return send_plain(m, code, 1, w);
}

int zubremic_can_msg_rqtx_activate(zubremic_canMsg* m) {
    return zubremic_can_msg_wakeup(m);
}

// The selector decides what value must point to: a float for 2, a signed 32-bit integer for 4, an
// unsigned one for 1, 8 and 16. Selectors 1, 2 and 4 send command 93 to the task, while 8 and 16
// change only the local buffering of the message.
int zubremic_can_msg_set(zubremic_canMsg* m, std::uint32_t what, void* value) {
    if (m == nullptr || value == nullptr)
        return 100;
    const bool timed = m->type == ZUBREMIC_CAN_TX || m->type == ZUBREMIC_CAN_RQTX;
    switch (what) {
    case 1: {
        if (m->type != ZUBREMIC_CAN_RX)
            return 100;
        std::uint32_t v = *static_cast<std::uint32_t*>(value);
        const std::uint32_t w[4] = {m->msg_no, 1, lo(v), hi(v)};
        return send_var(m, 93, 4, w);
    }
    case 2: {
        if (!timed)
            return 100;
        std::uint32_t t = zubremic_can_time2count(*static_cast<float*>(value));
        const std::uint32_t w[4] = {m->msg_no, 2, lo(t), hi(t)};
        return send_var(m, 93, 4, w);
    }
    case 4: {
        if (!timed)
            return 100;
        std::int32_t v = *static_cast<std::int32_t*>(value);
        const std::uint32_t w[4] = {m->msg_no, 4, static_cast<std::uint32_t>(v) & 0xFFFF,
                                    static_cast<std::uint32_t>(v >> 16)};
        return send_var(m, 93, 4, w);
    }
    case 8: {
        // The buffer warning may drain into the queue at interrupt level:
        // the new queue is made first, the old one kept when that fails.
        tessal_interrupts_masked masked;
        // The element size follows the same rule as in zubremic_can_register, so reports of this
        // message fit the new queue as they did the old one. The value sets only the other
        // dimension.
        std::uint32_t n = zubremic_can_report_length(m->inform);
        zuList* q =
            zulist_queue_init(0x80, *static_cast<std::uint32_t*>(value), (n == 0 ? 1 : n) * 4);
        if (q == nullptr)
            return 1;
        zulist_queue_free(m->msgQueue);
        m->msgQueue = q;
        return 0;
    }
    case 16: {
        // Elements hold whole reports (the word of inform bit 0x04 included).
        std::uint32_t n = zubremic_can_report_length(m->inform);
        return static_cast<int>(zumcr_buffer(
            (n == 0 ? 1 : n) * 4, *static_cast<std::uint32_t*>(value), &m->zumcr_buffer));
    }
    default:
        return 100;
    }
}
