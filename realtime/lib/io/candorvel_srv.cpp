/*
 * Runs the slave's service entries, the per-message processed entries and raw memory access
 * through a board's command table. A register call makes an entry; after that, requests have the
 * slave execute it and reads fetch the reply, which for services is unpacked into the record.
 * Services and processed entries share queue 6, while memory access takes the caller's queue and
 * index. Registration failures go to the error handler; requests and reads check the entry first
 * and return a code.
 */
#include "candorvel_srv.h"

#include "alvor/zualvor_int.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zumcom.h"
#include "zumsg.h"

namespace {

constexpr std::uint32_t kServiceQueue = 6;

bool failed(int result) {
    return result > 0 && result != 6;
}

std::uint32_t slot_of(std::uint32_t base) {
    return (base >> 23) & 0xF;
}

// Puts a 32-bit value together from two 16-bit halves; whatever lies above bit 15 in either half
// is lost: 0x12345 and 0x2 give 0x22345.
std::uint32_t join(std::uint32_t lo, std::uint32_t hi) {
    return (lo & 0xFFFF) | hi << 16;
}

// The board's channels, or null for a slot without a started slave.
zumcom_cmdtbl_header_t** channels_at(std::uint32_t slot) {
    return slot <= 15 ? zudorvel_can_task_list[slot] : nullptr;
}

// 0 when the entry exists on the channel, else the channel's result code.
int check_entry(zumcom_cmdtbl_header_t** channels, std::uint32_t queue, std::int64_t index) {
    // The channel table is tested before it is indexed. Valid indices run from 1 to the count less
    // one, so with a count of 5, 1 to 4 pass. The 64-bit parameter takes signed and unsigned
    // indices alike: an index still at -1 stays below 1 and 0xFFFFFFFF stays large, and both end
    // in 3.
    if (channels == nullptr || queue > 6)
        return 2;
    if (index < 1 || index >= channels[queue]->cmdtbl_entry_count)
        return 3;
    return 0;
}

void notice(const char* text) {
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_info_set(5, 0, text);
}

// Registers an entry for a record already filled; ends the program on failure.
void register_entry(std::uint32_t slot, std::uint32_t queue, std::int32_t* index_inout,
                    std::uint32_t function, std::uint32_t data_in, std::uint32_t data_out,
                    std::uint32_t param_count, const std::uint32_t* params, const char* name) {
    zumcom_cmdtbl_header_t** channels = channels_at(slot);
    if (channels == nullptr || queue > 6) {
        zudorvel_can_error_handler(slot, 2, name);
        return;
    }
    // max_idx counts the queue's command-table entries (the walks over
    // indices 1 to max_idx and the message map rely on it). Re-defining an
    // entry of a memory access (index_inout not -1) makes no new entry, so it
    // leaves max_idx as it is rather than count that entry twice.
    bool fresh = *index_inout == -1;
    if (fresh && zudorvel_can_max_idx_raise(slot, queue) != 0)
        zudorvel_can_error_handler(slot, 101, name);
    int result = zumcom_register(channels, queue, index_inout, function, data_in, data_out,
                                 param_count, params);
    if (failed(result))
        zudorvel_can_error_handler(slot, result, name);
}
} // namespace

zudorvel_canService* zudorvel_can_service_register(zudorvel_canChannel* channel,
                                                   std::uint32_t type) {
    static const char* const kName = "zudorvel_can_service_register";
    if (channel == nullptr) {
        zudorvel_can_error_handler(0, 152, kName);
        return nullptr;
    }
    std::uint32_t slot = channel->module & 0xF;
    zudorvel_canService* s = nullptr;
    {
        tessal_interrupts_masked masked;
        s = static_cast<zudorvel_canService*>(brt::calloc(1, sizeof(zudorvel_canService)));
    }
    if (s == nullptr) {
        zudorvel_can_error_handler(slot, 101, kName);
        return nullptr;
    }
    s->module = slot;
    s->type = type;
    // The channel's index decides what registration does: -1 makes a new entry, another value
    // re-defines that entry and leaves max_idx alone. The record gets its own copy.
    s->index = channel->index;
    s->queue = kServiceQueue;
    bool short_kind = (type & ZUDORVEL_CAN_SRV_SHORT) != 0;
    std::uint32_t params[3] = {channel->channel, type, type >> 16};
    std::uint32_t function = 87, data_in = 32, count = 3;
    // The short kind sends two parameters and expects three reply words. Bits 8 to 11 of the
    // caller's type become the second parameter, 0x300 giving 3; they have to come from type, as
    // s->type has just been cut down to the flag.
    if (short_kind) {
        s->type = ZUDORVEL_CAN_SRV_SHORT;
        params[1] = (type >> 8) & 0xF;
        function = 42;
        data_in = 3;
        count = 2;
    }
    register_entry(slot, kServiceQueue, &s->index, function, data_in, 0, count, params, kName);
    notice("Service function registered.");
    return s;
}

