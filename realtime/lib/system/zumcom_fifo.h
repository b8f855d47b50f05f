// Master-slave FIFO channels: pairs of rings in shared memory through which
// the master and a slave pass 16-bit items in both directions, with index
// words for both sides, an error word with acknowledge and a semaphore word.
// Every access goes through the caller's accessors (as in zumcom); the
// records live on the board heap. Part of the library only in the LIN-board
// updater's build; here a library of its own (tessal_mcom_fifo).
//
// Area for N channels of S words per ring (S a power of two), I address
// units per word, channel k: transmit rings base + k*S*I, receive rings
// base + (N*S + k*S)*I, then N words each of master write index, master read
// index, slave write index, slave read index, slave error, slave error
// acknowledge and semaphore (0 free, 1 master, 2 slave), N*(2*S+7) words in
// all. The slave's indices are in its own address units.
#pragma once

#include <cstdint>

#include "zusint.h"

// How long the master tries for the semaphore, in seconds.
inline constexpr double ZUMCOM_FIFO_SEMAPHORE_LIMIT = 1000.0;

struct zumcom_fifo_header_t {
    std::uint32_t master_write_ptr;
    std::uint32_t master_read_ptr;
    std::uint32_t slave_error_ack;
    std::uint32_t master_write_ptr_addr;
    std::uint32_t master_read_ptr_addr;
    std::uint32_t slave_write_ptr_addr;
    std::uint32_t slave_read_ptr_addr;
    std::uint32_t slave_error_addr;
    std::uint32_t slave_error_ack_addr;
    std::uint32_t semaphore_addr;
    std::uint32_t slave_address_increment;
    std::uint32_t tx_buffer_base;
    std::uint32_t rx_buffer_base;
    std::uint32_t tx_buffer_size;
    std::uint32_t rx_buffer_size;
    std::int32_t target;
    dpm_write_fcn_t write_fcn;
    dpm_read_fcn_t read_fcn;
    std::uint32_t channel_count;
};

short zumcom_fifo_init(zumcom_fifo_header_t*** channels_out, std::uint32_t base,
                       std::int32_t target, std::uint16_t channel_count, std::uint16_t buffer_size,
                       std::uint16_t address_increment, std::uint16_t slave_address_increment,
                       dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn);
void zumcom_fifo_clear(zumcom_fifo_header_t** channels, std::uint16_t channel);
std::uint32_t zumcom_fifo_transmit_space_get(zumcom_fifo_header_t** channels,
                                             std::uint16_t channel);
std::uint32_t zumcom_fifo_receive_count_get(zumcom_fifo_header_t** channels, std::uint16_t channel);
void zumcom_fifo_write(zumcom_fifo_header_t** channels, std::uint16_t channel, std::uint32_t count,
                       const std::uint16_t* items);
void zumcom_fifo_read(zumcom_fifo_header_t** channels, std::uint16_t channel, std::uint32_t count,
                      std::uint16_t* items);
void zumcom_fifo_error_read(zumcom_fifo_header_t** channels, std::uint32_t* result);
void zumcom_fifo_error_clear(zumcom_fifo_header_t** channels, std::uint32_t mask);
int zumcom_fifo_semaphore_set(zumcom_fifo_header_t** channels, std::uint16_t channel);
int zumcom_fifo_semaphore_clear(zumcom_fifo_header_t** channels, std::uint16_t channel);
