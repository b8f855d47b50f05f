#include "canbus.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "cpu.h"

namespace bsim::can {

namespace {
constexpr double kControllerClock = 24000000.0;

std::uint64_t arbitration_key(const Frame& f) {
    std::uint64_t base = f.ext ? f.id : std::uint64_t{f.id} << 18;
    return base << 2 | (f.ext ? 2u : 0u) | (f.rtr ? 1u : 0u);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::uint32_t frame_bits(const Frame& f) {
    std::uint32_t data = f.rtr ? 0 : 8u * std::min<std::uint32_t>(f.dlc, 8);
    return (f.ext ? 67u : 47u) + data;
}

std::string frame_text(const Frame& f) {
    char text[40];
    int n = std::snprintf(text, sizeof text, f.ext ? "%08X#" : "%03X#", f.id);
    if (f.rtr) {
        std::snprintf(text + n, sizeof text - n, "R");
        return text;
    }
    for (int i = 0; i < f.dlc && i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - n, "%02X", f.data[i]);
    return text;
}

bool parse_frame(const std::string& text, Frame* out) {
    std::size_t hash = text.find('#');
    if (hash == std::string::npos || (hash != 3 && hash != 8))
        return false;
    Frame f;
    f.ext = hash == 8;
    for (std::size_t i = 0; i < hash; ++i) {
        int d = hex_digit(text[i]);
        if (d < 0)
            return false;
        f.id = f.id << 4 | static_cast<std::uint32_t>(d);
    }
    if (f.id >= (f.ext ? 0x20000000u : 0x800u))
        return false;
    std::string data = text.substr(hash + 1);
    if (data == "R") {
        f.rtr = true;
        *out = f;
        return true;
    }
    if (data.size() % 2 != 0 || data.size() > 16)
        return false;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        int hi = hex_digit(data[i]), lo = hex_digit(data[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        f.data[f.dlc++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    *out = f;
    return true;
}

void Bus::join(Node* n) {
    if (std::find(nodes_.begin(), nodes_.end(), n) == nodes_.end())
        nodes_.push_back(n);
}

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
            if (n->clocks_per_bit() == 0 || !n->next_frame(&f))
                continue;
            if (winner == nullptr || arbitration_key(f) < arbitration_key(best)) {
                winner = n;
                best = f;
            }
        }
        if (winner == nullptr)
            break;
        std::uint64_t start = std::max(busy_until_, std::min(best.ready, now));
        if (best.ready == 0)
            start = std::max(busy_until_, last_now_);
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
