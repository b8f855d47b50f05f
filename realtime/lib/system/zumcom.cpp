/*
 * Exchanges commands and replies with a slave processor through rings in dual-port memory, one
 * pair of rings per channel. zumcom_init lays out the memory and must come first; zumcom_register
 * then creates a table entry and tells the slave about it, and the execute calls trigger it by
 * index. Outgoing commands pass through ring_put, and replies are sorted by collect into the
 * entries' buffers, from where the read calls fetch them, except for zumcom_get_entry_varlen,
 * which takes one reply straight from the ring. Each side publishes its read position, which is
 * how the other learns what space is free.
 */
#include "zumcom.h"

#include <cstring>

#include "bigendian.h"
#include "cpu.h"
#include "tessal_board.h"
#ifdef TESSAL_MCOM_DIRECT16
#include "hwaccess.h"
#endif
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {

#ifdef TESSAL_MCOM_DIRECT16
// The controller board's build: no access functions; every word is one
// 16-bit word of the dual-port memory at address + 2 x index, and a payload
// value travels as its lower 16 bits.
std::uint32_t rd(const zumcom_cmdtbl_header_t*, std::uint32_t addr, std::uint32_t index) {
    return bsim::hw_read16(addr + 2 * index);
}

void wr(const zumcom_cmdtbl_header_t*, std::uint32_t addr, std::uint32_t index,
        std::uint32_t value) {
    bsim::hw_write16(addr + 2 * index, static_cast<std::uint16_t>(value));
}

// A 16-bit access is one bus cycle: the slave's word is read once.
std::uint32_t stable(const zumcom_cmdtbl_header_t* r, std::uint32_t addr, std::uint32_t index) {
    return rd(r, addr, index);
}
#else
// In this build the access goes through the functions given to zumcom_init, which receive the
// start address and the word index separately.
std::uint32_t rd(const zumcom_cmdtbl_header_t* r, std::uint32_t addr, std::uint32_t index) {
    return r->read_fcn(r->target, addr, index);
}

void wr(const zumcom_cmdtbl_header_t* r, std::uint32_t addr, std::uint32_t index,
        std::uint32_t value) {
    r->write_fcn(r->target, addr, index, value);
}

// The slave may be writing the word right now: read until two reads agree.
std::uint32_t stable(const zumcom_cmdtbl_header_t* r, std::uint32_t addr, std::uint32_t index) {
    std::uint32_t a = rd(r, addr, index);
    for (;;) {
        std::uint32_t b = rd(r, addr, index);
        if (a == b)
            return a;
        a = b;
    }
}
#endif

// The mask works as a modulo only if the ring size is a power of two: with 64 words, 63 + 1 wraps
// to 0.
std::uint32_t tx_next(const zumcom_cmdtbl_header_t* r, std::uint32_t p) {
    return (p + 1) & (r->tx_buffer_size - 1);
}
// Wraps any position, including sums such as p + 2 + n that run past the end; this ring's size
// must be a power of two as well.
std::uint32_t rx_at(const zumcom_cmdtbl_header_t* r, std::uint32_t p) {
    return p & (r->rx_buffer_size - 1);
}

// Writes head, then tail behind it, as one command: the tail and a new
// stopper first, the head into the old stopper last, so the slave never
// sees a command before it is complete.
int ring_put(zumcom_cmdtbl_header_t* r, std::uint32_t head, const std::uint32_t* prefix,
             std::uint32_t prefix_count, const std::uint32_t* tail, std::uint32_t tail_count) {
    // Counts the head, the payload and the new stopper. In an empty ring of 64 words the space is
    // 63, so a payload can have up to 61 words. On overflow nothing has been written and the
    // caller can simply try again.
    std::uint32_t total = 1 + prefix_count + tail_count + 1;
    if (zumcom_buffer_space(r) < total)
        return ZUMCOM_TX_OVERFLOW;
    // master_write_ptr rests on the current stopper, a zero word. With the stopper at 10 and three
    // payload words, these go to 11..13, the new zero to 14 and the head to 10, and the pointer
    // moves to 14.
    std::uint32_t stopper = r->master_write_ptr;
    std::uint32_t p = tx_next(r, stopper);
    for (std::uint32_t i = 0; i < prefix_count; ++i, p = tx_next(r, p))
        wr(r, r->tx_buffer_base, p, prefix[i]);
    for (std::uint32_t i = 0; i < tail_count; ++i, p = tx_next(r, p))
        wr(r, r->tx_buffer_base, p, tail[i]);
    wr(r, r->tx_buffer_base, p, 0);
    wr(r, r->tx_buffer_base, stopper, head);
    r->master_write_ptr = p;
    return ZUMCOM_OK;
}

// Translates the slave's error word without changing it. Word 12, the acknowledgement, is reported
// as its own code and not as success.
int error_result(std::uint32_t word) {
    switch (word) {
    case 0:
        return 0;
    case 10:
        return ZUMCOM_SLAVE_MALLOC;
    case 11:
        return ZUMCOM_RX_OVERFLOW;
    case 12:
        return ZUMCOM_SLAVE_ACK;
    case 13:
        return ZUMCOM_SLAVE_13;
    default:
        return ZUMCOM_SLAVE_UNKNOWN;
    }
}

// The reply collection shared by the fixed and the variable-length read.
int collect(zumcom_cmdtbl_header_t* r, bool varlen) {
    for (;;) {
        std::uint32_t p = r->master_read_ptr;
        if (stable(r, r->rx_buffer_base, p) == 0)
            return ZUMCOM_OK;
        // Bit 0x8000 is a flag beside the index, so 0x8003 belongs to entry 3. Entry 0 doesn't
        // exist, as the count starts at 1.
        std::uint32_t index = rd(r, r->rx_buffer_base, p) & ~0x8000u;
        if (index == 0 || index >= r->cmdtbl_entry_count)
            return ZUMCOM_REPLY_INDEX;
        zumcom_cmdtbl_t* e = r->cmdtbl_entry[index];
        std::uint32_t n = e->data_in_count;
        p = rx_at(r, p + 1);
        if (varlen) {
            n = rd(r, r->rx_buffer_base, p);
            p = rx_at(r, p + 1);
        }
        // A newer reply overwrites the older one in data_in; rx_count is what tells read_result
        // about it. A shorter variable-length reply leaves the words behind it as they were.
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t w = rd(r, r->rx_buffer_base, rx_at(r, p + i));
            // A longer variable-length reply is consumed, but only what the
            // entry's buffer holds is kept.
            if (i < e->data_in_count)
                e->data_in[i] = w;
        }
        r->master_read_ptr = rx_at(r, p + n);
        e->rx_count += 1;
        // Published after each reply and only once its words are copied, because the slave may
        // reuse the space from then on.
        wr(r, r->master_read_ptr_addr, 0, r->master_read_ptr);
    }
}

