// cendracan_vexa_demo: a unit program on the CAN module in slot 3. Both CAN
// channels start at 500 kbit/s; channel 0 sends 0x120 every 200 ms with a
// counter, channel 1 sends 0x121 three times and holds an RM mailbox 0x2A0
// (data CA FE) for remote requests; channel 1 receives 0x120, channel 0
// receives 0x121, and both receive what a partner on the bus sends (0x300
// on channel 0, 0x301 on channel 1). Every frame read is posted as an info
// message "CAN channel C received 0xID: N bytes XX .. at T s", and a summary
// at the end; the unit's exit handler then keeps serving the host.
#include <cstdio>

#include "boardprogram.h"
#include "can_vexa_channel.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "can_vexa_msg.h"
#include "can_vexa_transfer.h"
#include "cpu.h"
#include "mastserv.h"
#include "tessal_board.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_int.h"
#include "zucendra_startup.h"
#include "zumsg.h"

namespace {
constexpr std::uint32_t kSubmodule = 0;
constexpr std::uint32_t kA = (3u << 21) + 0x16000006u;
constexpr double kRunSeconds = 1.0;

struct Watched {
    can_vexa_canMsg* msg;
    int channel;
    unsigned frames = 0;
};

void wait_s(double seconds) {
    const double start = zucendra_timebase_fltread();
    while (zucendra_timebase_fltread() - start < seconds) {
        master_cmd_server();
        bsim::poll();
    }
}

void report(Watched& w) {
    for (int guard = 0; guard < 16; ++guard) {
        const int r = can_vexa_msg_read(w.msg);
        if (r == 5)
            return;
        w.frames += 1;
        char bytes[32] = "";
        for (std::uint32_t i = 0; i < w.msg->datalen && i < 8; ++i)
            std::snprintf(bytes + 3 * i, 4, " %02X", w.msg->data[i] & 0xFF);
        msg_info_printf(kSubmodule, 710, "CAN channel %d received 0x%X: %u bytes%s at %.4f s%s",
                        w.channel, w.msg->identifier, w.msg->datalen, bytes, w.msg->timestamp,
                        r == 6 ? " (overwrote)" : "");
    }
}

int demo_main() {
    zucendra_init();
    can_vexa_communication_init(kA, 1);
    can_vexa_canChannel* ch0 = can_vexa_channel_init(kA, 0, 500000, 0, 3);
    can_vexa_canChannel* ch1 = can_vexa_channel_init(kA, 1, 500000, 0, -1);
    can_vexa_canMsg* tx120 = can_vexa_msg_tx_register(ch0, 1, 0x120, 0, 0x04, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* tx121 = can_vexa_msg_tx_register(ch1, 2, 0x121, 0, 0x04, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rm = can_vexa_msg_rm_register(ch1, 2, 0x2A0, 0, 0x06, -1);
    Watched watched[] = {
        {can_vexa_msg_rx_register(ch1, 2, 0x120, 0, 0x07, -1), 1},
        {can_vexa_msg_rx_register(ch0, 1, 0x121, 0, 0x07, -1), 0},
        {can_vexa_msg_rx_register(ch0, 1, 0x300, 0, 0x07, -1), 0},
        {can_vexa_msg_rx_register(ch1, 2, 0x301, 0, 0x07, -1), 1},
    };
    const std::uint32_t rm_data[8] = {0xCA, 0xFE};
    can_vexa_msg_write(rm, 2, rm_data);
    can_vexa_channel_start(ch0, 0);
    can_vexa_channel_start(ch1, 0);
    tessal_set_interrupt_status(0x8000); // the module's buffer warning may drain the rings
    msg_info_printf(kSubmodule, 700, "CAN channels 0 and 1 at 500000 bit/s, messages registered.");

    const double start = zucendra_timebase_fltread();
    std::uint32_t counter = 0;
    while (zucendra_timebase_fltread() - start < kRunSeconds) {
        const std::uint32_t data[8] = {0x10, counter & 0xFF, 0xA5, 0x5A};
        can_vexa_msg_send(tx120, 4, data, 0.0);
        if (counter < 3) {
            const std::uint32_t d121[8] = {0x21, counter & 0xFF};
            can_vexa_msg_send(tx121, 2, d121, 0.002);
        }
        ++counter;
        for (int i = 0; i < 20; ++i) {
            wait_s(0.01);
            for (Watched& w : watched)
                report(w);
        }
    }
    // The RM mailbox's record tells whether a remote request was answered.
    int answered = 0;
    while (can_vexa_msg_read(rm) != 5)
        ++answered;
    msg_info_printf(kSubmodule, 720, "Remote requests answered by 0x2A0: %d.", answered);
    msg_info_printf(kSubmodule, 721,
                    "CAN demo done: channel 0 received %u frames, channel 1 received %u frames.",
                    watched[1].frames + watched[2].frames, watched[0].frames + watched[3].frames);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv,
        {"cendracan_vexa_demo", demo_main, _zucendra_reset, &boardprogram::cendra_board()});
}
