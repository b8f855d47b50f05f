/*
 * Models a 16550 UART frame by frame on the virtual bus clock. A byte written to THR waits in
 * thr_, start_next_frame() moves it into the shift register with an end time, and advance()
 * completes it once that time is reached. The receiving side samples the frame with its own rate
 * and format and queues the byte with its errors in rx_. Connected UARTs call each other directly,
 * for frames as well as for modem lines. Changes to the state end in update_interrupt(), which
 * derives the output level from the pending causes.
 */
#include "uart16550.h"

#include <algorithm>
#include <cmath>

#include "cpu.h"

namespace bsim::uart {

namespace {

// The parity codes are those own_frame() takes from LCR: 1 odd, 2 even, 3 fixed at 1, 4 fixed at
// 0. Data 0x03 has two ones, so odd parity gives 1 and even parity gives 0.
int parity_bit(std::uint8_t data, int bits, int parity) {
    int ones = 0;
    for (int i = 0; i < bits; ++i)
        ones += (data >> i) & 1;
    switch (parity) {
    case 1:
        return (ones & 1) ? 0 : 1; // odd: data and parity hold an odd count of ones
    case 2:
        return ones & 1;
    case 3:
        return 1;
    case 4:
        return 0;
    default:
        return 1;
    }
}

// Level of the sender's line at its bit index n (0 is the start bit).
int line_level(const Frame& f, long n) {
    if (f.is_break)
        return 0;
    if (n <= 0)
        return 0;
    // Data goes out lowest bit first, so bit index 1 is data bit 0.
    if (n <= f.data_bits)
        return (f.data >> (n - 1)) & 1;
    long p = n - f.data_bits - 1;
    if (f.parity != 0) {
        if (p == 0)
            return parity_bit(f.data, f.data_bits, f.parity);
        --p;
    }
    if (p < f.stop_bits)
        return 1;
    // After the frame: the next frame, or an idle line.
    if (!f.followed)
        return 1;
    // Only one following frame is known. Clearing followed makes the line idle after it and ends
    // the recursion at the second call.
    Frame next = f;
    next.data = f.next_data;
    next.followed = false;
    return line_level(next, p - f.stop_bits);
}

} // namespace

// Rebuilds what a receiver with its own rate and format makes of the sender's line, so that wrong
// settings give the errors and wrong data they would give on a wire.
std::uint8_t sample_frame(const Frame& sent, int rx_bits, int rx_parity, double rx_rate,
                          std::uint8_t* errors) {
    *errors = 0;
    if (sent.is_break) {
        *errors = LSR_BI | LSR_FE;
        return 0;
    }
    auto level_at = [&](int k) {
        // Each bit is sampled in its middle, timed from the start edge. A receiver at 115200 Bd
        // reads the stop bit of a 111111 Bd sender at 9.5 / 115200 s, which is 9.16 sender bits,
        // still inside bit 9.
        double t = (k + 0.5) / rx_rate;
        return line_level(sent, static_cast<long>(std::floor(t * sent.rate)));
    };
    std::uint8_t data = 0;
    for (int i = 0; i < rx_bits; ++i)
        data |= static_cast<std::uint8_t>(level_at(1 + i) << i);
    int k = 1 + rx_bits;
    if (rx_parity != 0) {
        if (level_at(k) != parity_bit(data, rx_bits, rx_parity))
            *errors |= LSR_PE;
        ++k;
    }
    if (level_at(k) != 1)
        *errors |= LSR_FE; // the (first) stop bit is all the receiver checks
    return data;
}

Uart16550::Uart16550(std::string name, std::uint32_t clock_hz)
    : name_(std::move(name)), clock_hz_(clock_hz) {}

// A divisor of 0 gives rate 0, meaning no baud clock; callers test for it before they divide by
// the rate.
double Uart16550::rate() const {
    std::uint16_t d = divisor();
    return d == 0 ? 0.0 : double(clock_hz_) / (16.0 * d);
}

// Decodes LCR into a frame. 0x1B, for example, gives 5 + 3 = 8 data bits, one stop bit and parity
// code 2 (even). Data bits above the word length are cut off.
Frame Uart16550::own_frame(std::uint8_t data) const {
    Frame f;
    f.data_bits = 5 + (lcr_ & 3);
    f.data = static_cast<std::uint8_t>(data & ((1u << f.data_bits) - 1));
    f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
    if (lcr_ & 0x08) {
        bool even = lcr_ & 0x10, stick = lcr_ & 0x20;
        f.parity = stick ? (even ? 4 : 3) : (even ? 2 : 1);
    }
    f.rate = rate();
    return f;
}

// Needs a rate above 0. The result is at least 1, so a frame always ends later than it starts.
std::uint64_t Uart16550::frame_cycles(const Frame& f) const {
    int bits = 1 + f.data_bits + (f.parity ? 1 : 0) + f.stop_bits;
    double cycles = bits * double(bus_clock_hz()) / f.rate;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(cycles)));
}

