// The CAN driver's reception: the slave's reports moved from the channels
// into the messages' receive queues or multi-client ring buffers, decoded
// when a message is read; the slave's interrupt with its sub-interrupts and
// the buffer warning; ring-buffer clients and forwarding of frames into
// another message's ring buffer.
#include <cstring>

#include "hwaccess.h"
#include "runtime.h"
#include "zubremic_can.h"
#include "zubremic_can_priv.h"
#include "zubremic_init.h"
#include "zulist.h"
#include "zumcr.h"
#include "zusint.h"

using namespace zubremic_can_detail;

namespace {

// Shorter reports are zero-filled up to this length before they are stored, because decode copies
// four data words however short the frame is.
constexpr std::uint32_t kMaxReport = 12;

// Puts a 32-bit value together from two 16-bit words, low half first: 0x5678 and 0x1234 give
// 0x12345678. build_entry splits values in the same order.
std::uint32_t join(std::uint32_t low, std::uint32_t high) {
    return (low & 0xFFFF) | (high & 0xFFFF) << 16;
}

// Clients of a ring buffer read through their own records, so an error has to reach each of them
// as well as the root message.
void set_error(zubremic_canMsg* m, std::uint32_t e) {
    m->error = e;
    spread_error(m, e);
}

} // namespace

namespace zubremic_can_detail {

void spread_error(zubremic_canMsg* m, std::uint32_t e) {
    for (std::uint32_t i = 0; i < m->no_of_clients; ++i)
        if (m->clientMsgs[i] != nullptr)
            m->clientMsgs[i]->error = e;
}

// Walks the words with a cursor that moves only past the parts named in m->inform, so the order of
// the blocks is the wire layout. With ID, TIME and DATA set, the identifier and format are words 0
// to 2, the time words 3 to 5, the length word 6 and the data words 7 to 10. build_entry must keep
// the same order and widths.
void decode(zubremic_canMsg* m, const std::uint32_t* w, bool data) {
    std::uint32_t i = 0;
    if (m->inform & ZUBREMIC_CAN_INF_ID) {
        m->identifier = join(w[i], w[i + 1]);
        m->format = w[i + 2];
        i += 3;
    }
    if (m->inform & ZUBREMIC_CAN_INF_TIME) {
        std::uint32_t c = join(w[i], w[i + 1]);
        std::uint32_t r = w[i + 2];
        m->timestamp = zubremic_can_time_convert(c, r);
        // The count is taken to wrap at 0x7FFFFFFF. With a previous count of 0x7FFFFFFE and a new
        // count of 1, the unsigned sum comes to 2 ticks. After a clear the previous count is 0, so
        // the first difference is the whole count.
        std::uint32_t d = c - m->timecount + (c < m->timecount ? 0x7FFFFFFFu : 0u);
        m->deltatime = static_cast<float>(zubremic_can_time_convert(d, 0));
        // Stored only after the difference above has used the previous count.
        m->timecount = c;
        m->wrapcount = r;
        i += 3;
    }
    if (m->inform & ZUBREMIC_CAN_INF_EXTRA)
        i += 1; // the firmware's own word
    if (m->inform & ZUBREMIC_CAN_INF_DELAY) {
        m->delaytime = static_cast<float>(zubremic_can_time_convert(join(w[i], w[i + 1]), 0));
        i += 2;
    }
    // With data false, the record keeps its old datalen and data; the loopback read relies on
    // this.
    if (data && (m->inform & ZUBREMIC_CAN_INF_DATA)) {
        m->datalen = w[i];
        // Unpacking masks the last word in place, so it works on a copy and leaves the stored
        // report unchanged.
        std::uint32_t words[4];
        std::memcpy(words, w + i + 1, sizeof(words));
        zubremic_can_unpack_block_16in8(words, m->data, m->datalen);
    }
    m->processed = 1;
}

} // namespace zubremic_can_detail

