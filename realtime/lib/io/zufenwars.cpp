/*
 * Register-level library for the serial board, with four UARTs per slot reached through a shared
 * select register and one window per channel. zufenwars_init probes the board, silences the UARTs
 * and sets the slot's bit in kelb_peripheral_init, which the set-up calls check before they go on.
 * Byte calls work directly on the UART, while word calls move four bytes, low byte first, and keep
 * unfinished received words in zufenwars_pp. Channels count from 1 to 4, and a call with another
 * number touches no UART register.
 */
#include "zufenwars.h"

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

// One record per slot, null until zufenwars_word_transfer_enable allocates it, then kept. Its
// arrays are indexed by channel number, so entry 0 goes unused.
zufenwars_parm_t* zufenwars_pp[16] = {};

namespace {

// Offsets in the slot's register block. The channel windows sit below them, at 0x0 to 0xC.
constexpr std::uint32_t kSelect = 0x34, kLine = 0x38, kId = 0x3C;

bool channel_ok(std::uint32_t channel) {
    return channel >= 1 && channel <= 4;
}

// One select-and-access pair; callers mask interrupts around it.
std::uint8_t sel_read(std::uint32_t reg, std::uint32_t channel, std::uint32_t n) {
    bsim::hw_write32(reg + kSelect, n);
    bsim::eieio();
    return static_cast<std::uint8_t>(bsim::hw_read32(reg + 4 * (channel - 1)));
}
void sel_write(std::uint32_t reg, std::uint32_t channel, std::uint32_t n, std::uint32_t v) {
    bsim::hw_write32(reg + kSelect, n);
    bsim::eieio();
    bsim::hw_write32(reg + 4 * (channel - 1), v & 0xFF);
    bsim::eieio();
}

// Covers one access only. Code that must test one register and then act on another holds its own
// mask across both.
std::uint8_t masked_read(std::uint32_t base, std::uint32_t channel, std::uint32_t n) {
    tessal_interrupts_masked m;
    return sel_read(zufenwars_reg_base(base), channel, n);
}
void masked_write(std::uint32_t base, std::uint32_t channel, std::uint32_t n, std::uint32_t v) {
    tessal_interrupts_masked m;
    sel_write(zufenwars_reg_base(base), channel, n, v);
}

// One bit per slot, set only once zufenwars_init has finished with the UARTs.
bool initialised(std::uint32_t base) {
    return kelb_peripheral_init & (1u << zufenwars_slot(base));
}

// Ends the program if the board was not initialised, so code after the call can rely on a probed
// board.
void require_init(std::uint32_t base, const char* op) {
    if (initialised(base))
        return;
    msg_error_printf(5, -50, "%s(0x%02lX): Board not initialized!", op,
                     static_cast<unsigned long>(zufenwars_slot(base)));
    brt::exit(1);
}

bool valid_address(std::uint32_t base) {
    // A board may be named by its register block or by its memory window: slot 3 is 0x110000C0 or
    // 0x09800000. Other bits must match exactly, so an address inside the register block is
    // refused.
    return (base & ~0x3C0u) == 0x11000000u || (base & ~0x07800000u) == 0x08000000u;
}

// Collects one received byte into the channel's partial word; true when
// the word is complete.
bool collect(zufenwars_parm_t* p, std::uint32_t channel, std::uint8_t byte, std::uint32_t* word) {
    // The count of bytes so far gives the shift, so the first byte ends up lowest: 78, 56, 34, 12
    // (hex) make 0x12345678.
    std::uint32_t count = static_cast<std::uint32_t>(p->i[channel]);
    p->data[channel] = static_cast<std::int32_t>(static_cast<std::uint32_t>(p->data[channel]) |
                                                 (std::uint32_t{byte} << (8 * count)));
    p->i[channel] = static_cast<std::int32_t>(count + 1);
    if (count + 1 < 4)
        return false;
    // Count and data must both be cleared, as the next word is ORed into data.
    p->i[channel] = 0;
    *word = static_cast<std::uint32_t>(p->data[channel]);
    p->data[channel] = 0;
    return true;
}

// Returns 0 with a full word, or 1 when bytes are still missing. If two bytes are waiting, the
// first call stores them and returns 1; a later call adds the other two and returns 0.
int rx_word(std::uint32_t base, std::uint32_t channel, std::uint32_t* word, bool first_untested) {
    // A slot whose word transfer was never enabled has no record to collect into.
    if (!channel_ok(channel) || zufenwars_pp[zufenwars_slot(base)] == nullptr)
        return 1;
    zufenwars_parm_t* p = zufenwars_pp[zufenwars_slot(base)];
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    // Skips the status test for the first byte only. The caller must already know that a byte is
    // there, or whatever register 0 returns is taken into the word.
    bool skip_test = first_untested;
    while (p->i[channel] < 4) {
        if (!skip_test && !(sel_read(reg, channel, 5) & 0x01))
            return 1; // the partial word is kept for the next call
        skip_test = false;
        if (collect(p, channel, sel_read(reg, channel, 0), word))
            return 0;
    }
    return 1;
}

} // namespace

