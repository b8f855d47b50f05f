/*
 * Plays a script onto the bus and records what arrives. load() parses and sorts the frames; the
 * bus then asks next_frame for the one at next_, and only sent() moves on. A frame nobody
 * acknowledges is therefore offered again and holds back those after it.
 */
#include "canpartner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cpu.h"

namespace bsim::can {

bool Partner::load(const std::string& script, const std::string& record, std::uint32_t bitrate,
                   std::string* error) {
    // The range test comes first and keeps a rate of 0 away from the remainder. 500000 gives 48
    // clocks per bit; 700000 does not divide evenly and fails.
    if (bitrate < 1000 || bitrate > 1000000 || 24000000 % bitrate != 0) {
        *error = "CAN partner: bit rate " + std::to_string(bitrate) +
                 " is no whole divisor of 24 MHz between 1 kBd and 1 MBd";
        return false;
    }
    clocks_per_bit_ = 24000000 / bitrate;
    if (!script.empty()) {
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            *error = script + ": cannot read the CAN partner script";
            return false;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        if (!parse_script(text, &script_, &why)) {
            *error = script + ": " + why;
            return false;
        }
        // next_frame looks at one entry only, so the times must ascend; the stable sort keeps file
        // order for equal times.
        std::stable_sort(
            script_.begin(), script_.end(),
            [](const ScriptedFrame& a, const ScriptedFrame& b) { return a.seconds < b.seconds; });
    }
    if (!record.empty()) {
        record_ = std::fopen(record.c_str(), "w");
        if (record_ == nullptr) {
            *error = record + ": cannot write the CAN partner's record: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

Partner::~Partner() {
    if (record_ != nullptr)
        std::fclose(record_);
}

// May offer a frame long before its time: the bus leaves it alone until ready is reached.
bool Partner::next_frame(Frame* out) {
    if (next_ >= script_.size())
        return false;
    *out = script_[next_].frame;
    out->ready = static_cast<std::uint64_t>(script_[next_].seconds * bus_clock_hz());
    return true;
}

void Partner::sent(const Frame&, std::uint64_t) {
    ++next_;
}

void Partner::received(const Frame& f, std::uint64_t at) {
    if (record_ == nullptr)
        return;
    // These times count from virtual zero, unlike the bus log, which adds the wall-clock second.
    std::uint64_t us = at * 1000000 / bus_clock_hz();
    std::fprintf(record_, "(%010llu.%06llu) can0 %s\n",
                 static_cast<unsigned long long>(us / 1000000),
                 static_cast<unsigned long long>(us % 1000000), frame_text(f).c_str());
    std::fflush(record_);
}

// Errors are only counted; the partner never goes bus-off and keeps trying.
void Partner::bus_error(bool) {
    ++errors_;
}

} // namespace bsim::can
