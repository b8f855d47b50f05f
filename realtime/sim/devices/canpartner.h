// A scripted node on the simulated CAN bus: it sends the frames of its
// script at their times (seconds of virtual time) and records every frame
// it receives, in candump's log format, to a file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "devices/canbus.h"

namespace bsim::can {

class Partner final : public Node {
public:
    // Reads the script (may be empty: the partner only listens); false with
    // "FILE: line N: what" in error.
    bool load(const std::string& script, const std::string& record, std::uint32_t bitrate,
              std::string* error);
    ~Partner() override;
    std::uint32_t clocks_per_bit() const override { return clocks_per_bit_; }
    bool next_frame(Frame* out) override;
    void sent(const Frame& f, std::uint64_t at_cycles) override;
    void received(const Frame& f, std::uint64_t at_cycles) override;
    void bus_error(bool transmit) override;
    unsigned errors() const { return errors_; }

private:
    std::vector<ScriptedFrame> script_;
    std::size_t next_ = 0;
    std::FILE* record_ = nullptr;
    std::uint32_t clocks_per_bit_ = 0;
    unsigned errors_ = 0;
};

} // namespace bsim::can
