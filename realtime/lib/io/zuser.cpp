/*
 * Offers one serial channel interface over three kinds of UART hardware, choosing the backend by
 * the board type stored in the channel record. A channel is created by zuser_init and must pass
 * zuser_config before zuser_enable, since the configuration supplies the receive and transmit
 * interrupt bits that enabling writes. Received bytes go from the UART into rxFifo during the
 * interrupt pass and are fetched from there by the receive calls, while the same pass refills the
 * UART from txFifo. Errors in creation or configuration end the program; the other calls report
 * through return codes.
 */
#include "zuser.h"

#include "alvor/zualvor_int.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zualvor_ser.h"
#include "zudorvel_ser.h"
#include "zufenwar.h"
#include "zukelb.h"
#include "zumsg.h"

zuserChannel* zuser_lookup_table[17][4] = {};

// Columns are the board indexes 0..5 (1 on-board UART, 3 HIL board, 4 serial
// interface board).
const std::uint32_t zuser_board_descr[8][6] = {
    {2, 1, 1, 1, 4, 1},                    // channels
    {0, 1, 1, 0, 0, 1},                    // autoflow
    {1, 1, 1, 1, 1, 1},                    // RS-232
    {0, 0, 1, 1, 1, 1},                    // RS-422
    {0, 0, 0, 0, 1, 1},                    // RS-485
    {1, 0, 0, 0, 0, 0},                    // transceiver code 6
    {1, 1, 1, 1, 0, 1},                    // mark and space parity
    {3686400, 0, 0, 0, 1843200, 16000000}, // UART clock copied into new records
};

namespace {

// Gives the column of zuser_board_descr for a board type. Unknown types fall to column 0.
std::uint32_t board_index(std::int32_t bt) {
    switch (bt) {
    case ZUSER_BT_ONBOARD:
        return 1;
    case ZUSER_BT_HIL:
        return 3;
    case ZUSER_BT_SERIAL:
        return 4;
    default:
        return 0;
    }
}

void backend_free(zuserChannel* ch) {
    if (ch == nullptr)
        return;
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        zudorvel_serial_free(ch);
        return;
    case ZUSER_BT_SERIAL:
        zufenwar_serial_free(ch);
        return;
    case ZUSER_BT_ONBOARD:
        zualvor_serial_free(ch);
        return;
    default:
        return;
    }
}

// Reports the error, releases the channel and ends the program, so callers need no return after
// it. A null channel is allowed, for errors found before a record exists.
[[noreturn]] void fail(const char* op, unsigned long position, int channel, int code,
                       zuserChannel* ch) {
    char buffer[192];
    zuser_message_wrapper(position, channel, code, buffer, op);
    backend_free(ch);
    brt::exit(1);
}

// Replaces the whole interrupt enable register. Callers hold interrupts masked, because the write
// on the serial interface board is a select-and-access pair that a handler could split.
void ier_write(zuserChannel* ch, std::uint32_t value) {
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        zudorvel_serial_register_write(ch, ZUDORVEL_SER_IER, value);
        return;
    case ZUSER_BT_SERIAL:
        zufenwar_serial_register_write(ch, 1, value);
        return;
    case ZUSER_BT_ONBOARD:
        zualvor_serial_io_ier_set(ch, value);
        return;
    default:
        return;
    }
}

// which: 4 interrupt identification, 1 line status, other modem status.
std::uint32_t status_register_read(zuserChannel* ch, std::uint32_t which) {
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        return zudorvel_serial_register_read(ch, which == 4   ? ZUDORVEL_SER_IIR
                                                 : which == 1 ? ZUDORVEL_SER_LSR
                                                              : ZUDORVEL_SER_MSR);
    case ZUSER_BT_SERIAL:
        return zufenwar_serial_register_read(ch, which == 4 ? 2 : which == 1 ? 5 : 6);
    case ZUSER_BT_ONBOARD:
        // The on-board backend numbers these registers one higher than the 16550 offsets used for
        // the serial interface board: 3, 6 and 7 instead of 2, 5 and 6.
        return zualvor_serial_register_read(ch, which == 4 ? 3 : which == 1 ? 6 : 7);
    default:
        return 0;
    }
}

