/*
 * Drives a 16550-style UART through memory-mapped registers, by polling or from an interrupt
 * handler. Initialisation comes first, since it sets the line format, the FIFOs and the enabled
 * interrupts. The block senders are resumable: a call writes what the transmitter can take, keeps
 * its position in file-level state and returns the bytes left, so the caller repeats it with the
 * same buffer and count until it gets 0. Both senders share one progress counter, so one transfer
 * must end before the other kind starts. Received bytes are read directly or pass through a ring
 * buffer.
 */
#include "zubremic_ser.h"

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "tessal_board.h"
#include "zubremic_cfg.h"
#include "zubremic_int.h"
#include "zumsg.h"

// The UART has only four trigger steps (1, 4, 8 and 14 bytes), so a request rounds up to the next
// one: 5 gives 0x80, which is 8 bytes. Requests for 15 and 16 take 14.
const std::uint16_t zubremic_ser_trigger_level[17] = {0x00, 0x00, 0x40, 0x40, 0x40, 0x80,
                                                      0x80, 0x80, 0x80, 0xC0, 0xC0, 0xC0,
                                                      0xC0, 0xC0, 0xC0, 0xC0, 0xC0};
// The masks are complements, so switching flow control changes the same two bits and keeps the
// other modem-control bits.
const std::uint16_t zubremic_ser_autoflow[2] = {0xFFDD, 0x0022};
// Counts finished 16-byte blocks during a polled FIFO send, but bytes still to send during an
// interrupt send.
std::uint16_t zubremic_ser_rest_data_ind = 0;
std::uint8_t zubremic_ser_sw_fifo[32] = {};
// Equal indices mean an empty ring, so one slot stays unused to tell full from empty.
std::uint32_t zubremic_ser_sw_fifo_ridx = 0;
std::uint32_t zubremic_ser_sw_fifo_widx = 0;
std::uint16_t zubremic_ser_sw_lsr_register = 0;
std::uint16_t zubremic_ser_sw_msr_register = 0;

namespace {
// Offsets repeat because the UART selects by direction (RBR/THR, IIR/FCR) or by the divisor-latch
// bit in LCR (DLL, DLM).
constexpr int RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4,
              LSR = 5, MSR = 6;
constexpr std::uint16_t LSR_DR = 0x01, LSR_THRE = 0x20;
constexpr std::uint32_t kFifoBytes = 16; // the UART's hardware FIFO
constexpr std::uint32_t kSwFifoBytes = 32;

// Polled sending: state flag, buffer index (the block counter is shared).
bool poll_final_part = false;
std::uint32_t poll_index = 0;
// Interrupt sending: state flag and buffer index.
bool int_active = false;
std::uint32_t int_index = 0;

std::uint16_t reg_read(int n) {
    return bsim::hw_read16(ZUBREMIC_SER_BASE + 2u * static_cast<std::uint32_t>(n));
}
void reg_write(int n, std::uint16_t v) {
    bsim::hw_write16(ZUBREMIC_SER_BASE + 2u * static_cast<std::uint32_t>(n), v);
    // The barriers keep device writes in program order; the divisor set-up and FIFO filling depend
    // on it.
    bsim::sync();
    bsim::eieio();
}
bool holding_empty() {
    // With the FIFOs on, this bit means the whole transmit FIFO is empty, so 16 bytes fit without
    // another check. Reading LSR also clears its latched error bits.
    return (reg_read(LSR) & LSR_THRE) != 0;
}
bool data_ready() {
    return (reg_read(LSR) & LSR_DR) != 0;
}

void info(std::int32_t number, const char* text) {
    if (zubremic_debug & 0x2)
        msg_info_set(5, number, text);
}

// With the FIFOs off the holding register takes one byte at a time.
std::uint16_t send_bytewise(const std::uint8_t* buffer, std::uint16_t count, std::uint32_t* index,
                            bool* active) {
    *active = true;
    while (*index < count) {
        // The index survives this early return, so the next call resumes at the first unsent byte.
        if (!holding_empty())
            return static_cast<std::uint16_t>(count - *index);
        reg_write(THR, buffer[(*index)++]);
    }
    *active = false;
    *index = 0;
    zubremic_ser_rest_data_ind = 0;
    return 0;
}
} // namespace

