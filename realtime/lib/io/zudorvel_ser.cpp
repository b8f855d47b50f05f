/*
 * Drives a 16550-type UART on the I/O board as the hardware back end of the generic serial layer.
 * Bring-up runs init, which finds or allocates the slot's channel and creates its two software
 * FIFOs, then config, which programs the line and enables interrupts. Outgoing bytes pass through
 * the transmit FIFO to the UART in chunks of up to 16. The installed vector maps a slot number
 * back to its channel through zuser_lookup_table and hands kOps to the generic interrupt pass.
 * Register sequences run with interrupts masked, since the interrupt path works on the same UART.
 */
#include "zudorvel_ser.h"

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "kelbint.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zudorvel.h"
#include "zukelb.h"
#include "zumem.h"
#include "zumsg.h"

namespace {

// UART register n as a word index from the board base.
constexpr std::uint32_t kRegIndex = 0x800A8;
// Registers 0 and 1 change meaning with LCR bit 7: divisor low and high byte while it is set, data
// and interrupt enable while it is clear. Register 2 is FCR on write and IIR on read.
constexpr std::uint32_t kRbr = kRegIndex + 0, kIer = kRegIndex + 1, kFcr = kRegIndex + 2,
                        kLcr = kRegIndex + 3, kMcr = kRegIndex + 4;

std::uint8_t rd(zuserChannel* ch, std::uint32_t index) {
    return zudorvel_serial_register_read(ch, index);
}
void wr(zuserChannel* ch, std::uint32_t index, std::uint32_t v) {
    zudorvel_serial_register_write(ch, index, v);
}

std::uint8_t read_iir(zuserChannel* ch) {
    return rd(ch, ZUDORVEL_SER_IIR);
}
std::uint8_t read_lsr(zuserChannel* ch) {
    return rd(ch, ZUDORVEL_SER_LSR);
}
std::uint8_t read_msr(zuserChannel* ch) {
    return rd(ch, ZUDORVEL_SER_MSR);
}

const zuser_backend_ops kOps = {read_iir, read_lsr, read_msr, zudorvel_serial_transmit,
                                zudorvel_serial_receive};

void notice(std::uint32_t base, const char* text) {
    if (!(kelb_peripheral_init & KELB_NOTICES))
        return;
    msg_info_printf(5, 0, text, static_cast<unsigned long>(zudorvel_offset(base)));
}

// LCR parity bits of a 16550: 1 is odd, 2 even, 3 mark and 4 space; other codes mean no parity.
std::uint32_t parity_bits(std::uint32_t parity) {
    switch (parity) {
    case 1:
        return 0x08;
    case 2:
        return 0x18;
    case 3:
        return 0x28;
    case 4:
        return 0x38;
    default:
        return 0;
    }
}

} // namespace

// Pasting a 1 in front keeps the two-digit suffix from being read as octal: 08 becomes 108 - 100 =
// 8, where a bare 08 would not compile.
#define ZUDORVEL_SER_HANDLER_DEF(s)                                                                \
    void zudorvel_ser_int_handler##s() {                                                           \
        zudorvel_ser_interrupt_handler(1##s - 100);                                                \
    }
// clang-format off
ZUDORVEL_SER_HANDLER_DEF(00) ZUDORVEL_SER_HANDLER_DEF(01) ZUDORVEL_SER_HANDLER_DEF(02) ZUDORVEL_SER_HANDLER_DEF(03)
ZUDORVEL_SER_HANDLER_DEF(04) ZUDORVEL_SER_HANDLER_DEF(05) ZUDORVEL_SER_HANDLER_DEF(06) ZUDORVEL_SER_HANDLER_DEF(07)
ZUDORVEL_SER_HANDLER_DEF(08) ZUDORVEL_SER_HANDLER_DEF(09) ZUDORVEL_SER_HANDLER_DEF(10) ZUDORVEL_SER_HANDLER_DEF(11)
ZUDORVEL_SER_HANDLER_DEF(12) ZUDORVEL_SER_HANDLER_DEF(13) ZUDORVEL_SER_HANDLER_DEF(14) ZUDORVEL_SER_HANDLER_DEF(15)
// clang-format on
#undef ZUDORVEL_SER_HANDLER_DEF

                        void (*const zudorvel_ser_int_functions[16])() = {
                            zudorvel_ser_int_handler00, zudorvel_ser_int_handler01,
                            zudorvel_ser_int_handler02, zudorvel_ser_int_handler03,
                            zudorvel_ser_int_handler04, zudorvel_ser_int_handler05,
                            zudorvel_ser_int_handler06, zudorvel_ser_int_handler07,
                            zudorvel_ser_int_handler08, zudorvel_ser_int_handler09,
                            zudorvel_ser_int_handler10, zudorvel_ser_int_handler11,
                            zudorvel_ser_int_handler12, zudorvel_ser_int_handler13,
                            zudorvel_ser_int_handler14, zudorvel_ser_int_handler15};

void zudorvel_serial_dummy_fcn(zuserChannel*, int) {}