// Without a baud clock a character takes practically for ever. The division by 8 leaves room for
// the time-out check in advance(), which multiplies the value by 4.
std::uint64_t Uart16550::char_cycles() const {
    double r = rate();
    if (r <= 0.0)
        return ~std::uint64_t{0} / 8;
    return frame_cycles(own_frame(0));
}

int Uart16550::trigger_bytes() const {
    static constexpr int kLevels[4] = {1, 4, 8, 14};
    return fifo_on_ ? kLevels[(fcr_ >> 6) & 3] : 1;
}

bool Uart16550::cts_in() const {
    return modem_inputs_now() & MSR_CTS;
}

// In loopback the four inputs come from the UART's own MCR bits, and the outside levels stay
// stored in ext_inputs_ until loopback ends.
std::uint8_t Uart16550::modem_inputs_now() const {
    if (mcr_ & MCR_LOOP) {
        std::uint8_t v = 0;
        if (mcr_ & MCR_RTS)
            v |= MSR_CTS;
        if (mcr_ & MCR_DTR)
            v |= MSR_DSR;
        if (mcr_ & MCR_OUT1)
            v |= MSR_RI;
        if (mcr_ & MCR_OUT2)
            v |= MSR_DCD;
        return v;
    }
    return ext_inputs_;
}

// Change bits pile up until MSR is read, so a line that goes off and on again between two reads
// still shows.
void Uart16550::update_modem_inputs() {
    std::uint8_t now = modem_inputs_now();
    std::uint8_t changed = now ^ msr_inputs_;
    if (changed & MSR_CTS)
        msr_deltas_ |= 0x01;
    if (changed & MSR_DSR)
        msr_deltas_ |= 0x02;
    if ((changed & MSR_RI) && !(now & MSR_RI))
        msr_deltas_ |= 0x04; // trailing edge of the ring indicator
    if (changed & MSR_DCD)
        msr_deltas_ |= 0x08;
    msr_inputs_ = now;
    update_interrupt();
}

std::uint8_t Uart16550::effective_mcr_outputs() const {
    if (mcr_ & MCR_LOOP)
        return 0; // loopback keeps the outputs inactive
    std::uint8_t v = mcr_ & (MCR_DTR | MCR_RTS);
    // With automatic flow control RTS drops as soon as the receive FIFO holds the trigger count,
    // although the MCR bit stays set.
    bool rts_blocked = (mcr_ & MCR_AFE) && rx_.size() >= static_cast<std::size_t>(trigger_bytes());
    if (rts_blocked)
        v &= static_cast<std::uint8_t>(~MCR_RTS);
    return v;
}

// Crosses the lines as a null-modem cable does: RTS to the peer's CTS, DTR to its DSR and DCD. The
// peer is called only when a level really changes, and its ring indicator is kept. A CTS that
// comes on may free a byte the peer was holding, hence the start_next_frame() call.
void Uart16550::outputs_changed() {
    if (peer_ == nullptr)
        return;
    std::uint8_t out = effective_mcr_outputs();
    std::uint8_t in = 0;
    if (out & MCR_RTS)
        in |= MSR_CTS;
    if (out & MCR_DTR)
        in |= MSR_DSR | MSR_DCD;
    if (in != (peer_->ext_inputs_ & (MSR_CTS | MSR_DSR | MSR_DCD))) {
        peer_->ext_inputs_ = static_cast<std::uint8_t>((peer_->ext_inputs_ & MSR_RI) | in);
        peer_->update_modem_inputs();
        peer_->start_next_frame(peer_->now_);
    }
}

