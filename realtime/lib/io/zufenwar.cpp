/*
 * Drives the four UART channels of a serial board for the generic serial layer. zufenwar_ser_init
 * creates or reuses a channel record, hooks the handler instance for its slot and channel, and
 * files the record in zuser_lookup_table, where zufenwar_ser_interrupt_handler finds it again;
 * zufenwar_ser_config must follow to program the UART. Outgoing bytes go through txFifo to the
 * UART, and interrupts are served by zuser_interrupt_pass using the operations in kOps. All
 * register access goes through one select register per board, so interrupts are masked around it.
 */
#include "zufenwar.h"

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "kelbint.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zufenwars.h"
#include "zumem.h"

namespace {

std::uint32_t reg_base(const zuserChannel* ch) {
    return zufenwars_reg_base(ch->module);
}
// Register blocks lie 0x40 apart, so bits 6 to 9 hold the slot: 0x11000140 >> 6 ends in 5, slot 5.
std::uint32_t slot_of(const zuserChannel* ch) {
    return (reg_base(ch) >> 6) & 0x0F;
}

std::uint8_t read_iir(zuserChannel* ch) {
    return zufenwar_serial_register_read(ch, 2);
}
std::uint8_t read_lsr(zuserChannel* ch) {
    return zufenwar_serial_register_read(ch, 5);
}
std::uint8_t read_msr(zuserChannel* ch) {
    return zufenwar_serial_register_read(ch, 6);
}

// Filled by position, so the order must match the fields of zuser_backend_ops.
const zuser_backend_ops kOps = {read_iir, read_lsr, read_msr, zufenwar_serial_transmit,
                                zufenwar_serial_receive};

// Same mode bit that makes zufenwar_serial_config choose transceiver 2, where the line driver is
// switched on only while sending.
bool rs485(const zuserChannel* ch) {
    return ch->rs_mode & 4;
}

} // namespace

// An interrupt vector passes no arguments, so each slot and channel pair gets a function of its
// own. Pasting a 1 in front keeps slot numbers such as 08 from being read as invalid octal: 108 -
// 100 = 8.
#define ZUFENWAR_HANDLER_DEF(s, c)                                                                 \
    void zufenwar_ser_int_handler##s##_##c() {                                                     \
        zufenwar_ser_interrupt_handler(1##s - 100, c);                                             \
    }
#define ZUFENWAR_HANDLERS(s)                                                                       \
    ZUFENWAR_HANDLER_DEF(s, 0)                                                                     \
    ZUFENWAR_HANDLER_DEF(s, 1) ZUFENWAR_HANDLER_DEF(s, 2) ZUFENWAR_HANDLER_DEF(s, 3)
// clang-format off
ZUFENWAR_HANDLERS(00) ZUFENWAR_HANDLERS(01) ZUFENWAR_HANDLERS(02) ZUFENWAR_HANDLERS(03)
ZUFENWAR_HANDLERS(04) ZUFENWAR_HANDLERS(05) ZUFENWAR_HANDLERS(06) ZUFENWAR_HANDLERS(07)
ZUFENWAR_HANDLERS(08) ZUFENWAR_HANDLERS(09) ZUFENWAR_HANDLERS(10) ZUFENWAR_HANDLERS(11)
ZUFENWAR_HANDLERS(12) ZUFENWAR_HANDLERS(13) ZUFENWAR_HANDLERS(14) ZUFENWAR_HANDLERS(15)
// clang-format on
#undef ZUFENWAR_HANDLERS
#undef ZUFENWAR_HANDLER_DEF