// Hands out the entry's latest data and how fresh they are. The buffer must hold data_in_count
// words and is filled even when ZUMCOM_NO_DATA is returned, then with the previous data, or with
// zeros if none ever came. With three replies since the last read, it gets the newest one and the
// result is ZUMCOM_DATA_LOST. The index is not checked here.
int read_result(zumcom_cmdtbl_header_t* r, std::uint32_t index, std::uint32_t* buffer) {
    zumcom_cmdtbl_t* e = r->cmdtbl_entry[index];
    for (std::uint32_t i = 0; i < e->data_in_count; ++i)
        buffer[i] = e->data_in[i];
    if (e->rx_count == 0)
        return ZUMCOM_NO_DATA;
    int result = e->rx_count == 1 ? ZUMCOM_OK : ZUMCOM_DATA_LOST;
    e->rx_count = 0;
    return result;
}

// Creates an entry when *index_inout is -1 and stores the new index there; any other value
// redefines that existing entry. If an allocation fails, the index and the entries already defined
// stay as they were.
int define_entry(zumcom_cmdtbl_header_t* r, std::int32_t* index_inout, std::uint32_t data_in_count,
                 std::uint32_t data_out_count) {
    zumcom_cmdtbl_t* e = nullptr;
    if (*index_inout == -1) {
        // The table starts with 8 places, of which place 0 stays unused, so seven entries fit and
        // the eighth, index 8, makes it grow to 16. Only the pointers move; the entries keep their
        // addresses.
        if (r->cmdtbl_entry_count >= r->cmdtbl_size) {
            std::uint32_t size = r->cmdtbl_size + 8;
            auto* grown = static_cast<zumcom_cmdtbl_t**>(brt::malloc(size * sizeof(void*)));
            if (grown == nullptr)
                return ZUMCOM_MALLOC;
            for (std::uint32_t i = 0; i < r->cmdtbl_size; ++i)
                grown[i] = r->cmdtbl_entry[i];
            brt::free(r->cmdtbl_entry);
            r->cmdtbl_entry = grown;
            r->cmdtbl_size = size;
        }
        e = static_cast<zumcom_cmdtbl_t*>(brt::calloc(1, sizeof(zumcom_cmdtbl_t)));
        if (e == nullptr)
            return ZUMCOM_MALLOC;
        if (data_in_count > 0) {
            e->data_in = static_cast<std::uint32_t*>(brt::malloc(data_in_count * 4));
            if (e->data_in == nullptr) {
                brt::free(e);
                return ZUMCOM_MALLOC;
            }
        }
        *index_inout = static_cast<std::int32_t>(r->cmdtbl_entry_count);
        r->cmdtbl_entry[r->cmdtbl_entry_count++] = e;
    } else {
        if (*index_inout < 1 || static_cast<std::uint32_t>(*index_inout) >= r->cmdtbl_entry_count)
            return ZUMCOM_INDEX;
        e = r->cmdtbl_entry[*index_inout];
        // The new buffer is obtained before the old one is freed, so a failure leaves the entry
        // usable. With a count of 0 the old buffer is kept but no longer used.
        if (data_in_count > 0) {
            auto* grown = static_cast<std::uint32_t*>(brt::malloc(data_in_count * 4));
            if (grown == nullptr)
                return ZUMCOM_MALLOC;
            brt::free(e->data_in);
            e->data_in = grown;
        }
    }
    // Replies counted under the old definition are forgotten, so the next read reports only data
    // that arrive from now on.
    e->rx_count = 0;
    e->data_in_count = data_in_count;
    e->data_out_count = data_out_count;
    for (std::uint32_t i = 0; i < data_in_count; ++i)
        e->data_in[i] = 0;
    return ZUMCOM_OK;
}