struct CodeText {
    int code;
    const char* text;
};
// Each text is used as a format string behind the operation name, so it must take exactly an
// unsigned long position and an int channel, in that order.
constexpr CodeText kTexts[] = {
    {501, "( 0x%02lX, ch=%d, memory: Allocation error on master."},
    {601, "( 0x%02lX, ch=%d, serCh: The UART channel wasn't initialized."},
    {602, "( 0x%02lX, ch=%d, baudrate: Illegal !"},
    {603, "( 0x%02lX, ch=%d, databits: Use range 5..8 bits!"},
    {604, "( 0x%02lX, ch=%d, stopbits: Illegal number (1-2 bits allowed)!"},
    {605, "( 0x%02lX, ch=%d, parity: Illegal parity!"},
    {606, "( 0x%02lX, ch=%d, trigger_level: Illegal UART trigger level!"},
    {607, "( 0x%02lX, ch=%d, trigger_level: Illegal user trigger level!"},
    {608, "( 0x%02lX, ch=%d, fifo_mode: Use range 0..(fifo_size - 1) bytes!"},
    {609, "( 0x%02lX, ch=%d, uart_mode: Transceiver not supported!"},
    {611, "( 0x%02lX, ch=%d, uart_mode: Autoflow is not supported!"},
    {612, "( 0x%02lX, ch=%d, Buffersize: Illegal"},
};

} // namespace

// Largest power of two not above the size, minus one: 100 gives 63, 64 gives 63 and 1 gives 0.
// Comparing with half the size keeps the shift from overflowing even for the largest 32-bit size.
std::uint32_t zuser_fifo_capacity(std::uint32_t fifo_size) {
    if (fifo_size == 0)
        return 0;
    std::uint32_t p = 1;
    while (p <= fifo_size / 2)
        p <<= 1;
    return p - 1;
}

// Formats in two steps: the operation name is joined to the text, then position and channel are
// filled in. The buffer must hold 160 bytes, and op must contain no percent sign because it
// becomes part of a format. Codes without a text, such as 100 and 508, give the unknown error
// message under submodule 0.
void zuser_message_wrapper(unsigned long position, int channel, int code, char* buffer,
                           const char* op) {
    // Code 1 is reported as the allocation error 501.
    int number = code == 1 ? 501 : code;
    for (const CodeText& t : kTexts) {
        if (t.code != number)
            continue;
        char format[128];
        brt::snprintf(format, sizeof format, "%s%s", op, t.text);
        brt::snprintf(buffer, 160, format, position, channel);
        msg_error_set(ZUSER_MSG_SUBMODULE, number, buffer);
        return;
    }
    brt::snprintf(buffer, 160, "MODULE ZuSER: Unknown error!");
    msg_error_set(0, code, buffer);
}

// A base of 0 selects the on-board UART; any other base must belong to a HIL or serial interface
// board. The channel counts from 0, so the serial interface board takes 0 to 3 and the other two
// only 0. All arguments are checked before a backend is called.
zuserChannel* zuser_init(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_size) {
    const char* op = "zuser_init";
    unsigned long position = (base & 0x07800000u) >> 23;
    std::int32_t bt = ZUSER_BT_ONBOARD;
    if (base != 0) {
        int t = kelb_board_type_get(base);
        if (t != ZUSER_BT_HIL && t != ZUSER_BT_SERIAL)
            fail(op, position, static_cast<int>(channel), 100, nullptr);
        bt = t;
    }
    std::uint32_t index = board_index(bt);
    if (channel >= zuser_board_descr[ZUSER_PROP_CHANNELS][index])
        fail(op, position, static_cast<int>(channel), 508, nullptr);
    if (fifo_size < 64)
        fail(op, position, static_cast<int>(channel), 612, nullptr);
    zuserChannel* ch = nullptr;
    int rc = 0;
    switch (bt) {
    case ZUSER_BT_HIL:
        rc = zudorvel_ser_init(base, fifo_size, &ch);
        break;
    case ZUSER_BT_SERIAL:
        rc = zufenwar_ser_init(base, channel, fifo_size, &ch);
        break;
    default:
        rc = zualvor_ser_init(ZUSER_ONBOARD_BASE, fifo_size, &ch);
        break;
    }
    // The record is handed on even though the backend failed, so that whatever it did create can
    // be released.
    if (rc != 0)
        fail(op, position, static_cast<int>(channel), rc, ch);
    ch->board_bt = bt;
    ch->board = index;
    ch->channel = channel;
    // No interrupt is wanted yet: zuser_enable before zuser_config would write 0 and leave the
    // UART silent.
    ch->interrupt_mode = 0;
    ch->frequency = zuser_board_descr[ZUSER_PROP_CLOCK][index];
    ch->subint = 0;
    return ch;
}

