/*
 * Moves bytes between the unit and the module through pairs of rings in memory that both sides
 * reach by the read and write functions kept in each channel's header. Each side publishes its own
 * index; the difference of the two, masked by the ring size, gives fill level and free space.
 * Error bits are passed by comparing a slave word with an acknowledge word, and a semaphore word
 * arbitrates access. The start-up lays out the channels, stores the list for the slot, commands
 * the module to start and waits for its acknowledge. The other calls need that list, and treat a
 * missing one as an absent channel.
 */
#include "ser_vexa_fifo.h"

#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cpu.h"
#include "ser_vexa_serial.h"
#include "tessal_board.h"
#include "zucendra_dpm.h"
#include "zumcom.h"
#include "zumem.h"

namespace {

void put(const ser_vexa_fifo_header_t* h, std::uint32_t addr, std::uint32_t v) {
    h->write_fcn(h->target, addr, 0, v);
}
std::uint32_t get(const ser_vexa_fifo_header_t* h, std::uint32_t addr) {
    return h->read_fcn(h->target, addr, 0);
}
// Guards the divisions of the slave's indices against an increment of 0.
std::uint32_t inc_of(const ser_vexa_fifo_header_t* h) {
    return h->slave_address_increment != 0 ? h->slave_address_increment : 1;
}
// Address units per ring entry (the rings are contiguous).
std::uint32_t step_of(const ser_vexa_fifo_header_t* h) {
    if (h->tx_buffer_size == 0 || h->channel_count == 0)
        return 1;
    // The two bases of a channel lie channel_count * size entries apart, whichever channel it is.
    // With 2 channels of 512 entries and an increment of 2 the distance is 2048, and 2048 / 1024
    // gives back 2.
    return (h->rx_buffer_base - h->tx_buffer_base) / (h->channel_count * h->tx_buffer_size);
}

// Common lookup of the channel calls. The channel count is taken from the first header, so an
// empty list is turned away before c is compared; the result can also be null for a channel whose
// header was not allocated.
ser_vexa_fifo_header_t* header(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    if (list == nullptr || list[0] == nullptr || c >= list[0]->channel_count)
        return nullptr;
    return list[c];
}

// Zeroes both rings and the words the unit writes. The slave's own read and write indices are not
// touched, so counts taken afterwards still depend on them. The error word and its acknowledge
// both become 0, which leaves no error bit pending.
void clear(ser_vexa_fifo_header_t* h, std::uint32_t step) {
    h->master_write_ptr = h->master_read_ptr = h->slave_error_ack = 0;
    for (std::uint32_t i = 0; i < h->tx_buffer_size; ++i)
        put(h, h->tx_buffer_base + i * step, 0);
    for (std::uint32_t i = 0; i < h->rx_buffer_size; ++i)
        put(h, h->rx_buffer_base + i * step, 0);
    put(h, h->master_write_ptr_addr, h->master_write_ptr);
    put(h, h->master_read_ptr_addr, h->master_read_ptr);
    put(h, h->slave_error_addr, 0);
    put(h, h->slave_error_ack_addr, 0);
    put(h, h->semaphore_addr, 0);
    put(h, h->subint_msr_addr, 0);
    put(h, h->subint_lsr_addr, 0);
}

// Elapsed seconds since the time-base value start: the unsigned tick
// difference, so a wrap of the lower word does no harm.
double elapsed_since(std::uint32_t start) {
    return static_cast<double>(zucendra_timebase_low_read() - start) * zucendra_decr_prd;
}

const char kInitName[] = "ser_vexa_communcation_init"; // the name as the messages have it

} // namespace

