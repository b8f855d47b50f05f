// The CAN driver's services (bus status, masks, frame and error counters,
// firmware version, TX-queue overflows), processed requests (when the slave
// last handled a message) and access to the slave's memory: registered
// commands whose replies are fetched by polling.
#include <cstring>

#include "runtime.h"
#include "zubremic_can.h"
#include "zubremic_can_priv.h"

using namespace zubremic_can_detail;

namespace {

// Services and processed requests share this queue, which zubremic_can_msg_copy_all_to_mem leaves
// out.
constexpr std::uint32_t kServiceQueue = 6;

// Returns a zeroed record whose index starts at the channel's own, or at -1 without a channel. It
// comes from masked_malloc and goes back through masked_free when the registration fails.
zubremic_canService* new_service(const char* where) {
    auto* s = static_cast<zubremic_canService*>(masked_malloc(sizeof(zubremic_canService)));
    if (s == nullptr)
        zubremic_can_error_handler(101, where);
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->index = zubremic_canCh != nullptr ? zubremic_canCh->index : -1;
    s->queue = kServiceQueue;
    return s;
}

// Result 6 counts as success: the reply is still decoded, and the readers hand the 6 on to their
// caller.
bool ok(int r) {
    return r == 0 || r == 6;
}

std::uint32_t join(const std::uint32_t* w) {
    return (w[0] & 0xFFFF) | (w[1] & 0xFFFF) << 16;
}

} // namespace

// Only registers the command. A value takes two more steps, zubremic_can_service_request to send
// it and zubremic_can_service_read to fetch the reply.
zubremic_canService* zubremic_can_service_register(std::uint32_t type) {
    const char* where = "zubremic_can_service_register";
    if (zubremic_can_task_list == nullptr)
        zubremic_can_error_handler(152, where);
    zubremic_canService* s = new_service(where);
    s->type = type;
    int r = 0;
    // This bit selects a separate command whose parameter is bits 8 to 11 of the type: 0x800300
    // sends 3. The other bits are dropped from s->type so that the read recognises the short
    // three-word reply.
    if (type & 0x800000) {
        s->type = 0x800000;
        const std::uint32_t p[1] = {(type >> 8) & 15};
        r = zumcom_register(zubremic_can_task_list, kServiceQueue, &s->index, 42, 3, 0, 1, p);
    } else {
        // The third word is not used by the firmware: 0.
        const std::uint32_t p[3] = {type & 0xFFFF, type >> 16, 0};
        r = zumcom_register(zubremic_can_task_list, kServiceQueue, &s->index, 95, 32, 0, 3, p);
    }
    if (!ok(r)) {
        masked_free(s);
        zubremic_can_error_handler(r, where);
    }
    // zubremic_can_all_data_clear uses this count as the highest index to clear, so each
    // registration must raise it.
    zubremic_can_max_idx[kServiceQueue] += 1;
    return s;
}

int zubremic_can_service_request(zubremic_canService* s) {
    if (s == nullptr || s->index < 0 || zubremic_can_task_list == nullptr)
        return 5;
    return zumcom_execute(zubremic_can_task_list, kServiceQueue,
                          static_cast<std::uint32_t>(s->index));
}

// The reply holds only the requested values, packed without gaps, so each position depends on
// which lower type bits are set. Type 0x13 gives the bus status in word 0, stdmask in words 1 and
// 2 and tx_ok in words 3 and 4. With every known bit set the reply fills exactly 32 words.
int zubremic_can_service_read(zubremic_canService* s) {
    if (s == nullptr || s->index < 0 || zubremic_can_task_list == nullptr)
        return 5;
    std::uint32_t w[32] = {};
    int r = zumcom_data_read_varlen(zubremic_can_task_list, kServiceQueue,
                                    static_cast<std::uint32_t>(s->index), w);
    if (!ok(r))
        return r;
    // Default for a type with a single two-word value; bus status and version replace it below,
    // and the version wins if both are requested.
    s->data0 = join(w);
    if (s->type == 0x800000) {
        s->data1 = w[2] & 0xFFFF;
        return r;
    }
    std::uint32_t i = 0;
    auto two = [&](std::uint32_t* field) {
        *field = join(w + i);
        i += 2;
    };
    const std::uint32_t t = s->type;
    if (t & 0x1) {
        std::uint32_t v = w[i++];
        // Bit 7 outranks bit 6: 0x40 gives 1, while 0x80 and 0xC0 both give 2.
        s->busstatus = (v & 0x80) ? 2 : (v >> 6) & 1;
        s->data0 = s->busstatus;
    }
    struct Field {
        std::uint32_t bit;
        std::uint32_t zubremic_canService::*field;
    };
    // The rows stand in reply order. Moving one, or leaving one out, would shift every value read
    // after it.
    static const Field fields[] = {
        {0x2, &zubremic_canService::stdmask},         {0x4, &zubremic_canService::extmask},
        {0x8, &zubremic_canService::msg_mask15},      {0x10, &zubremic_canService::tx_ok},
        {0x20, &zubremic_canService::rx_ok},          {0x40, &zubremic_canService::crc_err},
        {0x80, &zubremic_canService::ack_err},        {0x1000, &zubremic_canService::form_err},
        {0x2000, &zubremic_canService::stuffbit_err}, {0x4000, &zubremic_canService::bit1_err},
        {0x8000, &zubremic_canService::bit0_err},     {0x10000, &zubremic_canService::rx_lost},
        {0x20000, &zubremic_canService::data_lost},
    };
    for (const Field& f : fields)
        if (t & f.bit && i + 2 <= 32)
            two(&(s->*f.field));
    if ((t & 0x40000) && i < 32) {
        s->version = w[i++] & 0xFFFF;
        s->data0 = s->version;
    }
    if ((t & 0x80000) && i + 2 <= 32)
        two(&s->mailbox_err);
    // Two separate 16-bit counters, one word each, so they are not joined like the other pairs.
    if ((t & 0x2000000) && i + 2 <= 32) {
        s->txqueue_overflowcnt_std = static_cast<std::uint16_t>(w[i++]);
        s->txqueue_overflowcnt_ext = static_cast<std::uint16_t>(w[i++]);
    }
    return r;
}