// Checks every argument against the abilities of the board, stores the accepted modes in the
// record and passes them to the backend. It returns only on success, with 0; each refusal goes
// through fail, which also releases the channel.
int zuser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                 std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                 std::uint32_t uart_trigger_level, std::int32_t user_trigger_level,
                 std::uint32_t uart_mode) {
    const char* op = "zuser_config";
    // Without a record there is no position or channel to show.
    if (ch == nullptr)
        fail(op, 0, -1, 601, nullptr);
    unsigned long position = ch->module;
    int channel = static_cast<int>(ch->channel);
    // A record with a board index outside the table is judged by column 0 instead of reading past
    // the row.
    std::uint32_t b = ch->board < 6 ? ch->board : 0;
    if (databits < 5 || databits > 8)
        fail(op, position, channel, 603, ch);
    // The argument is a code, 0 or 1, and not the number of bits the message speaks of, so 2 is
    // refused.
    if (stopbits > 1)
        fail(op, position, channel, 604, ch);
    if (uart_trigger_level > 3)
        fail(op, position, channel, 606, ch);
    // Parity codes 3 and 4 depend on the board; the serial interface board does not offer them.
    if ((parity == 3 || parity == 4) && zuser_board_descr[ZUSER_PROP_MARK_SPACE][b] == 0)
        fail(op, position, channel, 605, ch);
    if (parity > 4)
        fail(op, position, channel, 605, ch);
    if ((uart_mode & 1) && zuser_board_descr[ZUSER_PROP_AUTOFLOW][b] == 0)
        fail(op, position, channel, 611, ch);
    // Bit 0 of uart_mode asks for autoflow and bits 1 to 3 choose the transceiver, so 3 means
    // RS-422 with autoflow. Codes from 8 up match no case and are refused.
    std::uint32_t transceiver = uart_mode & 0xE;
    bool allowed = false;
    switch (transceiver) {
    case 0:
        allowed = zuser_board_descr[ZUSER_PROP_RS232][b] != 0;
        break;
    case 2:
        allowed = zuser_board_descr[ZUSER_PROP_RS422][b] != 0;
        break;
    case 4:
        allowed = zuser_board_descr[ZUSER_PROP_RS485][b] != 0;
        break;
    case 6:
        allowed = zuser_board_descr[ZUSER_PROP_MODE6][b] != 0;
        break;
    default:
        break;
    }
    if (!allowed)
        fail(op, position, channel, 609, ch);
    ch->rs_mode = uart_mode;
    // Levels are checked against what the receive FIFO can really hold (its
    // power-of-two capacity minus one), so a level it can never reach is
    // refused instead of silently never raising its event.
    std::uint32_t capacity = zuser_fifo_capacity(ch->fifo_size);
    // Two values are special: -1 takes over the UART's own trigger level, and 0 is accepted but
    // switches receive events off in zuser_subint_round. The cast is reached only for values that
    // are not negative.
    if (user_trigger_level < -1 ||
        (user_trigger_level >= 0 && static_cast<std::uint32_t>(user_trigger_level) > capacity))
        fail(op, position, channel, 607, ch);
    // Bytes in the UART FIFO for trigger codes 0 to 3. Code 2 with a user level of -1 gives a
    // level of 8.
    static constexpr std::uint32_t kUartTrigger[4] = {1, 4, 8, 14};
    ch->user_trigger_level = user_trigger_level == -1
                                 ? kUartTrigger[uart_trigger_level]
                                 : static_cast<std::uint32_t>(user_trigger_level);
    if (fifo_mode > capacity)
        fail(op, position, channel, 608, ch);
    if (ch->rxFifo != nullptr)
        ch->rxFifo->mode = fifo_mode;
    ch->fifo_mode = fifo_mode;
    // Adds the receive and transmit enable bits. Because they are merged in, line and modem status
    // bits from an earlier zuser_subint_enable survive a new configuration.
    ch->interrupt_mode |= 3;
    int rc = 0;
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        // This backend takes its own transceiver code, not uart_mode: 0 for RS-422 and 2 for
        // RS-232, the only two kinds the checks above let through for this board.
        rc = zudorvel_ser_config(ch, fifo_mode, baudrate, databits, stopbits, parity,
                                 uart_trigger_level, ch->user_trigger_level,
                                 transceiver == 2 ? 0 : 2);
        break;
    case ZUSER_BT_SERIAL:
        rc = zufenwar_ser_config(ch, fifo_mode, baudrate, databits, stopbits, parity,
                                 uart_trigger_level, ch->user_trigger_level, uart_mode);
        break;
    case ZUSER_BT_ONBOARD:
        rc = zualvor_ser_config(ch, fifo_mode, baudrate, databits, stopbits, parity,
                                uart_trigger_level, ch->user_trigger_level, uart_mode);
        break;
    default:
        rc = 4;
        break;
    }
    if (rc != 0)
        fail(op, position, channel, rc, ch);
    return 0;
}

