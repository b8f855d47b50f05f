// Frames in candump's text form ("123#1122", "12345678#R") and the script
// of a scripted CAN partner node: one frame a line, "SECONDS FRAME", blank
// lines and lines starting with '#' skipped, e.g.
//
//   # a frame 50 ms after reset, then a remote request
//   0.05 123#1122
//   0.5  7FF#R
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bsim::can {

struct Frame {
    std::uint32_t id = 0;
    bool ext = false;
    bool rtr = false;
    std::uint8_t dlc = 0;
    std::uint8_t data[8] = {};
    // Virtual time (bus-clock cycles) from which the frame may go out; a
    // frame found later by the bus still starts then if the bus was idle.
    std::uint64_t ready = 0;
};

// "123#1122", "12345678#R": the candump text of a frame.
std::string frame_text(const Frame& f);
// Parses the candump text; false when it is malformed.
bool parse_frame(std::string_view text, Frame* out);

struct ScriptedFrame {
    double seconds = 0;
    Frame frame;
};

// Parses a partner script; false with "line N: what" in error.
bool parse_script(std::string_view text, std::vector<ScriptedFrame>* out, std::string* error);

} // namespace bsim::can