#define ZUFENWAR_ROW(s)                                                                            \
    {                                                                                              \
        zufenwar_ser_int_handler##s##_0, zufenwar_ser_int_handler##s##_1,                          \
            zufenwar_ser_int_handler##s##_2, zufenwar_ser_int_handler##s##_3                       \
    }
                void (*const zufenwar_ser_int_functions[16][4])() = {
                    ZUFENWAR_ROW(00), ZUFENWAR_ROW(01), ZUFENWAR_ROW(02), ZUFENWAR_ROW(03),
                    ZUFENWAR_ROW(04), ZUFENWAR_ROW(05), ZUFENWAR_ROW(06), ZUFENWAR_ROW(07),
                    ZUFENWAR_ROW(08), ZUFENWAR_ROW(09), ZUFENWAR_ROW(10), ZUFENWAR_ROW(11),
                    ZUFENWAR_ROW(12), ZUFENWAR_ROW(13), ZUFENWAR_ROW(14), ZUFENWAR_ROW(15)};
#undef ZUFENWAR_ROW

// Gives a new record a handler that can be called before a real one is set.
void zufenwar_serial_dummy_fcn(zuserChannel*, int) {}

// Select, then access the channel's window: callers mask interrupts.
void zufenwar_serial_register_write(zuserChannel* ch, std::uint32_t n, std::uint32_t value) {
    std::uint32_t reg = reg_base(ch);
    // The four channels share this select register. An interrupt that touches another register
    // between the select and the access would redirect the access.
    bsim::hw_write32(reg + 0x34, n & 7);
    bsim::eieio();
    bsim::hw_write32(reg + 4 * (ch->channel & 3), value & 0xFF);
    // Keeps this write ahead of the select write of the next access.
    bsim::eieio();
}

std::uint8_t zufenwar_serial_register_read(zuserChannel* ch, std::uint32_t n) {
    std::uint32_t reg = reg_base(ch);
    bsim::hw_write32(reg + 0x34, n & 7);
    bsim::eieio();
    return static_cast<std::uint8_t>(bsim::hw_read32(reg + 4 * (ch->channel & 3)));
}

// Expects the table entry to be empty, because it overwrites it without freeing an older record.
// If memory runs out it returns null and leaves the table as it was.
zuserChannel* zufenwar_serial_init(std::uint32_t base, std::uint32_t channel) {
    std::uint32_t slot = zufenwars_slot(base);
    auto* ch = static_cast<zuserChannel*>(zu_malloc(sizeof(zuserChannel)));
    if (ch == nullptr)
        return nullptr;
    *ch = zuserChannel{};
    ch->module = base;
    ch->channel = channel;
    ch->subint_handler = zufenwar_serial_dummy_fcn;
    ch->frequency = ZUFENWAR_CLOCK;
    zuser_lookup_table[slot][channel & 3] = ch;
    return ch;
}

// Returns 1 when memory runs out, otherwise 0. If only a FIFO could not be allocated, the record
// stays in the table with *out set, and the next call takes the reuse path.
int zufenwar_ser_init(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_size,
                      zuserChannel** out) {
    std::uint32_t slot = zufenwars_slot(base);
    channel &= 3;
    bool any = false;
    for (zuserChannel* c : zuser_lookup_table[slot])
        any = any || c != nullptr;
    // The board has one interrupt line for its four channels, so only the first record of a slot
    // allocates and programs it.
    if (!any) {
        int line = alloc_kelb_int_line(base);
        zufenwars_set_interrupt_line(base, static_cast<std::uint32_t>(line));
    }
    // The vector goes in before the record may exist; the handler ignores an empty table entry.
    install_kelb_int_vector(base, static_cast<std::int32_t>(channel),
                            zufenwar_ser_int_functions[slot][channel]);
    zuserChannel* ch = zuser_lookup_table[slot][channel];
    if (ch != nullptr) {
        zufifo_free(ch->txFifo);
        zufifo_free(ch->rxFifo);
        ch->txFifo = ch->rxFifo = nullptr;
    } else {
        ch = zufenwar_serial_init(base, channel);
        if (ch == nullptr)
            return 1;
    }
    *out = ch;
    ch->txFifo = zufifo_init(fifo_size, 0);
    ch->rxFifo = zufifo_init(fifo_size, 1);
    if (ch->txFifo == nullptr || ch->rxFifo == nullptr)
        return 1;
    ch->fifo_size = fifo_size;
    return 0;
}

