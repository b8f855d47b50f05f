/*
 * Turns a test body into a board program and reports how it ended. run() starts a child process,
 * where the body and profile go into globals, because the board's entry point takes no arguments.
 * The trampoline then initialises the library, enables interrupts and calls the body with that
 * profile. What the parent learns comes back through the returned run record, copied into an
 * Outcome.
 */
#include "serial_fixture.h"

#include "alvor/zualvor_int.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "childboard.h"
#include "cpu.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"

namespace sertest {

namespace {
Body g_body;
bsim::hil::HilProfile* g_profile = nullptr;

// zualvor_init() has to come first: the body relies on an initialised library, and external
// interrupts are enabled after it.
int trampoline() {
    zualvor_init();
    zualvor_set_interrupt_status(bsim::MSR_EE);
    return g_body(*g_profile);
}
} // namespace

bsim::hil::HilSystem system_with(std::vector<std::uint32_t> serial_slots,
                                 std::vector<std::uint32_t> hil_slots) {
    bsim::hil::HilSystem s;
    for (std::uint32_t slot : serial_slots) {
        bsim::serial::SerialBoardSettings b;
        b.slot = slot;
        s.serial_boards.push_back(b);
    }
    for (std::uint32_t slot : hil_slots) {
        bsim::hil::HilBoardSettings b;
        b.slot = slot;
        s.boards.push_back(b);
    }
    return s;
}

bool has_message(const startuptest::Outcome& o, const std::string& text) {
    for (const std::string& m : o.messages()) {
        if (m.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool wait_for(const std::function<bool()>& cond, double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while (!cond()) {
        // The unsigned difference stays right when the 32-bit counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 0x20 ticks. One tick is four bus periods.
        if ((zualvor_timebase_low_read() - start) * 4.0 * zualvor_bus_prd > seconds)
            return false;
        bsim::poll();
    }
    return true;
}

startuptest::Outcome run(Body body, bsim::hil::HilSystem system, double time_limit_s,
                         std::uint64_t poll_step_cycles) {
    bsim::testing::ChildBoardRun run =
        bsim::testing::run_board_in_child("serial_test", [&](const std::string& memory) {
            g_body = std::move(body);
            bsim::hil::HilProfile profile(system);
            // The profile is local to this lambda, so the pointer is valid just while run_board
            // executes.
            g_profile = &profile;
            bsim::BoardConfig config;
            config.publish = false;
            config.memory_file = memory;
            config.clocks.time_limit_s = time_limit_s;
            config.clocks.poll_step_cycles = poll_step_cycles;
            config.stop_at_exit = true;
            return bsim::run_board(config, profile, trampoline, _zualvor_reset);
        });
    startuptest::Outcome out;
    out.reason = run.reason;
    out.status = run.status;
    out.error = run.error;
    out.memory = run.memory;
    out.memory_size = run.memory_size;
    return out;
}

} // namespace sertest
