// Serial interface board access: four 16550-compatible UART channels (1..4
// here) behind one register block at 0x11000000 + slot x 0x40: data windows
// at +0x00..+0x0C (low byte: the UART register chosen by the select word),
// register select at +0x34, interrupt-line register ("STP register") at
// +0x38, identification at +0x3C. Board initialisation with the jumper
// check, UART set-up and read-back, polled and interrupt-context byte and
// word transfer, RS-485 byte transmission, single-register access. Every
// select-and-access sequence runs with external interrupts masked, since the
// select word is shared by the four channels and their handlers.
#pragma once

#include <cstdint>

struct zufenwars_parm_t {
    std::int32_t i[5];    // bytes collected so far per channel (1..4)
    std::int32_t data[5]; // the word being assembled per channel
};

extern zufenwars_parm_t* zufenwars_pp[16];

void zufenwars_init(std::uint32_t base);
void zufenwars_set_interrupt_line(std::uint32_t base, std::uint32_t line);
void zufenwars_uart_init2(std::uint32_t base, std::uint32_t channel, std::uint32_t baudrate,
                          std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                          std::uint32_t transceiver, std::uint32_t fifo_control,
                          std::uint32_t interrupt_enable, double clock);
void zufenwars_uart_init(std::uint32_t base, std::uint32_t channel, std::uint32_t baudrate,
                         std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                         std::uint32_t transceiver, std::uint32_t fifo_control,
                         std::uint32_t interrupt_enable);
void zufenwars_read_uart_init2(std::uint32_t base, std::uint32_t channel, std::uint32_t* baudrate,
                               std::uint32_t* databits, std::uint32_t* stopbits,
                               std::uint32_t* parity, std::uint32_t* fifo_enabled,
                               std::uint32_t* interrupt_enable, double clock);
void zufenwars_read_uart_init(std::uint32_t base, std::uint32_t channel, std::uint32_t* baudrate,
                              std::uint32_t* databits, std::uint32_t* stopbits,
                              std::uint32_t* parity, std::uint32_t* fifo_enabled,
                              std::uint32_t* interrupt_enable);
int zufenwars_tx_byte_poll(std::uint32_t base, std::uint32_t channel, std::uint8_t byte);
void zufenwars_tx_byte_int(std::uint32_t base, std::uint32_t channel, std::uint8_t byte);
int zufenwars_rx_byte_poll(std::uint32_t base, std::uint32_t channel, std::uint32_t* value);
void zufenwars_rx_byte_int(std::uint32_t base, std::uint32_t channel, std::uint32_t* value);
int zufenwars_rx_byte_poll_u8(std::uint32_t base, std::uint32_t channel, std::uint8_t* value);
void zufenwars_rx_byte_int_u8(std::uint32_t base, std::uint32_t channel, std::uint8_t* value);
int zufenwars_tx_byte_rs485(std::uint32_t base, std::uint32_t channel, std::uint8_t byte);
void zufenwars_word_transfer_enable(std::uint32_t base, std::uint32_t channel);
void zufenwars_word_transfer_disable(std::uint32_t base, std::uint32_t channel);
int zufenwars_tx_word_poll(std::uint32_t base, std::uint32_t channel, const std::uint32_t* word);
void zufenwars_tx_word_int(std::uint32_t base, std::uint32_t channel, const std::uint32_t* word);
int zufenwars_rx_word_poll(std::uint32_t base, std::uint32_t channel, std::uint32_t* word);
int zufenwars_rx_word_int(std::uint32_t base, std::uint32_t channel, std::uint32_t* word);
int zufenwars_transmitter_empty(std::uint32_t base, std::uint32_t channel);
int zufenwars_data_ready(std::uint32_t base, std::uint32_t channel);
int zufenwars_fifo_state(std::uint32_t base, std::uint32_t channel);
std::uint8_t zufenwars_read_ier(std::uint32_t base, std::uint32_t channel);
std::uint8_t zufenwars_read_iir(std::uint32_t base, std::uint32_t channel);
std::uint8_t zufenwars_read_mcr(std::uint32_t base, std::uint32_t channel);
std::uint8_t zufenwars_read_lsr(std::uint32_t base, std::uint32_t channel);
std::uint8_t zufenwars_read_msr(std::uint32_t base, std::uint32_t channel);
void zufenwars_write_mcr(std::uint32_t base, std::uint32_t channel, std::uint32_t value);
void zufenwars_init_uart_int(std::uint32_t base, std::uint32_t channel,
                             std::uint32_t interrupt_enable);
void zufenwars_fifo_enable(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_control);
void zufenwars_fifo_disable(std::uint32_t base, std::uint32_t channel);

// Register base of a board given in either form, and its slot.
std::uint32_t zufenwars_reg_base(std::uint32_t base);
inline std::uint32_t zufenwars_slot(std::uint32_t base) {
    return (zufenwars_reg_base(base) >> 6) & 0x0F;
}