// Empties one channel and sorts each reply by its command-table index: into the message's queue,
// into its ring buffer, or into the plain table entry. It returns 0 even for an invalid queue;
// losses show up only in the messages' error fields.
int zubremic_can_msg_update_all(std::uint32_t q) {
    if (!queue_ok(q))
        return 0;
    zumcom_cmdtbl_header_t* r = zubremic_can_task_list[q];
    // Room for any reply the ring can hold: a long memory read on a message
    // queue must not stop the channel.
    std::uint32_t report[ZUBREMIC_CAN_RING_WORDS];
    std::uint32_t index = 0;
    for (;;) {
        std::uint32_t before = r->master_read_ptr;
        if (zumcom_get_entry_varlen(zubremic_can_task_list, q, ZUBREMIC_CAN_RING_WORDS - 3, report,
                                    &index) != 0)
            break;
        // The length comes from how far the read pointer moved, less two words that are not part
        // of the report. The mask handles the wrap and needs a buffer size that is a power of two:
        // with 1024 words, a move from 1020 to 6 gives 8.
        std::uint32_t n = (r->master_read_ptr - before - 2) & (r->rx_buffer_size - 1);
        zubremic_canMsg* m = mapped(q, index);
        if (m == nullptr) {
            // No message: the reply goes to its command-table entry (a memory
            // read), as the channel's own collection keeps it.
            zumcom_cmdtbl_t* e = index < r->cmdtbl_entry_count ? r->cmdtbl_entry[index] : nullptr;
            if (e != nullptr) {
                // A reply longer than the entry's store is cut off at data_in_count.
                for (std::uint32_t i = 0; i < n && i < e->data_in_count; ++i)
                    e->data_in[i] = report[i];
                e->rx_count += 1;
            }
            continue;
        }
        // The report array is reused for each reply, so without this a short report would carry
        // words of the one before it.
        if (n < kMaxReport)
            std::memset(report + n, 0, (kMaxReport - n) * 4);
        if (m->zumcr_buffer == ZUBREMIC_CAN_NO_ZUMCR) {
            // A failed queue write leaves error 6 standing until the next read of the message
            // reports it; later successful writes do not remove it.
            if (zulist_queue_write(m->msgQueue, report) == 1)
                m->error = 6;
        } else {
            // Unlike the queue case, each ring write replaces the error with its own result.
            set_error(m, zumcr_write(m->zumcr_buffer, report));
        }
    }
    return 0;
}

// Covers queues 0 to 5 only. Queue 6 carries the services, whose replies are fetched by their own
// read functions.
void zubremic_can_msg_copy_all_to_mem() {
    for (std::uint32_t q = 0; q < 6; ++q)
        zubremic_can_msg_update_all(q);
}

// Takes the next stored report without looking at the channel. An empty queue gives 5 and
// processed 0, and the values of the last report stay in the record.
int zubremic_can_msg_read_from_mem(zubremic_canMsg* m) {
    tessal_interrupts_masked masked;
    if (m == nullptr)
        return 5;
    const auto* w = static_cast<const std::uint32_t*>(zulist_queue_read_ptr(m->msgQueue));
    if (w == nullptr) {
        m->processed = 0;
        return 5;
    }
    decode(m, w, true);
    // Result 6 still comes with a freshly decoded report. It says that a queue write failed
    // earlier, and it is given once.
    if (m->error == 6) {
        m->error = 0;
        return 6;
    }
    return 0;
}

// Collects the channel first, so a report that has just arrived can be returned by the same call.
// Interrupts stay masked because the buffer warning fills the same queues.
int zubremic_can_msg_read(zubremic_canMsg* m) {
    tessal_interrupts_masked masked;
    if (m == nullptr)
        return 5;
    zubremic_can_msg_update_all(m->queue);
    return zubremic_can_msg_read_from_mem(m);
}

// Counts only reports already moved out of the channel; it does not collect new ones.
int zubremic_can_msg_queue_level(zubremic_canMsg* m) {
    return m == nullptr ? 0 : zulist_queue_level(m->msgQueue);
}

// Each 16-bit word holds two bytes, the low one first, and each byte gets a 32-bit element of its
// own. Words 0x2211 and 0x4433 with length 3 give 0x11, 0x22, 0x33 and then zeros up to eight
// elements. A length above 11 has no words, so all eight become 0. The caller's last word is
// changed when the length is odd.
void zubremic_can_unpack_block_16in8(std::uint32_t* w, std::uint32_t* bytes, std::uint32_t length) {
    std::uint32_t n = data_words(length);
    if (n > 0 && (length & 1))
        w[n - 1] &= 0xFF; // the last word's upper byte carries no data
    for (std::uint32_t k = 0; k < n; ++k) {
        bytes[2 * k] = w[k] & 0xFF;
        bytes[2 * k + 1] = (w[k] >> 8) & 0xFF;
    }
    for (std::uint32_t b = 2 * n; b < 8; ++b)
        bytes[b] = 0;
}

