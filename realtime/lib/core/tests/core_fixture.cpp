/*
 * Runs a test body as the main program of a simulated board in a child process: run_on_board
 * stores the body, boots the board, and trampoline prepares the heap and clocks first.
 */
#include "core_fixture.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "testing.h"
#include "zumem.h"

namespace coretest {

namespace {
std::function<int()> g_body;
int trampoline() {
    library_startup();
    return g_body();
}
} // namespace

void library_startup() {
    cfg_section_type* cfg = zualvor_cfg_section;
    // Rounds up to the next 16-byte boundary past the program end: an end of 0x1003 gives 0x1010.
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
}

int run_on_board(std::function<int()> body, bsim::alvor::AlvorBootSettings settings) {
    return bsim::testing::run_in_child([&] {
        g_body = body;
        bsim::alvor::AlvorProfile profile(settings);
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.time_limit_s = 10.0;
        bsim::RunResult r = bsim::run_board(config, profile, trampoline);
        if (r.reason == bsim::BoardStop::Exit)
            return r.exit_status;
        std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                     r.message.c_str());
        // The offset of 200 keeps board faults apart from small exit codes.
        return 200 + static_cast<int>(r.reason);
    });
}

} // namespace coretest
