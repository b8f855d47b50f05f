// The CAN side of the piggy-back CAN module's firmware (see canvexa.h for
// the module around it): two CAN controllers at 24 MHz on the process's
// simulated CAN bus (devices/canbus.h), so a frame of one channel reaches
// the other and any scripted partner at the same bit time.
//
// It takes, from the master-slave channels:
// - direct commands 60 (a channel's BTR0, BTR1, bus-off sub-interrupt and
//   mailbox-15 format; the controller starts afresh), 80 (the channel joins
//   the bus), 68 (bus-off sub-interrupt on), 46 and 47 (bus-off go and
//   return), 36 and 37 (all messages of a channel asleep or awake), 38 and
//   39 (recorded), and on a message's channel 58 and 59 (new data of a TX or
//   RM message), 83 and 86 (send once after a delay, 86 with a new
//   identifier), 45 and 63 (trigger a TX or RQTX message after a delay),
//   85 (setting 2: a new repetition time), the sleep and wake-up commands of
//   each kind; 88 sets the period of the alive counter in word 8144;
// - registrations of the message functions 23 (TX), 30 (RX), 26 (RM),
//   33 (RQTX) and 61 (RQRX); their first execution arms them. A TX or RQTX
//   message with a repetition time goes out at its start time and then at
//   every repetition; without one it goes out only when sent or triggered.
//   An RX or RQRX message takes data frames of its identifier and format,
//   an RM message answers a remote request for its identifier with its data.
//   A data record (in the layout the inform flags give) goes to the
//   message's channel when its frame was sent or received, and its
//   sub-interrupt (0 to 14) is raised;
// - the services 87 (by type bits) and 42 (sub-code 0 frames sent,
//   1 frames received, 2 transmit errors, 3 receive errors; the third word
//   the raw bus status), the "processed" functions 43 and 62 (handled since
//   the last request, and when), and reads (18) and writes (21) of the
//   module's data memory of 65536 words (outside it: nothing is answered
//   and 13 stays in the channel's error word).
// Time counts are the module's time count (ticks of 1/3 us) at the virtual
// time of the event. A reply that does not fit its ring waits in the
// firmware's backlog (64 records) and the buffer warning names the ring:
// the ring in channel 0's slave error word, sub-interrupt 15; a reply lost
// past the backlog leaves 11 in its channel's error word.
//
// Faults: lost-ack (channel 1's transceiver is dead: channel 0's frames go
// unacknowledged unless a partner is on the bus, so it ends bus-off), and
// reply-overrun (no backlog and no buffer warning: a full ring loses
// replies).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/canslavecore.h"

namespace bsim::cendra {

class CanVexaCan {
public:
    struct Io {
        // A reply on ring k; false when it does not fit.
        std::function<bool(std::uint32_t k, std::uint32_t index,
                           const std::vector<std::uint32_t>& words)>
            reply;
        std::function<std::uint16_t(std::uint32_t b)> get;
        std::function<void(std::uint32_t b, std::uint16_t v)> put;
        std::function<void(std::uint32_t n)> raise_subint;
        // The module's time count at a virtual time (bus cycles).
        std::function<std::uint64_t(std::uint64_t cycles)> ticks_at;
    };
    using Channel = can::SlaveChannel;
    struct Frame {
        std::uint32_t channel = 0;
        can::Frame frame;
        bool sent = false; // by this module (else received)
    };

    CanVexaCan(std::uint32_t slot, Io io, bool lost_ack, bool reply_overrun);
    ~CanVexaCan();
    CanVexaCan(const CanVexaCan&) = delete;
    CanVexaCan& operator=(const CanVexaCan&) = delete;

    // The firmware (re)starts: channels off the bus, no messages.
    void reset();
    void direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w);
    void registered(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                    const std::vector<std::uint32_t>& params);
    std::uint32_t execute_length(std::uint32_t function, const std::vector<std::uint32_t>& params);
    void execute(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                 const std::vector<std::uint32_t>& params, const std::vector<std::uint32_t>& data);
    void advance(std::uint64_t now);

    const Channel& channel(std::uint32_t c) const { return core_.channel(c); }
    const std::vector<Frame>& frames() const { return frames_; }
    std::uint16_t data_memory(std::uint32_t a) const { return core_.data_memory(a); }
    void set_data_memory(std::uint32_t a, std::uint16_t v) { core_.set_data_memory(a, v); }
    unsigned replies_lost() const { return replies_lost_; }
    unsigned buffer_warnings() const { return buffer_warnings_; }

private:
    struct Reply {
        std::uint32_t k, index;
        std::vector<std::uint32_t> words;
    };

    void put_reply(std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words);
    void flush_backlog();

    std::uint32_t slot_;
    Io io_;
    bool reply_overrun_;
    std::uint64_t now_ = 0;
    std::vector<Reply> backlog_;
    std::vector<Frame> frames_;
    unsigned replies_lost_ = 0, buffer_warnings_ = 0;
    std::uint64_t alive_period_ = 0, alive_next_ = 0; // cycles
    std::uint16_t alive_ = 0;
    can::SlaveCore core_;
};

} // namespace bsim::cendra