int zufenwar_ser_config(zuserChannel* ch, std::uint32_t, std::uint32_t baudrate,
                        std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                        std::uint32_t uart_trigger_level, std::uint32_t, std::uint32_t uart_mode) {
    if (ch == nullptr)
        return 601;
    // At the default clock of 1843200 both limits are 115200. A changed ch->frequency moves only
    // the second one, which applies when mode bit 2 or 4 is set.
    if ((uart_mode & 6) == 0) {
        if (baudrate > 115200)
            return 602;
    } else if (baudrate > ch->frequency / 16) {
        return 602;
    }
    // Also keeps zero out of the division below.
    if (baudrate < 5)
        return 602;
    // The divisor latch holds 16 bits, and 0 stops the UART: a clock raised
    // with zuser_set can leave a rate no divisor gives.
    float rate = static_cast<float>(baudrate);
    float q = static_cast<float>(ch->frequency / (rate * 16.0f) + 0.5);
    // zufenwars_uart_init2 works the divisor out again but keeps only 16 bits, so a value such as
    // 0x10000 would be latched as 0 if it were not refused here.
    std::uint32_t divisor = bsim::ppc_double_to_u32(q);
    if (divisor == 0 || divisor > 0xFFFF)
        return 602;
    // Programming the UART clears its interrupt enables; passing the stored interrupt_mode puts
    // them back.
    zufenwar_serial_config(ch, baudrate, databits, stopbits, parity, uart_trigger_level, uart_mode,
                           ch->interrupt_mode);
    return 0;
}

int zufenwar_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                           std::uint32_t stopbits, std::uint32_t parity,
                           std::uint32_t uart_trigger_level, std::uint32_t uart_mode,
                           std::uint32_t interrupt_enable) {
    tessal_interrupts_masked masked;
    ch->databits = databits;
    ch->stopbits = stopbits;
    ch->parity = parity;
    ch->rs_mode = uart_mode;
    ch->uart_trigger_level = uart_trigger_level;
    // Bit 4 wins if both mode bits are set.
    std::uint32_t transceiver = (uart_mode & 4) ? 2 : (uart_mode & 2) ? 1 : 0;
    // Receive trigger bits 6 and 7 of the FIFO control register; levels above 3 count as 3.
    // zufenwars_uart_init2 adds the enable and clear bits.
    static constexpr std::uint32_t kTrigger[4] = {0, 64, 128, 192};
    std::uint32_t fifo = kTrigger[uart_trigger_level < 3 ? uart_trigger_level : 3];
    double clock = ch->frequency;
    // The board library counts channels from 1 and takes the real number of stop bits, while the
    // record counts both from 0, hence the two + 1.
    zufenwars_uart_init2(ch->module, ch->channel + 1, baudrate, databits, stopbits + 1, parity,
                         transceiver, fifo, interrupt_enable, clock);
    std::uint32_t rate = 0, db = 0, sb = 0, par = 0, fe = 0, ie = 0;
    zufenwars_read_uart_init2(ch->module, ch->channel + 1, &rate, &db, &sb, &par, &fe, &ie, clock);
    // Stores the rate the divisor really gives, not the one asked for: at the default clock 70000
    // baud needs divisor 2, so 57600 is recorded.
    ch->baudrate = rate;
    return 0;
}