std::uint32_t zufenwars_reg_base(std::uint32_t base) {
    // Turns a memory-window address into the register block: 0x09800000 >> 23 ends in 3, which
    // gives 0x110000C0. Any other address only loses its low six bits.
    if ((base & ~0x07800000u) == 0x08000000u)
        return 0x11000000u + ((base >> 23) & 0x0F) * 0x40;
    return base & ~0x3Fu;
}

// Ends the program on a bad address or a missing board. Calling it again for the same slot repeats
// the probe but leaves the running UARTs alone.
void zufenwars_init(std::uint32_t base) {
    if (!valid_address(base)) {
        msg_error_printf(5, 201, "zufenwars_init(): invalid Kelb-bus base address 0x%08lX!",
                         static_cast<unsigned long>(base));
        brt::exit(1);
    }
    std::uint32_t reg = zufenwars_reg_base(base);
    std::uint32_t slot = zufenwars_slot(base);
    std::uint32_t id = bsim::hw_read32(reg + kId);
    // The second test rejects a read of all ones, which the first alone would accept.
    bool found = (id >> 28) == 0xF && ((id >> 24) & 0xF) != 0xF;
    if (found) {
        tessal_interrupts_masked m;
        bsim::hw_write32(reg + kSelect, 4);
        bsim::eieio();
        // The modem control register of a 16550 has its top three bits at zero, and the upper 24
        // bus bits must read as ones: 0xFFFFFF02 passes, 0xFFFFFFFF does not.
        for (std::uint32_t c = 0; c < 4 && found; ++c)
            found = (bsim::hw_read32(reg + 4 * c) & 0xFFFFFFE0u) == 0xFFFFFF00u;
    }
    if (!found) {
        msg_error_printf(5, -180, "zufenwars_init(0x%02lX): Board not found!",
                         static_cast<unsigned long>(slot));
        brt::exit(1);
    }
    if (kelb_peripheral_init & (1u << slot))
        return;
    vcm_module_descriptor_type* entry =
        vcm_module_register(12310, vcm_module_find(12288, nullptr),
                            "ZuFenwarS Serial Interface Board", 2, 1, 0, 15, 0, 0, base, 0);
    bsim::hw_write32(reg + kLine, 0);
    bsim::eieio();
    std::uint32_t line = bsim::hw_read32(reg + kLine);
    // A line setting that does not read back as 0 only raises a warning; set-up carries on.
    if (line & 7) {
        msg_printf(MSG_MC_WARNING, MSG_DLG_OKCANCEL, 5, -53,
                   "zufenwars_init(0x%02lX): Jumper setup is not matching SW default "
                   "initialization!",
                   static_cast<unsigned long>((reg >> 2) & 0xFF));
        msg_printf(MSG_MC_WARNING, MSG_DLG_NONE, 5, -53,
                   "STP register: 0x%08lX instead of 0x%08lX.", static_cast<unsigned long>(line),
                   0ul);
    }
    {
        tessal_interrupts_masked m;
        // FIFOs and interrupts go off on each channel, so nothing is raised before a port is
        // configured.
        for (std::uint32_t c = 1; c <= 4; ++c) {
            sel_write(reg, c, 2, 0);
            sel_write(reg, c, 1, 0);
        }
    }
    kelb_peripheral_init |= 1u << slot;
    // The same word carries the notice flag next to the slot bits.
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_info_printf(5, 0, "zufenwars_init(0x%02lX): board initialized!",
                        static_cast<unsigned long>(slot));
    vcm_module_status_set(entry, 1);
}

