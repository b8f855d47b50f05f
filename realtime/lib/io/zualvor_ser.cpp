/*
 * Drives the single on-board UART, a 16550-style device, through byte registers and two software
 * FIFOs. The one channel lives in row 16 of zuser_lookup_table, where both init functions look
 * before allocating and where the interrupt handler finds it. Sent data goes into the transmit
 * FIFO and from there to the UART in blocks of up to 16 bytes; further blocks and received data
 * are moved by the shared interrupt pass through kOps. zualvor_ser_init must come before
 * zualvor_ser_config, which needs its channel and enables the vector.
 */
#include "zualvor_ser.h"

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumem.h"

namespace {

constexpr std::uint32_t kRow = 16;

// Register n (1..8) is the low byte of its word.
std::uint8_t reg_read(std::uint32_t n) {
    return static_cast<std::uint8_t>(bsim::hw_read32(ZUSER_ONBOARD_BASE + 4 * (n - 1)));
}
// The barrier keeps device accesses in program order, which matters because the meaning of some
// registers depends on an earlier write.
void reg_write(std::uint32_t n, std::uint32_t v) {
    bsim::hw_write32(ZUSER_ONBOARD_BASE + 4 * (n - 1), v & 0xFF);
    bsim::eieio();
}

// The names are those for reading. Writing register 1 sends a byte and writing register 3 sets the
// FIFO control; while bit 7 of the line control register is set, registers 1 and 2 are the low and
// high divisor bytes.
constexpr std::uint32_t kRbr = 1, kIer = 2, kIir = 3, kLcr = 4, kMcr = 5, kLsr = 6, kMsr = 7;

std::uint8_t read_iir(zuserChannel*) {
    return reg_read(kIir);
}
std::uint8_t read_lsr(zuserChannel*) {
    return reg_read(kLsr);
}
std::uint8_t read_msr(zuserChannel*) {
    return reg_read(kMsr);
}

const zuser_backend_ops kOps = {read_iir, read_lsr, read_msr, zualvor_serial_transmit,
                                zualvor_serial_receive};

// Codes 1 to 4 select odd, even, mark and space parity in the line control register; any other
// value means no parity.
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

void zualvor_ser_dummy_fcn(zuserChannel*, int) {}

// Gives the channel without FIFOs or an interrupt handler; those come with zualvor_ser_init, which
// reuses the channel made here.
zuserChannel* zualvor_serial_init() {
    zuserChannel* ch = zuser_lookup_table[kRow][0];
    if (ch != nullptr)
        return ch;
    ch = static_cast<zuserChannel*>(zu_malloc(sizeof(zuserChannel)));
    if (ch == nullptr)
        return nullptr;
    *ch = zuserChannel{};
    ch->module = ZUSER_ONBOARD_BASE;
    ch->subint_handler = zualvor_ser_dummy_fcn;
    zuser_lookup_table[kRow][0] = ch;
    return ch;
}

// On a repeated call the channel is kept, so pointers held by callers stay valid, but both FIFOs
// are replaced and their contents lost. base is used only when the channel is created.
int zualvor_ser_init(std::uint32_t base, std::uint32_t fifo_size, zuserChannel** out) {
    zuserChannel* ch = zuser_lookup_table[kRow][0];
    if (ch != nullptr) {
        zufifo_free(ch->txFifo);
        zufifo_free(ch->rxFifo);
        ch->txFifo = ch->rxFifo = nullptr;
    } else {
        ch = static_cast<zuserChannel*>(zu_malloc(sizeof(zuserChannel)));
        if (ch == nullptr)
            return 1;
        *ch = zuserChannel{};
        ch->module = base;
        ch->subint_handler = zualvor_ser_dummy_fcn;
        zuser_lookup_table[kRow][0] = ch;
    }
    *out = ch;
    ch->txFifo = zufifo_init(fifo_size, 0);
    ch->rxFifo = zufifo_init(fifo_size, 1);
    if (ch->txFifo == nullptr || ch->rxFifo == nullptr)
        return 1;
    ch->fifo_size = fifo_size;
    zualvor_set_interrupt_vector(ZUALVOR_SER_VECTOR, zualvor_ser_interrupt_handler, 1);
    return 0;
}

int zualvor_ser_config(zuserChannel* ch, std::uint32_t, std::uint32_t baudrate,
                       std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                       std::uint32_t uart_trigger_level, std::uint32_t, std::uint32_t uart_mode) {
    if (ch == nullptr)
        return 601;
    if (baudrate > 230400 || baudrate < 5)
        return 602;
    // The divisor latch holds 16 bits: slower rates cannot be programmed.
    double divisor = ZUALVOR_SER_CLOCK / (baudrate * 16.0) + 0.5;
    if (divisor >= 65536.0)
        return 602;
    // Keeps the handler out while the UART is reprogrammed. The vector is enabled afterwards
    // whatever its state was before.
    zualvor_disable_hardware_int(ZUALVOR_SER_VECTOR);
    zualvor_serial_config(ch, baudrate, databits, stopbits, parity, uart_trigger_level, uart_mode,
                          ch->interrupt_mode & 0xFFFF);
    zualvor_enable_hardware_int(ZUALVOR_SER_VECTOR);
    return 0;
}

int zualvor_serial_config(zuserChannel* ch, std::uint32_t baudrate, std::uint32_t databits,
                          std::uint32_t stopbits, std::uint32_t parity,
                          std::uint32_t uart_trigger_level, std::uint32_t uart_mode,
                          std::uint32_t interrupt_enable) {
    // While the divisor latch is open, a handler reading register 1 would get a divisor byte
    // instead of received data.
    tessal_interrupts_masked masked;
    std::uint32_t divisor = bsim::ppc_double_to_u32(ZUALVOR_SER_CLOCK / (baudrate * 16.0) + 0.5);
    // Stores the rate that the rounded divisor really gives, which can differ from the requested
    // one.
    ch->baudrate = divisor == 0 ? 0 : ZUALVOR_SER_CLOCK / (divisor * 16);
    ch->databits = databits;
    ch->stopbits = stopbits;
    ch->parity = parity;
    ch->uart_trigger_level = uart_trigger_level;
    std::uint32_t lcr =
        0x80 | ((databits - 5) & 3) | (stopbits == 1 ? 0x04 : 0) | parity_bits(parity);
    // Bit 7 opens the divisor latch for the next two writes and is cleared after them. With 8 data
    // bits, stopbits 0 and parity 2, lcr is 0x80 + 0x03 + 0x18 = 0x9B, and 0x1B remains.
    reg_write(kLcr, lcr);
    reg_write(kIer, (divisor >> 8) & 0xFF);
    reg_write(kRbr, divisor & 0xFF);
    reg_write(kLcr, lcr & 0x7F);
    reg_write(kIer, 0);
    reg_write(kMcr, 0);
    reg_write(kIir, 0);
    while (!(reg_read(kLsr) & 0x20))
        bsim::poll();
    // Discards bytes received under the old settings.
    while (reg_read(kLsr) & 0x01)
        (void)reg_read(kRbr);
    // The level goes into bits 6 and 7, and 7 enables and clears both hardware FIFOs: level 2
    // gives 135.
    reg_write(kIir, uart_trigger_level * 64 + 7);
    std::uint32_t mcr = reg_read(kMcr);
    mcr = (uart_mode & 1) ? (mcr | 0x22) : (mcr & 0xFFDD);
    reg_write(kMcr, mcr);
    reg_write(kIer, interrupt_enable & 0x0F);
    return 0;
}

std::uint32_t zualvor_serial_transmit(zuserChannel*, std::uint32_t count,
                                      const std::uint8_t* data) {
    tessal_interrupts_masked masked;
    if (!(reg_read(kLsr) & 0x20))
        return 0;
    // Bit 5 of the line status means the transmit FIFO is empty, so 16 bytes fit without a further
    // test.
    std::uint32_t n = count < 16 ? count : 16;
    for (std::uint32_t i = 0; i < n; ++i)
        reg_write(kRbr, data[i]);
    return n;
}

// Returns ZUSER_FIFO_OVERFLOW when not everything fitted, but what did fit stays queued: if 60 of
// 100 bytes are taken, count_written is 60 and the caller resends the other 40. Sending starts
// here because an idle transmitter may raise no interrupt to fetch the new data.
int zualvor_ser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                         std::uint32_t* count_written) {
    std::uint32_t n = zufifo_write(ch->txFifo, count, data);
    *count_written = n;
    int rc = n < count ? ZUSER_FIFO_OVERFLOW : 0;
    tessal_interrupts_masked masked; // the handler must not drain the FIFO between test and send
    if (reg_read(kLsr) & 0x20) {
        std::uint8_t bytes[16];
        std::uint32_t k = zufifo_read(ch->txFifo, sizeof bytes, bytes);
        if (k != 0)
            zualvor_serial_transmit(ch, k, bytes);
    }
    return rc;
}

