// Generic serial module: one interface to every UART of the system (the
// processor board's on-board UART, the four channels of the serial interface
// board, the HIL I/O board's UART). A channel is opened with zuser_init,
// configured with zuser_config and then served through byte FIFOs: the
// application writes and reads the software FIFOs, the back-end's interrupt
// handler moves bytes between them and the UART's 16-byte FIFO and raises
// sub-interrupt events to the application's handler. Every hardware
// operation dispatches on the channel's bus board type to its back-end
// (zualvor_ser, zufenwar, zudorvel_ser).
//
// Configuration and initialisation errors are fatal (message, record freed,
// exit(1)); run-time operations report by result code.
#pragma once

#include <cstdint>

#include "zufifo.h"

// Submodule number of this build's error messages (another build posts 29).
#ifndef ZUSER_MSG_SUBMODULE
#define ZUSER_MSG_SUBMODULE 5
#endif

inline constexpr std::uint32_t ZUSER_ONBOARD_BASE = 0x12000000;
inline constexpr std::int32_t ZUSER_BT_ONBOARD = -1;
inline constexpr std::int32_t ZUSER_BT_HIL = 29;
inline constexpr std::int32_t ZUSER_BT_SERIAL = 14;

// Result codes.
inline constexpr int ZUSER_NO_ERROR = 0;
inline constexpr int ZUSER_NO_BACKEND = 4;
inline constexpr int ZUSER_NOTHING_RECEIVED = 5;
inline constexpr int ZUSER_FIFO_OVERFLOW = 202;

// Bits of the status words' low byte (interrupt, line and modem status).
inline constexpr std::uint32_t ZuSER_FIFO_STATUS_BIT1 = 0x80, ZuSER_FIFO_STATUS_BIT0 = 0x40,
                               ZuSER_INT_PRIORITY_BIT2 = 0x08, ZuSER_INT_PRIORITY_BIT1 = 0x04,
                               ZuSER_INT_PRIORITY_BIT0 = 0x02, ZuSER_INT_STATUS = 0x01;
inline constexpr std::uint32_t ZuSER_FIFO_DATA_ERR = 0x80, ZuSER_THR_TSR_STATUS = 0x40,
                               ZuSER_THR_STATUS = 0x20, ZuSER_BREAK_STATUS = 0x10,
                               ZuSER_FRAMING_ERR = 0x08, ZuSER_PARITY_ERR = 0x04,
                               ZuSER_OVERRUN_ERR = 0x02, ZuSER_RECEIVE_DATA_RDY = 0x01;
inline constexpr std::uint32_t ZuSER_OP2_STATUS = 0x80, ZuSER_OP1_STATUS = 0x40,
                               ZuSER_DTR_STATUS = 0x20, ZuSER_RTS_STATUS = 0x10,
                               ZuSER_DELTA_DCD_STATUS = 0x08, ZuSER_TRAIL_RI_STATUS = 0x04,
                               ZuSER_DELTA_DSR_STATUS = 0x02, ZuSER_CTS_STATUS = 0x01;

// Sub-interrupt event bits and the codes handed to the handler.
inline constexpr std::uint8_t ZUSER_SUBINT_RX = 1, ZUSER_SUBINT_TX = 2, ZUSER_SUBINT_LSR = 4,
                              ZUSER_SUBINT_MSR = 8;
inline constexpr int ZUSER_EVENT_RX = 0, ZUSER_EVENT_TX = 1, ZUSER_EVENT_LSR = 2,
                     ZUSER_EVENT_MSR = 3, ZUSER_EVENT_END = -1;

using zuser_ISR = std::uint32_t;
using zuser_LSR = std::uint32_t;
using zuser_MSR = std::uint32_t;

struct zuserChannel;
using zuser_subint_handler_t = void (*)(zuserChannel* ch, int event);

struct zuserService {
    std::uint32_t data0, data1, data2, module, queue, type;
    std::int32_t index;
};

