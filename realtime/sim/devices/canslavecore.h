// The CAN side shared by the simulated CAN slaves' firmware (the HIL I/O
// board's slave, devices/canslave.h, and the piggy-back CAN module,
// devices/canvexa_can.h): two CAN controllers at 24 MHz on the process's
// simulated CAN bus, the messages registered on the master-slave channels,
// the CAN direct commands, the run-time commands on messages, the services
// and the slave's data memory. How commands reach it (the slave's rings)
// and where replies go (straight into a ring, or through a backlog) belong
// to each slave; so does every command that is not about CAN.
//
// Direct commands: 60 (a channel's BTR0, BTR1, bus-off sub-interrupt and
// mailbox-15 format; the controller starts afresh), 68 (bus-off
// sub-interrupt on), 80 (the channel joins the bus), 47 (bus-off left: the
// error counters start again), 38 and 39 (kept), 46 and 36, 37 as the
// profile says; on a message: 58, 59 (new data of a TX or RM message), 83,
// 86 (send once after a delay, 86 with a new identifier), 45, 63 (trigger a
// TX or RQTX message after a delay), 85 (setting 2: a new repetition time),
// and the sleep and wake-up commands of each kind.
//
// Registrations of 23 (TX), 30 (RX), 26 (RM), 33 (RQTX) and 61 (RQRX); the
// first execution arms a message. A TX or RQTX message with a repetition
// time goes out at its start time and then at every repetition. An RX or
// RQRX message takes data frames of its identifier and format, an RM
// message answers a remote request for its identifier with its data. A
// reply (in the layout the inform bits give: 2 identifier, 4 time count,
// 16 delay from the time the frame fell due to its end, 1 length and data)
// goes to the message's channel when its frame was sent or received, and
// its sub-interrupt is raised.
//
// Executions of entries that are no messages answer: services 87 (by item
// bits) and 42 (0 frames sent, 1 frames received, 2 transmit errors, 3
// receive errors; the third word the bus status), the processed-services
// 43 and 62 (handled since the last request, and when), and reads (18) and
// writes (21) of the data memory of 65536 words (outside it: nothing is
// answered and 13 goes to the channel's error word).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/canbus.h"

namespace bsim::can {

struct SlaveChannel {
    bool configured = false, started = false, bus_off = false;
    bool busoff_interrupt = false; // command 68
    std::uint32_t btr0 = 0, btr1 = 0;
    std::uint32_t bitrate = 0;      // bit/s, integer division
    std::uint32_t sample_point = 0; // percent, rounded down
    std::int32_t busoff_subint = -1;
    std::uint32_t mb15_format = 0;
    std::uint64_t started_at = 0; // virtual time of the first command 80
    std::uint32_t start_mode = 0;
    std::uint32_t tec = 0, rec = 0;
    std::uint32_t tx_ok = 0, rx_ok = 0, tx_errors = 0, rx_errors = 0;
    std::uint32_t std_mask = 0x7FF, ext_mask = 0x1FFFFFFF;
    bool std_seen = false, ext_seen = false;
    std::uint32_t std_id = 0, ext_id = 0;
    std::uint32_t set38 = 0, set39 = 0;
};

// What differs between the firmware versions of the slaves.
struct SlaveCoreProfile {
    // Command 46 takes the channel bus-off (else it is only recorded).
    bool bus_off_command = false;
    // Commands 36 and 37 put every message of a channel asleep or wake it.
    bool channel_sleep = false;
    // Waking an RQTX message (35) sends one remote request.
    bool rqtx_wake_sends = false;
    // A TX or RQTX message without a repetition time goes out once at its
    // start time (else only when sent or triggered).
    bool send_once_at_start = true;
    // The acceptance masks of service 87 fold in every RX identifier (else
    // they stay open).
    bool fold_acceptance_masks = true;
    // The item bit of service 87 that carries the receive errors.
    std::uint32_t rx_errors_item = 13;
    // The highest sub-interrupt a message or a bus-off raises.
    std::uint32_t max_subint = 15;
    // An RQRX registration takes identifier, format and channel from the
    // RQTX of its number on its queue and is refused without one (else it
    // carries its channel and takes the identifier of any such RQTX).
    bool rqrx_needs_request = false;
    // Reports on stderr start with this, when reports are on.
    std::string report_prefix;
};

class SlaveCore {
public:
    struct Io {
        // A reply on ring k (the slave decides what a full ring means).
        std::function<void(std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words)>
            reply;
        // The error word of channel k.
        std::function<void(std::uint32_t k, std::uint16_t v)> set_error;
        std::function<void(std::uint32_t n)> raise_subint;
        // The slave's time count (ticks of 1/3 us) at a virtual time (bus cycles).
        std::function<std::uint64_t(std::uint64_t cycles)> ticks_at;
        // Replies lost so far (service 87's item 17).
        std::function<unsigned()> replies_lost;
        // Every frame sent or received by a channel (optional).
        std::function<void(std::uint32_t ch, const Frame& f, bool sent)> frame;
    };

