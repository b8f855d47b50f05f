// The piggy-back module's serial FIFOs in its dual-port memory: per serial
// channel a transmit and a receive ring of 64 byte entries, index words for
// both sides, a slave error word with its acknowledge, a semaphore word and
// the firmware's line-status and modem-status event words. The layout is
// that of the master-slave FIFO channels with the two event-word groups
// behind it; the FIFO start-up runs once per module for the serial driver
// and the generic serial module.
//
// Area for N channels of S entries, I address units per entry, channel c:
// transmit ring base + c*S*I, receive ring base + (N*S + c*S)*I, then N words
// each of master write index, master read index, slave write index, slave
// read index, slave error, error acknowledge, semaphore (0 free, 1 processor,
// 2 firmware), modem-status event, line-status event: N*(2*S+9) words.
// Counts read each index word once; the caller of a write checks the space.
#pragma once

#include <cstdint>

#include "zusint.h"

struct ser_vexa_fifo_header_t {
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
    std::uint32_t subint_msr_addr; // modem-status event word
    std::uint32_t subint_lsr_addr; // line-status event word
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

// The piggy-back module's serial area.
inline constexpr std::uint32_t SER_VEXA_FIFO_BASE = 7296;
inline constexpr std::uint32_t SER_VEXA_FIFO_CHANNELS = 2;
inline constexpr std::uint32_t SER_VEXA_FIFO_SIZE = 64;
inline constexpr std::uint32_t SER_VEXA_FIFO_INC = 2;

// Error word bits (pending = slave error XOR acknowledge).
inline constexpr std::uint32_t SER_VEXA_ERR_0 = 0x1;   // firmware error (8)
inline constexpr std::uint32_t SER_VEXA_ERR_ACK = 0x2; // FIFO start or reset acknowledged
inline constexpr std::uint32_t SER_VEXA_ERR_2 = 0x4;   // receive ring overflow (251)
inline constexpr std::uint32_t SER_VEXA_ERR_3 = 0x8;   // UART receive overrun (252)
inline constexpr std::uint32_t SER_VEXA_ERR_4 = 0x10;  // firmware overflow (9)

// How long the processor tries for the semaphore, and waits for a start or
// reset acknowledge, in seconds.
inline constexpr double SER_VEXA_SEMAPHORE_LIMIT = 7e-5;
inline constexpr double SER_VEXA_ACK_LIMIT = 1.0;

int ser_vexa_fifo_init(ser_vexa_fifo_header_t*** list_out, std::uint32_t base, std::int32_t target,
                       std::uint32_t channel_count, std::uint32_t size,
                       std::uint32_t address_increment, std::uint32_t slave_address_increment,
                       dpm_write_fcn_t write_fcn, dpm_read_fcn_t read_fcn);
void ser_vexa_fifo_clear(ser_vexa_fifo_header_t** list, std::uint32_t c);
std::uint32_t ser_vexa_fifo_transmit_space_get(ser_vexa_fifo_header_t** list, std::uint32_t c);
std::uint32_t ser_vexa_fifo_transmit_count_get(ser_vexa_fifo_header_t** list, std::uint32_t c);
std::uint32_t ser_vexa_fifo_receive_count_get(ser_vexa_fifo_header_t** list, std::uint32_t c);
void ser_vexa_fifo_write(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t n,
                         const std::uint8_t* bytes);
void ser_vexa_fifo_read(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t n,
                        std::uint8_t* bytes);
std::uint32_t ser_vexa_fifo_read_term(ser_vexa_fifo_header_t** list, std::uint32_t c,
                                      std::uint32_t n, std::uint8_t* bytes, std::uint8_t term);
void ser_vexa_fifo_error_read(ser_vexa_fifo_header_t** list, std::uint32_t c,
                              std::uint32_t* result_out);
void ser_vexa_fifo_error_clear(ser_vexa_fifo_header_t** list, std::uint32_t c, std::uint32_t mask);
int ser_vexa_fifo_acknowledge_check(ser_vexa_fifo_header_t** list, std::uint32_t c);
int ser_vexa_fifo_semaphore_set(ser_vexa_fifo_header_t** list, std::uint32_t c);
int ser_vexa_fifo_semaphore_clear(ser_vexa_fifo_header_t** list, std::uint32_t c);
// The event words as the firmware last wrote them.
std::uint32_t ser_vexa_fifo_lsr_word(ser_vexa_fifo_header_t** list, std::uint32_t c);
std::uint32_t ser_vexa_fifo_msr_word(ser_vexa_fifo_header_t** list, std::uint32_t c);

// FIFO start-up of a module (A its module address): errors are reported
// through the serial driver's error handler and end the program.
void ser_vexa_communication_init(std::uint32_t A);
// The same without a report or message: 0, or the code.
int ser_vexa_communication_init_internal(std::uint32_t A);