// Without a usable backend the result is ZUSER_NO_BACKEND and count_written is left as it was,
// unlike the receive calls, which set their count to 0.
int zuser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                   std::uint32_t* count_written) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        return zudorvel_ser_transmit(ch, count, data, count_written);
    case ZUSER_BT_SERIAL:
        return zufenwar_ser_transmit(ch, count, data, count_written);
    case ZUSER_BT_ONBOARD:
        return zualvor_ser_transmit(ch, count, data, count_written);
    default:
        return ZUSER_NO_BACKEND;
    }
}

namespace {
// An overflow is reported together with data, once, and then cleared. If nothing was read the flag
// stays set for a later call, or for zuser_error_read.
int receive_result(zuserChannel* ch, std::uint32_t n, std::uint32_t* count_read) {
    *count_read = n;
    if (n == 0)
        return ZUSER_NOTHING_RECEIVED;
    if (ch->rxFifo->error == ZUFIFO_OVERFLOW) {
        ch->rxFifo->error = 0;
        return ZUSER_FIFO_OVERFLOW;
    }
    return ZUSER_NO_ERROR;
}
} // namespace

int zuser_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                  std::uint32_t* count_read) {
    if (ch == nullptr || ch->rxFifo == nullptr) {
        *count_read = 0;
        return ZUSER_NO_BACKEND;
    }
    // Takes bytes from the software FIFO only; the UART is not touched. The read happens before
    // the overflow flag is examined.
    return receive_result(ch, zufifo_read(ch->rxFifo, count, data), count_read);
}

int zuser_receive_term(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                       std::uint32_t* count_read, std::uint32_t term) {
    if (ch == nullptr || ch->rxFifo == nullptr) {
        *count_read = 0;
        return ZUSER_NO_BACKEND;
    }
    // Only the low byte of term counts, so 0x10A ends at 0x0A.
    return receive_result(ch, zufifo_read_term(ch->rxFifo, count, data, term & 0xFF), count_read);
}

int zuser_error_read(zuserChannel* ch) {
    if (ch == nullptr || ch->rxFifo == nullptr)
        return 0;
    // Reading and clearing must be one step, or an overflow noted by the interrupt pass in between
    // would be lost.
    tessal_interrupts_masked masked;
    int e = static_cast<int>(ch->rxFifo->error);
    ch->rxFifo->error = 0;
    return e;
}

std::uint32_t zuser_transmit_fifo_level(zuserChannel* ch) {
    return ch == nullptr ? 0 : zufifo_in_count_get(ch->txFifo);
}

