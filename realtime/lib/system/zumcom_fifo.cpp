/*
 * Moves 16-bit items between a master and a slave through rings in shared memory, using the
 * accessors stored in each channel record. The init call lays out the area and must come first, as
 * the other calls take their addresses, sizes and accessors from its records. A sender asks for
 * the transmit space before it writes and a receiver asks for the count before it reads, because
 * the transfer calls do not limit the count themselves. Indices are ring slots that wrap by
 * masking, so ring sizes must be powers of two. The error word is shared by the whole area through
 * channel 0, while semaphores are kept per channel.
 */
#include "zumcom_fifo.h"

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "tessal_board.h"
#include "zumem.h"
#include "zuts.h"

namespace {

void put(const zumcom_fifo_header_t* h, std::uint32_t addr, std::uint32_t v) {
    h->write_fcn(h->target, addr, 0, v);
}

// Words the slave writes are read until two reads agree.
std::uint32_t stable(const zumcom_fifo_header_t* h, std::uint32_t addr) {
    std::uint32_t a = h->read_fcn(h->target, addr, 0);
    // The newer value becomes the one to match, so reads of 3, 4, 4 give 4. There is no limit on
    // the tries: the loop lasts as long as the word keeps changing.
    for (;;) {
        std::uint32_t b = h->read_fcn(h->target, addr, 0);
        if (a == b)
            return a;
        a = b;
    }
}

// Turns the slave's index into a slot number: with an increment of 4, a stored 12 is slot 3. An
// increment of 0 counts as 1 to avoid a division by zero.
std::uint32_t slave_index(const zumcom_fifo_header_t* h, std::uint32_t addr) {
    std::uint32_t inc = h->slave_address_increment != 0 ? h->slave_address_increment : 1;
    return stable(h, addr) / inc;
}

// Puts the master's side into the empty state, in the record and in shared memory. The slave's
// write and read index words are not touched, so space and count afterwards still depend on what
// the slave has there. The record's addresses, sizes and accessors must be set before the call.
void reset(zumcom_fifo_header_t* h, std::uint32_t word_step) {
    h->master_write_ptr = h->master_read_ptr = h->slave_error_ack = 0;
    for (std::uint32_t i = 0; i < h->tx_buffer_size; ++i)
        put(h, h->tx_buffer_base + i * word_step, 0);
    for (std::uint32_t i = 0; i < h->rx_buffer_size; ++i)
        put(h, h->rx_buffer_base + i * word_step, 0);
    put(h, h->master_write_ptr_addr, h->master_write_ptr);
    put(h, h->master_read_ptr_addr, h->master_read_ptr);
    put(h, h->slave_error_addr, 0);
    put(h, h->slave_error_ack_addr, 0);
    put(h, h->semaphore_addr, 0);
}

// Address units per word, as the record keeps it (rings are contiguous).
std::uint32_t word_step(const zumcom_fifo_header_t* h) {
    if (h->tx_buffer_size == 0 || h->channel_count == 0)
        return 1;
    // The distance between the two rings of a channel is N*S*I, so dividing by N*S gives back I.
    // With N=2, S=8 and I=4 it is 64, and 64/16 is 4.
    std::uint32_t ring_units = h->rx_buffer_base - h->tx_buffer_base;
    // rx ring of channel k lies N*S words behind its tx ring
    return ring_units / (h->channel_count * h->tx_buffer_size);
}

// The count is taken from record 0, which is enough because init stores the same count in each
// record.
bool valid(zumcom_fifo_header_t** channels, std::uint16_t channel) {
    return channels != nullptr && channels[0] != nullptr && channel < channels[0]->channel_count;
}

} // namespace