void zubremic_serial_init(std::uint32_t baudrate, std::uint16_t databits, std::uint16_t stopbits,
                          std::uint16_t parity, std::uint16_t transceiver, std::uint16_t fifo_level,
                          std::uint16_t autoflow, std::uint16_t interrupts) {
    std::uint16_t control = bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG);
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, control & ~0x0002u);
    bsim::eieio();
    // The UART samples at 16 times the baud rate, and the 0.5 rounds to the nearest divisor:
    // 115200 baud gives 8.68 + 0.5 = 9.18, so 9.
    double exact = ZUBREMIC_SER_CLOCK / (static_cast<double>(baudrate) * 16.0) + 0.5;
    std::uint32_t divisor = bsim::ppc_double_to_u32(exact);
    // Bit 0x80 opens the divisor latches at offsets 0 and 1. The low two bits hold the word length
    // less 5, so 8 data bits give 3.
    std::uint16_t lcr = static_cast<std::uint16_t>(0x80 | ((databits - 5u) & 3u));
    if (stopbits == 1)
        lcr |= 0x04;
    // Any nonzero value enables parity; 2 selects even, other nonzero values odd.
    if (parity != 0)
        lcr |= 0x08;
    if (parity == 2)
        lcr |= 0x10;
    reg_write(LCR, lcr);
    reg_write(DLM, static_cast<std::uint16_t>((divisor >> 8) & 0xFF));
    reg_write(DLL, static_cast<std::uint16_t>(divisor & 0xFF));
    // Closing the latches must come before the IER write, which would otherwise land in DLM.
    reg_write(LCR, lcr & 0x7F);
    // Interrupts stay off until the last step, so none is raised by a half-configured UART.
    reg_write(IER, 0);
    reg_write(MCR, 0);
    std::uint16_t io = bsim::hw_read16(ZUBREMIC_IO_INC_INDEX_REG);
    bsim::hw_write16(ZUBREMIC_IO_INC_INDEX_REG,
                     transceiver == 1 ? (io | 0x0010u) : (io & ~0x0010u));
    bsim::eieio();
    reg_write(FCR, 0);
    info(400, "Serial interface (UART): tx_empty polling started.");
    // There is no timeout: initialisation does not return until the transmitter has drained.
    while (!holding_empty())
        bsim::poll();
    info(401, "Serial interface (UART): tx_empty polling finished.");
    info(402, "Serial interface (UART): receiver read polling started.");
    std::uint8_t discard;
    // Bytes that arrived before the set-up are thrown away, so the first receive does not return
    // them.
    while (data_ready())
        zubremic_serial_rx_byte(&discard);
    info(403, "Serial interface (UART): receiver read polling finished.");
    // A level past the table's 16 bytes takes the top trigger rather than a word behind it.
    std::uint16_t level = fifo_level > 16 ? 16 : fifo_level;
    // The low bits 7 enable the FIFOs and reset both of them; level 5 writes 0x87. Level 0 leaves
    // them off, which also selects bytewise sending.
    reg_write(FCR, level != 0 ? (zubremic_ser_trigger_level[level] | 7u) : 0u);
    std::uint16_t mcr = reg_read(MCR);
    reg_write(MCR,
              autoflow == 1 ? (mcr | zubremic_ser_autoflow[1]) : (mcr & zubremic_ser_autoflow[0]));
    reg_write(IER, interrupts & 0x0F);
}

uart_tx_state zubremic_serial_tx_byte(std::uint8_t byte) {
    if (!holding_empty())
        return ZUBREMIC_SER_TX_FAILED;
    reg_write(THR, byte);
    return ZUBREMIC_SER_TX_READY;
}

void zubremic_serial_intmode_txbyte(std::uint8_t byte) {
    // No status check: the caller must know the transmitter has room, as after a transmit-empty
    // interrupt.
    reg_write(THR, byte);
}

uart_rx_state zubremic_serial_rx_byte(std::uint8_t* byte_out) {
    if (!data_ready())
        return ZUBREMIC_SER_RX_FAILED;
    *byte_out = static_cast<std::uint8_t>(reg_read(RBR));
    return ZUBREMIC_SER_RX_READY;
}

void zubremic_serial_intmode_rxbyte(std::uint8_t* byte_out) {
    *byte_out = static_cast<std::uint8_t>(reg_read(RBR));
}