#ifndef TESSAL_MCOM_NO_FW_VERSION
vcm_version_type decoded(std::uint32_t v) {
    vcm_version_type out{};
    out.mar = static_cast<std::uint8_t>((v >> 11) & 0x1F);
    out.mir = static_cast<std::uint8_t>((v >> 7) & 0xF);
    std::uint8_t sub = static_cast<std::uint8_t>((v >> 3) & 0xF);
    switch (v & 6) {
    case 2:
        out.spb = 11;
        out.spn = sub;
        break;
    case 4:
        out.spb = 10;
        out.spn = sub;
        break;
    default:
        out.mai = sub;
        out.spb = 15;
    }
    return out;
}

// Attaches a 20-byte block to a version entry: three big-endian words, 12 bytes in all, and a
// second version record behind them. Returns false, with the entry unchanged, if there is no
// memory.
bool attach_block(vcm_module_descriptor_type* e, std::uint32_t first, std::uint32_t info1,
                  std::uint32_t info2, std::uint8_t mar, std::uint8_t mir, std::uint8_t mai,
                  std::uint8_t spb, std::uint16_t spn, std::uint16_t plv) {
    auto* block = static_cast<bsim::be_u32*>(vcm_cfg_malloc(20));
    if (block == nullptr)
        return false;
    block[0] = first;
    block[1] = info1;
    block[2] = info2;
    auto* v = reinterpret_cast<vcm_version_type*>(&block[3]);
    v->mar = mar;
    v->mir = mir;
    v->mai = mai;
    v->spb = spb;
    v->spn = spn;
    v->plv = plv;
    vcm_memory_ptr_set(e, block, 20);
    return true;
}
#endif
} // namespace

