// One 16550-compatible UART, the model behind every front end (the processor
// board's on-board UART, the serial interface board's four channels, the HIL
// I/O board's UART). A front end maps its addresses and access width onto
// register numbers 0 to 7 and carries the interrupt output to its controller.
//
// Modelled: the divisor latch (line control bit 7); 16-byte FIFOs with the
// four receive trigger levels, or a single holding register with FIFOs off;
// interrupt identification by priority (line status, received data,
// character time-out, transmitter empty, modem status) with the FIFO bits;
// line status (data ready, overrun, parity, framing, break, THRE, TEMT, error
// in FIFO); modem control and status with RTS, automatic flow control (CTS
// holds the transmitter, RTS drops at the receive trigger) and loopback.
//
// Bytes leave at the programmed rate: each frame (start bit, data bits,
// parity, stop bits) takes its time on the virtual clock. A wire joins two
// UARTs (null-modem: RTS to CTS, DTR to DSR); the receiver samples the
// sender's frame at its own rate and format, so ends whose rates differ
// beyond the tolerance (the last stop bit sampled half a bit off) or whose
// frames differ see framing or parity errors. A front end may switch the line
// driver off (RS-485): a frame sent then reaches nobody. Break, overrun and
// modem-line changes can be injected; a sink and an input queue let a bridge
// (a pty) send and receive bytes at the UART's own rate.
//
// Left out: the scratch register's use, the 16450 mode quirks, DMA mode
// signalling, receive FIFO time-outs shorter than four characters.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace bsim::uart {

enum Reg : int { RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7 };
inline constexpr int THR = 0, DLL = 0, DLM = 1, FCR = 2;

// Line status bits.
inline constexpr std::uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08,
                              LSR_BI = 0x10, LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFOERR = 0x80;
// Modem control bits.
inline constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08,
                              MCR_LOOP = 0x10, MCR_AFE = 0x20;
// Modem status inputs (upper nibble of the modem status register).
inline constexpr std::uint8_t MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;

// A frame as it appears on the line.
struct Frame {
    std::uint8_t data = 0;
    int data_bits = 8;
    int parity = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop_bits = 1;
    double rate = 9600.0;  // bits per second
    bool followed = false; // the next frame follows at once, in the same format
    std::uint8_t next_data = 0;
    bool is_break = false; // the line held low for the whole frame and more
};

class Uart16550 {
public:
    Uart16550(std::string name, std::uint32_t clock_hz);
    const std::string& name() const { return name_; }

    // Register access by number 0..7 (the divisor latch under LCR bit 7).
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);
    // Moves the model to the bus-cycle count (from the front end's advance).
    void advance(std::uint64_t bus_cycles);

    // Interrupt output (true while any enabled condition is pending); the
    // listener hears every change.
    bool interrupt() const { return int_out_; }
    void set_interrupt_listener(std::function<void(bool)> f) { int_listener_ = std::move(f); }
    // Whether the line driver is on when a frame leaves (RS-485 driver
    // enable); unset means always on.
    void set_driver_check(std::function<bool()> f) { driver_check_ = std::move(f); }

    // Joins two UARTs by a wire (either may be joined only once).
    static void connect(Uart16550& a, Uart16550& b);
    Uart16550* peer() const { return peer_; }
    // Bytes sent while the driver is on also go here (a bridge).
    void set_tx_sink(std::function<void(std::uint8_t)> f) { tx_sink_ = std::move(f); }
    // Bytes from a bridge, received one per character time in the UART's own
    // format; they wait while the receive FIFO is full instead of overrunning.
    void queue_input(std::uint8_t byte) { input_.push_back(byte); }
    std::size_t input_waiting() const { return input_.size(); }
    // Runs at every advance (a bridge moves its bytes there).
    void set_advance_hook(std::function<void(std::uint64_t)> f) { advance_hook_ = std::move(f); }

    // Injections.
    void inject_break();
    void inject_overrun();
    // Sets the modem status inputs (MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD) as
    // a peer's lines would.
    void set_modem_inputs(std::uint8_t inputs);

    // State for tests and front ends.
    std::uint32_t clock_hz() const { return clock_hz_; }
    void set_clock_hz(std::uint32_t hz) { clock_hz_ = hz; }
    std::uint16_t divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }
    double rate() const; // 0 while the divisor is 0
    std::uint8_t lcr() const { return lcr_; }
    std::uint8_t mcr() const { return mcr_; }
    std::uint8_t ier() const { return ier_; }
    bool fifo_enabled() const { return fifo_on_; }
    std::size_t rx_count() const { return rx_.size(); }
    bool transmitter_empty() const { return thr_.empty() && !tsr_busy_; }
    std::uint64_t frames_sent() const { return frames_sent_; }
    std::uint64_t frames_dropped() const { return frames_dropped_; }

    // Receives a frame from the wire at the given bus cycle.
    void receive_frame(const Frame& f, std::uint64_t at);

private:
    struct RxChar {
        std::uint8_t data;
        std::uint8_t errors; // LSR_PE | LSR_FE | LSR_BI
    };
    Frame own_frame(std::uint8_t data) const;
    std::uint64_t frame_cycles(const Frame& f) const;
    std::uint64_t char_cycles() const;
    int trigger_bytes() const;
    std::size_t rx_capacity() const { return fifo_on_ ? 16 : 1; }
    std::size_t tx_capacity() const { return fifo_on_ ? 16 : 1; }
    void take_frame(const Frame& f, std::uint64_t at);
    void push_rx(std::uint8_t data, std::uint8_t errors, std::uint64_t at);
    void start_next_frame(std::uint64_t at);
    void finish_frame();
    bool cts_in() const;
    std::uint8_t modem_inputs_now() const;
    void update_modem_inputs();
    void outputs_changed();
    std::uint8_t effective_mcr_outputs() const;
    int pending_id() const;
    void update_interrupt();

    std::string name_;
    std::uint32_t clock_hz_;
    std::uint8_t dll_ = 0, dlm_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, fcr_ = 0;
    bool fifo_on_ = false;
    std::deque<std::uint8_t> thr_;
    std::deque<RxChar> rx_;
    std::uint8_t lsr_latch_ = 0; // OE, PE, FE, BI until the line status is read
    bool thre_pending_ = false;
    bool timeout_pending_ = false;
    std::uint8_t msr_inputs_ = 0; // upper nibble as the pins show it
    std::uint8_t msr_deltas_ = 0; // lower nibble
    std::uint8_t ext_inputs_ = 0; // what the peer or an injection drives
    bool tsr_busy_ = false;
    Frame tsr_;
    std::uint64_t tsr_end_ = 0;
    std::uint64_t now_ = 0;
    std::uint64_t last_rx_activity_ = 0;
    std::uint64_t next_input_at_ = 0;
    std::deque<std::uint8_t> input_;
    bool int_out_ = false;
    std::function<void(bool)> int_listener_;
    std::function<bool()> driver_check_;
    std::function<void(std::uint8_t)> tx_sink_;
    std::function<void(std::uint64_t)> advance_hook_;
    Uart16550* peer_ = nullptr;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t frames_dropped_ = 0;
    bool break_sent_ = false;
};

// Samples a frame sent in one format and rate as a receiver of another
// would: returns the data bits it assembles and the errors it sees
// (LSR_PE, LSR_FE, LSR_BI).
std::uint8_t sample_frame(const Frame& sent, int rx_bits, int rx_parity, double rx_rate,
                          std::uint8_t* errors);

} // namespace bsim::uart
