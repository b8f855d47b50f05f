// Back-end of the generic serial module for the HIL I/O board's UART: a
// 16550-compatible device (16 MHz) whose register n is the low byte of the
// word at board offset 0x2002A0 + 4 x n, on slave interrupt 7 of the board's
// interrupt controller. Modem-control bit 2 selects the RS-232 transceiver.
#pragma once

#include <cstdint>

#include "zuser.h"

// The baud rate is this clock divided by 16 x divisor, so divisor 1 gives the upper limit of
// 1000000 baud.
inline constexpr std::uint32_t ZUDORVEL_SER_CLOCK = 16000000;
// Word indices from the board base, as the register functions below take them; multiplied by 4
// they give byte offsets, 0x800A9 becoming 0x2002A4.
inline constexpr std::uint32_t ZUDORVEL_SER_IER = 0x800A9;
inline constexpr std::uint32_t ZUDORVEL_SER_IIR = 0x800AA;
inline constexpr std::uint32_t ZUDORVEL_SER_LSR = 0x800AD;
inline constexpr std::uint32_t ZUDORVEL_SER_MSR = 0x800AE;
inline constexpr std::int32_t ZUDORVEL_SER_SLAVE_INT = 7;

// Indexed by board slot, since a vector takes no argument that could tell it which board
// interrupted.
extern void (*const zudorvel_ser_int_functions[16])();

// Returns 0, or 1 when the channel or a FIFO cannot be allocated. Must precede the configuration
// and transfer calls, which need the channel it delivers.
int zudorvel_ser_init(std::uint32_t base, std::uint32_t fifo_size, zuserChannel** ch);
// Returns 0, 601 for a null channel, 602 for a baud rate out of range or 609 for an unknown mode.
// Mode 2 takes 300 to 115200 baud, mode 0 goes up to 1000000.
int zudorvel_ser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                        std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                        std::uint32_t uart_trigger_level, std::uint32_t user_trigger_level,
                        std::uint32_t mode);
// Applies the settings without range checks; baudrate must not be 0, as it is a divisor.
int zudorvel_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                           std::uint32_t stopbits, std::uint32_t parity,
                           std::uint32_t uart_trigger_level, std::uint32_t interrupt_enable,
                           std::uint32_t mode);
// Returns ZUSER_FIFO_OVERFLOW when the FIFO took fewer than count bytes; count_written tells how
// many it took.
int zudorvel_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                          std::uint32_t* count_written);
std::uint32_t zudorvel_serial_transmit(zuserChannel* ch, std::uint32_t count,
                                       const std::uint8_t* data);
std::uint32_t zudorvel_serial_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* buffer);
int zudorvel_ser_fifo_reset(zuserChannel* ch);
// ch must not be used afterwards; null is accepted.
void zudorvel_serial_free(zuserChannel* ch);
void zudorvel_serial_register_write(zuserChannel* ch, std::uint32_t index, std::uint32_t value);
std::uint8_t zudorvel_serial_register_read(zuserChannel* ch, std::uint32_t index);
zuserChannel* zudorvel_serial_init(std::uint32_t base);
int zudorvel_ser_subint_get(zuserChannel* ch, std::uint32_t* id);
void zudorvel_ser_interrupt_handler(std::uint32_t slot);
int zudorvel_ser_callback(zuserChannel* ch, int code);
void zudorvel_ser_subint_clear(zuserChannel* ch);
int zudorvel_ser_is_subint_enabled(zuserChannel* ch);
int zudorvel_ser_is_subint(zuserChannel* ch);
void zudorvel_serial_dummy_fcn(zuserChannel* ch, int event);

#define ZUDORVEL_SER_HANDLER_DECL(s) void zudorvel_ser_int_handler##s();
// clang-format off
ZUDORVEL_SER_HANDLER_DECL(00) ZUDORVEL_SER_HANDLER_DECL(01) ZUDORVEL_SER_HANDLER_DECL(02) ZUDORVEL_SER_HANDLER_DECL(03)
ZUDORVEL_SER_HANDLER_DECL(04) ZUDORVEL_SER_HANDLER_DECL(05) ZUDORVEL_SER_HANDLER_DECL(06) ZUDORVEL_SER_HANDLER_DECL(07)
ZUDORVEL_SER_HANDLER_DECL(08) ZUDORVEL_SER_HANDLER_DECL(09) ZUDORVEL_SER_HANDLER_DECL(10) ZUDORVEL_SER_HANDLER_DECL(11)
ZUDORVEL_SER_HANDLER_DECL(12) ZUDORVEL_SER_HANDLER_DECL(13) ZUDORVEL_SER_HANDLER_DECL(14) ZUDORVEL_SER_HANDLER_DECL(15)
// clang-format on
#undef ZUDORVEL_SER_HANDLER_DECL