// Builds one header per channel and clears its memory. The result is 1 when an allocation fails;
// list_out is then either unwritten or holds a list whose remaining entries are null. The size
// must be a power of two, as the indices wrap by masking with size - 1.
int ser_vexa_fifo_init(ser_vexa_fifo_header_t*** list_out, std::uint32_t base, std::int32_t target,
                       std::uint32_t channel_count, std::uint32_t size,
                       std::uint32_t address_increment, std::uint32_t slave_address_increment,
                       dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn) {
    // One entry more than there are channels, so the list ends in a null and has a first entry to
    // test even with no channels.
    auto** list = static_cast<ser_vexa_fifo_header_t**>(
        zu_malloc(sizeof(ser_vexa_fifo_header_t*) * (channel_count + 1u)));
    if (list == nullptr)
        return 1;
    for (std::uint32_t k = 0; k <= channel_count; ++k)
        list[k] = nullptr;
    *list_out = list;
    const std::uint32_t n = channel_count, s = size, inc = address_increment;
    for (std::uint32_t k = 0; k < n; ++k) {
        auto* h = static_cast<ser_vexa_fifo_header_t*>(zu_malloc(sizeof(ser_vexa_fifo_header_t)));
        if (h == nullptr)
            return 1;
        list[k] = h;
        // All transmit rings come first, then all receive rings, then nine groups of one word per
        // channel. With base 0, 2 channels, size 512 and increment 1, channel 1 has its rings at
        // 512 and 1536, its master write index at 2049 and its last word at 2065.
        h->tx_buffer_base = base + k * s * inc;
        h->rx_buffer_base = base + (n * s + k * s) * inc;
        h->master_write_ptr_addr = base + (2 * n * s + k) * inc;
        h->master_read_ptr_addr = base + (n * (2 * s + 1) + k) * inc;
        h->slave_write_ptr_addr = base + (n * (2 * s + 2) + k) * inc;
        h->slave_read_ptr_addr = base + (n * (2 * s + 3) + k) * inc;
        h->slave_error_addr = base + (n * (2 * s + 4) + k) * inc;
        h->slave_error_ack_addr = base + (n * (2 * s + 5) + k) * inc;
        h->semaphore_addr = base + (n * (2 * s + 6) + k) * inc;
        h->subint_msr_addr = base + (n * (2 * s + 7) + k) * inc;
        h->subint_lsr_addr = base + (n * (2 * s + 8) + k) * inc;
        h->slave_address_increment = slave_address_increment;
        h->tx_buffer_size = h->rx_buffer_size = s;
        h->target = target;
        h->write_fcn = write_fcn;
        h->read_fcn = read_fcn;
        h->channel_count = n;
        clear(h, inc);
    }
    return 0;
}

void ser_vexa_fifo_clear(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    if (ser_vexa_fifo_header_t* h = header(list, c))
        clear(h, step_of(h));
}

std::uint32_t ser_vexa_fifo_transmit_space_get(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 0;
    // An index names the entry last written or read, so equal indices mean empty and one entry
    // stays unused. With size 512, slave index 10 and master index 5 this gives 4 free; the fill
    // level is then 507, and together they make 511. The slave counts in its own address units,
    // hence the division.
    return (get(h, h->slave_read_ptr_addr) / inc_of(h) - h->master_write_ptr - 1) &
           (h->tx_buffer_size - 1);
}

std::uint32_t ser_vexa_fifo_transmit_count_get(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 0;
    return (h->master_write_ptr - get(h, h->slave_read_ptr_addr) / inc_of(h)) &
           (h->tx_buffer_size - 1);
}

std::uint32_t ser_vexa_fifo_receive_count_get(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 0;
    // The read index comes from the shared memory and refreshes the header's copy. The mask
    // handles the wrap: write index 3 and read index 510 in a ring of 512 give 5 bytes.
    const std::uint32_t w = get(h, h->slave_write_ptr_addr);
    const std::uint32_t r = get(h, h->master_read_ptr_addr);
    h->master_read_ptr = r;
    return (w / inc_of(h) - r) & (h->rx_buffer_size - 1);
}