// Returns how many bytes the UART took, which is 0 while its transmit side still holds data. The
// caller has to deal with the rest.
std::uint32_t zufenwar_serial_transmit(zuserChannel* ch, std::uint32_t count,
                                       const std::uint8_t* data) {
    tessal_interrupts_masked masked;
    if (!(zufenwar_serial_register_read(ch, 5) & 0x20))
        return 0;
    // Status bit 0x20 means the transmit FIFO is empty, so a 16550 can take 16 bytes without
    // another test.
    std::uint32_t n = count < 16 ? count : 16;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (rs485(ch))
            zufenwar_serial_register_write(ch, 4, 2); // driver on
        zufenwar_serial_register_write(ch, 0, data[i]);
    }
    // This wait runs with interrupts masked: 16 characters of 10 bits at 9600 baud hold them off
    // for about 17 ms.
    if (rs485(ch)) {
        // The driver may go off only once the last stop bit has left.
        while (!(zufenwar_serial_register_read(ch, 5) & 0x40))
            bsim::poll();
        zufenwar_serial_register_write(ch, 4, 0);
    }
    return n;
}

// Queues the data, then starts the UART if it is idle. With an empty queue that has room, 20 bytes
// send 16 at once and leave 4 in txFifo. On overflow the bytes that fitted are still queued and
// counted in count_written.
int zufenwar_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                          std::uint32_t* count_written) {
    std::uint32_t n = zufifo_write(ch->txFifo, count, data);
    *count_written = n;
    int rc = n < count ? ZUSER_FIFO_OVERFLOW : 0;
    tessal_interrupts_masked masked;
    // Tested before zufifo_read because bytes taken from the queue are not put back if
    // zufenwar_serial_transmit refuses them. The mask keeps the answer valid until they are
    // written.
    if (zufenwar_serial_register_read(ch, 5) & 0x20) {
        std::uint8_t bytes[16];
        std::uint32_t k = zufifo_read(ch->txFifo, sizeof bytes, bytes);
        if (k != 0)
            zufenwar_serial_transmit(ch, k, bytes);
    }
    return rc;
}

std::uint32_t zufenwar_serial_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* buffer) {
    tessal_interrupts_masked masked;
    std::uint32_t n = 0;
    // Bit 0x01 must be checked for each byte, since reading register 0 removes one. Bytes beyond
    // count stay in the UART.
    while (n < count && (zufenwar_serial_register_read(ch, 5) & 0x01))
        buffer[n++] = zufenwar_serial_register_read(ch, 0);
    return n;
}

int zufenwar_ser_fifo_reset(zuserChannel* ch) {
    if (ch == nullptr)
        return 0;
    tessal_interrupts_masked masked;
    // Interrupts go off at the UART first and are not turned on again here; the caller must write
    // register 1 afterwards.
    zufenwar_serial_register_write(ch, 1, 0);
    zufifo_clear(ch->txFifo);
    zufifo_clear(ch->rxFifo);
    // Trigger bits plus 7, which enables the FIFOs and clears both: 64 + 7 = 71.
    static constexpr std::uint32_t kFcr[4] = {7, 71, 135, 199};
    zufenwar_serial_register_write(ch, 2,
                                   kFcr[ch->uart_trigger_level < 3 ? ch->uart_trigger_level : 3]);
    return 0;
}

void zufenwar_serial_free(zuserChannel* ch) {
    if (ch == nullptr)
        return;
    // Held until after zu_free, so no handler can run on a record that is half taken down.
    tessal_interrupts_masked masked;
    std::uint32_t slot = slot_of(ch);
    std::uint32_t c = ch->channel & 3;
    deinstall_kelb_int_vector(ch->module, static_cast<std::int32_t>(c));
    zufifo_free(ch->txFifo);
    zufifo_free(ch->rxFifo);
    // Leaves the entry alone if another record has taken over the channel.
    if (zuser_lookup_table[slot][c] == ch)
        zuser_lookup_table[slot][c] = nullptr;
    zu_free(ch);
}

// Common target of the generated handlers.
void zufenwar_ser_interrupt_handler(std::uint32_t slot, std::uint32_t channel) {
    zuserChannel* ch = zuser_lookup_table[slot & 15][channel & 3];
    if (ch == nullptr)
        return;
    zuser_interrupt_pass(ch, kOps);
}