// Resets the received values of the message and its clients. Identifier, format and error stay,
// and so do reports still waiting in the queue or ring.
void zubremic_can_msg_clear(zubremic_canMsg* m) {
    if (m == nullptr)
        return;
    auto clear = [](zubremic_canMsg* r) {
        std::memset(r->data, 0, sizeof(r->data));
        r->datalen = 0;
        r->timestamp = 0.0;
        r->deltatime = r->delaytime = 0.0f;
        r->timecount = r->wrapcount = 0;
        r->processed = 0;
    };
    clear(m);
    for (std::uint32_t i = 0; i < m->no_of_clients; ++i)
        if (m->clientMsgs[i] != nullptr)
            clear(m->clientMsgs[i]);
}

void zubremic_can_all_data_clear() {
    if (zubremic_can_task_list == nullptr)
        return;
    tessal_interrupts_masked masked;
    for (std::uint32_t q = 0; q < 7; ++q) {
        std::uint32_t top = zubremic_can_max_idx[q];
        zumcom_cmdtbl_header_t* r = zubremic_can_task_list[q];
        if (top == 0 || r->cmdtbl_entry_count < 2)
            continue;
        // The highest registered index is limited to the table; entry 0 is left out here and in
        // the loop below.
        if (top >= r->cmdtbl_entry_count)
            top = r->cmdtbl_entry_count - 1;
        // The read copies as many words as the entry's replies hold (a memory
        // read may ask for thousands): its own reply store is the one buffer
        // sure to be that long, and it is zeroed below anyway.
        zumcom_cmdtbl_t* last = r->cmdtbl_entry[top];
        if (last != nullptr)
            (void)zumcom_data_read_varlen(zubremic_can_task_list, q, top, last->data_in);
        // The zeroing has to follow the read above, which writes into the last entry's store.
        for (std::uint32_t i = 1; i <= top; ++i) {
            zumcom_cmdtbl_t* e = r->cmdtbl_entry[i];
            if (e != nullptr && e->data_in != nullptr)
                std::memset(e->data_in, 0, e->data_in_count * 4);
            zubremic_canMsg* m = mapped(q, i);
            if (m == nullptr)
                continue;
            zubremic_can_msg_clear(m);
            if (m->zumcr_buffer == ZUBREMIC_CAN_NO_ZUMCR)
                zulist_clear_data(m->msgQueue);
            else
                zumcr_clear(m->zumcr_buffer);
        }
    }
}

// ---- interrupts

void zubremic_can_callback_dummy_fcn(int, int) {}

// Passing null puts the dummy back, so the stored handler can be called without a check. The
// former handler is returned so that a caller can restore it.
zubremic_can_subint_handler_type
zubremic_can_subint_handler_install(zubremic_can_subint_handler_type handler) {
    zubremic_can_subint_handler_type old = zubremic_can_subint_handler;
    zubremic_can_subint_handler = handler != nullptr ? handler : zubremic_can_callback_dummy_fcn;
    return old;
}

// Without a receiver the result is -1, the value the interrupt handler takes as nothing left to
// serve.
int zubremic_can_subint_get() {
    return zusint_slvmc_receiver != nullptr ? zusint_decode(zusint_slvmc_receiver) : -1;
}

void zubremic_can_subint_acknowledge() {
    if (zusint_slvmc_receiver != nullptr)
        zusint_acknowledge(zusint_slvmc_receiver);
}

int zubremic_can_subint_request(std::uint32_t n) {
    // Sub-interrupt numbers run from 0 to 15. The range is checked before the driver state, so a
    // bad number is reported even when no task list exists.
    if (n >= 16)
        zubremic_can_error_handler(141, "zubremic_can_subint_request");
    if (zubremic_can_task_list == nullptr)
        return 2;
    const std::uint32_t w[1] = {n};
    return zumcom_send(zubremic_can_task_list, 0, 86, 1, w);
}