int zudorvel_can_service_request(zudorvel_canService* service) {
    if (service == nullptr)
        return 5;
    zumcom_cmdtbl_header_t** channels = channels_at(service->module);
    int check = check_entry(channels, kServiceQueue, service->index);
    if (check != 0)
        return check;
    return zumcom_execute(channels, kServiceQueue, static_cast<std::uint32_t>(service->index));
}

// Unpacks a reply that holds only the fields asked for, without gaps, so p moves on just for the
// bits set in type. With BUSSTATUS and TX_OK set, w[0] is the bus status, and w[1] and w[2] make
// tx_ok. With every field asked for, the walk takes 1 + 26 + 1 + 2 = 30 words, within the 32 of
// the read buffer.
void zudorvel_can_service_decode(zudorvel_canService* s, const std::uint32_t* w) {
    // data0 starts as the first two words joined; the bus status and then the version overwrite it
    // if asked for, so with both set it ends as the version.
    s->data0 = join(w[0], w[1]);
    if (s->type & ZUDORVEL_CAN_SRV_SHORT) {
        s->data1 = w[2];
        return;
    }
    std::uint32_t p = 0;
    auto two = [&](std::uint32_t* field) {
        *field = join(w[p], w[p + 1]);
        p += 2;
    };
    if (s->type & ZUDORVEL_CAN_SRV_BUSSTATUS) {
        // Bit 7 wins over bit 6: 0x80 and 0xC0 give 2, 0x40 gives 1, neither bit gives 0.
        s->busstatus = (w[p] & 0x80) ? 2 : (w[p] >> 6) & 1;
        s->data0 = s->busstatus;
        p += 1;
    }
    struct Item {
        std::uint32_t bit;
        std::uint32_t zudorvel_canService::*field;
    };
    // The rows stand in the order of the reply: moving one would put fields onto the wrong words.
    static const Item items[] = {
        {ZUDORVEL_CAN_SRV_STDMASK, &zudorvel_canService::stdmask},
        {ZUDORVEL_CAN_SRV_EXTMASK, &zudorvel_canService::extmask},
        {ZUDORVEL_CAN_SRV_MSG_MASK15, &zudorvel_canService::msg_mask15},
        {ZUDORVEL_CAN_SRV_TX_OK, &zudorvel_canService::tx_ok},
        {ZUDORVEL_CAN_SRV_RX_OK, &zudorvel_canService::rx_ok},
        {ZUDORVEL_CAN_SRV_CRC_ERR, &zudorvel_canService::crc_err},
        {ZUDORVEL_CAN_SRV_ACK_ERR, &zudorvel_canService::ack_err},
        {ZUDORVEL_CAN_SRV_FORM_ERR, &zudorvel_canService::form_err},
        {ZUDORVEL_CAN_SRV_STUFFBIT_ERR, &zudorvel_canService::stuffbit_err},
        {ZUDORVEL_CAN_SRV_BIT1_ERR, &zudorvel_canService::bit1_err},
        {ZUDORVEL_CAN_SRV_BIT0_ERR, &zudorvel_canService::bit0_err},
        {ZUDORVEL_CAN_SRV_RX_LOST, &zudorvel_canService::rx_lost},
        {ZUDORVEL_CAN_SRV_DATA_LOST, &zudorvel_canService::data_lost},
    };
    for (const Item& item : items) {
        if (s->type & item.bit)
            two(&(s->*item.field));
    }
    if (s->type & ZUDORVEL_CAN_SRV_VERSION) {
        s->version = w[p];
        s->data0 = s->version;
        p += 1;
    }
    if (s->type & ZUDORVEL_CAN_SRV_MAILBOX_ERR)
        two(&s->mailbox_err);
}

int zudorvel_can_service_read(zudorvel_canService* service) {
    if (service == nullptr)
        return 5;
    zumcom_cmdtbl_header_t** channels = channels_at(service->module);
    int check = check_entry(channels, kServiceQueue, service->index);
    if (check != 0)
        return check;
    std::uint32_t words[32] = {};
    auto index = static_cast<std::uint32_t>(service->index);
    // The buffer holds what the entry holds: 32 words at most.
    if (channels[kServiceQueue]->cmdtbl_entry[index]->data_in_count > 32)
        return 14;
    int result = zumcom_data_read_varlen(channels, kServiceQueue, index, words);
    // On a failure the record keeps its last values; a result of 6 is still decoded and passed on.
    if (failed(result) || result == 5)
        return result;
    zudorvel_can_service_decode(service, words);
    return result;
}