short zumcom_fifo_init(zumcom_fifo_header_t*** channels_out, std::uint32_t base,
                       std::int32_t target, std::uint16_t channel_count, std::uint16_t buffer_size,
                       std::uint16_t address_increment, std::uint16_t slave_address_increment,
                       dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn) {
    auto** channels = static_cast<zumcom_fifo_header_t**>(
        zu_malloc(sizeof(zumcom_fifo_header_t*) * (channel_count + 1u)));
    if (channels == nullptr)
        return 1;
    *channels_out = channels;
    const std::uint32_t n = channel_count, s = buffer_size, inc = address_increment;
    for (std::uint32_t k = 0; k < n; ++k) {
        auto* h = static_cast<zumcom_fifo_header_t*>(zu_malloc(sizeof(zumcom_fifo_header_t)));
        if (h == nullptr)
            return 1;
        channels[k] = h;
        // Example with N=2, S=8, I=1 for channel 0: transmit ring at base, receive ring at
        // base+16, then the index and status words at base+32, 34, 36, 38, 40, 42 and 44. Channel
        // 1 has its rings 8 higher and its words 1 higher, so the area ends after 46 words.
        h->tx_buffer_base = base + k * s * inc;
        h->rx_buffer_base = base + (n * s + k * s) * inc;
        h->master_write_ptr_addr = base + (2 * n * s + k) * inc;
        h->master_read_ptr_addr = base + (n * (2 * s + 1) + k) * inc;
        h->slave_write_ptr_addr = base + (n * (2 * s + 2) + k) * inc;
        h->slave_read_ptr_addr = base + (n * (2 * s + 3) + k) * inc;
        h->slave_error_addr = base + (n * (2 * s + 4) + k) * inc;
        h->slave_error_ack_addr = base + (n * (2 * s + 5) + k) * inc;
        h->semaphore_addr = base + (n * (2 * s + 6) + k) * inc;
        h->slave_address_increment = slave_address_increment;
        h->tx_buffer_size = h->rx_buffer_size = s;
        h->target = target;
        h->write_fcn = write_fcn;
        h->read_fcn = read_fcn;
        h->channel_count = n;
        // Runs last because it clears through the addresses and the accessor just stored.
        reset(h, inc);
    }
    return 0;
}

void zumcom_fifo_clear(zumcom_fifo_header_t** channels, std::uint16_t channel) {
    if (!valid(channels, channel))
        return;
    zumcom_fifo_header_t* h = channels[channel];
    reset(h, word_step(h));
}

std::uint32_t zumcom_fifo_transmit_space_get(zumcom_fifo_header_t** channels,
                                             std::uint16_t channel) {
    // A bad channel reports no space, which looks to the caller like a full ring.
    if (!valid(channels, channel))
        return 0;
    zumcom_fifo_header_t* h = channels[channel];
    // One slot stays unused so that equal indices can only mean an empty ring. With S=8, equal
    // indices give 7 free slots; write index 5 and read index 2 give (2-5-1)&7 = 4.
    return (slave_index(h, h->slave_read_ptr_addr) - h->master_write_ptr - 1) &
           (h->tx_buffer_size - 1);
}

std::uint32_t zumcom_fifo_receive_count_get(zumcom_fifo_header_t** channels,
                                            std::uint16_t channel) {
    if (!valid(channels, channel))
        return 0;
    zumcom_fifo_header_t* h = channels[channel];
    std::uint32_t w = slave_index(h, h->slave_write_ptr_addr);
    // The master's read index is taken from shared memory, not from the record, and the record is
    // brought into line with it.
    std::uint32_t r = stable(h, h->master_read_ptr_addr);
    h->master_read_ptr = r;
    // The mask handles the wrap: write index 1 and read index 6 with S=8 give (1-6)&7 = 3 waiting
    // items.
    return (w - r) & (h->rx_buffer_size - 1);
}