void zubremic_can_int_handler() {
    // The interrupt entry has cleared line 11's flag before calling this
    // handler: a second clear here would drop an interrupt the slave raised
    // meanwhile.
    tessal_interrupts_masked masked;
    if (zusint_slvmc_receiver == nullptr)
        return;
    // Acknowledged before decoding, so that a request raised while the loop runs is not
    // acknowledged together with the older ones.
    zusint_acknowledge(zusint_slvmc_receiver);
    bool called = false;
    zubremic_can_subint_handler_type user = zubremic_can_subint_handler != nullptr
                                                ? zubremic_can_subint_handler
                                                : zubremic_can_callback_dummy_fcn;
    // Runs until the decoder returns -1. The decoded sequence 3, 15, 5, -1 calls the user with 3
    // and 5 and then once with -1 as the end mark; 15 goes to the buffer warning and is not passed
    // on. If only 15 was pending, the user is not called at all. User handlers run with interrupts
    // masked.
    for (;;) {
        int s = zusint_decode(zusint_slvmc_receiver);
        if (s == 15) {
            zubremic_can_bufferwarn_handler();
        } else if (s == -1) {
            if (called)
                user(0, -1);
            return;
        } else {
            user(0, s);
            called = true;
        }
    }
}

void zubremic_can_bufferwarn_handler() {
    tessal_interrupts_masked masked;
    if (zubremic_can_task_list == nullptr)
        return;
    zumcom_cmdtbl_header_t* r0 = zubremic_can_task_list[0];
    // For this warning, queue 0's error word holds the number of the channel to empty. It must be
    // read before the clear, and the clear comes before the emptying so that a warning raised
    // meanwhile is not wiped. Numbers above 6 are ignored.
    std::uint32_t channel = bsim::hw_read16(r0->slave_error_addr);
    zumcom_slave_error_clear(zubremic_can_task_list, 0);
    if (channel <= 5)
        zubremic_can_msg_update_all(channel);
    else if (channel == 6)
        (void)zumcom_vardata_update(zubremic_can_task_list[6]);
}

// ---- ring-buffer clients

int zubremic_can_zumcr_client_create(zubremic_canMsg* m, int policy,
                                     std::uint32_t (*callback)(std::uint32_t, std::uint32_t,
                                                               const void*),
                                     zubremic_canMsg** client_out) {
    // Makes a second reader of the message's ring buffer. The client copies the identity and
    // layout fields and shares the queue, service and ring of its root, while its data, times and
    // error start at zero and its read position goes by its own clientNumber.
    const char* where = "zubremic_can_zumcr_client_create";
    if (m == nullptr || client_out == nullptr)
        return 5;
    tessal_interrupts_masked masked;
    auto* c = static_cast<zubremic_canMsg*>(brt::malloc(sizeof(zubremic_canMsg)));
    if (c == nullptr)
        zubremic_can_error_handler(101, where);
    *client_out = c;
    std::memset(static_cast<void*>(c), 0, sizeof(*c));
    c->identifier = m->identifier;
    c->format = m->format;
    c->queue = m->queue;
    c->index = m->index;
    c->msg_no = m->msg_no;
    c->type = m->type;
    c->inform = m->inform;
    c->isTxqueued = m->isTxqueued;
    c->msgQueue = m->msgQueue;
    c->canChannel = m->canChannel;
    c->msgService = m->msgService;
    c->zumcr_buffer = m->zumcr_buffer;
    c->rootMsg = m;
    // The client list is replaced by one that is a single element longer. Masked interrupts keep
    // the reception from walking the old list between its release and the switch to the new one.
    auto** grown =
        static_cast<zubremic_canMsg**>(brt::malloc((m->no_of_clients + 1) * sizeof(void*)));
    if (grown == nullptr)
        zubremic_can_error_handler(101, where);
    for (std::uint32_t i = 0; i < m->no_of_clients; ++i)
        grown[i] = m->clientMsgs[i];
    int r = static_cast<int>(zumcr_client(m->zumcr_buffer, policy, callback, &c->clientNumber));
    grown[m->no_of_clients] = c;
    brt::free(m->clientMsgs);
    m->clientMsgs = grown;
    m->no_of_clients += 1;
    return r;
}

// Works for a root message as well as for a client, each with its own clientNumber. Result 5 can
// mean an empty ring, with processed 0, or a stored error 5 from a failed forward, with processed
// 1 and a decoded entry.
int zubremic_can_msg_read_from_zumcr(zubremic_canMsg* rec) {
    tessal_interrupts_masked masked;
    if (rec == nullptr || rec->zumcr_buffer == ZUBREMIC_CAN_NO_ZUMCR)
        return 5;
    std::uint32_t entry[ZUBREMIC_CAN_RING_WORDS] = {};
    if (zumcr_read(rec->zumcr_buffer, rec->clientNumber, entry) == 1) {
        rec->processed = 0;
        return 5;
    }
    decode(rec, entry, true);
    // Only this record's error is cleared; the other readers of the ring still report theirs.
    if (rec->error != 0) {
        int e = static_cast<int>(rec->error);
        rec->error = 0;
        return e;
    }
    return 0;
}