// Gives the message a service record of its own. It does not go through register_entry, because on
// a failure the record has to be freed and the interrupts opened before the error handler is
// called.
void zudorvel_can_msg_proc_register(zudorvel_canMsg* message) {
    static const char* const kName = "zudorvel_can_msg_processed_register";
    if (message == nullptr)
        return;
    std::uint32_t slot = message->module & 0xF;
    tessal_interrupts_masked masked;
    auto* s = static_cast<zudorvel_canService*>(brt::calloc(1, sizeof(zudorvel_canService)));
    if (s == nullptr) {
        masked.open();
        zudorvel_can_error_handler(slot, 101, kName);
        return;
    }
    s->queue = kServiceQueue;
    s->index = -1;
    s->module = slot;
    zumcom_cmdtbl_header_t** channels = channels_at(slot);
    int result = channels == nullptr ? 2 : zudorvel_can_max_idx_raise(slot, kServiceQueue);
    if (result == 0) {
        const std::uint32_t params[1] = {message->msg_no};
        std::uint32_t function = message->type == ZUDORVEL_CAN_RQRX ? 62 : 43;
        result = zumcom_register(channels, kServiceQueue, &s->index, function, 4, 0, 1, params);
    }
    if (failed(result)) {
        brt::free(s);
        masked.open();
        zudorvel_can_error_handler(slot, result, kName);
        return;
    }
    // Linked only after success, so a later request finds either null, answered with 5, or a
    // registered entry.
    message->msgService = s;
    notice("Msg Processed Register function registered.");
}

int zudorvel_can_msg_proc_request(zudorvel_canMsg* message) {
    if (message == nullptr)
        return 5;
    return message->msgService == nullptr ? 5 : zudorvel_can_service_request(message->msgService);
}

// Either output may be null, and both stay untouched on a failure.
int zudorvel_can_msg_processed_read(zudorvel_canMsg* message, double* time_out,
                                    std::uint32_t* processed_out) {
    if (message == nullptr || message->msgService == nullptr)
        return 5;
    zudorvel_canService* s = message->msgService;
    zumcom_cmdtbl_header_t** channels = channels_at(s->module);
    int check = check_entry(channels, kServiceQueue, s->index);
    if (check != 0)
        return check;
    std::uint32_t words[4] = {};
    int result = zumcom_data_read_varlen(channels, kServiceQueue,
                                         static_cast<std::uint32_t>(s->index), words);
    if (failed(result) || result == 5)
        return result;
    if (processed_out != nullptr)
        *processed_out = words[0];
    if (time_out != nullptr)
        *time_out = (static_cast<double>(words[3]) * 2147483648.0 +
                     static_cast<double>(join(words[1], words[2]))) *
                    static_cast<double>(zudorvel_can_timerticks);
    return result;
}

// Reads and clears under one masking, so no masked interrupt comes between the two. An error is
// cleared whatever its number, but only 8, 9 and 10 are handed on: a 3 is cleared and returned as
// 0. A missing board or a channel above 6 also gives 0.
int zudorvel_can_error_read(std::uint32_t base, std::uint32_t channel) {
    zumcom_cmdtbl_header_t** channels = channels_at(slot_of(base));
    if (channels == nullptr || channel > 6)
        return 0;
    tessal_interrupts_masked masked;
    int result = 0;
    zumcom_slave_error_read(channels, channel, &result);
    if (result != 0)
        zumcom_slave_error_clear(channels, channel);
    return result == 8 || result == 9 || result == 10 ? result : 0;
}

// Sets up an entry whose reply is as long as the count asked of the slave. Set *index_inout to -1
// for a new entry, and keep the number it comes back with for the request and the read.
void zudorvel_can_mem_read_register(std::uint32_t base, std::uint32_t queue,
                                    std::int32_t* index_inout, std::uint32_t address,
                                    std::uint32_t count) {
    const std::uint32_t params[2] = {address, count};
    register_entry(slot_of(base), queue, index_inout, 18, count, 0, 2, params,
                   "zudorvel_can_mem_read_register");
    notice("Data RAM read function registered.");
}

void zudorvel_can_mem_write_register(std::uint32_t base, std::uint32_t queue,
                                     std::int32_t* index_inout, std::uint32_t address,
                                     std::uint32_t count) {
    const std::uint32_t params[2] = {address, count};
    // The count is data going out here, so each zudorvel_can_mem_write has to supply that many
    // words.
    register_entry(slot_of(base), queue, index_inout, 21, 0, count, 2, params,
                   "zudorvel_can_mem_write_register");
    notice("Data RAM write function registered.");
}

int zudorvel_can_mem_read_request(std::uint32_t base, std::uint32_t queue, std::uint32_t index) {
    zumcom_cmdtbl_header_t** channels = channels_at(slot_of(base));
    int check = check_entry(channels, queue, index);
    return check != 0 ? check : zumcom_execute(channels, queue, index);
}

// buffer needs room for the count the entry was registered with, as the length is not passed here.
int zudorvel_can_mem_read(std::uint32_t base, std::uint32_t queue, std::uint32_t index,
                          std::uint32_t* buffer) {
    zumcom_cmdtbl_header_t** channels = channels_at(slot_of(base));
    int check = check_entry(channels, queue, index);
    return check != 0 ? check : zumcom_data_read_varlen(channels, queue, index, buffer);
}

int zudorvel_can_mem_write(std::uint32_t base, std::uint32_t queue, std::uint32_t index,
                           const std::uint32_t* words) {
    zumcom_cmdtbl_header_t** channels = channels_at(slot_of(base));
    int check = check_entry(channels, queue, index);
    return check != 0 ? check : zumcom_execute_data(channels, queue, index, words);
}