std::uint32_t zualvor_serial_receive(zuserChannel*, std::uint32_t count, std::uint8_t* buffer) {
    tessal_interrupts_masked masked;
    std::uint32_t n = 0;
    while (n < count && (reg_read(kLsr) & 0x01))
        buffer[n++] = reg_read(kRbr);
    return n;
}

// The UART's interrupts are still off on return, until its enable register is written again.
int zualvor_ser_fifo_reset(zuserChannel* ch) {
    if (ch == nullptr)
        return 0;
    tessal_interrupts_masked masked;
    reg_write(kIer, 0);
    zufifo_clear(ch->txFifo);
    zufifo_clear(ch->rxFifo);
    static constexpr std::uint32_t kFcr[4] = {7, 71, 135, 199};
    reg_write(kIir, kFcr[ch->uart_trigger_level < 3 ? ch->uart_trigger_level : 3]);
    return 0;
}

void zualvor_serial_free(zuserChannel* ch) {
    if (ch == nullptr)
        return;
    // Comes first, so that the handler cannot run on FIFOs already freed.
    zualvor_disable_hardware_int(ZUALVOR_SER_VECTOR);
    zufifo_free(ch->txFifo);
    zufifo_free(ch->rxFifo);
    if (zuser_lookup_table[kRow][0] == ch)
        zuser_lookup_table[kRow][0] = nullptr;
    zu_free(ch);
}

void zualvor_serial_register_write(zuserChannel*, std::uint32_t n, std::uint32_t value) {
    if (n < 1 || n > 8)
        return;
    reg_write(n, value);
}

// A number outside 1 to 8 reads as 0, which a real register can also hold.
std::uint8_t zualvor_serial_register_read(zuserChannel*, std::uint32_t n) {
    if (n < 1 || n > 8)
        return 0;
    return reg_read(n);
}

int zualvor_serial_io_ier_set(zuserChannel*, std::uint32_t value) {
    reg_write(kIer, value & 0xFF);
    return 0;
}

void zualvor_ser_interrupt_handler() {
    zuser_interrupt_pass(zuser_lookup_table[kRow][0], kOps);
}
