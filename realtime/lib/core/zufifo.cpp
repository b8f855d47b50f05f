#include "zufifo.h"

#include <atomic>
#include <cstring>

#include "runtime.h"
#include "tessal_board.h"

namespace {

std::uint32_t held(const zufifo_t* fifo) {
    return (fifo->wr_p - fifo->rd_p) & (fifo->size - 1);
}

std::uint32_t round_down_to_power_of_two(std::uint32_t size) {
    if (size == 0)
        return 0;
    std::uint32_t p = 1;
    while (p <= size / 2)
        p <<= 1;
    return p;
}

// Copies n bytes from the ring at rd_p and advances it; the caller has checked
// that n bytes are held.
void take(zufifo_t* fifo, std::uint32_t n, std::uint8_t* out) {
    std::uint32_t mask = fifo->size - 1;
    std::uint32_t rd = fifo->rd_p;
    std::uint32_t first = fifo->size - rd;
    if (first > n)
        first = n;
    std::memcpy(out, fifo->buffer + rd, first);
    std::memcpy(out + first, fifo->buffer, n - first);
    fifo->rd_p = (rd + n) & mask;
}

} // namespace

zufifo_t* zufifo_init(std::uint32_t size, std::uint32_t mode) {
    std::uint32_t capacity = round_down_to_power_of_two(size);
    // Size 0 is refused: a ring of no slots has no index mask (size - 1
    // would wrap every index past the buffer). A ring of one slot is made;
    // it holds nothing, and every write to it reports the overflow.
    if (capacity == 0)
        return nullptr;
    auto* fifo = static_cast<zufifo_t*>(brt::malloc(sizeof(zufifo_t)));
    if (fifo == nullptr)
        return nullptr;
    fifo->buffer = static_cast<std::uint8_t*>(brt::malloc(size));
    if (fifo->buffer == nullptr) {
        brt::free(fifo);
        return nullptr;
    }
    fifo->error = 0;
    fifo->wr_p = 0;
    fifo->rd_p = 0;
    fifo->size = capacity;
    fifo->mode = mode;
    std::memset(fifo->buffer, 0, capacity);
    return fifo;
}

void zufifo_clear(zufifo_t* fifo) {
    if (fifo == nullptr)
        return;
    fifo->wr_p = 0;
    fifo->rd_p = 0;
    fifo->error = 0;
    std::memset(fifo->buffer, 0, fifo->size);
}

void zufifo_free(zufifo_t* fifo) {
    if (fifo == nullptr)
        return;
    if (fifo->buffer != nullptr)
        brt::free(fifo->buffer);
    brt::free(fifo);
}

std::uint32_t zufifo_in_count_get(zufifo_t* fifo) {
    if (fifo == nullptr)
        return 0;
    return held(fifo);
}

std::uint32_t zufifo_write(zufifo_t* fifo, std::uint32_t n, const std::uint8_t* data) {
    if (fifo == nullptr)
        return 0;
    std::uint32_t mask = fifo->size - 1;
    std::uint32_t used = held(fifo);
    std::uint32_t free = fifo->size - used - 1;
    if (free == 0)
        fifo->error = ZUFIFO_OVERFLOW;
    if (n == 0 || data == nullptr)
        return 0;
    if (n > free) {
        if (fifo->mode == 0) {
            n = free;
        } else {
            // More than the ring holds: only the newest bytes that fit survive.
            if (n > mask) {
                data += n - mask;
                n = mask;
            }
            std::uint64_t blocks = (std::uint64_t{n - free} + fifo->mode - 1) / fifo->mode;
            std::uint64_t discard = blocks * fifo->mode;
            // A block rounding past what is held would put the read index
            // ahead of the write index and hand out stale bytes as new ones.
            if (discard > used)
                discard = used;
            fifo->rd_p = (fifo->rd_p + static_cast<std::uint32_t>(discard)) & mask;
            fifo->error = ZUFIFO_OVERFLOW;
        }
    }
    std::uint32_t wr = fifo->wr_p;
    std::uint32_t first = fifo->size - wr;
    if (first > n)
        first = n;
    std::memcpy(fifo->buffer + wr, data, first);
    std::memcpy(fifo->buffer, data + first, n - first);
    // The bytes are stored before the index that hands them to the reader.
    std::atomic_signal_fence(std::memory_order_release);
    fifo->wr_p = (wr + n) & mask;
    return n;
}

std::uint32_t zufifo_read(zufifo_t* fifo, std::uint32_t n, std::uint8_t* out) {
    if (fifo == nullptr || out == nullptr)
        return 0;
    tessal_interrupts_masked masked;
    std::uint32_t count = held(fifo);
    if (count > n)
        count = n;
    take(fifo, count, out);
    return count;
}

std::uint32_t zufifo_read_term(zufifo_t* fifo, std::uint32_t n, std::uint8_t* out,
                               std::uint32_t terminator) {
    if (fifo == nullptr || out == nullptr)
        return 0;
    std::uint8_t term = static_cast<std::uint8_t>(terminator & 0xFF);
    tessal_interrupts_masked masked;
    std::uint32_t limit = held(fifo);
    if (limit > n)
        limit = n;
    std::uint32_t mask = fifo->size - 1;
    std::uint32_t count = 0;
    while (count < limit) {
        std::uint8_t b = fifo->buffer[fifo->rd_p];
        fifo->rd_p = (fifo->rd_p + 1) & mask;
        out[count++] = b;
        if (b == term)
            break;
    }
    return count;
}