void zumcom_vcm_register() {
    vcm_module_descriptor_type* e =
        vcm_module_register(4373, vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr),
                            "Master-Slv Communication Module", 1, 3, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
}

// Creates one record per channel and clears the rings. buffer_size must be a power of two, because
// all ring positions are wrapped with a mask. In the TESSAL_MCOM_DIRECT16 build address_increment
// has to be 2, the step its access functions use, or the areas would not line up.
int zumcom_init(zumcom_channels* channels_out, std::uint32_t base, std::int32_t target,
                std::uint32_t channel_count, std::uint32_t buffer_size,
                std::uint32_t address_increment, std::uint32_t slave_address_increment,
                dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn) {
    auto* channels =
        static_cast<zumcom_channels>(brt::calloc(channel_count, sizeof(zumcom_cmdtbl_header_t*)));
    if (channels == nullptr)
        return ZUMCOM_MALLOC;
    *channels_out = channels;
    const std::uint32_t n = channel_count, s = buffer_size, inc = address_increment;
    for (std::uint32_t k = 0; k < n; ++k) {
        auto* r =
            static_cast<zumcom_cmdtbl_header_t*>(brt::calloc(1, sizeof(zumcom_cmdtbl_header_t)));
        if (r == nullptr)
            return ZUMCOM_MALLOC;
        // All transmit rings come first, then all receive rings, then one word per channel for
        // each of the two read pointers and the error word. With 2 channels of 64 words and an
        // increment of 1, channel 1 gets 64, 192, 257, 259 and 261 behind the base. The slave must
        // use the same layout.
        r->tx_buffer_base = base + k * s * inc;
        r->rx_buffer_base = base + (n * s + k * s) * inc;
        r->master_read_ptr_addr = base + (2 * n * s + k) * inc;
        r->slave_read_ptr_addr = base + (n * (2 * s + 1) + k) * inc;
        r->slave_error_addr = base + (n * (2 * s + 2) + k) * inc;
        r->slave_address_increment = slave_address_increment;
        r->tx_buffer_size = r->rx_buffer_size = s;
        r->target = target;
        r->write_fcn = write_fcn;
        r->read_fcn = read_fcn;
        r->channel_count = n;
        r->cmdtbl_size = 8;
        // Starts at 1, so index 0 is never handed out: a zero head would look like the stopper.
        r->cmdtbl_entry_count = 1;
        r->dpm_mask = 0xFFFFFFFFu;
        r->cmdtbl_entry = static_cast<zumcom_cmdtbl_t**>(brt::calloc(8, sizeof(void*)));
        if (r->cmdtbl_entry == nullptr) {
            brt::free(r);
            return ZUMCOM_MALLOC;
        }
        // A zero word means "nothing here yet" in both rings, so old contents would be taken for
        // commands or replies.
        for (std::uint32_t p = 0; p < s; ++p)
            wr(r, r->tx_buffer_base, p, 0);
        for (std::uint32_t p = 0; p < s; ++p)
            wr(r, r->rx_buffer_base, p, 0);
        wr(r, r->master_read_ptr_addr, 0, 0);
        wr(r, r->slave_error_addr, 0, 0);
        channels[k] = r;
    }
    return ZUMCOM_OK;
}