// Does not check for room: the caller asks ser_vexa_fifo_transmit_space_get first, since a larger
// n runs over entries the slave has not read yet.
void ser_vexa_fifo_write(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t n,
                         const std::uint8_t* bytes) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return;
    const std::uint32_t step = step_of(h);
    // Holds until the function returns, so an interrupt cannot come between the moves of the
    // shared write index and its publication.
    tessal_interrupts_masked masked;
    for (std::uint32_t i = 0; i < n; ++i) {
        h->master_write_ptr = (h->master_write_ptr + 1) & (h->tx_buffer_size - 1);
        put(h, h->tx_buffer_base + h->master_write_ptr * step, bytes[i]);
    }
    put(h, h->master_write_ptr_addr, h->master_write_ptr); // the bytes first, then the index
}

// Copies up to and including the terminator and returns that number: with term 13, the bytes 79,
// 75, 13 give 3. A result of n can also mean that no terminator was found. The fill level is not
// checked, so n must not exceed ser_vexa_fifo_receive_count_get.
std::uint32_t ser_vexa_fifo_read_term(ser_vexa_fifo_header_t** list, std::uint32_t c,
                                      std::uint32_t n, std::uint8_t* bytes, std::uint8_t term) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 0;
    const std::uint32_t step = step_of(h);
    std::uint32_t r = get(h, h->master_read_ptr_addr);
    tessal_interrupts_masked masked;
    h->master_read_ptr = r;
    for (std::uint32_t i = 0; i < n; ++i) {
        r = (r + 1) & (h->rx_buffer_size - 1);
        bytes[i] = static_cast<std::uint8_t>(get(h, h->rx_buffer_base + r * step) & 0xFF);
        if (bytes[i] == term) {
            // Only the bytes taken are released; what follows the terminator stays for the next
            // read.
            put(h, h->master_read_ptr_addr, r);
            return i + 1;
        }
    }
    put(h, h->master_read_ptr_addr, r);
    return n;
}

void ser_vexa_fifo_read(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t n,
                        std::uint8_t* bytes) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return;
    const std::uint32_t step = step_of(h);
    std::uint32_t r = get(h, h->master_read_ptr_addr);
    tessal_interrupts_masked masked;
    h->master_read_ptr = r;
    for (std::uint32_t i = 0; i < n; ++i) {
        r = (r + 1) & (h->rx_buffer_size - 1);
        bytes[i] = static_cast<std::uint8_t>(get(h, h->rx_buffer_base + r * step) & 0xFF);
    }
    // Published after the copying, so the slave cannot reuse an entry that is still to be read.
    put(h, h->master_read_ptr_addr, r);
}

// A bit is pending while the slave's word and the acknowledge differ in it: 5 against 1 leaves 4
// pending.
void ser_vexa_fifo_error_read(ser_vexa_fifo_header_t** list, std::uint32_t c,
                              std::uint32_t* result_out) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr) {
        *result_out = 0;
        return;
    }
    *result_out = get(h, h->slave_error_addr) ^ h->slave_error_ack;
}

void ser_vexa_fifo_error_clear(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t mask) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return;
    // Toggles the acknowledge, so the mask may hold pending bits only: acknowledging 4 turns 1
    // into 5 and matches the slave's 5, while a bit that was not pending would become so.
    h->slave_error_ack ^= mask & 0xFFFF;
    put(h, h->slave_error_ack_addr, h->slave_error_ack);
}

// Polls until the acknowledge bit is pending and consumes that bit alone, leaving other error bits
// for their reader. The result is 7 for an absent channel or once the time limit has passed.
int ser_vexa_fifo_acknowledge_check(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 7;
    const std::uint32_t start = zucendra_timebase_low_read();
    for (;;) {
        std::uint32_t pending = 0;
        ser_vexa_fifo_error_read(list, c, &pending);
        if (pending & SER_VEXA_ERR_ACK) {
            ser_vexa_fifo_error_clear(list, c, SER_VEXA_ERR_ACK);
            return 0;
        }
        if (elapsed_since(start) > SER_VEXA_ACK_LIMIT)
            return 7;
        bsim::poll();
    }
}

