#include "devices/canvexa_can.h"

#include "cpu.h"

namespace bsim::cendra {

namespace {
constexpr std::uint32_t kErrorWord = 7196; // + 2 k
constexpr std::uint32_t kAlive = 8144;
constexpr std::size_t kBacklog = 64;
constexpr std::uint32_t kBufferWarning = 15;

// The module's firmware: 46 takes a channel bus-off, 36 and 37 put a
// channel's messages asleep or wake them, waking an RQTX sends its remote
// request, a message without a repetition time waits to be sent or
// triggered, the acceptance masks stay open, service 87 reports the receive
// errors as item 16, sub-interrupt 15 is the buffer warning's, and an RQRX
// takes everything from its request.
can::SlaveCoreProfile module_profile() {
    can::SlaveCoreProfile p;
    p.bus_off_command = true;
    p.channel_sleep = true;
    p.rqtx_wake_sends = true;
    p.send_once_at_start = false;
    p.fold_acceptance_masks = false;
    p.rx_errors_item = 16;
    p.max_subint = 14;
    p.rqrx_needs_request = true;
    return p;
}
} // namespace

CanVexaCan::CanVexaCan(std::uint32_t slot, Io io, bool lost_ack, bool reply_overrun)
    : slot_(slot), io_(std::move(io)), reply_overrun_(reply_overrun),
      core_(module_profile(),
            can::SlaveCore::Io{
                [this](std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words) {
                    put_reply(k, index, std::move(words));
                },
                [this](std::uint32_t k, std::uint16_t v) { io_.put(kErrorWord + 2 * k, v); },
                [this](std::uint32_t n) { io_.raise_subint(n); },
                [this](std::uint64_t cycles) { return io_.ticks_at(cycles); },
                [this] { return replies_lost_; },
                [this](std::uint32_t ch, const can::Frame& f, bool sent) {
                    frames_.push_back({ch, f, sent});
                }}) {
    core_.set_version(0x0991);
    core_.set_channel1_dead(lost_ack);
}

CanVexaCan::~CanVexaCan() = default;

void CanVexaCan::reset() {
    core_.reset();
    backlog_.clear();
    alive_period_ = 0;
}

void CanVexaCan::direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w) {
    if (code != 88) {
        core_.direct(k, code, w);
        return;
    }
    if (w.empty())
        return;
    // The alive counter steps every (0x10000 - word) x 256 clocks of 24 MHz.
    const std::uint32_t count = 0x10000 - (w[0] & 0xFFFF);
    alive_period_ = static_cast<std::uint64_t>(count * 256.0 / 24000000.0 * bus_clock_hz());
    alive_next_ = now_ + alive_period_;
}

void CanVexaCan::registered(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                            const std::vector<std::uint32_t>& params) {
    core_.registered(k, index, function, params);
}

std::uint32_t CanVexaCan::execute_length(std::uint32_t function,
                                         const std::vector<std::uint32_t>& params) {
    return core_.execute_length(function, params);
}

void CanVexaCan::execute(std::uint32_t k, std::uint32_t index, std::uint32_t function,
                         const std::vector<std::uint32_t>& params,
                         const std::vector<std::uint32_t>& data) {
    core_.execute(k, index, function, params, data);
}

void CanVexaCan::put_reply(std::uint32_t k, std::uint32_t index, std::vector<std::uint32_t> words) {
    if (!backlog_.empty() && !reply_overrun_) {
        // Replies keep their order: a newer one waits behind the backlog.
        if (backlog_.size() < kBacklog) {
            backlog_.push_back({k, index, std::move(words)});
            return;
        }
    } else if (io_.reply(k, index, words)) {
        return;
    }
    if (!reply_overrun_ && backlog_.size() < kBacklog) {
        backlog_.push_back({k, index, std::move(words)});
        if (io_.get(kErrorWord) == 0) {
            io_.put(kErrorWord, static_cast<std::uint16_t>(k)); // the ring that fills
            buffer_warnings_ += 1;
            io_.raise_subint(kBufferWarning);
        }
        return;
    }
    replies_lost_ += 1;
    if (io_.get(kErrorWord + 2 * k) == 0)
        io_.put(kErrorWord + 2 * k, 11); // a reply of this ring was lost
}

void CanVexaCan::flush_backlog() {
    std::size_t done = 0;
    while (done < backlog_.size() &&
           io_.reply(backlog_[done].k, backlog_[done].index, backlog_[done].words))
        ++done;
    backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(done));
    if (!backlog_.empty() && io_.get(kErrorWord) == 0) {
        // Still full: warn again for the ring that holds the backlog up.
        io_.put(kErrorWord, static_cast<std::uint16_t>(backlog_.front().k));
        buffer_warnings_ += 1;
        io_.raise_subint(kBufferWarning);
    }
}

void CanVexaCan::advance(std::uint64_t now) {
    now_ = now;
    if (alive_period_ != 0 && now >= alive_next_) {
        const std::uint64_t steps = (now - alive_next_) / alive_period_ + 1;
        alive_ = static_cast<std::uint16_t>(alive_ + steps);
        alive_next_ += steps * alive_period_;
        io_.put(kAlive, alive_);
    }
    if (!backlog_.empty())
        flush_backlog();
    core_.advance(now);
}

} // namespace bsim::cendra
