/*
 * Moves frames between the joined nodes in virtual time. Each call of advance alternates between
 * two steps until it reaches now: it picks a winner among the ready frames and sets busy_until_,
 * then complete() delivers that frame once the time has passed. A node keeps offering its frame
 * until sent() is called, so a failed frame competes again without a queue in the bus.
 */
#include "canbus.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "cpu.h"

namespace bsim::can {

namespace {
constexpr double kControllerClock = 24000000.0;

// Shifting a standard identifier by 18 lines it up with the top 11 bits of an extended one.
// Standard 0x123 gives 0x12300000 and extended 0x048C0000, with the same base, gives 0x12300002,
// so the smaller key wins.
std::uint64_t arbitration_key(const Frame& f) {
    std::uint64_t base = f.ext ? f.id : std::uint64_t{f.id} << 18;
    return base << 2 | (f.ext ? 2u : 0u) | (f.rtr ? 1u : 0u);
}

} // namespace

// A standard frame with 8 bytes takes 47 + 64 = 111 bits. Remote frames carry no data whatever
// their dlc.
std::uint32_t frame_bits(const Frame& f) {
    std::uint32_t data = f.rtr ? 0 : 8u * std::min<std::uint32_t>(f.dlc, 8);
    return (f.ext ? 67u : 47u) + data;
}

void Bus::join(Node* n) {
    if (std::find(nodes_.begin(), nodes_.end(), n) == nodes_.end())
        nodes_.push_back(n);
}

// Forgetting the sender drops its frame, but busy_until_ stays, so the next frame still waits for
// that time.
void Bus::leave(Node* n) {
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), n), nodes_.end());
    if (sender_ == n)
        sender_ = nullptr;
}

bool Bus::open_log(const std::string& path, std::string* error) {
    close_log();
    log_ = std::fopen(path.c_str(), "w");
    if (log_ == nullptr) {
        *error = "cannot write the CAN bus log " + path + ": " + std::strerror(errno);
        return false;
    }
    // Times count from the wall-clock second the log was opened, as candump's
    // do (log2asc takes a time in second 0 for no time at all).
    log_epoch_ = static_cast<std::uint64_t>(std::time(nullptr));
    return true;
}

void Bus::close_log() {
    if (log_ != nullptr)
        std::fclose(log_);
    log_ = nullptr;
}

void Bus::log(const Frame& f, std::uint64_t at) {
    if (log_ == nullptr)
        return;
    std::uint64_t hz = bus_clock_hz();
    std::uint64_t us = at * 1000000 / hz;
    std::fprintf(log_, "(%010llu.%06llu) can0 %s\n",
                 static_cast<unsigned long long>(log_epoch_ + us / 1000000),
                 static_cast<unsigned long long>(us % 1000000), frame_text(f).c_str());
    std::fflush(log_);
}

void Bus::complete() {
    Node* sender = sender_;
    sender_ = nullptr;
    std::uint32_t cpb = sender_clocks_;
    // A sender that left the bus during its frame (bus-off, a reset) broke
    // the frame off: nobody receives it and it is not sent.
    if (sender->clocks_per_bit() != cpb)
        return;
    // Receivers are collected first, because sent() and received() may be called only once
    // somebody is known to acknowledge.
    std::vector<Node*> receivers;
    for (Node* n : nodes_) {
        if (n == sender)
            continue;
        std::uint32_t c = n->clocks_per_bit();
        if (c == 0)
            continue;
        if (c == cpb)
            receivers.push_back(n);
        else
            n->bus_error(false);
    }
    if (receivers.empty()) {
        sender->bus_error(true);
        return;
    }
    ++frames_;
    log(current_, busy_until_);
    sender->sent(current_, busy_until_);
    for (Node* n : receivers)
        n->received(current_, busy_until_);
}

void Bus::advance(std::uint64_t now) {
    // The limit bounds one call when a frame fails over and over; the state is kept, so the next
    // call carries on.
    for (int guard = 0; guard < 100000; ++guard) {
        if (sender_ != nullptr) {
            if (now < busy_until_)
                break;
            complete();
            continue;
        }
        Node* winner = nullptr;
        Frame best{};
        for (Node* n : nodes_) {
            Frame f;
            if (n->clocks_per_bit() == 0 || !n->next_frame(&f) || f.ready > now)
                continue;
            if (winner == nullptr || arbitration_key(f) < arbitration_key(best)) {
                winner = n;
                best = f;
            }
        }
        if (winner == nullptr)
            break;
        std::uint64_t start = std::max(busy_until_, std::min(best.ready, now));
        // A ready time of 0 would otherwise start the frame in the past, at the end of the last
        // one; it starts no earlier than the previous advance.
        if (best.ready == 0)
            start = std::max(busy_until_, last_now_);
        // With 48 clocks a bit lasts 2 µs, so 111 bits take 222 µs, here counted in bus-clock
        // cycles.
        double cycles_per_bit =
            static_cast<double>(bus_clock_hz()) * winner->clocks_per_bit() / kControllerClock;
        sender_ = winner;
        sender_clocks_ = winner->clocks_per_bit();
        current_ = best;
        busy_until_ = start + static_cast<std::uint64_t>(cycles_per_bit * frame_bits(best) + 0.5);
    }
    last_now_ = std::max(last_now_, now);
}

Bus& can_bus() {
    static Bus bus;
    return bus;
}

} // namespace bsim::can
