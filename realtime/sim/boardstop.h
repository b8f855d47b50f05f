// How control leaves a board program and returns to the simulator.
//
// On the real board a program never ends: `exit` runs the exit handlers and
// the exit handler serves the host for ever. Here the simulator must get the
// Linux process back, so the poll point, `exit` and faults end the program by
// unwinding to the simulator with a BoardStop. Board code never catches it.
#pragma once

#include <cstdint>
#include <string>

namespace bsim {

struct BoardStop {
    enum Reason {
        Exit,     // the program called exit (status holds its code)
        Fault,    // the board code did what the hardware would trap on
        Reset,    // the host asked for a reset
        Stopped,  // the host or the test asked the simulator to stop
        TimeLimit // the virtual time limit of the run was reached
    };
    Reason reason;
    int status;
    std::string message;
};

const char* stop_reason_name(BoardStop::Reason r);

// A load or store of board code that no memory or device answers: the
// processor's data access exception. When the program installed an entry at
// vector 0x300 it runs (DAR holds the address), as on the board, where it
// dumps the registers for the host and ends the program; otherwise, or when
// the entry returns, the run ends with reason Fault.
[[noreturn]] void data_access_fault(std::uint32_t addr, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Reports a fault of the board code (what would be a machine check or a data
// access exception on the board) on standard error and ends the program.
[[noreturn]] void board_fault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace bsim