std::uint32_t zuser_receive_fifo_level(zuserChannel* ch) {
    return ch == nullptr ? 0 : zufifo_in_count_get(ch->rxFifo);
}

int zuser_fifo_reset(zuserChannel* ch) {
    if (ch == nullptr)
        return 0;
    switch (ch->board_bt) {
    case ZUSER_BT_HIL:
        return zudorvel_ser_fifo_reset(ch);
    case ZUSER_BT_SERIAL:
        return zufenwar_ser_fifo_reset(ch);
    case ZUSER_BT_ONBOARD:
        return zualvor_ser_fifo_reset(ch);
    default:
        return 0;
    }
}

// Reads the register directly, past the copies saved by the interrupt pass, which stay in place
// for zuser_status_read. Success is reported as 4, the same value that function uses for a live
// read.
int zuser_io_status_read(zuserChannel* ch, std::uint32_t which, std::uint32_t* value) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked; // the serial board's select-and-read pair
    *value = status_register_read(ch, which);
    return 4;
}

// For each register in the mask, a copy saved by the interrupt pass is preferred and used up;
// otherwise the hardware is read. The result is 0 for a saved copy and 4 for a live read, and
// belongs to the last selected register in the order 4, 1, 2. With mask 6, a saved isr and no
// saved msr it is 4.
int zuser_status_read(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    int result = 4;
    struct Item {
        std::uint32_t bit;
        std::uint8_t* saved;
        std::uint32_t* field;
    };
    Item items[3] = {{4, &ch->isr, &ch->intStatusReg},
                     {1, &ch->lsr, &ch->lineStatusReg},
                     {2, &ch->msr, &ch->modemStatusReg}};
    for (Item& it : items) {
        if (!(mask & it.bit))
            continue;
        // Reading line or modem status on a 16550 clears its event bits, so the handler's copy may
        // be the sole trace of them. A saved value of 0 counts as no copy.
        if (*it.saved != 0) {
            *it.field = *it.saved;
            *it.saved = 0;
            result = 0;
            continue;
        }
        *it.field = status_register_read(ch, it.bit == 4 ? 4 : it.bit == 1 ? 1 : 2);
        result = 4;
    }
    return result;
}

int zuser_set(zuserChannel* ch, std::uint32_t type, const std::uint32_t* value) {
    if (ch != nullptr && type == 1 && value != nullptr)
        ch->frequency = *value;
    return 0;
}

// Returns the previous handler so that the caller can put it back. Install one before enabling any
// sub-interrupt, because zuser_interrupt_pass calls it without a null test.
zuser_subint_handler_t zuser_subint_handler_inst(zuserChannel* ch, zuser_subint_handler_t handler) {
    if (ch == nullptr)
        return nullptr;
    zuser_subint_handler_t previous = ch->subint_handler;
    ch->subint_handler = handler;
    return previous;
}

// Modem and line status need their own enable bit in the UART; the receive and transmit bits come
// from zuser_config, so for those only the mask changes. A nonzero mask writes the full
// interrupt_mode, which also switches on a channel that zuser_disable had silenced.
int zuser_subint_enable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ch->subint_mask = static_cast<std::uint8_t>(ch->subint_mask | mask);
    if (mask != 0) {
        if (mask & ZUSER_SUBINT_MSR)
            ch->interrupt_mode |= 8;
        if (mask & ZUSER_SUBINT_LSR)
            ch->interrupt_mode |= 4;
        ier_write(ch, ch->interrupt_mode);
    }
    return 0;
}

// Only the modem status bit is taken out of the UART. Line status interrupts, once enabled, are
// still served and saved, but the handler is no longer called for them.
int zuser_subint_disable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ch->subint_mask = static_cast<std::uint8_t>(ch->subint_mask & ~mask);
    if (mask & ZUSER_SUBINT_MSR) {
        ch->interrupt_mode &= ~8u;
        ier_write(ch, ch->interrupt_mode);
    }
    return 0;
}

int zuser_enable(zuserChannel* ch) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ier_write(ch, ch->interrupt_mode);
    return 0;
}