namespace {

// An entry in the target's layout; false when the source lacks a part the
// target reports.
bool build_entry(const zubremic_canMsg* target, bool have_id, std::uint32_t id,
                 std::uint32_t format, bool have_time, std::uint32_t count, std::uint32_t wraps,
                 std::uint32_t length, const std::uint32_t* data, std::uint32_t* e) {
    // Must mirror decode word for word, since the target's readers unpack the entry with it. On
    // false the entry may be half filled and the callers discard it.
    std::uint32_t i = 0;
    if (target->inform & ZUBREMIC_CAN_INF_ID) {
        if (!have_id)
            return false;
        e[i++] = id & 0xFFFF;
        e[i++] = id >> 16;
        e[i++] = format;
    }
    if (target->inform & ZUBREMIC_CAN_INF_TIME) {
        if (!have_time)
            return false;
        e[i++] = count & 0xFFFF;
        e[i++] = count >> 16;
        e[i++] = wraps;
    }
    // The source offers no value for this word or for the delay, so zeros hold their places and
    // keep the data at the right offset.
    if (target->inform & ZUBREMIC_CAN_INF_EXTRA)
        e[i++] = 0;
    if (target->inform & ZUBREMIC_CAN_INF_DELAY) {
        e[i++] = 0;
        e[i++] = 0;
    }
    if (target->inform & ZUBREMIC_CAN_INF_DATA) {
        e[i] = length;
        // With null data the length is still stored and the data words keep the zeros the caller
        // put there.
        if (data != nullptr)
            zubremic_can_pack_block_8in16(data, e + i + 1, data_words(length));
    }
    return true;
}

} // namespace

// Forwards the given data under the source's identifier and the time it last decoded. If the
// target reports an ID or time that the source does not have, nothing is written and 5 goes to the
// caller, the target and the target's clients.
int zubremic_can_tx_msg_write_to_zumcr(zubremic_canMsg* src, std::uint32_t length,
                                       const std::uint32_t* data, zubremic_canMsg* target) {
    tessal_interrupts_masked masked;
    if (src == nullptr || target == nullptr || target->zumcr_buffer == ZUBREMIC_CAN_NO_ZUMCR)
        return 5;
    std::uint32_t e[ZUBREMIC_CAN_RING_WORDS] = {};
    std::uint32_t r = 5;
    if (build_entry(target, (src->inform & ZUBREMIC_CAN_INF_ID) != 0, src->identifier, src->format,
                    (src->inform & ZUBREMIC_CAN_INF_TIME) != 0, src->timecount, src->wrapcount,
                    length, data, e))
        r = zumcr_write(target->zumcr_buffer, e);
    set_error(target, r);
    return static_cast<int>(r);
}

// Takes one entry from m's own ring for its identifier and time, then passes it to the target with
// the caller's data in place of the received data. The return value covers only m; a failed write
// to the target is seen in the target's error field alone.
int zubremic_can_tx_msg_read_loopback(zubremic_canMsg* m, std::uint32_t length,
                                      const std::uint32_t* data, zubremic_canMsg* target) {
    tessal_interrupts_masked masked;
    if (m == nullptr || m->zumcr_buffer == ZUBREMIC_CAN_NO_ZUMCR || target == nullptr)
        return 5;
    std::uint32_t entry[ZUBREMIC_CAN_RING_WORDS] = {};
    if (zumcr_read(m->zumcr_buffer, m->clientNumber, entry) == 1) {
        m->processed = 0;
        return 5;
    }
    decode(m, entry, false); // the message's own data are not unpacked
    std::uint32_t e[ZUBREMIC_CAN_RING_WORDS] = {};
    std::uint32_t r = 5;
    if (target->zumcr_buffer != ZUBREMIC_CAN_NO_ZUMCR &&
        build_entry(target, (m->inform & ZUBREMIC_CAN_INF_ID) != 0, m->identifier, m->format,
                    (m->inform & ZUBREMIC_CAN_INF_TIME) != 0, m->timecount, m->wrapcount, length,
                    data, e))
        r = zumcr_write(target->zumcr_buffer, e);
    set_error(target, r);
    m->processed = 1;
    if (m->error != 0) {
        int err = static_cast<int>(m->error);
        m->error = 0;
        return err;
    }
    return 0;
}