uart_tx_state zubremic_serial_transmitter_empty() {
    return holding_empty() ? ZUBREMIC_SER_TX_READY : ZUBREMIC_SER_TX_FAILED;
}

int zubremic_serial_data_ready() {
    return data_ready() ? 1 : 0;
}

// Unlike initialisation, level 0 still turns the FIFOs on, with a one-byte trigger. Bytes waiting
// in either FIFO are lost to the reset bits.
void zubremic_serial_fifo_enable(std::uint16_t level) {
    reg_write(FCR,
              static_cast<std::uint16_t>(zubremic_ser_trigger_level[level > 16 ? 16 : level] | 7u));
}

void zubremic_serial_fifo_disable() {
    reg_write(FCR, 0);
}

int zubremic_serial_fifo_state() {
    // Both top IIR bits read 1 while the FIFOs are on. Reading IIR also clears a pending
    // transmit-empty interrupt if that is the one reported.
    return (reg_read(IIR) & 0xC0) == 0xC0 ? 1 : 0;
}

void zubremic_serial_autoflow_enable() {
    reg_write(MCR, reg_read(MCR) | 0x01u);
}

void zubremic_serial_autoflow_disable() {
    reg_write(MCR, 0);
}

void zubremic_serial_interrupt_set(std::uint16_t mask) {
    reg_write(IER, mask & 0x0F);
}

std::uint16_t zubremic_serial_pollmode_send(const std::uint8_t* buffer, std::uint16_t count) {
    tessal_interrupts_masked m;
    if (!zubremic_serial_fifo_state())
        return send_bytewise(buffer, count, &poll_index, &poll_final_part);
    // For 40 bytes this gives 2 blocks and a rest of 8; if the FIFO is busy after each block,
    // successive calls return 24, 8 and 0.
    std::uint32_t blocks = count >> 4;
    std::uint32_t rest = count & 15u;
    if (!poll_final_part) {
        while (zubremic_ser_rest_data_ind < blocks) {
            // A full block is written only into an empty FIFO, since nothing checks for room
            // between the 16 writes.
            if (!holding_empty())
                return static_cast<std::uint16_t>(count - 16u * zubremic_ser_rest_data_ind);
            for (std::uint32_t i = 0; i < kFifoBytes; ++i)
                reg_write(THR, buffer[poll_index++]);
            ++zubremic_ser_rest_data_ind;
        }
    }
    // The flag keeps a repeated call out of the block loop, because the shared counter may hold
    // the rest by then.
    poll_final_part = true;
    if (holding_empty()) {
        for (std::uint32_t i = 0; i < rest; ++i)
            reg_write(THR, buffer[poll_index++]);
        poll_final_part = false;
        poll_index = 0;
        zubremic_ser_rest_data_ind = 0;
        return 0;
    }
    // A multiple of 16 has nothing left to write, so the send ends even though the last block is
    // still going out.
    if (rest == 0) {
        poll_final_part = false;
        poll_index = 0;
        zubremic_ser_rest_data_ind = 0;
        return 0;
    }
    zubremic_ser_rest_data_ind = static_cast<std::uint16_t>(rest);
    return static_cast<std::uint16_t>(rest);
}

std::uint16_t zubremic_serial_intmode_send(const std::uint8_t* buffer, std::uint16_t count) {
    if (!zubremic_serial_fifo_state()) {
        // One byte per step: the holding register that interrupted is empty.
        if (!int_active) {
            int_active = true;
            int_index = 0;
        }
        // A zero count writes nothing and falls through to the reset below.
        if (int_index < count)
            reg_write(THR, buffer[int_index++]);
        std::uint16_t left = static_cast<std::uint16_t>(count - int_index);
        zubremic_ser_rest_data_ind = left;
        if (left == 0) {
            int_active = false;
            int_index = 0;
        }
        return left;
    }
    // The count is taken only on the first step; later steps work from the remaining bytes. For 40
    // bytes the returns are 24, 8 and 0.
    if (!int_active)
        zubremic_ser_rest_data_ind = count;
    int_active = true;
    if (zubremic_ser_rest_data_ind >= 16) {
        for (std::uint32_t i = 0; i < kFifoBytes; ++i)
            reg_write(THR, buffer[int_index++]);
        zubremic_ser_rest_data_ind = static_cast<std::uint16_t>(zubremic_ser_rest_data_ind - 16);
        // Clearing the state here lets an exact multiple of 16 finish without an extra empty step.
        if (zubremic_ser_rest_data_ind == 0) {
            int_active = false;
            int_index = 0;
        }
        return zubremic_ser_rest_data_ind;
    }
    for (std::uint32_t i = 0; i < zubremic_ser_rest_data_ind; ++i)
        reg_write(THR, buffer[int_index++]);
    int_active = false;
    zubremic_ser_rest_data_ind = 0;
    int_index = 0;
    return 0;
}