// The semaphore does not count: setting it while the word is already 1 succeeds, and one clear
// then releases it.
int ser_vexa_fifo_semaphore_set(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    if (h == nullptr)
        return 201;
    // The limit of 7e-5 counts time-base ticks of the module's own tick
    // (about 12.7 us of the unit's time at 66 MHz). It is taken over the
    // unsigned tick difference: products of absolute tick counts in single
    // precision stop telling such a span apart after minutes of run time.
    // Before any module has started the tick is its nominal value, so the
    // wait stays bounded.
    const double tick = can_vexa_timerticks > 0.0 ? can_vexa_timerticks : CAN_VEXA_TIMERTICKS;
    const std::uint32_t start = zucendra_timebase_low_read();
    for (;;) {
        while (get(h, h->semaphore_addr) == 2) {
            const std::uint32_t ticks = zucendra_timebase_low_read() - start;
            if (static_cast<float>(ticks) * static_cast<float>(tick) > SER_VEXA_SEMAPHORE_LIMIT)
                return 201;
            bsim::poll();
        }
        // The claim is written and read back, because the other side may have written in between;
        // unless 1 is still there the wait starts over, with the limit still counted from the
        // first try.
        put(h, h->semaphore_addr, 1);
        if (get(h, h->semaphore_addr) == 1)
            return 0;
    }
}

int ser_vexa_fifo_semaphore_clear(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    // Only a word of 1 is released, so a semaphore held by the other side stays as it is and the
    // caller gets 200.
    if (h == nullptr || get(h, h->semaphore_addr) != 1)
        return 200;
    put(h, h->semaphore_addr, 0);
    return 0;
}

// An absent channel also reads as 0, so the result alone does not tell the two cases apart.
std::uint32_t ser_vexa_fifo_lsr_word(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    return h == nullptr ? 0 : get(h, h->subint_lsr_addr);
}

std::uint32_t ser_vexa_fifo_msr_word(ser_vexa_fifo_header_t** list, std::uint32_t c) {
    ser_vexa_fifo_header_t* h = header(list, c);
    return h == nullptr ? 0 : get(h, h->subint_msr_addr);
}

int ser_vexa_communication_init_internal(std::uint32_t A) {
    const std::uint32_t s = can_vexa_slot_of(A);
    can_vexa_communication_init(A, 0);
    ser_vexa_fifo_header_t** list = nullptr;
    int r = ser_vexa_fifo_init(&list, SER_VEXA_FIFO_BASE, static_cast<std::int32_t>(A),
                               SER_VEXA_FIFO_CHANNELS, SER_VEXA_FIFO_SIZE, SER_VEXA_FIFO_INC,
                               SER_VEXA_FIFO_INC, can_vexa_dpm_write, can_vexa_dpm_read);
    if (r != 0 && r != 6)
        return r;
    // Stored before the start command, so the slot's list can be found by the time the module
    // begins to use the rings. A failed set-up returns earlier and leaves the old entry.
    ser_vexa_fifo_list[s] = list;
    r = zumcom_send(can_vexa_task_list[s], CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_SER_FIFO_START, 0,
                    nullptr);
    // Lost data does not end the start-up; the module's acknowledge on channel 0 decides whether
    // the command arrived.
    if (r != ZUMCOM_OK && r != ZUMCOM_DATA_LOST)
        return r;
    return ser_vexa_fifo_acknowledge_check(list, 0);
}

void ser_vexa_communication_init(std::uint32_t A) {
    const int r = ser_vexa_communication_init_internal(A);
    const int slot = static_cast<int>(can_vexa_slot_of(A));
    if (r != 0)
        ser_vexa_error_handler(slot, r, kInitName);
    ser_vexa_debug_info(static_cast<std::uint32_t>(slot), 501,
                        "VEXO%d_M%d Communication Init: FIFO initialized.");
}