// Free words in the transmit ring, less one so that a full ring differs from an empty one. The
// slave's pointer counts in its own address steps and is divided back to words, with a step of 0
// taken as 1. For 64 words, a slave pointer of 20 with step 2 is word 10; with the master at 12,
// (10 - 12 - 1) AND 63 leaves 61.
std::uint32_t zumcom_buffer_space(zumcom_cmdtbl_header_t* r) {
    std::uint32_t slave = stable(r, r->slave_read_ptr_addr, 0);
    std::uint32_t inc = r->slave_address_increment ? r->slave_address_increment : 1;
    return (slave / inc - r->master_write_ptr - 1) & (r->tx_buffer_size - 1);
}

// Bit 0x8000 keeps direct commands apart from table indices, which the execute calls send without
// it. The slave gets no length here, so it has to know the word count from the command.
int zumcom_send(zumcom_channels channels, std::uint32_t channel, std::uint32_t command,
                std::uint32_t count, const std::uint32_t* words) {
    tessal_interrupts_masked m;
    return ring_put(channels[channel], command | 0x8000u, nullptr, 0, words, count);
}

// Like zumcom_send, but the count goes into the ring ahead of the words, which costs one more word
// of space.
int zumcom_var_send(zumcom_channels channels, std::uint32_t channel, std::uint32_t command,
                    std::uint32_t count, const std::uint32_t* words) {
    tessal_interrupts_masked m;
    return ring_put(channels[channel], command | 0x8000u, &count, 1, words, count);
}

// Defines the entry here, then announces it to the slave with command 2 and waits for the
// acknowledgement. If sending or the acknowledgement fails, the entry exists already and
// *index_inout holds its index, so a repeated call with that value redefines it instead of adding
// another.
int zumcom_register(zumcom_channels channels, std::uint32_t channel, std::int32_t* index_inout,
                    std::uint32_t slave_function, std::uint32_t data_in_count,
                    std::uint32_t data_out_count, std::uint32_t param_count,
                    const std::uint32_t* params) {
    if (channel >= channels[0]->channel_count)
        return ZUMCOM_CHANNEL;
    zumcom_cmdtbl_header_t* r = channels[channel];
    {
        tessal_interrupts_masked m;
        int result = define_entry(r, index_inout, data_in_count, data_out_count);
        if (result != ZUMCOM_OK)
            return result;
    }
    tessal_interrupts_masked m;
    auto* msg = static_cast<std::uint32_t*>(brt::malloc((param_count + 3) * 4));
    if (msg == nullptr)
        return ZUMCOM_MALLOC;
    // The message is index, slave function, parameter count and the parameters, which makes
    // param_count + 3 words; ring_put copies them, so the buffer can be freed right after sending.
    msg[0] = static_cast<std::uint32_t>(*index_inout);
    msg[1] = slave_function;
    msg[2] = param_count;
    for (std::uint32_t i = 0; i < param_count; ++i)
        msg[3 + i] = params[i];
    int sent = zumcom_send(channels, channel, 2, param_count + 3, msg);
    brt::free(msg);
    if (sent != ZUMCOM_OK)
        return sent;
    return zumcom_slave_acknowledge_check(channels, channel);
}

// Sends the bare index, which takes two free words with the new stopper.
int zumcom_execute(zumcom_channels channels, std::uint32_t channel, std::uint32_t index) {
    tessal_interrupts_masked m;
    return ring_put(channels[channel], index, nullptr, 0, nullptr, 0);
}

// The number of words comes from the entry's data_out_count, so words must point to at least that
// many and the index must be a registered one.
int zumcom_execute_data(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                        const std::uint32_t* words) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    return ring_put(r, index, nullptr, 0, words, r->cmdtbl_entry[index]->data_out_count);
}

