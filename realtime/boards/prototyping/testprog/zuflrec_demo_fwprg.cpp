// Demonstration program of the unit's flight recorder: records a counter
// and a sine in ring mode, one pair every millisecond, while it serves the
// host and the system controller (whose service step runs the recorder's
// erase service). A host reset (line 3, __cfg_host_subint 1) flushes what
// is buffered and halts the unit; a power cut loses only the buffers.
#include <cmath>

#include "boardprogram.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_startup.h"
#include "zucendra_sys.h"
#include "zuflrec_unit.h"
#include "zumsg.h"
#include "zuts.h"

namespace {

int demo_main() {
    zucendra_debug = 1;
    zucendra_init();
    zucendra_cfg_section->__cfg_host_subint = 1; // the host's reset flushes the recorder
    zuflrec_init(1);
    std::uint16_t counter = 0, sine = 0;
    zuflrec_add_variable("counter", 1, &counter);
    zuflrec_add_variable("sine", 2, &sine);
    msg_info_printf(0, 1, "zuflrec_demo: recording counter (%u) and sine (%u).", counter, sine);
    double next = ts_time_read();
    std::uint32_t n = 0;
    for (;;) {
        master_cmd_server();
        if (t_HostServiceStruct* hs = hsvc_host_service_record())
            hs->ServiceAvailability |= 1u;
        hsvc_service_interpreter(0, nullptr);
        zucendra_sys_service();
        const double now = ts_time_read();
        if (now >= next) {
            // A sampling task: after a stall it goes on from now, it does not catch up.
            next = now - next < 0.001 ? next + 0.001 : now + 0.001;
            zuflrec_write_int32(counter, n);
            zuflrec_write_float32(sine, std::sin(n * 0.01));
            ++n;
        }
        bsim::poll();
    }
}

} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv,
        {"zuflrec_demo_fwprg", demo_main, _zucendra_reset, &boardprogram::cendra_board()});
}