// Applies to the whole board, so changing it moves the interrupts of all four channels. Only the
// low three bits of line are used.
void zufenwars_set_interrupt_line(std::uint32_t base, std::uint32_t line) {
    bsim::hw_write32(zufenwars_reg_base(base) + kLine, line & 7);
    bsim::eieio();
}

// Programs the divisor and frame format with interrupts off, waits for the transmitter, empties
// the receiver, and only then turns on the FIFOs and interrupts. stopbits is 1 or 2; parity is 0
// for none, 1 for odd, 2 for even.
void zufenwars_uart_init2(std::uint32_t base, std::uint32_t channel, std::uint32_t baudrate,
                          std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                          std::uint32_t transceiver, std::uint32_t fifo_control,
                          std::uint32_t interrupt_enable, double clock) {
    require_init(base, "zufenwars_uart_init");
    if (!channel_ok(channel))
        return;
    float rate = static_cast<float>(baudrate);
    float q = static_cast<float>(clock / (rate * 16.0f) + 0.5);
    // Only the low 16 bits reach the latch: callers check the rate first.
    std::uint32_t divisor = bsim::ppc_double_to_u32(q) & 0xFFFF;
    // Bit 0x80 opens the divisor latch. 8 data bits, no parity and 1 stop bit give 0x83; 7 data
    // bits, even parity and 2 stop bits give 0x9E.
    std::uint32_t lcr = 0x80 + ((databits - 5) & 3) + (stopbits == 2 ? 4 : 0) +
                        (parity != 0 ? 8 : 0) + (parity == 2 ? 16 : 0);
    std::uint32_t reg = zufenwars_reg_base(base);
    {
        // While the latch is open, registers 0 and 1 are the divisor halves. A handler running
        // here would read or write the divisor instead of data.
        tessal_interrupts_masked m;
        sel_write(reg, channel, 3, lcr);
        sel_write(reg, channel, 1, divisor >> 8);
        sel_write(reg, channel, 0, divisor & 0xFF);
        sel_write(reg, channel, 3, lcr & 0x7F);
        sel_write(reg, channel, 1, 0);
        // Transceiver 1 keeps its driver on from here. For 2 it stays off, and the transmit calls
        // switch it around each transmission.
        sel_write(reg, channel, 4, transceiver == 1 ? 2 : 0);
    }
    // Masks per read only, so a caller that has interrupts enabled still gets them during the
    // wait.
    while (!(masked_read(base, channel, 5) & 0x20))
        bsim::poll();
    {
        tessal_interrupts_masked m;
        // Drops bytes that arrived under the old settings.
        while (sel_read(reg, channel, 5) & 0x01)
            (void)sel_read(reg, channel, 0);
        // All ones asks for no FIFO. Otherwise the trigger bits are kept and 7 enables and clears
        // both FIFOs: 128 becomes 135.
        sel_write(reg, channel, 2, fifo_control == 0xFFFFFFFFu ? 0 : ((fifo_control & 0xC7) | 7));
        // Last, so that the first interrupt finds the port fully set up.
        sel_write(reg, channel, 1, interrupt_enable & 0x0F);
    }
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_info_printf(5, 0, "zufenwars_init(0x%2lX): serial port channel %d initialized.",
                        static_cast<unsigned long>(zufenwars_slot(base)),
                        static_cast<int>(channel));
}

