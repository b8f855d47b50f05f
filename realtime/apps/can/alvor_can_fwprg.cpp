/*
 * Sets up the CAN channels and messages, runs the run-time checks once and then serves the host
 * without ever returning. The interrupt handler only counts sub-interrupt numbers and flags a
 * channel's bus-off; the service loop does the recovery, so the driver call and its message stay
 * out of interrupt level. g_channels has to be filled before interrupts are enabled, because the
 * handler finds the channel by comparing the number with the one stored there. Progress and
 * results leave through can_demo.
 */
#include "alvor_can_fwprg.h"

#include "alvor/zualvor_int.h"

#include "candorvel.h"
#include "candorvel_ch.h"
#include "candorvel_int.h"
#include "candorvel_msg.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "zualvor_init.h"
#include "zudorvel.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zustd.h"

bsim::BoardVariable<can_demo_record> can_demo("can_demo");

namespace {

constexpr std::uint32_t kSubmodule = 2047;
constexpr std::uint32_t kHilBoardType = 29;

zudorvel_canChannel* g_channels[2] = {};
// Set by the handler, taken by the background loop: a channel went bus-off.
volatile bool g_busoff[2] = {};

[[noreturn]] void serve_forever() {
    for (;;) {
        master_cmd_server();
        hsvc_service_interpreter(0, nullptr);
        for (int ch = 0; ch < 2; ++ch) {
            if (!g_busoff[ch] || g_channels[ch] == nullptr)
                continue;
            // Cleared before the recovery call, so that a bus-off reported while the call runs
            // sets the flag again and gets another pass.
            g_busoff[ch] = false;
            if (zudorvel_can_channel_BOff_return(g_channels[ch]) == 0) {
                can_demo->busoff_recoveries = can_demo->busoff_recoveries + 1;
                msg_info_printf(kSubmodule, 602, "CAN channel %d recovered from bus-off.", ch);
            }
        }
        bsim::poll();
    }
}

// Registered as the exit handler: after brt::exit the board keeps answering the host, with state
// 256 showing that set-up ended early.
void demo_exit() {
    can_demo->state = 256;
    serve_forever();
}

// Runs at interrupt level for every sub-interrupt of the first board.
void on_subint(zudorvel_can_subint_context*, int number) {
    if (number < 0) {
        can_demo->end_marks = can_demo->end_marks + 1;
        return;
    }
    // The mask keeps the index inside the 16 counters; a number of 18 would be counted in entry 2.
    can_demo->subints[number & 15] = can_demo->subints[number & 15] + 1;
    for (int ch = 0; ch < 2; ++ch) {
        if (g_channels[ch] != nullptr &&
            static_cast<std::int32_t>(g_channels[ch]->busoff_int_number) == number)
            g_busoff[ch] = true;
    }
}

// Returns the base of the which-th fitted board in slot order, or 0 if there are fewer. Empty
// slots do not advance the count: with boards in slots 6 and 7 only, 0 gives slot 6 and 1 gives
// slot 7.
std::uint32_t hil_board(int which) {
    int seen = 0;
    for (std::uint32_t slot = 0; slot < KELB_NUM_SLOTS; ++slot) {
        std::uint32_t base = kelb_basetbl[kHilBoardType][slot];
        if (base != 0 && seen++ == which)
            return base;
    }
    return 0;
}
} // namespace

int alvor_can_main() {
    if (zustd_init_flag == 0) {
        zualvor_init();
        zustd_init_flag = 1;
    }
    brt::atexit(demo_exit);
    can_demo->state = 1;
    msg_info_set(kSubmodule, 600, "CAN application started.");
    std::uint32_t base = hil_board(0);
    if (base == 0) {
        msg_error_set(kSubmodule, 601, "No HIL I/O board found.");
        brt::exit(1);
    }
    can_demo->base = base;
    zudorvel_init(base);
    zudorvel_can_communication_init(base, 1);
    zudorvel_can_subint_handler_install(base, on_subint);
    // Each channel gets its own bus-off number, 4 and 5, so the handler can tell them apart.
    g_channels[0] = zudorvel_can_channel_init(base, 0, 500000, 0, CAN_DEMO_BUSOFF_SUBINT, 1);
    g_channels[1] = zudorvel_can_channel_init(base, 1, 500000, 0, CAN_DEMO_BUSOFF_SUBINT + 1, 1);
    zudorvel_can_channel_start(g_channels[0], 0);
    zudorvel_can_channel_start(g_channels[1], 0);
    // One message of every kind; the TX message goes out every 10 ms.
    zudorvel_canMsg* tx = zudorvel_can_msg_tx_register(g_channels[0], 0, CAN_DEMO_TX_ID, 0, 0x4, -1,
                                                       0.01, 0.01, 0.0f);
    zudorvel_can_msg_rx_register(g_channels[1], 1, CAN_DEMO_TX_ID, 0, 0x0, CAN_DEMO_RX_SUBINT);
    zudorvel_can_msg_rm_register(g_channels[1], 2, 0x200, 0, 0x0, -1);
    zudorvel_canMsg* rqtx =
        zudorvel_can_msg_rqtx_register(g_channels[0], 3, 0x200, 0, 0x0, -1, 0.0, 0.0, 0.0f);
    zudorvel_can_msg_rqrx_register(rqtx, 0x0, -1);
    (void)tx;
    zudorvel_canChannel* slow = nullptr;
    if (std::uint32_t second = hil_board(1)) {
        can_demo->second_base = second;
        zudorvel_init(second);
        zudorvel_can_communication_init(second, 1);
        slow = zudorvel_can_channel_init(second, 0, 250000, 0, -1, 1);
        zudorvel_can_channel_start(slow, 0);
    }
    // The slave's sub-interrupts come in from here on.
    zualvor_set_interrupt_status(bsim::MSR_EE);
    zudorvel_can_subint_request(base, 3);
    zudorvel_can_subint_request(base, 15);
    can_runtime_checks(base, g_channels[0], g_channels[1], slow);
    // Set only after the checks have returned, so a host that sees 2 can read their results.
    can_demo->state = 2;
    msg_info_set(kSubmodule, 600, "CAN channels and messages ready.");
    serve_forever();
}
