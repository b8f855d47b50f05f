// Test program of the processor board: initialises the board, reports its
// start, runs its background loop serving the host for a while (or until
// the host ends it), and ends; the board's exit handler then keeps serving
// the host. On the host's command it raises a floating-point exception or a
// machine check, so that host tools can read the register dump.
#include "alvor/zualvor_cfg.h"
#include "boardprogram.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "testprg_variables.h"
#include "zualvor_entry.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zumsg.h"
#include "zuts.h"

namespace {
constexpr std::uint32_t kSubmodule = 0;
// Where the program's code would be: the address the exceptions report.
constexpr std::uint32_t kFaultingInstruction = 0x00010100;

void raise_fp_zero_divide() {
    bsim::RegisterFile& r = bsim::regs();
    r.fpscr = 0x40000000u | 0x04000000u | 0x00000010u; // FEX, ZX, ZE
    r.fpr[1] = 1.0;
    r.fpr[2] = 0.0;
    bsim::raise_exception(0x700, kFaultingInstruction);
}

void raise_machine_check() {
    bsim::regs().gpr[3] = 0x33333333u;
    bsim::raise_exception(0x200, kFaultingInstruction);
}

int testprg_main() {
    zualvor_debug = 1; // the initialisation reports each step to the host
    zualvor_init();
    msg_info_printf(kSubmodule, 1, "alvor_test_fwprg started.");
    testprg_state = 1u;
    double start = ts_time_read();
    std::uint32_t passes = 0;
    while (testprg_end_request->load() == 0 && ts_time_read() - start < testprg_run_time->load()) {
        master_cmd_server();
        if (t_HostServiceStruct* hs = hsvc_host_service_record())
            hs->ServiceAvailability |= 1u; // service group 0 runs in this loop
        hsvc_service_interpreter(0, nullptr);
        std::uint32_t command = testprg_command->load();
        if (command != 0) {
            testprg_command = 0u;
            if (command == 1)
                raise_fp_zero_divide();
            if (command == 2)
                raise_machine_check();
        }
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
    return boardprogram::board_program_main(argc, argv,
                                            {"alvor_test_fwprg", testprg_main, _zualvor_reset});
}