// Both sides publish their outputs at once, as MCR may have been written before the two were
// connected.
void Uart16550::connect(Uart16550& a, Uart16550& b) {
    a.peer_ = &b;
    b.peer_ = &a;
    a.outputs_changed();
    b.outputs_changed();
}

// The order of the tests is the priority: line status, received data, time-out, transmitter empty,
// modem status. A lower cause stays hidden, but pending, until those above it are served; 0x01
// means none.
int Uart16550::pending_id() const {
    if ((ier_ & 0x04) && (lsr_latch_ & (LSR_OE | LSR_PE | LSR_FE | LSR_BI)))
        return 0x06;
    if ((ier_ & 0x01) && !rx_.empty() && rx_.size() >= static_cast<std::size_t>(trigger_bytes()))
        return 0x04;
    if ((ier_ & 0x01) && timeout_pending_ && !rx_.empty())
        return 0x0C;
    if ((ier_ & 0x02) && thre_pending_)
        return 0x02;
    if ((ier_ & 0x08) && (msr_deltas_ & 0x0F))
        return 0x00;
    return 0x01;
}

// The listener hears level changes only, not every new cause. int_out_ is set before the call, so
// a nested call from the listener compares with the new level.
void Uart16550::update_interrupt() {
    bool out = pending_id() != 0x01;
    if (out == int_out_)
        return;
    int_out_ = out;
    if (int_listener_)
        int_listener_(out);
}

std::uint8_t Uart16550::read(int reg) {
    switch (reg & 7) {
    case RBR: {
        if (lcr_ & 0x80)
            return dll_;
        if (rx_.empty())
            return 0;
        std::uint8_t v = rx_.front().data;
        rx_.pop_front();
        if (!rx_.empty())
            lsr_latch_ |= rx_.front().errors; // the next character's status shows now
        timeout_pending_ = false;
        // A read restarts the time-out period just as an arriving character does.
        last_rx_activity_ = now_;
        if (rx_.empty())
            outputs_changed(); // automatic RTS comes back when the FIFO is empty
        update_interrupt();
        return v;
    }
    case IER:
        return (lcr_ & 0x80) ? dlm_ : ier_;
    case IIR: {
        int id = pending_id();
        // Only a read that reports the transmitter cause clears it; if a higher cause is reported,
        // it stays pending.
        if (id == 0x02) {
            thre_pending_ = false;
            update_interrupt();
        }
        return static_cast<std::uint8_t>(id | (fifo_on_ ? 0xC0 : 0));
    }
    case LCR:
        return lcr_;
    case MCR:
        return mcr_;
    case LSR: {
        std::uint8_t v = lsr_latch_;
        if (!rx_.empty())
            v |= LSR_DR;
        if (thr_.empty())
            v |= LSR_THRE;
        if (thr_.empty() && !tsr_busy_)
            v |= LSR_TEMT;
        // This bit is worked out from the whole FIFO on each read and not latched, so it stays on
        // until the faulty characters have been taken out.
        if (fifo_on_) {
            for (const RxChar& c : rx_) {
                if (c.errors) {
                    v |= LSR_FIFOERR;
                    break;
                }
            }
        }
        // The latch is cleared after v is complete: an error shows in one read, and its interrupt
        // goes with it.
        lsr_latch_ = 0;
        update_interrupt();
        return v;
    }
    case MSR: {
        std::uint8_t v = static_cast<std::uint8_t>(msr_inputs_ | msr_deltas_);
        msr_deltas_ = 0;
        update_interrupt();
        return v;
    }
    default:
        return scr_;
    }
}

