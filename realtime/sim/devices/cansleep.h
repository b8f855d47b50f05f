// The CAN direct commands that put the message of one function to sleep or
// wake it again: the same codes in every CAN slave firmware the simulator
// models (the HIL board's slave core and the controller board's CAN
// firmware); each firmware gives them its own length.
#pragma once

#include <cstdint>

namespace bsim::can {

struct SleepCommand {
    std::uint32_t code;
    std::uint32_t function; // the message function it addresses
    bool sleep;             // true: to sleep; false: awake
};

// The sleep or wake command of this code; null when the code is none.
inline const SleepCommand* find_sleep_command(std::uint32_t code) {
    // Functions: 23 transmit, 26 remote, 30 receive, 33 request transmit,
    // 61 request receive.
    static constexpr SleepCommand kCommands[] = {
        {24, 23, true},  {25, 23, false}, {31, 30, true},  {32, 30, false}, {27, 26, true},
        {28, 26, false}, {34, 33, true},  {35, 33, false}, {65, 61, true},  {66, 61, false}};
    for (const SleepCommand& c : kCommands) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

} // namespace bsim::can