void zufenwars_uart_init(std::uint32_t base, std::uint32_t channel, std::uint32_t baudrate,
                         std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                         std::uint32_t transceiver, std::uint32_t fifo_control,
                         std::uint32_t interrupt_enable) {
    zufenwars_uart_init2(base, channel, baudrate, databits, stopbits, parity, transceiver,
                         fifo_control, interrupt_enable, 1843200.0);
}

// Reads the settings back from the UART. clock must be the one used for programming, or the rate
// comes out wrong; with divisor 12 and 1843200 it is 9600. For a bad channel the outputs are left
// unchanged.
void zufenwars_read_uart_init2(std::uint32_t base, std::uint32_t channel, std::uint32_t* baudrate,
                               std::uint32_t* databits, std::uint32_t* stopbits,
                               std::uint32_t* parity, std::uint32_t* fifo_enabled,
                               std::uint32_t* interrupt_enable, double clock) {
    if (!channel_ok(channel))
        return;
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    std::uint32_t lcr = sel_read(reg, channel, 3);
    // Opens the divisor latch for the two reads; the mask must last until the write that closes it
    // again, since registers 0 and 1 have another meaning meanwhile.
    sel_write(reg, channel, 3, lcr | 0x80);
    std::uint32_t divisor = std::uint32_t{sel_read(reg, channel, 1)} << 8;
    divisor |= sel_read(reg, channel, 0);
    *baudrate = bsim::ppc_double_to_u32(clock / (divisor * 16.0));
    sel_write(reg, channel, 3, lcr & 0x7F);
    *databits = (lcr & 3) + 5;
    *stopbits = ((lcr & 4) >> 2) + 1;
    // Undoes the coding in zufenwars_uart_init2: 1 is odd, and 3 (both bits set) is reported as 2
    // for even.
    std::uint32_t p = (lcr & 0x18) >> 3;
    *parity = p == 3 ? 2 : p;
    *fifo_enabled = (sel_read(reg, channel, 2) & 0xC0) == 0xC0;
    *interrupt_enable = sel_read(reg, channel, 1) & 0x0F;
}

void zufenwars_read_uart_init(std::uint32_t base, std::uint32_t channel, std::uint32_t* baudrate,
                              std::uint32_t* databits, std::uint32_t* stopbits,
                              std::uint32_t* parity, std::uint32_t* fifo_enabled,
                              std::uint32_t* interrupt_enable) {
    zufenwars_read_uart_init2(base, channel, baudrate, databits, stopbits, parity, fifo_enabled,
                              interrupt_enable, 1843200.0);
}

// Does not wait: 1 means the byte was not sent, because the transmitter still holds data or the
// channel is bad, and the caller may try again.
int zufenwars_tx_byte_poll(std::uint32_t base, std::uint32_t channel, std::uint8_t byte) {
    if (!channel_ok(channel))
        return 1;
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    if (!(sel_read(reg, channel, 5) & 0x20))
        return 1;
    sel_write(reg, channel, 0, byte);
    return 0;
}

// Sends without a status test, so the caller must know there is room, for instance from a transmit
// interrupt.
void zufenwars_tx_byte_int(std::uint32_t base, std::uint32_t channel, std::uint8_t byte) {
    if (channel_ok(channel))
        masked_write(base, channel, 0, byte);
}

// Writes *value only when it returns 0.
int zufenwars_rx_byte_poll(std::uint32_t base, std::uint32_t channel, std::uint32_t* value) {
    std::uint8_t b = 0;
    int rc = zufenwars_rx_byte_poll_u8(base, channel, &b);
    if (rc == 0)
        *value = b;
    return rc;
}