// index counts words from the board base, so 0x800A8 addresses base + 0x2002A0. The barrier keeps
// successive writes in program order, which the divisor sequence in zudorvel_serial_config depends
// on.
void zudorvel_serial_register_write(zuserChannel* ch, std::uint32_t index, std::uint32_t value) {
    bsim::hw_write32(ch->module + 4 * index, value & 0xFF);
    bsim::eieio();
}

std::uint8_t zudorvel_serial_register_read(zuserChannel* ch, std::uint32_t index) {
    return static_cast<std::uint8_t>(bsim::hw_read32(ch->module + 4 * index));
}

// Returns the slot's existing channel or registers a new zeroed one, still without FIFOs or
// vector; null when memory runs out.
zuserChannel* zudorvel_serial_init(std::uint32_t base) {
    std::uint32_t slot = zudorvel_slot(base);
    zuserChannel* ch = zuser_lookup_table[slot][0];
    if (ch != nullptr)
        return ch;
    ch = static_cast<zuserChannel*>(zu_malloc(sizeof(zuserChannel)));
    if (ch == nullptr)
        return nullptr;
    *ch = zuserChannel{};
    ch->module = base;
    // A default handler lets zudorvel_ser_callback call through the pointer without a null test.
    ch->subint_handler = zudorvel_serial_dummy_fcn;
    zuser_lookup_table[slot][0] = ch;
    return ch;
}

// Calling this again for a slot reuses its channel and replaces both FIFOs, so pointers to the
// channel held elsewhere stay valid. When a FIFO cannot be created, *out is already set although 1
// is returned.
int zudorvel_ser_init(std::uint32_t base, std::uint32_t fifo_size, zuserChannel** out) {
    std::uint32_t slot = zudorvel_slot(base);
    zuserChannel* ch = zuser_lookup_table[slot][0];
    if (ch != nullptr) {
        zufifo_free(ch->txFifo);
        zufifo_free(ch->rxFifo);
        ch->txFifo = ch->rxFifo = nullptr;
    } else {
        ch = zudorvel_serial_init(base);
        if (ch == nullptr)
            return 1;
    }
    *out = ch;
    ch->txFifo = zufifo_init(fifo_size, 0);
    ch->rxFifo = zufifo_init(fifo_size, 1);
    if (ch->txFifo == nullptr || ch->rxFifo == nullptr)
        return 1;
    ch->fifo_size = fifo_size;
    // On first set-up the vector goes in last, once both FIFOs exist for the handler to use.
    install_kelb_int_vector(base, ZUDORVEL_SER_SLAVE_INT, zudorvel_ser_int_functions[slot]);
    return 0;
}

// The two unnamed parameters are ignored. The interrupt-enable value comes from
// ch->interrupt_mode, so that field has to be set beforehand if interrupts are wanted.
int zudorvel_ser_config(zuserChannel* ch, std::uint32_t, std::uint32_t baudrate,
                        std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                        std::uint32_t uart_trigger_level, std::uint32_t, std::uint32_t mode) {
    if (ch == nullptr)
        return 601;
    if (mode == 2) {
        if (baudrate < 300 || baudrate > 115200)
            return 602;
    } else if (mode == 0) {
        if (baudrate < 300 || baudrate > 1000000)
            return 602;
    } else {
        return 609;
    }
    zudorvel_serial_config(ch, baudrate, databits, stopbits, parity, uart_trigger_level,
                           ch->interrupt_mode, mode);
    return 0;
}

int zudorvel_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                           std::uint32_t stopbits, std::uint32_t parity,
                           std::uint32_t uart_trigger_level, std::uint32_t interrupt_enable,
                           std::uint32_t mode) {
    tessal_interrupts_masked masked;
    std::uint32_t base = ch->module;
    // The 0.5 makes a truncating conversion round to nearest. For 9600 baud the quotient is
    // 104.17, the divisor 104, and the stored baudrate is the rate really produced, 16000000 /
    // 1664 = 9615.
    std::uint32_t divisor = bsim::ppc_double_to_u32(ZUDORVEL_SER_CLOCK / (baudrate * 16.0) + 0.5);
    ch->baudrate = divisor == 0 ? 0 : ZUDORVEL_SER_CLOCK / (divisor * 16);
    ch->databits = databits;
    ch->stopbits = stopbits;
    ch->parity = parity;
    ch->uart_trigger_level = uart_trigger_level;
    // databits 5..8 become codes 0..3. stopbits is a code: 1 selects the longer stop, other values
    // leave one stop bit. Bit 7 opens the divisor latches.
    std::uint32_t lcr =
        0x80 | ((databits - 5) & 3) | (stopbits == 1 ? 0x04 : 0) | parity_bits(parity);
    wr(ch, kLcr, lcr);
    wr(ch, kIer, (divisor >> 8) & 0xFF);
    wr(ch, kRbr, divisor & 0xFF);
    // Closing the latches turns registers 0 and 1 back into data and interrupt enable; without
    // this the next write, IER = 0, would change the divisor.
    wr(ch, kLcr, lcr & 0x7F);
    wr(ch, kIer, 0);
    wr(ch, kMcr, 0);
    wr(ch, kMcr, mode == 2 ? 4 : 0);
    wr(ch, kFcr, 0);
    notice(base, "zudorvel_ser_init(0x%02lX): tx_empty polling started.");
    // Waits without a timeout, with interrupts masked, until the transmitter holding register is
    // empty.
    while (!(rd(ch, ZUDORVEL_SER_LSR) & 0x20))
        bsim::poll();
    notice(base, "zudorvel_ser_init(0x%02lX): tx_empty polling finished.");
    notice(base, "zudorvel_ser_init(0x%02lX): receiver read polling started.");
    while (rd(ch, ZUDORVEL_SER_LSR) & 0x01)
        (void)rd(ch, kRbr);
    notice(base, "zudorvel_ser_init(0x%02lX): receiver read polling finished.");
    // Trigger code in bits 6 and 7, plus FIFO enable and both FIFO resets: code 2 gives 135.
    wr(ch, kFcr, uart_trigger_level * 64 | 7);
    // Clears bits 1 and 5 and keeps the transceiver bit set above.
    wr(ch, kMcr, rd(ch, kMcr) & 0xDD);
    // Interrupts are enabled last, when line settings and FIFOs are ready.
    wr(ch, kIer, interrupt_enable & 0x0F);
    notice(base, "zudorvel_ser_init(0x%02lX): serial communication interface initialized.");
    return 0;
}