    SlaveCore(SlaveCoreProfile profile, Io io);
    ~SlaveCore();
    SlaveCore(const SlaveCore&) = delete;
    SlaveCore& operator=(const SlaveCore&) = delete;

    // Payload words of the CAN direct commands; -1 counted (the first word
    // is the count), -2 not a CAN command.
    static int direct_length(std::uint32_t code);

    // The firmware starts again: channels off the bus, no messages.
    void reset();
    void clear_memory();
    // Commands taken later see this virtual time.
    void set_now(std::uint64_t now) { now_ = now; }
    void direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w);
    void registered(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                    const std::vector<std::uint32_t>& params);
    std::uint32_t execute_length(std::uint32_t function,
                                 const std::vector<std::uint32_t>& params) const;
    void execute(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                 const std::vector<std::uint32_t>& params, const std::vector<std::uint32_t>& data);
    // Sends what fell due up to now and runs the bus there.
    void advance(std::uint64_t now);
    void enter_bus_off(std::uint32_t ch);

    void set_report(bool on) { report_ = on; }
    bool report() const { return report_; }
    // Item 18 of service 87.
    void set_version(std::uint16_t version) { version_ = version; }
    // The transceiver of channel 1 is dead: its controller is off the bus.
    void set_channel1_dead(bool dead) { channel1_dead_ = dead; }

    const SlaveChannel& channel(std::uint32_t ch) const { return channels_[ch & 1]; }
    std::uint16_t data_memory(std::uint32_t a) const { return memory_[a & 0xFFFF]; }
    void set_data_memory(std::uint32_t a, std::uint16_t v) { memory_[a & 0xFFFF] = v; }
    // Frames a message has put on the bus (by queue and index).
    unsigned frames_of(std::uint32_t queue, std::uint32_t index) const;

private:
    struct Message;
    class Controller;
    struct Shot {
        Message* message;
        Frame frame; // as the command made it
    };

    std::uint32_t clocks_per_bit(std::uint32_t ch) const;
    std::uint64_t cycles_of(std::uint64_t ticks) const;
    std::uint32_t bus_status(std::uint32_t ch) const;
    void message_command(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w);
    Message* find(std::uint32_t k, std::uint32_t msg_no, std::uint32_t function);
    void send_once(Message& m, std::uint64_t delay_ticks, bool remote);
    void service(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                 const std::vector<std::uint32_t>& params);
    void run_messages(std::uint64_t now);
    void record(const Message& m, const Frame& f, std::uint64_t at);
    void raise(std::int32_t subint);
    void frame_sent(std::uint32_t ch, const Frame& f, std::uint64_t at);
    void frame_received(std::uint32_t ch, const Frame& f, std::uint64_t at);
    void say(const char* format, ...) const;

    SlaveCoreProfile profile_;
    Io io_;
    bool report_ = false;
    bool channel1_dead_ = false;
    std::uint16_t version_ = 0;
    std::uint64_t now_ = 0;
    SlaveChannel channels_[2];
    std::unique_ptr<Controller> controllers_[2];
    std::map<std::uint64_t, Message*> messages_; // by queue << 32 | index
    // A message replaced by a new registration lives on until the reset:
    // frames queued for it may still be on their way.
    std::vector<std::unique_ptr<Message>> message_store_;
    std::vector<Shot> shots_;
    std::vector<std::uint16_t> memory_ = std::vector<std::uint16_t>(0x10000, 0);
};

} // namespace bsim::can