void Uart16550::write(int reg, std::uint8_t v) {
    switch (reg & 7) {
    case THR:
        if (lcr_ & 0x80) {
            dll_ = v;
            return;
        }
        if (thr_.size() < tx_capacity())
            thr_.push_back(v); // a full FIFO loses the byte, as the chip does
        // The flag is cleared before the frame is started, because start_next_frame() may set it
        // again: with an idle shift register the byte moves on at once and the holding register is
        // empty once more.
        thre_pending_ = false;
        start_next_frame(now_);
        update_interrupt();
        return;
    case IER:
        if (lcr_ & 0x80) {
            dlm_ = v;
            return;
        }
        // Enabling the transmitter interrupt with an empty holding register
        // raises it at once.
        if ((v & 0x02) && !(ier_ & 0x02) && thr_.empty())
            thre_pending_ = true;
        ier_ = v & 0x0F;
        update_interrupt();
        return;
    case FCR: {
        bool on = v & 0x01;
        // Switching the FIFOs on or off drops both queues; a byte already in the shift register
        // still goes out.
        if (on != fifo_on_) {
            rx_.clear();
            thr_.clear();
        }
        fifo_on_ = on;
        if (v & 0x02)
            rx_.clear();
        if (v & 0x04)
            thr_.clear();
        fcr_ = v;
        timeout_pending_ = false;
        if (thr_.empty() && (ier_ & 0x02))
            thre_pending_ = true;
        // Emptying the receive FIFO or changing its trigger level can bring automatic RTS back, so
        // this must follow the new fcr_.
        outputs_changed();
        update_interrupt();
        return;
    }
    case LCR: {
        bool was_break = lcr_ & 0x40;
        lcr_ = v;
        // Only the change of the break bit from 0 to 1 sends a break, as one character delivered
        // at once; holding the bit adds no more. With the RS-485 driver off, it reaches nobody.
        if ((v & 0x40) && !was_break && !(mcr_ & MCR_LOOP)) {
            Frame f = own_frame(0);
            f.is_break = true;
            if (peer_ != nullptr && (!driver_check_ || driver_check_()))
                peer_->receive_frame(f, now_);
        }
        return;
    }
    case MCR:
        mcr_ = v & 0x3F;
        // Inputs are updated first, since switching loopback changes where CTS comes from, and the
        // transmitter is tried last because the new CTS or flow-control setting may release a
        // waiting byte.
        update_modem_inputs();
        outputs_changed();
        start_next_frame(now_);
        return;
    case LSR:
    case MSR:
        return; // factory test registers: ignored
    default:
        scr_ = v;
    }
}

void Uart16550::start_next_frame(std::uint64_t at) {
    if (tsr_busy_ || thr_.empty() || rate() <= 0.0)
        return;
    // CTS is looked at only between frames, so a frame that has started runs to its end.
    if ((mcr_ & MCR_AFE) && (mcr_ & MCR_RTS) && !cts_in())
        return; // automatic CTS: the peer is not ready
    // The frame keeps the format and rate of this moment; later writes to LCR or the divisor do
    // not change it.
    tsr_ = own_frame(thr_.front());
    thr_.pop_front();
    tsr_busy_ = true;
    tsr_end_ = std::max(at, now_) + frame_cycles(tsr_);
    // The holding register is empty as soon as its last byte moves into the shift register, a
    // whole frame before the transmitter is idle.
    if (thr_.empty() && (ier_ & 0x02))
        thre_pending_ = true;
    update_interrupt();
}

void Uart16550::finish_frame() {
    tsr_busy_ = false;
    Frame f = tsr_;
    // The next byte is looked at but left in the queue, for a receiver whose sampling runs past
    // the end of this frame.
    f.followed = !thr_.empty();
    if (f.followed)
        f.next_data = thr_.front();
    // Counts looped-back frames and those lost to a switched-off driver as well.
    ++frames_sent_;
    if (mcr_ & MCR_LOOP) {
        take_frame(f, tsr_end_);
        return;
    }
    if (driver_check_ && !driver_check_()) {
        ++frames_dropped_;
        return;
    }
    if (peer_ != nullptr)
        peer_->receive_frame(f, tsr_end_);
    if (tx_sink_)
        tx_sink_(f.data);
}

