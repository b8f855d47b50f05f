// Runs serial-channel code as a board program: on a simulated processor
// board with simulated bus boards (HIL I/O boards, serial interface boards)
// and the on-board UART, from the reset entry through the library's
// initialisation (interrupts on), in a child process. The board memory stays
// readable afterwards, so fatal errors can be checked by their messages.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "devices/hilprofile.h"
#include "startup_fixture.h"

namespace sertest {

using Body = std::function<int(bsim::hil::HilProfile&)>;

// body runs as main after zualvor_init with external interrupts enabled; its
// result is the exit status (Outcome::status; reason Exit).
startuptest::Outcome run(Body body, bsim::hil::HilSystem system, double time_limit_s = 20.0,
                         std::uint64_t poll_step_cycles = 640);

// A system with serial boards in the given slots, HIL boards in others.
bsim::hil::HilSystem system_with(std::vector<std::uint32_t> serial_slots,
                                 std::vector<std::uint32_t> hil_slots = {});

// True when one of the messages ("class/submodule/number text") contains text.
bool has_message(const startuptest::Outcome& o, const std::string& text);

inline std::uint32_t serial_base(std::uint32_t slot) {
    return 0x11000000u + slot * 0x40;
}
inline std::uint32_t hil_base(std::uint32_t slot) {
    return 0x08000000u + slot * 0x800000u;
}

// Waits on the virtual clock (poll points) until cond holds or seconds pass.
bool wait_for(const std::function<bool()>& cond, double seconds);

} // namespace sertest
