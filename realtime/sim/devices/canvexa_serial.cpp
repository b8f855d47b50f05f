/*
 * Moves bytes between ring buffers in dual-port memory and two simulated UARTs, timed in bus
 * cycles. Commands start the channels, set their frame format and choose their events, and nothing
 * moves until a channel is started, enabled and configured. Each advance first lets both
 * transmitters empty their rings, then takes the bytes whose line time has come through a 16-byte
 * FIFO into the receive ring. Sent bytes go to the other channel when the two are wired together,
 * otherwise into a list the caller collects. Errors, line status and ring pointers are shared with
 * the processor through words reached by io_.
 */
#include "devices/canvexa_serial.h"

#include <algorithm>

#include "cpu.h"

namespace bsim::cendra {

namespace {

// Must stay a power of two, since pointers wrap by masking with kSize - 1. One entry stays free to
// tell full from empty, so a ring holds 63 bytes.
constexpr std::uint32_t kSize = 64;
constexpr std::uint32_t kInc = 2;
// Byte addresses. Each ring takes 128 bytes (64 entries of 2), so channel 1's transmit ring starts
// at 7424; the single words of the two channels lie 2 bytes apart.
constexpr std::uint32_t kTx = 7296, kRx = 7552, kMasterWrite = 7808, kMasterRead = 7812,
                        kSlaveWrite = 7816, kSlaveRead = 7820, kError = 7824, kAck = 7828,
                        kSemaphore = 7832, kMsr = 7836, kLsr = 7840;
constexpr std::uint32_t kUartFifo = 16;
constexpr std::uint16_t kErrAck = 0x2, kErrRing = 0x4, kErrUart = 0x8;
constexpr std::uint8_t kLsrOverrun = 0x02, kLsrFraming = 0x08;
constexpr std::uint32_t kUartTrigger[4] = {1, 4, 8, 14};

} // namespace

CanVexaSerial::CanVexaSerial(Access access) : io_(std::move(access)) {}

std::uint32_t CanVexaSerial::addr(std::uint32_t group, std::uint32_t c) const {
    return group + 2 * c;
}

// A start bit, the data bits, an optional parity bit and one or two stop bits: 8 data bits without
// parity and with one stop bit make 10. The result is at least 1, so that the transmit loop moves
// forward in time.
std::uint64_t CanVexaSerial::frame_cycles(const Config& cfg) const {
    const std::uint32_t baud = cfg.baud();
    if (baud == 0)
        return 1;
    const std::uint32_t bits =
        1 + cfg.databits + (cfg.parity != 0 ? 1 : 0) + (cfg.stopbits ? 2 : 1);
    return std::max<std::uint64_t>(1, std::uint64_t{bus_clock_hz()} * bits / baud);
}

// Configuration, event mask and bytes still on the line survive, and the pointer words in shared
// memory are not touched.
void CanVexaSerial::reset_channel(std::uint32_t c) {
    Channel& ch = ch_[c];
    ch.tx_read = ch.rx_write = 0;
    ch.tx_was_busy = false;
    ch.tx_busy_until = 0;
    ch.uart_rx.clear();
    ch.lsr_count = ch.msr_count = 0;
    ch.rx_event_armed = true;
    ch.holding = false;
}

void CanVexaSerial::start_all() {
    started_ = true;
    for (std::uint32_t c = 0; c < 2; ++c) {
        reset_channel(c);
        ch_[c].enabled = true;
    }
}

// An error bit is pending while the error word differs from the acknowledge word. Only bits not
// yet pending are flipped, because a second flip would cancel the first. With error 0x4,
// acknowledge 0 and bits 0x6, only 0x2 is fresh and the word becomes 0x6.
void CanVexaSerial::toggle_error(std::uint32_t c, std::uint16_t bits) {
    const std::uint16_t e = io_.get(addr(kError, c));
    const std::uint16_t pending = static_cast<std::uint16_t>(e ^ io_.get(addr(kAck, c)));
    const std::uint16_t fresh = static_cast<std::uint16_t>(bits & ~pending);
    if (fresh != 0)
        io_.put(addr(kError, c), static_cast<std::uint16_t>(e ^ fresh));
}

void CanVexaSerial::acknowledge(std::uint32_t c) {
    if (acknowledge_)
        toggle_error(c, kErrAck);
}

// Channel 0 uses sub-interrupts 16 to 19, channel 1 uses 20 to 23; k is 0 for line status, 1 for
// receive level, 2 for transmitter empty, 3 for modem status.
void CanVexaSerial::raise(std::uint32_t c, std::uint32_t k) {
    if (ch_[c].events & (1u << k))
        io_.raise_subint(16 + 4 * c + k);
}

bool CanVexaSerial::command(std::uint32_t code, const std::vector<std::uint32_t>& w) {
    // A missing word selects channel 0.
    auto channel = [&](std::size_t i) { return i < w.size() ? w[i] & 1 : 0; };
    switch (code) {
    case 96:
        start_all();
        acknowledge(0);
        return true;
    case 97: {
        if (w.size() < 8)
            return true;
        Config& cfg = ch_[channel(6)].config;
        cfg.configured = true;
        cfg.divisor = w[0] & 0xFFFF;
        cfg.databits = w[1];
        cfg.stopbits = w[2];
        cfg.parity = w[3];
        cfg.uart_trigger = w[4] & 3;
        // 0xFFFF means the level follows the UART trigger: with w[4] = 2 it becomes 8.
        cfg.user_trigger = (w[5] & 0xFFFF) == 0xFFFF ? kUartTrigger[cfg.uart_trigger] : w[5];
        cfg.fifo_mode = w[7];
        return true;
    }
    case 98:
        return true; // the transmitters look at their rings anyway
    case 99:
        ch_[channel(0)].events |= w.size() > 1 ? w[1] & 15 : 0;
        return true;
    case 104:
        ch_[channel(0)].events &= ~(w.size() > 1 ? w[1] & 15 : 0);
        return true;
    case 100:
        ch_[channel(0)].enabled = false;
        return true;
    case 101:
        ch_[channel(0)].enabled = true;
        return true;
    case 103:
        reset_channel(channel(0));
        acknowledge(channel(0));
        return true;
    default:
        return false;
    }
}

// The processor's pointer counts entries, while the module publishes its own as byte offsets
// (entry times kInc). The unsigned difference is masked, so a write at 2 and a read at 62 give 4.
std::uint32_t CanVexaSerial::rx_count(std::uint32_t c) const {
    return (ch_[c].rx_write - io_.get(addr(kMasterRead, c))) & (kSize - 1);
}

bool CanVexaSerial::status(std::uint32_t c, std::vector<std::uint32_t>* reply) {
    status_requests_ += 1;
    if (silent_)
        return false;
    Channel& ch = ch_[c & 1];
    const std::uint8_t ready = started_ && rx_count(c & 1) != 0 ? 0x01 : 0x00;
    const std::uint8_t isr = ready ? 0x04 : 0x01;
    *reply = {isr, static_cast<std::uint32_t>(ch.lsr | ready), ch.msr};
    ch.lsr = static_cast<std::uint8_t>(ch.lsr & 0x60); // reading clears the error bits
    return true;
}

void CanVexaSerial::inject(std::uint32_t c, const std::vector<std::uint8_t>& bytes) {
    Channel& ch = ch_[c & 1];
    const std::uint64_t frame = frame_cycles(ch.config);
    // New bytes queue behind those already on the line, one frame apart, since advance looks only
    // at the front.
    std::uint64_t at = std::max(now_, ch.line.empty() ? now_ : ch.line.back().at);
    for (std::uint8_t b : bytes) {
        at += frame;
        ch.line.push_back({at, b, false});
    }
}

std::vector<std::uint8_t> CanVexaSerial::take_sent(std::uint32_t c) {
    std::vector<std::uint8_t> out;
    out.swap(ch_[c & 1].sent);
    return out;
}

void CanVexaSerial::line_event(std::uint32_t c, std::uint8_t lsr) {
    Channel& ch = ch_[c & 1];
    ch.lsr = lsr;
    // The counter runs 1 to 255 (0 is the cleared word).
    ch.lsr_count = ch.lsr_count >= 255 ? 1 : ch.lsr_count + 1;
    io_.put(addr(kLsr, c & 1), static_cast<std::uint16_t>(ch.lsr_count << 8 | lsr));
    raise(c & 1, 0);
}

void CanVexaSerial::modem_event(std::uint32_t c, std::uint8_t msr) {
    Channel& ch = ch_[c & 1];
    ch.msr = msr;
    ch.msr_count = ch.msr_count >= 255 ? 1 : ch.msr_count + 1;
    io_.put(addr(kMsr, c & 1), static_cast<std::uint16_t>(ch.msr_count << 8 | msr));
    raise(c & 1, 3);
}

void CanVexaSerial::hold_semaphore(std::uint32_t c, double seconds) {
    Channel& ch = ch_[c & 1];
    io_.put(addr(kSemaphore, c & 1), 2);
    ch.holding = true;
    ch.sem_until = now_ + static_cast<std::uint64_t>(seconds * bus_clock_hz());
}

void CanVexaSerial::set_fifo_error(std::uint32_t c, std::uint16_t bits) {
    // The mask leaves out 0x2, the bit that acknowledges commands.
    toggle_error(c & 1, static_cast<std::uint16_t>(bits & 0x1D));
}

void CanVexaSerial::arrive(std::uint32_t c, std::uint8_t byte, bool framing_error) {
    Channel& ch = ch_[c];
    if (!started_ || !ch.enabled || !ch.config.configured)
        return; // a closed receiver drops what arrives
    if (framing_error) {
        line_event(c, kLsrFraming);
        return;
    }
    ch.uart_rx.push_back(byte);
    // The 17th byte pushes out the oldest. Arrivals due in one advance all enter before the FIFO
    // is drained, so long steps can overrun it.
    if (ch.uart_rx.size() > kUartFifo) {
        ch.uart_rx.pop_front();
        toggle_error(c, kErrUart);
        line_event(c, kLsrOverrun);
    }
}

void CanVexaSerial::drain_uart(std::uint32_t c) {
    Channel& ch = ch_[c];
    const std::uint32_t sem = addr(kSemaphore, c);
    while (!ch.uart_rx.empty()) {
        const std::uint16_t held = io_.get(sem);
        if (held == 1)
            return; // the processor reads the ring: the bytes wait in the UART
        if (rx_count(c) == kSize - 1) {
            if (ch.config.fifo_mode == 0) {
                ch.uart_rx.pop_front(); // the new byte is lost
                toggle_error(c, kErrRing);
                line_event(c, kLsrOverrun);
                continue;
            }
            // Make room: the oldest fifo_mode bytes go, under the semaphore.
            io_.put(sem, 2);
            // Moving the processor's read pointer drops the oldest entries: from 10 with fifo_mode
            // 8 it goes to 18. The semaphore is 2 meanwhile, and stays so if hold_semaphore has
            // it.
            const std::uint32_t r = io_.get(addr(kMasterRead, c));
            io_.put(addr(kMasterRead, c),
                    static_cast<std::uint16_t>((r + ch.config.fifo_mode) & (kSize - 1)));
            toggle_error(c, kErrRing);
            if (!ch.holding)
                io_.put(sem, 0);
        }
        // The pointer names the last entry written, so the first byte after a reset goes to entry
        // 1.
        ch.rx_write = (ch.rx_write + 1) & (kSize - 1);
        io_.put(kRx + 128 * c + kInc * ch.rx_write, ch.uart_rx.front());
        io_.put(addr(kSlaveWrite, c),
                static_cast<std::uint16_t>(ch.rx_write * kInc)); // entry first
        ch.uart_rx.pop_front();
    }
    const std::uint32_t level = ch.config.user_trigger;
    const std::uint32_t count = rx_count(c);
    // One event for each rise to the level: with level 8 it comes at 8 bytes and not again until
    // the count has been below 8. A level of 0 or above 63 gives none.
    if (level != 0 && level < kSize && count >= level && ch.rx_event_armed) {
        ch.rx_event_armed = false;
        raise(c, 1);
    }
    if (count < level || count == 0)
        ch.rx_event_armed = true;
}

void CanVexaSerial::transmit(std::uint32_t c) {
    Channel& ch = ch_[c];
    if (!ch.enabled || !ch.config.configured)
        return;
    const std::uint64_t frame = frame_cycles(ch.config);
    for (;;) {
        if (ch.tx_busy_until > now_)
            return;
        const std::uint32_t mw = io_.get(addr(kMasterWrite, c)) & (kSize - 1);
        if (ch.tx_read == mw) {
            // Reached only after the last frame has fully left, so the empty event comes once for
            // each run of bytes.
            if (ch.tx_was_busy) {
                ch.tx_was_busy = false;
                raise(c, 2);
            }
            return;
        }
        // Back-to-back frames start where the previous one ended, not at the call time. With
        // 100-cycle frames and one ending at 1100, a call at 1350 starts frames at 1100, 1200 and
        // 1300.
        const std::uint64_t start = ch.tx_was_busy ? ch.tx_busy_until : now_;
        ch.tx_read = (ch.tx_read + 1) & (kSize - 1);
        const std::uint8_t byte =
            static_cast<std::uint8_t>(io_.get(kTx + 128 * c + kInc * ch.tx_read) & 0xFF);
        io_.put(addr(kSlaveRead, c), static_cast<std::uint16_t>(ch.tx_read * kInc));
        ch.tx_busy_until = start + frame;
        ch.tx_was_busy = true;
        if (wired_) {
            Channel& peer = ch_[c ^ 1];
            // The byte arrives when its frame ends, and differing frame settings turn it into a
            // framing error.
            peer.line.push_back({ch.tx_busy_until, byte, !ch.config.same_frame(peer.config)});
        } else {
            ch.sent.push_back(byte);
        }
    }
}

void CanVexaSerial::advance(std::uint64_t now_cycles) {
    now_ = now_cycles;
    for (std::uint32_t c = 0; c < 2; ++c) {
        Channel& ch = ch_[c];
        if (ch.holding && now_ >= ch.sem_until) {
            ch.holding = false;
            if (io_.get(addr(kSemaphore, c)) == 2)
                io_.put(addr(kSemaphore, c), 0);
        }
    }
    if (!started_)
        return;
    // Both transmitters run before either receiver, so a wired frame that has ended by now is
    // received in this same call.
    for (std::uint32_t c = 0; c < 2; ++c)
        transmit(c);
    for (std::uint32_t c = 0; c < 2; ++c) {
        Channel& ch = ch_[c];
        while (!ch.line.empty() && ch.line.front().at <= now_) {
            const Channel::Arriving a = ch.line.front();
            ch.line.pop_front();
            arrive(c, a.byte, a.framing_error);
        }
        drain_uart(c);
    }
}

} // namespace bsim::cendra