// Ties a processed request to the message through m->msgService, which is set only after the
// registration succeeds. The command depends on whether the message is of type ZUBREMIC_CAN_RQRX.
void zubremic_can_msg_processed_register(zubremic_canMsg* m) {
    const char* where = "zubremic_can_msg_processed_register";
    if (m == nullptr)
        return;
    if (zubremic_can_task_list == nullptr)
        zubremic_can_error_handler(152, where);
    zubremic_canService* s = new_service(where);
    // Replaces the channel index that new_service has put in.
    s->index = -1;
    const std::uint32_t p[1] = {m->msg_no};
    int r = zumcom_register(zubremic_can_task_list, kServiceQueue, &s->index,
                            m->type == ZUBREMIC_CAN_RQRX ? 62 : 43, 4, 0, 1, p);
    if (!ok(r)) {
        masked_free(s);
        zubremic_can_error_handler(r, where);
    }
    m->msgService = s;
    zubremic_can_max_idx[kServiceQueue] += 1;
}

int zubremic_can_msg_processed_request(zubremic_canMsg* m) {
    if (m == nullptr || m->msgService == nullptr || zubremic_can_task_list == nullptr)
        return 5;
    return zumcom_execute(zubremic_can_task_list, kServiceQueue,
                          static_cast<std::uint32_t>(m->msgService->index));
}

// The reply is the processed value in word 0, the time count in words 1 and 2 and its wrap count
// in word 3. Either output may be null, and on a failed read neither is written.
int zubremic_can_msg_processed_read(zubremic_canMsg* m, double* time_out,
                                    std::uint32_t* processed_out) {
    if (m == nullptr || m->msgService == nullptr || zubremic_can_task_list == nullptr)
        return 5;
    std::uint32_t w[4] = {};
    int r = zumcom_data_read_varlen(zubremic_can_task_list, kServiceQueue,
                                    static_cast<std::uint32_t>(m->msgService->index), w);
    if (!ok(r))
        return r;
    if (processed_out != nullptr)
        *processed_out = w[0];
    if (time_out != nullptr)
        *time_out = zubremic_can_time_convert(join(w + 1), w[3]);
    return r;
}

namespace {

// Reads and writes send the same address and count and differ in direction: a read reserves count
// reply words and no data words, a write the reverse.
void mem_register(std::uint32_t q, int* index_inout, std::uint32_t function, std::uint32_t address,
                  std::uint32_t count, bool read, const char* where) {
    if (zubremic_can_task_list == nullptr)
        zubremic_can_error_handler(152, where);
    if (!queue_ok(q) || index_inout == nullptr)
        zubremic_can_error_handler(2, where);
    const std::uint32_t p[2] = {address, count};
    int r = zumcom_register(zubremic_can_task_list, q, index_inout, function, read ? count : 0,
                            read ? 0 : count, 2, p);
    if (!ok(r))
        zubremic_can_error_handler(r, where);
    zubremic_can_max_idx[q] += 1;
}

// Index 0 is refused along with negative ones. The check covers the table's range, not whether an
// entry was registered there.
bool entry_ok(std::uint32_t q, int index) {
    return queue_ok(q) && index > 0 &&
           static_cast<std::uint32_t>(index) < zubremic_can_task_list[q]->cmdtbl_entry_count;
}

} // namespace

void zubremic_can_mem_read_register(std::uint32_t q, int* index_inout, std::uint32_t address,
                                    std::uint32_t count) {
    mem_register(q, index_inout, 18, address, count, true, "zubremic_can_mem_read_register");
}

int zubremic_can_mem_read_request(std::uint32_t q, int index) {
    if (!entry_ok(q, index))
        return 3;
    return zumcom_execute(zubremic_can_task_list, q, static_cast<std::uint32_t>(index));
}

// words_out needs room for the count given at registration. The call fetches a reply and does not
// send the request, which zubremic_can_mem_read_request does.
int zubremic_can_mem_read(std::uint32_t q, int index, std::uint32_t* words_out) {
    if (!entry_ok(q, index))
        return 3;
    return zumcom_data_read_varlen(zubremic_can_task_list, q, static_cast<std::uint32_t>(index),
                                   words_out);
}

void zubremic_can_mem_write_register(std::uint32_t q, int* index_inout, std::uint32_t address,
                                     std::uint32_t count) {
    mem_register(q, index_inout, 21, address, count, false, "zubremic_can_mem_write_register");
}

// The address and length were fixed at registration, so words must supply that many values.
int zubremic_can_mem_write(std::uint32_t q, int index, const std::uint32_t* words) {
    if (!entry_ok(q, index))
        return 3;
    return zumcom_execute_data(zubremic_can_task_list, q, static_cast<std::uint32_t>(index), words);
}

// Clears whatever error it finds but reports only 8, 9 and 10; other codes are dropped and read as
// 0. Interrupts are masked so that the buffer warning, which clears queue 0's error too, cannot
// come between the read and the clear.
int zubremic_can_error_read(std::uint32_t q) {
    if (!queue_ok(q))
        return 0;
    tessal_interrupts_masked masked;
    int r = 0;
    zumcom_slave_error_read(zubremic_can_task_list, q, &r);
    if (r != 0)
        zumcom_slave_error_clear(zubremic_can_task_list, q);
    return r == 8 || r == 9 || r == 10 ? r : 0;
}
