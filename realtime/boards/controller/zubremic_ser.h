// The controller board's UART: one 16550-compatible UART with 16-byte FIFOs
// and automatic flow control, register n as a 16-bit word at 0x11000000 +
// 2n, clocked at 16 MHz. Initialisation, single bytes, block sending polled
// and by interrupt (16 bytes per step), receiving, and an interrupt
// acknowledge that moves received bytes into a 32-byte software FIFO and
// keeps the last line and modem status.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUBREMIC_SER_BASE = 0x11000000;
inline constexpr double ZUBREMIC_SER_CLOCK = 16000000.0;

enum uart_tx_state { ZUBREMIC_SER_TX_READY = 0, ZUBREMIC_SER_TX_FAILED = 1 };
enum uart_rx_state { ZUBREMIC_SER_RX_READY = 0, ZUBREMIC_SER_RX_FAILED = 1 };

// FIFO-control trigger bits by requested level in bytes (0 to 16).
extern const std::uint16_t zubremic_ser_trigger_level[17];
// Modem-control masks: [0] clears automatic flow control and RTS, [1] sets them.
extern const std::uint16_t zubremic_ser_autoflow[2];
extern std::uint16_t zubremic_ser_rest_data_ind;
extern std::uint8_t zubremic_ser_sw_fifo[32];
extern std::uint32_t zubremic_ser_sw_fifo_ridx;
extern std::uint32_t zubremic_ser_sw_fifo_widx;
extern std::uint16_t zubremic_ser_sw_lsr_register;
extern std::uint16_t zubremic_ser_sw_msr_register;

void zubremic_serial_init(std::uint32_t baudrate, std::uint16_t databits, std::uint16_t stopbits,
                          std::uint16_t parity, std::uint16_t transceiver, std::uint16_t fifo_level,
                          std::uint16_t autoflow, std::uint16_t interrupts);
uart_tx_state zubremic_serial_tx_byte(std::uint8_t byte);
void zubremic_serial_intmode_txbyte(std::uint8_t byte);
uart_rx_state zubremic_serial_rx_byte(std::uint8_t* byte_out);
void zubremic_serial_intmode_rxbyte(std::uint8_t* byte_out);
uart_tx_state zubremic_serial_transmitter_empty();
int zubremic_serial_data_ready();
void zubremic_serial_fifo_enable(std::uint16_t level);
void zubremic_serial_fifo_disable();
int zubremic_serial_fifo_state();
void zubremic_serial_autoflow_enable();
void zubremic_serial_autoflow_disable();
void zubremic_serial_interrupt_set(std::uint16_t mask);
std::uint16_t zubremic_serial_pollmode_send(const std::uint8_t* buffer, std::uint16_t count);
std::uint16_t zubremic_serial_intmode_send(const std::uint8_t* buffer, std::uint16_t count);
// Takes at most 16 bytes (the hardware FIFO) a call: buffer needs 16 bytes.
int zubremic_serial_pollmode_receive(std::uint8_t* buffer, std::uint16_t* count_out);
void zubremic_serial_intmode_receive(std::uint8_t* buffer, std::uint16_t* count_out);
int zubremic_serial_acknowledge();
int zubremic_serial_fifo_byte_get();
int zubremic_serial_lsr_get();
int zubremic_serial_msr_get();