// With the FIFOs enabled, an empty holding register means the 16-byte hardware FIFO is empty, so
// up to 16 bytes fit without further checks. Returns how many were written, 0 while the UART is
// still busy.
std::uint32_t zudorvel_serial_transmit(zuserChannel* ch, std::uint32_t count,
                                       const std::uint8_t* data) {
    tessal_interrupts_masked masked;
    if (!(rd(ch, ZUDORVEL_SER_LSR) & 0x20))
        return 0;
    std::uint32_t n = count < 16 ? count : 16;
    for (std::uint32_t i = 0; i < n; ++i)
        wr(ch, kRbr, data[i]);
    return n;
}

// Queues first, then hands an idle transmitter its first chunk, because a UART with nothing to
// send gives no new transmit-empty event that would start the transfer.
int zudorvel_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                          std::uint32_t* count_written) {
    std::uint32_t n = zufifo_write(ch->txFifo, count, data);
    *count_written = n;
    int rc = n < count ? ZUSER_FIFO_OVERFLOW : 0;
    tessal_interrupts_masked masked;
    if (rd(ch, ZUDORVEL_SER_LSR) & 0x20) {
        std::uint8_t bytes[16];
        std::uint32_t k = zufifo_read(ch->txFifo, sizeof bytes, bytes);
        if (k != 0)
            zudorvel_serial_transmit(ch, k, bytes);
    }
    return rc;
}

// The count is tested first, so a full buffer leaves the remaining bytes in the UART.
std::uint32_t zudorvel_serial_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* buffer) {
    tessal_interrupts_masked masked;
    std::uint32_t n = 0;
    while (n < count && (rd(ch, ZUDORVEL_SER_LSR) & 0x01))
        buffer[n++] = rd(ch, kRbr);
    return n;
}

// IER is left at 0 on return, so UART interrupts stay off until it is written again.
int zudorvel_ser_fifo_reset(zuserChannel* ch) {
    if (ch == nullptr)
        return 0;
    tessal_interrupts_masked masked;
    wr(ch, kIer, 0);
    zufifo_clear(ch->txFifo);
    zufifo_clear(ch->rxFifo);
    static constexpr std::uint32_t kFcrValues[4] = {7, 71, 135, 199};
    wr(ch, kFcr, kFcrValues[ch->uart_trigger_level < 3 ? ch->uart_trigger_level : 3]);
    return 0;
}

// The vector is removed before the FIFOs and the channel it uses are released. The table entry is
// cleared only if it still points at this channel.
void zudorvel_serial_free(zuserChannel* ch) {
    if (ch == nullptr)
        return;
    tessal_interrupts_masked masked;
    std::uint32_t slot = zudorvel_slot(ch->module);
    deinstall_kelb_int_vector(ch->module, ZUDORVEL_SER_SLAVE_INT);
    zufifo_free(ch->txFifo);
    zufifo_free(ch->rxFifo);
    if (zuser_lookup_table[slot][0] == ch)
        zuser_lookup_table[slot][0] = nullptr;
    zu_free(ch);
}

int zudorvel_ser_subint_get(zuserChannel* ch, std::uint32_t* id) {
    return zuser_subint_round(ch, kOps, id);
}

int zudorvel_ser_callback(zuserChannel* ch, int code) {
    ch->subint_handler(ch, code);
    return code;
}

void zudorvel_ser_subint_clear(zuserChannel* ch) {
    ch->subint = 0;
}

int zudorvel_ser_is_subint_enabled(zuserChannel* ch) {
    return (ch->subint & ch->subint_mask) != 0;
}

int zudorvel_ser_is_subint(zuserChannel* ch) {
    return ch->subint != 0;
}

void zudorvel_ser_interrupt_handler(std::uint32_t slot) {
    zuser_interrupt_pass(zuser_lookup_table[slot & 15][0], kOps);
}
