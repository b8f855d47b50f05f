// Back-end of the generic serial module for the processor board's on-board
// UART: a 16550-compatible device at 0x12000000 (register n = 1..8 in the
// low byte of the word at 0x12000000 + 4 x (n - 1)), clocked at 14.7456 MHz,
// on processor interrupt vector and hardware line 17.
#pragma once

#include <cstdint>

#include "zuser.h"

inline constexpr std::uint32_t ZUALVOR_SER_CLOCK = 14745600;
inline constexpr std::uint32_t ZUALVOR_SER_VECTOR = 17;

int zualvor_ser_init(std::uint32_t base, std::uint32_t fifo_size, zuserChannel** ch);
int zualvor_ser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                       std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                       std::uint32_t uart_trigger_level, std::uint32_t user_trigger_level,
                       std::uint32_t uart_mode);
int zualvor_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                          std::uint32_t stopbits, std::uint32_t parity,
                          std::uint32_t uart_trigger_level, std::uint32_t uart_mode,
                          std::uint32_t interrupt_enable);
int zualvor_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                         std::uint32_t* count_written);
std::uint32_t zualvor_serial_transmit(zuserChannel* ch, std::uint32_t count,
                                      const std::uint8_t* data);
std::uint32_t zualvor_serial_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* buffer);
int zualvor_ser_fifo_reset(zuserChannel* ch);
void zualvor_serial_free(zuserChannel* ch);
void zualvor_serial_register_write(zuserChannel* ch, std::uint32_t n, std::uint32_t value);
std::uint8_t zualvor_serial_register_read(zuserChannel* ch, std::uint32_t n);
int zualvor_serial_io_ier_set(zuserChannel* ch, std::uint32_t value);
zuserChannel* zualvor_serial_init();
void zualvor_ser_interrupt_handler();
void zualvor_ser_dummy_fcn(zuserChannel* ch, int event);