// The count must not exceed zumcom_fifo_transmit_space_get, or items the slave has not read are
// overwritten.
void zumcom_fifo_write(zumcom_fifo_header_t** channels, std::uint16_t channel, std::uint32_t count,
                       const std::uint16_t* items) {
    if (!valid(channels, channel))
        return;
    zumcom_fifo_header_t* h = channels[channel];
    std::uint32_t step = word_step(h);
    tessal_interrupts_masked masked;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The index moves before the store, so it names the last item written; after a reset the
        // first item goes to slot 1. The read side steps the same way.
        h->master_write_ptr = (h->master_write_ptr + 1) & (h->tx_buffer_size - 1);
        put(h, h->tx_buffer_base + h->master_write_ptr * step, items[i]);
    }
    put(h, h->master_write_ptr_addr, h->master_write_ptr); // the items first, then the index
}

void zumcom_fifo_read(zumcom_fifo_header_t** channels, std::uint16_t channel, std::uint32_t count,
                      std::uint16_t* items) {
    if (!valid(channels, channel))
        return;
    zumcom_fifo_header_t* h = channels[channel];
    std::uint32_t step = word_step(h);
    // Read before the masked object exists, so the open-ended retry of stable stays outside its
    // scope.
    std::uint32_t r = stable(h, h->master_read_ptr_addr);
    tessal_interrupts_masked masked;
    h->master_read_ptr = r;
    for (std::uint32_t i = 0; i < count; ++i) {
        h->master_read_ptr = (h->master_read_ptr + 1) & (h->rx_buffer_size - 1);
        items[i] = static_cast<std::uint16_t>(
            h->read_fcn(h->target, h->rx_buffer_base + h->master_read_ptr * step, 0));
    }
    // Published after the copying, since this is what hands the slots back to the slave.
    put(h, h->master_read_ptr_addr, h->master_read_ptr);
}

// Bits where the error and acknowledge words differ are pending: error 5 with acknowledge 1
// reports 4. Without a valid table the result is left as it was.
void zumcom_fifo_error_read(zumcom_fifo_header_t** channels, std::uint32_t* result) {
    if (!valid(channels, 0))
        return;
    zumcom_fifo_header_t* h = channels[0];
    *result = stable(h, h->slave_error_addr) ^ h->slave_error_ack;
}

void zumcom_fifo_error_clear(zumcom_fifo_header_t** channels, std::uint32_t mask) {
    if (!valid(channels, 0))
        return;
    zumcom_fifo_header_t* h = channels[0];
    // Acknowledging toggles bits, so the mask should hold just bits reported as pending; toggling
    // another one would make it appear pending. Only the low 16 bits count.
    h->slave_error_ack ^= mask & 0xFFFF;
    put(h, h->slave_error_ack_addr, h->slave_error_ack);
}

// Returns 0 once the master holds the semaphore, and 7 for a bad channel or when the time limit
// runs out.
int zumcom_fifo_semaphore_set(zumcom_fifo_header_t** channels, std::uint16_t channel) {
    if (!valid(channels, channel))
        return 7;
    zumcom_fifo_header_t* h = channels[channel];
    ts_timestamp_type start, now;
    ts_timestamp_read_fast(&start);
    for (;;) {
        std::uint32_t v = stable(h, h->semaphore_addr);
        ts_timestamp_read_fast(&now);
        if (ts_timestamp_interval(&start, &now) >= ZUMCOM_FIFO_SEMAPHORE_LIMIT)
            return 7;
        if (v != 2) {
            put(h, h->semaphore_addr, 1);
            // The slave may write the word at the same moment, so the claim counts only if the 1
            // is still there on reading back; otherwise the loop tries again.
            if (stable(h, h->semaphore_addr) == 1)
                return 0;
        }
        bsim::poll();
    }
}

int zumcom_fifo_semaphore_clear(zumcom_fifo_header_t** channels, std::uint16_t channel) {
    if (!valid(channels, channel))
        return 200;
    zumcom_fifo_header_t* h = channels[channel];
    // Only a semaphore held by the master is released, so the slave's 2 is never overwritten here.
    if (stable(h, h->semaphore_addr) != 1)
        return 200;
    put(h, h->semaphore_addr, 0);
    return 0;
}