// For entries whose replies have exactly data_in_count words. All waiting replies are collected
// first, so the caller gets the newest one.
int zumcom_data_read(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                     std::uint32_t* buffer) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    int result = collect(r, false);
    if (result != ZUMCOM_OK)
        return result;
    return read_result(r, index, buffer);
}

// Only collects, without reading an entry: it frees ring space and raises the rx_count values that
// a later read evaluates.
int zumcom_vardata_update(zumcom_cmdtbl_header_t* record) {
    tessal_interrupts_masked m;
    return collect(record, true);
}

// buffer receives data_in_count words whatever the length of the reply was, and that length is not
// reported.
int zumcom_data_read_varlen(zumcom_channels channels, std::uint32_t channel, std::uint32_t index,
                            std::uint32_t* buffer) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    int result = collect(r, true);
    if (result != ZUMCOM_OK)
        return result;
    return read_result(r, index, buffer);
}

// Takes only the oldest reply, straight from the ring; the entry's data_in and rx_count are not
// touched. On ZUMCOM_NO_DATA neither output is written, while a refused reply still reports its
// index.
int zumcom_get_entry_varlen(zumcom_channels channels, std::uint32_t channel,
                            std::uint32_t max_words, std::uint32_t* buffer,
                            std::uint32_t* index_out) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    std::uint32_t p = r->master_read_ptr;
    if (stable(r, r->rx_buffer_base, p) == 0)
        return ZUMCOM_NO_DATA;
    std::uint32_t index = rd(r, r->rx_buffer_base, p) & ~0x8000u;
    *index_out = index;
    std::uint32_t n = rd(r, r->rx_buffer_base, rx_at(r, p + 1));
    // Refused: index 0, which is never handed out, and every index from
    // cmdtbl_entry_count on (that one is the next free index, not an entry),
    // as the fixed collection refuses them. Such a reply is consumed: left in
    // the ring it would be read again on every call and hold up every reply
    // behind it. A length that no reply of this ring can have is cut to the
    // ring, so the read index never laps it.
    if (index == 0 || index >= r->cmdtbl_entry_count) {
        // A ring of 64 words gives 61, so the pointer advances by at most 2 + 61 = 63 words, one
        // short of a full turn.
        std::uint32_t longest = r->rx_buffer_size >= 3 ? r->rx_buffer_size - 3 : 0;
        if (n > longest)
            n = longest;
        r->master_read_ptr = rx_at(r, p + 2 + n);
        wr(r, r->master_read_ptr_addr, 0, r->master_read_ptr);
        return ZUMCOM_REPLY_INDEX;
    }
    // Too long for the caller: left in the ring, so that a call with a larger
    // buffer still gets it whole.
    if (n > max_words)
        return ZUMCOM_REPLY_LENGTH;
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = rd(r, r->rx_buffer_base, rx_at(r, p + 2 + i));
    r->master_read_ptr = rx_at(r, p + 2 + n);
    wr(r, r->master_read_ptr_addr, 0, r->master_read_ptr);
    return ZUMCOM_OK;
}

void zumcom_slave_error_read(zumcom_channels channels, std::uint32_t channel, int* result_out) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    *result_out = error_result(stable(r, r->slave_error_addr, 0));
}

// Needed after a slave error, because the error codes 10 and 11 stay in the word and would fail
// the next acknowledge check at once.
void zumcom_slave_error_clear(zumcom_channels channels, std::uint32_t channel) {
    tessal_interrupts_masked m;
    zumcom_cmdtbl_header_t* r = channels[channel];
    wr(r, r->slave_error_addr, 0, 0);
}