void Uart16550::push_rx(std::uint8_t data, std::uint8_t errors, std::uint64_t at) {
    // A read may already have stamped a time later than this frame's end, so the later of the two
    // is kept.
    last_rx_activity_ = std::max(last_rx_activity_, at);
    timeout_pending_ = false;
    if (rx_.size() >= rx_capacity()) {
        lsr_latch_ |= LSR_OE; // the character in the shift register is lost
        update_interrupt();
        return;
    }
    // Errors belong to the character at the front. Those of a character behind others wait in its
    // entry until read() brings it forward.
    if (rx_.empty())
        lsr_latch_ |= errors;
    rx_.push_back({data, errors});
    outputs_changed();
    update_interrupt();
}

void Uart16550::receive_frame(const Frame& f, std::uint64_t at) {
    if (mcr_ & MCR_LOOP)
        return; // in loopback the receiver hears only its own transmitter
    take_frame(f, at);
}

// own_frame(0) serves only to decode the receiver's LCR. Without a baud clock nothing can be
// sampled and the frame is lost.
void Uart16550::take_frame(const Frame& f, std::uint64_t at) {
    Frame own = own_frame(0);
    double r = rate();
    if (r <= 0.0)
        return;
    std::uint8_t errors = 0;
    std::uint8_t data = sample_frame(f, own.data_bits, own.parity, r, &errors);
    push_rx(data, errors, at);
}

void Uart16550::inject_break() {
    Frame f = own_frame(0);
    f.is_break = true;
    take_frame(f, now_);
}

void Uart16550::inject_overrun() {
    lsr_latch_ |= LSR_OE;
    update_interrupt();
}

void Uart16550::set_modem_inputs(std::uint8_t inputs) {
    // The argument replaces all four inputs, so a line left out of it goes off; the low half,
    // where the change bits lie, is masked away.
    ext_inputs_ = inputs & 0xF0;
    update_modem_inputs();
    start_next_frame(now_);
}

void Uart16550::advance(std::uint64_t bus_cycles) {
    // Time is absolute and never runs backwards; a call with an earlier time is ignored.
    if (bus_cycles < now_)
        return;
    now_ = bus_cycles;
    if (advance_hook_)
        advance_hook_(bus_cycles);
    // A new frame starts no earlier than now_ and lasts at least one cycle, so its end lies ahead
    // and the loop stops.
    while (tsr_busy_ && tsr_end_ <= now_) {
        std::uint64_t end = tsr_end_;
        finish_frame();
        start_next_frame(end);
        if (!tsr_busy_)
            update_interrupt();
    }
    // Bytes from input_ come in at the UART's own rate and wait while the receive FIFO is full, so
    // they cause no overrun. The rate test keeps the huge char_cycles() value of a stopped clock
    // out of the sums.
    while (!input_.empty() && rx_.size() < rx_capacity() && rate() > 0.0) {
        std::uint64_t cc = char_cycles();
        // With 1000 cycles per character, next_input_at_ at 5000 and now_ at 20000, the mark moves
        // to 19000: one byte lands at 20000 and the next is due at 21000, so idle time releases no
        // burst.
        if (next_input_at_ + cc < now_)
            next_input_at_ = now_ - cc; // the line was idle: the next byte starts now
        if (next_input_at_ + cc > now_)
            break;
        next_input_at_ += cc;
        Frame f = own_frame(input_.front());
        f.data = input_.front();
        input_.pop_front();
        take_frame(f, next_input_at_);
    }
    // The time-out needs four character times without an arrival or a read. The difference is
    // unsigned, so last_rx_activity_ must not lie ahead of now_: connected UARTs have to be
    // advanced to the same times.
    if (fifo_on_ && !rx_.empty() && !timeout_pending_ &&
        now_ - last_rx_activity_ >= 4 * char_cycles()) {
        timeout_pending_ = true;
        update_interrupt();
    }
}

} // namespace bsim::uart
