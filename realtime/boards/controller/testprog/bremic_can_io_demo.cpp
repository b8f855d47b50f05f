// Demonstration program of the controller board's CAN driver and I/O: sets
// up the CAN channel at 500 kbit/s, sends frame 0x123 every 10 ms with a
// counter, receives 0x321 from the partner, asks the partner for 0x400 by a
// remote request and answers its remote requests for 0x300; then writes a
// DAC channel and reads it back on the ADC channel it is wired to. Every
// result is posted as a message for the host.
#include <cstdio>

#include "boardprogram.h"
#include "bremic_kind.h"
#include "cpu.h"
#include "zubremic_can.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_io.h"
#include "zubremic_startup.h"
#include "zumsg.h"

namespace {
constexpr std::uint32_t kSub = 0;

void run_for(double seconds) {
    double start = zubremic_timebase_fltread();
    while (zubremic_timebase_fltread() - start < seconds)
        bsim::poll();
}

int demo_main() {
    zubremic_init();
    zubremic_can_channel_init(500000, 0, 0, -1);
    msg_info_printf(kSub, 700, "CAN channel at %u bit/s.",
                    static_cast<unsigned>(zubremic_can_calculate_baudrate(
                        zubremic_canCh->btr0, zubremic_canCh->btr1, zubremic_canCh->frequency)));
    const std::uint32_t inf = ZUBREMIC_CAN_INF_ID | ZUBREMIC_CAN_INF_TIME | ZUBREMIC_CAN_INF_DATA;
    zubremic_canMsg* tx = zubremic_can_msg_tx_register(0, 0x123, 0, inf, -1, 0.005, 0.01, 0);
    zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x321, 0, inf, -1);
    zubremic_canMsg* rm = zubremic_can_msg_rm_register(2, 0x300, 0, ZUBREMIC_CAN_INF_ID, -1);
    zubremic_canMsg* rqtx = zubremic_can_msg_rqtx_register(3, 0x400, 0, 0, -1, 0, 0, 0);
    zubremic_canMsg* rqrx = zubremic_can_msg_rqrx_register(rqtx, inf, -1);
    const std::uint32_t rmdata[8] = {0xCA, 0xFE, 0, 0, 0, 0, 0, 0};
    zubremic_can_msg_write(rm, 2, rmdata);
    msg_info_printf(kSub, 701, "CAN messages registered.");
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint32_t data[8] = {i, 0xA0 + i, 0, 0, 0, 0, 0, 0};
        zubremic_can_msg_write(tx, 2, data);
        run_for(0.01);
    }
    zubremic_can_msg_trigger(rqtx, 0.0);
    // The partner's frames and its remote request come later: wait for
    // them (at most 3 s).
    int received = 0;
    bool answered = false;
    double start = zubremic_timebase_fltread();
    while ((received < 2 || !answered) && zubremic_timebase_fltread() - start < 3.0) {
        run_for(0.005);
        while (zubremic_can_msg_read(rx) != 5) {
            ++received;
            msg_info_printf(kSub, 702, "Frame 0x%X received: %u bytes %02X %02X %02X.",
                            static_cast<unsigned>(rx->identifier),
                            static_cast<unsigned>(rx->datalen), static_cast<unsigned>(rx->data[0]),
                            static_cast<unsigned>(rx->data[1]), static_cast<unsigned>(rx->data[2]));
        }
        if (zubremic_can_msg_read(rm) != 5) {
            answered = true;
            msg_info_printf(kSub, 707, "Remote request for 0x%X answered.",
                            static_cast<unsigned>(rm->identifier));
        }
    }
    if (zubremic_can_msg_read(rqrx) != 5)
        msg_info_printf(kSub, 703, "Remote answer 0x%X: %u bytes %02X %02X.",
                        static_cast<unsigned>(rqrx->identifier),
                        static_cast<unsigned>(rqrx->datalen), static_cast<unsigned>(rqrx->data[0]),
                        static_cast<unsigned>(rqrx->data[1]));
    if (zubremic_can_msg_read(tx) != 5)
        msg_info_printf(kSub, 704, "Frame 0x%X last sent at %.4f s.",
                        static_cast<unsigned>(tx->identifier), tx->timestamp);
    zubremic_dac_write(1, 0.5);
    zubremic_dac_strobe();
    zubremic_adc_start(zubremic_adc_chan1[17]);
    double v = zubremic_adc_read_ch(17);
    msg_info_printf(kSub, 705, "DAC 1 wrote 0.5000, ADC 17 read %.4f.", v);
    zubremic_can_channel_all_sleep(); // the cyclic frame stops
    msg_info_printf(kSub, 706, "CAN and I/O demonstration done (%d frames received).", received);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    return boardprogram::board_program_main(
        argc, argv,
        {"bremic_can_io_demo", demo_main, zubremic_system_reset, &boardprogram::bremic_board()});
}