// Reads without checking that a byte is there, so it belongs after a receive interrupt. Nothing is
// written for a bad channel.
void zufenwars_rx_byte_int(std::uint32_t base, std::uint32_t channel, std::uint32_t* value) {
    if (channel_ok(channel))
        *value = masked_read(base, channel, 0);
}

int zufenwars_rx_byte_poll_u8(std::uint32_t base, std::uint32_t channel, std::uint8_t* value) {
    if (!channel_ok(channel))
        return 1;
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    if (!(sel_read(reg, channel, 5) & 0x01))
        return 1;
    *value = sel_read(reg, channel, 0);
    return 0;
}

void zufenwars_rx_byte_int_u8(std::uint32_t base, std::uint32_t channel, std::uint8_t* value) {
    if (channel_ok(channel))
        *value = masked_read(base, channel, 0);
}

// Returns 1 without sending if the transmitter still holds data. Otherwise it blocks until the
// byte has left the line.
int zufenwars_tx_byte_rs485(std::uint32_t base, std::uint32_t channel, std::uint8_t byte) {
    if (!channel_ok(channel))
        return 1;
    std::uint32_t reg = zufenwars_reg_base(base);
    {
        tessal_interrupts_masked m;
        if (!(sel_read(reg, channel, 5) & 0x20))
            return 1;
        sel_write(reg, channel, 4, 2);
        sel_write(reg, channel, 0, byte);
    }
    // Waits for 0x40 and not 0x20, since 0x20 already comes on while the last character is still
    // being shifted out. Switching the driver off then would cut it short.
    while (!(masked_read(base, channel, 5) & 0x40))
        bsim::poll();
    masked_write(base, channel, 4, 0);
    return 0;
}

// Must come before the word receive calls, which return 1 for a slot without a record. The record
// is shared by the slot's channels and allocated once.
void zufenwars_word_transfer_enable(std::uint32_t base, std::uint32_t channel) {
    if (!channel_ok(channel))
        return;
    std::uint32_t slot = zufenwars_slot(base);
    if (!initialised(base)) {
        msg_error_printf(5, -50, "zufenwars_word_transfer_enable(0x%02lX): Board not initialized!",
                         static_cast<unsigned long>(slot));
        brt::exit(1);
    }
    if (zufenwars_pp[slot] == nullptr) {
        zufenwars_pp[slot] = static_cast<zufenwars_parm_t*>(zu_malloc(sizeof(zufenwars_parm_t)));
        if (zufenwars_pp[slot] == nullptr) {
            msg_error_printf(5, -181,
                             "zufenwars_word_transfer_enable(0x%02lX): Memory allocation error!",
                             static_cast<unsigned long>(slot));
            brt::exit(1);
        }
    }
    // Clears the partial words of all channels in the slot, so enable every channel before words
    // start to arrive.
    for (int k = 0; k < 5; ++k)
        zufenwars_pp[slot]->i[k] = zufenwars_pp[slot]->data[k] = 0;
    // 71 is 64 + 7: both FIFOs on and cleared, with a receive trigger of 4 bytes on a 16550, which
    // is one word.
    masked_write(base, channel, 2, 71);
}

// Turns off the FIFOs only; the slot's record and any partial word remain.
void zufenwars_word_transfer_disable(std::uint32_t base, std::uint32_t channel) {
    if (channel_ok(channel))
        masked_write(base, channel, 2, 0);
}

// One test covers four bytes, which holds only while the FIFO is on, so
// zufenwars_word_transfer_enable has to come first.
int zufenwars_tx_word_poll(std::uint32_t base, std::uint32_t channel, const std::uint32_t* word) {
    if (!channel_ok(channel))
        return 1;
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    if (!(sel_read(reg, channel, 5) & 0x20))
        return 1;
    // Low byte first, the order in which collect puts a word together.
    for (int k = 0; k < 4; ++k)
        sel_write(reg, channel, 0, (*word >> (8 * k)) & 0xFF);
    return 0;
}

