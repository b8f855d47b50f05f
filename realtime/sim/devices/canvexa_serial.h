// The serial side of the CAN piggy-back module's firmware: its two UART
// channels behind the serial FIFOs in the module's dual-port memory (module
// byte address 7296 on: transmit rings, receive rings, index words, error
// and acknowledge words, semaphore words, modem-status and line-status
// event words; 64 entries a ring, 2 address units an entry).
//
// Commands (on any master-slave channel): 96 starts the FIFOs and 103 resets
// one channel's, both acknowledged by toggling bit 1 of the channel's slave
// error word (96 on channel 0); 97 configures a channel (divisor of the
// 3686400 Hz clock, data bits, stop bits, parity, trigger levels, FIFO
// mode); 98 says the transmit ring has data; 99 and 104 enable and disable
// sub-interrupt events (mask bit k: 1 line status, 2 receive, 4 transmit,
// 8 modem status); 100 and 101 disable and enable a channel. The status
// service (registered function 102) answers ISR, LSR and MSR.
//
// Lines: each channel sends one byte per frame time at its configured rate
// and frame; the two lines are joined by a wire (a byte sent on one arrives
// on the other; differing rates or frames arrive as a framing error) or lead
// to the test (bytes sent are collected, bytes injected arrive at the
// channel's rate). A received byte enters the receive ring unless the
// processor holds the semaphore (it then waits in the UART's 16-byte FIFO)
// or the ring is full (overflow: error bit 2 and an overrun line event).
// Line and modem events advance the event word's counter and raise
// sub-interrupt 16 + 4c + k when enabled; a receive event is raised when the
// ring reaches the user trigger level, a transmit event when the transmit
// ring has run empty.
//
// Faults on command: the firmware holds a channel's semaphore for a time,
// sets FIFO error bits 0, 2, 3 and 4, leaves starts and resets
// unacknowledged, or never answers the status service.
//
// Left out: modem control lines (the MSR is what the test sets), break
// detection, hardware flow control.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace bsim::cendra {

class CanVexaSerial {
public:
    struct Access {
        std::function<std::uint16_t(std::uint32_t)> get; // module byte address
        std::function<void(std::uint32_t, std::uint16_t)> put;
        std::function<void(std::uint32_t)> raise_subint;
    };
    struct Config {
        bool configured = false;
        std::uint32_t divisor = 0, databits = 8, stopbits = 0, parity = 0;
        std::uint32_t uart_trigger = 0, user_trigger = 1, fifo_mode = 0;
        std::uint32_t baud() const { return divisor ? 3686400 / (16 * divisor) : 0; }
        bool same_frame(const Config& o) const {
            return divisor == o.divisor && databits == o.databits && stopbits == o.stopbits &&
                   parity == o.parity;
        }
    };

    explicit CanVexaSerial(Access access);

    // Commands 96 to 104 (true when taken) and the status service.
    bool command(std::uint32_t code, const std::vector<std::uint32_t>& words);
    // The status answer (ISR, LSR, MSR) of a channel; false when silent.
    bool status(std::uint32_t channel, std::vector<std::uint32_t>* reply);
    void advance(std::uint64_t now_cycles);

    // The test's side.
    void set_wire(bool joined) { wired_ = joined; }
    void inject(std::uint32_t c, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> take_sent(std::uint32_t c);
    void line_event(std::uint32_t c, std::uint8_t lsr);
    void modem_event(std::uint32_t c, std::uint8_t msr);
    void hold_semaphore(std::uint32_t c, double seconds);
    void set_fifo_error(std::uint32_t c, std::uint16_t bits);
    void set_acknowledge(bool on) { acknowledge_ = on; }
    void set_status_silent(bool silent) { silent_ = silent; }
    const Config& config(std::uint32_t c) const { return ch_[c & 1].config; }
    bool enabled(std::uint32_t c) const { return ch_[c & 1].enabled; }
    std::uint32_t event_mask(std::uint32_t c) const { return ch_[c & 1].events; }
    bool started() const { return started_; }
    unsigned status_requests() const { return status_requests_; }

private:
    struct Channel {
        Config config;
        bool enabled = true;
        std::uint32_t events = 0;
        std::uint32_t tx_read = 0, rx_write = 0; // the firmware's ring positions
        std::uint64_t tx_busy_until = 0;
        bool tx_was_busy = false;
        std::deque<std::uint8_t> uart_rx; // received, not yet in the ring
        struct Arriving {
            std::uint64_t at;
            std::uint8_t byte;
            bool framing_error;
        };
        std::deque<Arriving> line;
        std::vector<std::uint8_t> sent;
        std::uint8_t lsr = 0x60, msr = 0, isr = 0x01;
        std::uint32_t lsr_count = 0, msr_count = 0;
        std::uint64_t sem_until = 0;
        bool holding = false;
        bool rx_event_armed = true;
    };
    std::uint32_t addr(std::uint32_t group, std::uint32_t c) const;
    std::uint64_t frame_cycles(const Config& cfg) const;
    void start_all();
    void reset_channel(std::uint32_t c);
    void acknowledge(std::uint32_t c);
    void toggle_error(std::uint32_t c, std::uint16_t bits);
    void raise(std::uint32_t c, std::uint32_t k);
    void transmit(std::uint32_t c);
    void arrive(std::uint32_t c, std::uint8_t byte, bool framing_error);
    void drain_uart(std::uint32_t c);
    std::uint32_t rx_count(std::uint32_t c) const;

    Access io_;
    std::uint64_t now_ = 0;
    Channel ch_[2];
    bool wired_ = true;
    bool acknowledge_ = true;
    bool silent_ = false;
    bool started_ = false;
    unsigned status_requests_ = 0;
};

} // namespace bsim::cendra