int zubremic_serial_pollmode_receive(std::uint8_t* buffer, std::uint16_t* count_out) {
    tessal_interrupts_masked m;
    *count_out = 0;
    // Returns 1 with a zero count when nothing waits, and 0 when at least one byte was read.
    if (!data_ready())
        return 1;
    // At most the hardware FIFO's 16 bytes: a steady line must not run past the buffer.
    std::uint16_t n = 0;
    while (n < kFifoBytes && data_ready())
        buffer[n++] = static_cast<std::uint8_t>(reg_read(RBR));
    *count_out = n;
    return 0;
}

void zubremic_serial_intmode_receive(std::uint8_t* buffer, std::uint16_t* count_out) {
    // At most the hardware FIFO's 16 bytes, as the polled receive: a line
    // that keeps sending must not run past the caller's buffer.
    std::uint16_t n = 0;
    // The first byte is read without a check, so call this only when a receive interrupt has
    // signalled data; the count is then at least 1.
    buffer[n++] = static_cast<std::uint8_t>(reg_read(RBR));
    while (n < kFifoBytes && data_ready())
        buffer[n++] = static_cast<std::uint8_t>(reg_read(RBR));
    *count_out = n;
}

int zubremic_serial_acknowledge() {
    tessal_interrupts_masked m;
    // The mask drops the FIFO-enabled bits and leaves the interrupt identity. Reading IIR is
    // itself the acknowledge for transmit-empty (2), so that case needs no further access.
    int id = reg_read(IIR) & 0x0F;
    switch (id) {
    case 0:
        // Reading MSR clears the modem-status interrupt, and the copy keeps the value for the
        // getter.
        zubremic_ser_sw_msr_register = reg_read(MSR);
        return id;
    case 2:
        return id;
    case 4:
    // Identity 12 is the FIFO's character timeout, for bytes that stay below the trigger level.
    // Draining the receiver clears both causes.
    case 12:
        while (data_ready()) {
            std::uint8_t byte = static_cast<std::uint8_t>(reg_read(RBR));
            std::uint32_t next = (zubremic_ser_sw_fifo_widx + 1) % kSwFifoBytes;
            // A full software FIFO drops the new byte; the 31 unread ones stay.
            if (next == zubremic_ser_sw_fifo_ridx)
                continue;
            zubremic_ser_sw_fifo[zubremic_ser_sw_fifo_widx] = byte;
            zubremic_ser_sw_fifo_widx = next;
        }
        return id;
    case 6:
        // The read clears the line-status interrupt along with the error bits, so the copy is
        // where they can still be seen.
        zubremic_ser_sw_lsr_register = reg_read(LSR);
        return id;
    // An odd identity means no interrupt is pending and ends here.
    default:
        return -1;
    }
}

int zubremic_serial_fifo_byte_get() {
    tessal_interrupts_masked m;
    // Data bytes are sign-extended to -128 to 127, so -256 cannot be mistaken for one. A received
    // 0xFF comes back as -1; callers wanting 0 to 255 mask with 0xFF.
    if (zubremic_ser_sw_fifo_ridx == zubremic_ser_sw_fifo_widx)
        return -256;
    std::int8_t byte = static_cast<std::int8_t>(zubremic_ser_sw_fifo[zubremic_ser_sw_fifo_ridx]);
    zubremic_ser_sw_fifo_ridx = (zubremic_ser_sw_fifo_ridx + 1) % kSwFifoBytes;
    return byte;
}

int zubremic_serial_lsr_get() {
    // Sign-extended too: a status with bit 7 set comes back negative, so test bits rather than
    // compare values.
    return static_cast<std::int8_t>(zubremic_ser_sw_lsr_register & 0xFF);
}

int zubremic_serial_msr_get() {
    return static_cast<std::int8_t>(zubremic_ser_sw_msr_register & 0xFF);
}