// Like the polled version but without the status test; the caller must know that four bytes fit.
void zufenwars_tx_word_int(std::uint32_t base, std::uint32_t channel, const std::uint32_t* word) {
    if (!channel_ok(channel))
        return;
    std::uint32_t reg = zufenwars_reg_base(base);
    tessal_interrupts_masked m;
    for (int k = 0; k < 4; ++k)
        sel_write(reg, channel, 0, (*word >> (8 * k)) & 0xFF);
}

int zufenwars_rx_word_poll(std::uint32_t base, std::uint32_t channel, std::uint32_t* word) {
    return rx_word(base, channel, word, false);
}

// For use after a receive interrupt, which stands in for the first status test. A return of 1
// means the word is not complete yet.
int zufenwars_rx_word_int(std::uint32_t base, std::uint32_t channel, std::uint32_t* word) {
    return rx_word(base, channel, word, true);
}

int zufenwars_transmitter_empty(std::uint32_t base, std::uint32_t channel) {
    if (!channel_ok(channel))
        return 0;
    // Bit 0x20 says the UART can take new data, not that the line is quiet; the last character may
    // still be going out.
    return (masked_read(base, channel, 5) >> 5) & 1;
}

// On a 16550 reading the status register also clears its error flags, so a later
// zufenwars_read_lsr no longer shows them.
int zufenwars_data_ready(std::uint32_t base, std::uint32_t channel) {
    if (!channel_ok(channel))
        return 0;
    return masked_read(base, channel, 5) & 1;
}

int zufenwars_fifo_state(std::uint32_t base, std::uint32_t channel) {
    if (!channel_ok(channel))
        return 0;
    // Both top bits of register 2 read as ones while the FIFOs are on.
    return (masked_read(base, channel, 2) & 0xC0) == 0xC0;
}

// In this group of reads a bad channel returns 0, which looks the same as a register that holds 0.
std::uint8_t zufenwars_read_ier(std::uint32_t base, std::uint32_t channel) {
    return channel_ok(channel) ? masked_read(base, channel, 1) : 0;
}
// On a 16550 this read also acknowledges a pending transmitter-empty interrupt, so use it with
// care next to a handler.
std::uint8_t zufenwars_read_iir(std::uint32_t base, std::uint32_t channel) {
    return channel_ok(channel) ? masked_read(base, channel, 2) : 0;
}
std::uint8_t zufenwars_read_mcr(std::uint32_t base, std::uint32_t channel) {
    return channel_ok(channel) ? masked_read(base, channel, 4) : 0;
}
std::uint8_t zufenwars_read_lsr(std::uint32_t base, std::uint32_t channel) {
    return channel_ok(channel) ? masked_read(base, channel, 5) : 0;
}
std::uint8_t zufenwars_read_msr(std::uint32_t base, std::uint32_t channel) {
    return channel_ok(channel) ? masked_read(base, channel, 6) : 0;
}

// Replaces the whole register, including bit 2, which switches the line driver.
void zufenwars_write_mcr(std::uint32_t base, std::uint32_t channel, std::uint32_t value) {
    if (channel_ok(channel))
        masked_write(base, channel, 4, value & 0x1F);
}

void zufenwars_init_uart_int(std::uint32_t base, std::uint32_t channel,
                             std::uint32_t interrupt_enable) {
    require_init(base, "zufenwars_init_uart_int");
    if (channel_ok(channel))
        masked_write(base, channel, 1, interrupt_enable & 0x0F);
}

// Unlike zufenwars_uart_init2 this clears a FIFO only if the caller sets bit 2 or 4: 128 becomes
// 129, which sets the trigger and enables the FIFOs.
void zufenwars_fifo_enable(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_control) {
    require_init(base, "zufenwars_fifo_enable");
    if (channel_ok(channel))
        masked_write(base, channel, 2, (fifo_control & 0xC7) | 1);
}

void zufenwars_fifo_disable(std::uint32_t base, std::uint32_t channel) {
    if (channel_ok(channel))
        masked_write(base, channel, 2, 0);
}
