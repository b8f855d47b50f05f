// Byte FIFO: a ring of bytes whose capacity is a power of two, written by one
// side (a background function or a receive interrupt) and read by the other.
// The serial drivers and the master-slave channels keep their transmit and
// receive queues in it. A FIFO either refuses what does not fit (mode 0) or,
// for protocols that must keep the newest data, discards its oldest bytes in
// whole blocks of `mode` bytes.
//
// One slot always stays free, so a FIFO of capacity size holds size - 1
// bytes. Reads mask external interrupts; writes do not, so each FIFO has one
// writer. An overwriting write moves the read index and must not run while a
// read is in progress on another interrupt level.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUFIFO_OVERFLOW = 202;

struct zufifo_t {
    std::uint32_t error; // 0, or ZUFIFO_OVERFLOW until the FIFO is cleared
    std::uint32_t wr_p;
    std::uint32_t rd_p;
    std::uint32_t size; // capacity, a power of two
    std::uint32_t mode; // 0 keep old data; n > 0 discard the oldest in blocks of n
    std::uint8_t* buffer;
};

zufifo_t* zufifo_init(std::uint32_t size, std::uint32_t mode);
void zufifo_clear(zufifo_t* fifo);
void zufifo_free(zufifo_t* fifo);
std::uint32_t zufifo_in_count_get(zufifo_t* fifo);
std::uint32_t zufifo_write(zufifo_t* fifo, std::uint32_t n, const std::uint8_t* data);
std::uint32_t zufifo_read(zufifo_t* fifo, std::uint32_t n, std::uint8_t* out);
std::uint32_t zufifo_read_term(zufifo_t* fifo, std::uint32_t n, std::uint8_t* out,
                               std::uint32_t terminator);
