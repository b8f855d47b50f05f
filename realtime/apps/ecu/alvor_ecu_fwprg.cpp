// ECU interface program of the processor board: finds the ECU interface
// board in row 30 of the bus base table, initialises it, creates both
// channels' sub-interrupt receivers and starts the alive handshake; its
// handlers take the word sub-interrupts the ECU side raises (acknowledge,
// decode, end each, end the interrupt) and report them; the background loop
// keeps the handshake going, watches the connection and checks the ECU
// software's version while it serves the host.
#include <cstdint>

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "devices/busboard_main.h"
#include "ecu_variables.h"
#include "hostsvc.h"
#include "kelbint.h"
#include "mastserv.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zuesquin.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zuts.h"

namespace {

constexpr std::uint32_t kSubmodule = 0;
constexpr std::uint32_t kBlockWord = 0x100;
constexpr std::uint32_t kSubints = 8;
std::uint32_t g_base = 0;
zusint_wb_type* g_receiver[2] = {};

void handle(int c) {
    zusint_wb_type* r = g_receiver[c - 1];
    zusint_wb_acknowledge(r);
    for (int n = zusint_wb_decode(r); n >= 0; n = zusint_wb_decode(r)) {
        msg_info_printf(kSubmodule, 20, "channel %d: sub-interrupt %d", c, n);
        auto& count = c == 1 ? ecu_subints_ch1 : ecu_subints_ch2;
        count = count->load() + 1;
        zuesquin_end_of_sint_set(g_base, static_cast<std::uint32_t>(c),
                                 static_cast<std::uint32_t>(n));
    }
    zuesquin_end_of_int_set(g_base, static_cast<std::uint32_t>(c));
}
void channel1() {
    handle(1);
}
void channel2() {
    handle(2);
}

void serve_host() {
    master_cmd_server();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability |= 1u;
    hsvc_service_interpreter(0, nullptr);
    bsim::poll();
}

int ecu_main() {
    zualvor_init();
    zualvor_set_interrupt_status(bsim::MSR_EE);
    msg_info_printf(kSubmodule, 1, "alvor_ecu_fwprg started.");
    g_base = kelb_basetbl[30][0];
    if (g_base == 0) {
        msg_error_printf(kSubmodule, 2, "no ECU interface board on the bus");
        for (;;)
            serve_host();
    }
    zuesquin_init(g_base);
    for (std::uint32_t c = 1; c <= 2; ++c) {
        g_receiver[c - 1] = zuesquin_subint_init(g_base, c, kSubints, kBlockWord);
        zusint_wb_startup(g_receiver[c - 1]);
    }
    install_kelb_int_vector(g_base, 0, channel1);
    install_kelb_int_vector(g_base, 1, channel2);
    msg_info_printf(kSubmodule, 3, "ECU board 0x%08lX: receivers created, alive handshake started",
                    static_cast<unsigned long>(g_base));
    ecu_state = 1u;
    double next = 0;
    for (;;) {
        double t = ts_time_read();
        if (t >= next) {
            next = t + 0.01;
            for (std::uint32_t c = 1; c <= 2; ++c) {
                zusint_wb_alive(g_receiver[c - 1]);
                zuesquin_connection_check(g_base, c);
                auto& result = c == 1 ? ecu_version_result_ch1 : ecu_version_result_ch2;
                result = static_cast<std::uint32_t>(zuesquin_ecu_version_check(g_base, c));
            }
        }
        serve_host();
    }
}

} // namespace

int main(int argc, char** argv) {
    return bsim::hil::bus_board_main(argc, argv, {"alvor_ecu_fwprg", ecu_main, _zualvor_reset});
}
