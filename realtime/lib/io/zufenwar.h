// Back-end of the generic serial module for the four channels of the serial
// interface board (bus board type 14, register base 0x11000000 + slot x
// 0x40): one channel record per channel, one interrupt-handler instance per
// slot and channel on the board's slave interrupt `channel`, and UART
// programming through the board access library (zufenwars).
#pragma once

#include <cstdint>

#include "zuser.h"

inline constexpr std::uint32_t ZUFENWAR_CLOCK = 1843200;

extern void (*const zufenwar_ser_int_functions[16][4])();

int zufenwar_ser_init(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_size,
                      zuserChannel** ch);
int zufenwar_ser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                        std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                        std::uint32_t uart_trigger_level, std::uint32_t user_trigger_level,
                        std::uint32_t uart_mode);
int zufenwar_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                           std::uint32_t stopbits, std::uint32_t parity,
                           std::uint32_t uart_trigger_level, std::uint32_t uart_mode,
                           std::uint32_t interrupt_enable);
int zufenwar_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                          std::uint32_t* count_written);
std::uint32_t zufenwar_serial_transmit(zuserChannel* ch, std::uint32_t count,
                                       const std::uint8_t* data);
std::uint32_t zufenwar_serial_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* buffer);
int zufenwar_ser_fifo_reset(zuserChannel* ch);
void zufenwar_serial_free(zuserChannel* ch);
void zufenwar_serial_register_write(zuserChannel* ch, std::uint32_t n, std::uint32_t value);
std::uint8_t zufenwar_serial_register_read(zuserChannel* ch, std::uint32_t n);
zuserChannel* zufenwar_serial_init(std::uint32_t base, std::uint32_t channel);
void zufenwar_ser_interrupt_handler(std::uint32_t slot, std::uint32_t channel);
void zufenwar_serial_dummy_fcn(zuserChannel* ch, int event);
void zufenwar_ser_int_handler07_2();