struct zuserChannel {
    zuser_ISR intStatusReg;
    zuser_LSR lineStatusReg;
    zuser_MSR modemStatusReg;
    std::uint32_t module;
    std::uint32_t channel;
    std::int32_t board_bt;
    std::uint32_t board;
    std::uint32_t fifo_size;
    std::uint32_t frequency;
    std::uint32_t baudrate;
    std::uint32_t databits;
    std::uint32_t stopbits;
    std::uint32_t parity;
    std::uint32_t rs_mode;
    std::uint32_t fifo_mode;
    std::uint32_t uart_trigger_level;
    std::uint32_t user_trigger_level;
    zuser_subint_handler_t subint_handler;
    zuserService* serService;
    std::uint32_t queue;
    zufifo_t* txFifo;
    zufifo_t* rxFifo;
    std::uint8_t isr, lsr, msr;
    std::uint32_t interrupt_mode;
    std::uint8_t subint_mask;
    std::int8_t subint;
};

// Channel records by bus slot (rows 0..15) and channel (columns 0..3); row
// 16, column 0 is the on-board UART.
extern zuserChannel* zuser_lookup_table[17][4];
// Capability table: property rows by board index 0..5 (see zuser.cpp).
enum zuser_property {
    ZUSER_PROP_CHANNELS,
    ZUSER_PROP_AUTOFLOW,
    ZUSER_PROP_RS232,
    ZUSER_PROP_RS422,
    ZUSER_PROP_RS485,
    ZUSER_PROP_MODE6,
    ZUSER_PROP_MARK_SPACE,
    ZUSER_PROP_CLOCK,
};
extern const std::uint32_t zuser_board_descr[8][6];

zuserChannel* zuser_init(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_size);
int zuser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                 std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                 std::uint32_t uart_trigger_level, std::int32_t user_trigger_level,
                 std::uint32_t uart_mode);
int zuser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                   std::uint32_t* count_written);
int zuser_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                  std::uint32_t* count_read);
int zuser_receive_term(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                       std::uint32_t* count_read, std::uint32_t term);
int zuser_error_read(zuserChannel* ch);
std::uint32_t zuser_transmit_fifo_level(zuserChannel* ch);
std::uint32_t zuser_receive_fifo_level(zuserChannel* ch);
int zuser_fifo_reset(zuserChannel* ch);
int zuser_io_status_read(zuserChannel* ch, std::uint32_t which, std::uint32_t* value);
int zuser_status_read(zuserChannel* ch, std::uint32_t mask);
int zuser_set(zuserChannel* ch, std::uint32_t type, const std::uint32_t* value);
zuser_subint_handler_t zuser_subint_handler_inst(zuserChannel* ch, zuser_subint_handler_t handler);
int zuser_subint_enable(zuserChannel* ch, std::uint32_t mask);
int zuser_subint_disable(zuserChannel* ch, std::uint32_t mask);
int zuser_enable(zuserChannel* ch);
int zuser_disable(zuserChannel* ch);
int zuser_io_ier_set(zuserChannel* ch, std::uint32_t value);
void zuser_free(zuserChannel* ch);
void* zuser_word2bytes(void* p);
void* zuser_bytes2word(void* p);
// Posts the message of a failed init or config (op is "zuser_init" or
// "zuser_config") into buffer (at least 160 bytes).
void zuser_message_wrapper(unsigned long position, int channel, int code, char* buffer,
                           const char* op);

// The interrupt pass the back-ends' handlers run for their channel, through
// the back-end's own register access and transmit.
struct zuser_backend_ops {
    std::uint8_t (*read_iir)(zuserChannel*);
    std::uint8_t (*read_lsr)(zuserChannel*);
    std::uint8_t (*read_msr)(zuserChannel*);
    std::uint32_t (*transmit)(zuserChannel*, std::uint32_t count, const std::uint8_t* data);
    std::uint32_t (*receive)(zuserChannel*, std::uint32_t count, std::uint8_t* buffer);
};
// One round: returns the event code (or -1 for none) and stores the
// identification's low 4 bits in *id (1 when the round ends the pass).
int zuser_subint_round(zuserChannel* ch, const zuser_backend_ops& ops, std::uint32_t* id);
void zuser_interrupt_pass(zuserChannel* ch, const zuser_backend_ops& ops);
// Largest number of bytes a software FIFO of the requested size holds.
std::uint32_t zuser_fifo_capacity(std::uint32_t fifo_size);
