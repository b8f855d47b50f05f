// Test program of the controller board: starts from reset through the
// board's boot states and the host's acknowledges, initialises the board
// library once, reports its start and the slaves' revisions, describes its
// events for the host, runs its background loop serving the host (command
// server and host-service passes) for a while or until the host ends it, and
// ends; the board's exit handler then keeps serving the host.
#include "boardprogram.h"
#include "bremic_kind.h"
#include "cpu.h"
#include "elog.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "testprg_variables.h"
#include "zubremic_cfg.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"
#include "zumsg.h"

namespace {
constexpr std::uint32_t kSubmodule = 0;

int testprg_main() {
    zubremic_debug = 1; // the initialisation reports each step to the host
    zubremic_init();
    bremic_cfg_section_type* c = zubremic_cfg_section;
    msg_info_printf(kSubmodule, 1, "bremic_test_fwprg started.");
    msg_info_printf(kSubmodule, 2, "Slave DSP revision 0x%04X, CAN slave revision 0x%04X.",
                    static_cast<unsigned>(c->__cfg_slave_dsp_zu_fwrev),
                    static_cast<unsigned>(c->__cfg_slave_mc_zu_fwrev));
    std::uint32_t display = elog_define_display("Test program");
    elog_describe_event(1, display, 0, 0, 0, "pass");
    testprg_state = 1u;
    double start = zubremic_timebase_fltread();
    std::uint32_t passes = 0;
    while (testprg_end_request->load() == 0 &&
           zubremic_timebase_fltread() - start < testprg_run_time->load()) {
        master_cmd_server();
        std::uint32_t hs = c->__cfg_HostService_Struct;
        if (hs != 0)
            *bsim::board_ptr<bsim::be_u32>(hs) |= 1u; // service group 0 runs in this loop
        hsvc_service_interpreter(0, nullptr);
        elog_service();
        testprg_passes = ++passes;
        bsim::poll();
    }
    msg_info_printf(kSubmodule, 3, "Background loop ended after %u passes.",
                    static_cast<unsigned>(passes));
    testprg_state = 2u;
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv,
        {"bremic_test_fwprg", testprg_main, zubremic_system_reset, &boardprogram::bremic_board()});
}