// Silences the UART but keeps interrupt_mode, so zuser_enable brings back the same set of
// interrupts.
int zuser_disable(zuserChannel* ch) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ier_write(ch, 0);
    return 0;
}

// The value goes to the UART without being recorded, so the next write of interrupt_mode replaces
// it.
int zuser_io_ier_set(zuserChannel* ch, std::uint32_t value) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ier_write(ch, value & 0xFF);
    return 0;
}

void zuser_free(zuserChannel* ch) {
    backend_free(ch);
}

// The same pointer comes back and no bytes are reordered, as in the reverse function below.
void* zuser_word2bytes(void* p) {
    return p;
}

void* zuser_bytes2word(void* p) {
    return p;
}

// Serves one interrupt cause. The low four bits of the identification register choose the case, so
// 0xC4 is handled as 4, while the full value is kept in isr. When there is something to tell, the
// matching bit goes into subint and the event code is returned; ZUSER_EVENT_END leaves subint as
// it was.
int zuser_subint_round(zuserChannel* ch, const zuser_backend_ops& ops, std::uint32_t* id) {
    ch->isr = ops.read_iir(ch);
    *id = ch->isr & 0x0F;
    switch (*id) {
    case 0:
        ch->msr = ops.read_msr(ch);
        ch->subint = ZUSER_SUBINT_MSR;
        return ZUSER_EVENT_MSR;
    case 2: {
        std::uint8_t bytes[16];
        // Sixteen bytes fill the transmit FIFO of a 16550. The transmit event is raised only once
        // the software FIFO has run dry.
        std::uint32_t n = zufifo_read(ch->txFifo, sizeof bytes, bytes);
        if (n != 0) {
            ops.transmit(ch, n, bytes);
            return ZUSER_EVENT_END;
        }
        ch->subint = ZUSER_SUBINT_TX;
        return ZUSER_EVENT_TX;
    }
    case 4:
    // Received data and the receive timeout are served alike. Taking the bytes out of the UART is
    // what removes the cause, so it happens whether or not an event follows.
    case 12: {
        std::uint8_t bytes[16];
        std::uint32_t n = ops.receive(ch, sizeof bytes, bytes);
        zufifo_write(ch->rxFifo, n, bytes);
        // The level is taken after the new bytes are stored. With a trigger of 8, 5 waiting and 4
        // new bytes raise the event, 5 and 2 do not.
        std::uint32_t level = zufifo_in_count_get(ch->rxFifo);
        if (ch->user_trigger_level == 0 || level < ch->user_trigger_level)
            return ZUSER_EVENT_END;
        ch->subint = ZUSER_SUBINT_RX;
        return ZUSER_EVENT_RX;
    }
    case 6:
        ch->lsr = ops.read_lsr(ch);
        ch->subint = ZUSER_SUBINT_LSR;
        return ZUSER_EVENT_LSR;
    // No cause pending, or an unknown one. The id is forced to 1 so that the loop in
    // zuser_interrupt_pass stops in both cases.
    default:
        *id = 1;
        return ZUSER_EVENT_END;
    }
}

// Runs rounds until the UART reports no further cause, calling the user handler for each event its
// mask admits. The whole pass, handler calls included, runs with interrupts masked, so handlers
// should be short.
void zuser_interrupt_pass(zuserChannel* ch, const zuser_backend_ops& ops) {
    if (ch == nullptr)
        return;
    tessal_interrupts_masked masked;
    ch->subint = 0;
    bool called = false;
    // A UART that never stops reporting a cause would hold the processor
    // here for ever; far more rounds than its FIFOs can need end the pass.
    for (int round = 0; round < 256; ++round) {
        std::uint32_t id = 1;
        int code = zuser_subint_round(ch, ops, &id);
        if ((ch->subint & ch->subint_mask) != 0) {
            ch->subint_handler(ch, code);
            // A following round that ends without an event does not touch subint, so a bit left
            // here would call the handler again.
            ch->subint = 0;
            called = true;
        }
        if (id == 1)
            break;
    }
    // One closing call tells the handler that the pass is over, but only if it was called at least
    // once before.
    if (called)
        ch->subint_handler(ch, ZUSER_EVENT_END);
}
