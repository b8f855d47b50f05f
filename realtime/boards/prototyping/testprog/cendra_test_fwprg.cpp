// Test program of the prototyping unit: starts from reset through the unit's
// boot states, initialises the library once (zucendra_init), reports its
// start, runs its background loop serving the host and the system
// controller for a while (or until the host ends it) and ends; the unit's
// exit handler then keeps serving the host. Its variables are the processor
// board's test program's (testprg_state, testprg_passes, testprg_command,
// testprg_end_request, testprg_run_time), so host tools treat both alike.
#include "boardprogram.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "testprg_variables.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_startup.h"
#include "zucendra_sys.h"
#include "zumsg.h"
#include "zuts.h"

namespace {
constexpr std::uint32_t kSubmodule = 0;

int testprg_main() {
    zucendra_debug = 1; // the initialisation reports each step to the host
    zucendra_init();
    msg_info_printf(kSubmodule, 1, "cendra_test_fwprg started.");
    testprg_state = 1u;
    double start = ts_time_read();
    std::uint32_t passes = 0;
    while (testprg_end_request->load() == 0 && ts_time_read() - start < testprg_run_time->load()) {
        master_cmd_server();
        if (t_HostServiceStruct* hs = hsvc_host_service_record())
            hs->ServiceAvailability |= 1u; // service group 0 runs in this loop
        hsvc_service_interpreter(0, nullptr);
        zucendra_sys_service();
        testprg_passes = ++passes;
        bsim::poll();
    }
    msg_info_printf(kSubmodule, 2, "Background loop ended after %u passes.",
                    static_cast<unsigned>(passes));
    testprg_state = 2u;
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv,
        {"cendra_test_fwprg", testprg_main, _zucendra_reset, &boardprogram::cendra_board()});
}