// Waits up to one second for word 12. The slave errors 10 and 11 end the wait early and are left
// in place for zumcom_slave_error_read; any other word just keeps it waiting.
int zumcom_slave_acknowledge_check(zumcom_channels channels, std::uint32_t channel) {
    zumcom_cmdtbl_header_t* r = channels[channel];
    std::uint32_t start = tessal_timebase_low_read();
    for (;;) {
        std::uint32_t word = stable(r, r->slave_error_addr, 0);
        if (word == 10)
            return ZUMCOM_SLAVE_MALLOC;
        if (word == 11)
            return ZUMCOM_RX_OVERFLOW;
        // The unsigned difference survives a wrap of the time base: from 0xFFFFFFF0 to 0x10 is
        // 0x20 ticks.
        double elapsed =
            static_cast<double>(tessal_timebase_low_read() - start) * tessal_decr_prd();
        if (elapsed > 1.0)
            return ZUMCOM_NO_ACK;
        if (word == 12) {
            // The acknowledgement is used up here, or the next registration would take it for its
            // own.
            wr(r, r->slave_error_addr, 0, 0);
            return ZUMCOM_OK;
        }
        bsim::poll();
    }
}

#ifndef TESSAL_MCOM_NO_FW_VERSION
// Writes the version as text; the buffer must hold 24 characters. 0x980 gives "1.3" and 0x9AA
// gives "1.3.b5". The result is 1 if bit 0 is clear and 0 if it is set; that bit never shows in
// the text.
int zumcom_fw_version_print(char* text, std::uint32_t version) {
    unsigned mar = (version >> 11) & 0x1F;
    unsigned mir = (version >> 7) & 0xF;
    unsigned sub = (version >> 3) & 0xF;
    if ((version & 0x7E) == 0) {
        brt::snprintf(text, 24, "%u.%u", mar, mir);
    } else {
        const char* kind = (version & 6) == 2 ? "b" : (version & 6) == 4 ? "a" : "";
        brt::snprintf(text, 24, "%u.%u.%s%u", mar, mir, kind, sub);
    }
    return (version & 1) == 0 ? 1 : 0;
}

// Registers the firmware under its decoded version and attaches the second version, passed field
// by field, in a block whose first word is 1. Returns 1 if the block can't be allocated; the entry
// then exists, but its status has not been set.
int zumcom_fw_register_vcm(std::uint32_t version, std::int32_t id, const char* name,
                           std::uint8_t mar, std::uint8_t mir, std::uint8_t mai, std::uint8_t spb,
                           std::uint16_t spn, std::uint16_t plv, std::uint32_t info1,
                           std::uint32_t info2) {
    vcm_version_type v = decoded(version);
    vcm_module_descriptor_type* e =
        vcm_module_register(id, nullptr, name, v.mar, v.mir, v.mai, v.spb, v.spn, v.plv, 0, 0);
    if (!attach_block(e, 1, info1, info2, mar, mir, mai, spb, spn, plv))
        return 1;
    vcm_module_status_set(e, 1);
    return 0;
}

// Here the entry itself carries the user's version, and the decoded firmware version goes into a
// child entry below it. The block's first word is 0 instead of 1. Both status values are set only
// after the block is attached.
int zumcom_user_fw_register_vcm(std::uint32_t version, std::int32_t id, const char* name,
                                std::uint8_t user_mar, std::uint8_t user_mir, std::uint8_t user_mai,
                                std::uint8_t mar, std::uint8_t mir, std::uint8_t mai,
                                std::uint8_t spb, std::uint16_t spn, std::uint16_t plv,
                                std::uint32_t info1, std::uint32_t info2) {
    vcm_module_descriptor_type* e =
        vcm_module_register(id, nullptr, name, user_mar, user_mir, user_mai, 0, 0, 0, 0, 0);
    vcm_version_type v = decoded(version);
    vcm_module_descriptor_type* child = vcm_module_register(
        13311, e, "based on Korvant Firmware", v.mar, v.mir, v.mai, v.spb, v.spn, v.plv, 0, 0);
    if (!attach_block(e, 0, info1, info2, mar, mir, mai, spb, spn, plv))
        return 1;
    vcm_module_status_set(e, 1);
    vcm_module_status_set(child, 1);
    return 0;
}
#endif // TESSAL_MCOM_NO_FW_VERSION
