// Serial channel program of the processor board: tests the UARTs it finds
// on the peripheral bus over the wires the board system has, through the
// generic serial module and its interrupt handlers, reports each result as
// a message, and then echoes whatever the on-board UART receives while it
// serves the host.
//
// Tests, by the boards present (first and second board of a kind in bus
// order):
// - a serial interface board: 10 KB each way at 115200 Bd between the
//   on-board UART and its channel 1; its channels 2 and 3 in RS-485 taking
//   turns on one pair, each transmit returning with the transmitter empty
//   and the driver off;
// - two serial interface boards: the second's channel 1 at 38400 Bd sending
//   to the first's channel 4 at 115200 Bd, whose handler sees line-status
//   events;
// - two HIL I/O boards: their UARTs in RS-422 at 1 MBd, and at 115200 Bd
//   (111111 Bd on their 16 MHz clock).
#include <cstdint>

#include "alvor/zualvor_int.h"
#include "boardprogram.h"
#include "cpu.h"
#include "devices/busboard_main.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "serial_variables.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zudorvel.h"
#include "zufenwars.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zuser.h"
#include "zuts.h"

namespace {

constexpr std::uint32_t kSubmodule = 0;

void serve_host() {
    master_cmd_server();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability |= 1u;
    hsvc_service_interpreter(0, nullptr);
    bsim::poll();
}

void result(bool passed, const char* what, const char* detail) {
    serial_tests_run = serial_tests_run->load() + 1;
    if (passed) {
        msg_info_printf(kSubmodule, 10, "%s: %s: passed", what, detail);
        return;
    }
    serial_tests_failed = serial_tests_failed->load() + 1;
    msg_error_printf(kSubmodule, 11, "%s: %s: FAILED", what, detail);
}

std::uint8_t pattern(std::uint32_t i, std::uint32_t seed) {
    return static_cast<std::uint8_t>(i * 31 + seed * 101 + (i >> 8));
}

// Both ends send count bytes at once and check what they receive, byte for
// byte. Returns the bytes each end received correctly (the smaller).
std::uint32_t exchange(zuserChannel* a, zuserChannel* b, std::uint32_t count, double limit_s) {
    struct End {
        zuserChannel* ch;
        std::uint32_t seed, sent = 0, good = 0;
        bool wrong = false;
    } ends[2] = {{a, 1}, {b, 2}};
    double start = ts_time_read();
    while (ts_time_read() - start < limit_s) {
        bool done = true;
        for (int e = 0; e < 2; ++e) {
            End& me = ends[e];
            End& peer = ends[1 - e];
            if (me.sent < count) {
                std::uint8_t out[64];
                std::uint32_t n = count - me.sent < 64 ? count - me.sent : 64;
                for (std::uint32_t i = 0; i < n; ++i)
                    out[i] = pattern(me.sent + i, me.seed);
                std::uint32_t written = 0;
                zuser_transmit(me.ch, n, out, &written);
                me.sent += written;
            }
            std::uint8_t in[256];
            std::uint32_t got = 0;
            zuser_receive(me.ch, sizeof in, in, &got);
            for (std::uint32_t i = 0; i < got && !me.wrong; ++i) {
                if (in[i] != pattern(me.good, peer.seed))
                    me.wrong = true;
                else
                    ++me.good;
            }
            done = done && (me.good == count || me.wrong);
        }
        if (done)
            break;
        bsim::poll();
    }
    return ends[0].good < ends[1].good ? ends[0].good : ends[1].good;
}

void configure(zuserChannel* ch, std::uint32_t baud, std::uint32_t mode) {
    zuser_config(ch, 1, baud, 8, 0, 0, 2, -1, mode);
}

void wire_test(std::uint32_t serial) {
    zuserChannel* onboard = zuser_init(0, 0, 1024);
    zuserChannel* ch1 = zuser_init(serial, 0, 1024);
    configure(onboard, 115200, 0);
    configure(ch1, 115200, 0);
    std::uint32_t good = exchange(onboard, ch1, 10240, 5.0);
    char detail[48];
    brt::snprintf(detail, sizeof detail, "%u of 10240 B each way", static_cast<unsigned>(good));
    result(good == 10240, "wire onboard-serial ch1 115200 Bd", detail);
    zuser_free(ch1);
}

void rs485_test(std::uint32_t serial) {
    zuserChannel* x = zuser_init(serial, 1, 256);
    zuserChannel* y = zuser_init(serial, 2, 256);
    configure(x, 115200, 4);
    configure(y, 115200, 4);
    bool ok = true;
    std::uint32_t turns = 0;
    for (std::uint32_t turn = 0; turn < 8 && ok; ++turn) {
        zuserChannel* from = turn % 2 ? y : x;
        zuserChannel* to = turn % 2 ? x : y;
        std::uint8_t msg[16];
        for (std::uint32_t i = 0; i < 16; ++i)
            msg[i] = pattern(i, turn);
        std::uint32_t written = 0;
        zuser_transmit(from, 16, msg, &written);
        std::uint32_t c = from->channel + 1;
        // Back from the transmit: the last stop bit has left and the driver is off.
        ok = written == 16 && (zufenwars_read_lsr(serial, c) & 0x40) != 0 &&
             (zufenwars_read_mcr(serial, c) & 2) == 0;
        std::uint8_t in[16];
        std::uint32_t total = 0;
        double start = ts_time_read();
        while (ok && total < 16 && ts_time_read() - start < 0.5) {
            std::uint32_t n = 0;
            zuser_receive(to, 16 - total, in + total, &n);
            total += n;
            bsim::poll();
        }
        for (std::uint32_t i = 0; ok && i < 16; ++i)
            ok = total == 16 && in[i] == msg[i];
        turns += ok ? 1 : 0;
    }
    char detail[48];
    brt::snprintf(detail, sizeof detail, "%u of 8 turns, driver off after each",
                  static_cast<unsigned>(turns));
    result(ok, "RS-485 serial ch2/ch3", detail);
    zuser_free(x);
    zuser_free(y);
}

std::uint32_t g_line_events = 0;
void count_line_status(zuserChannel*, int event) {
    if (event == 2)
        ++g_line_events;
}

void mismatch_test(std::uint32_t first, std::uint32_t second) {
    zuserChannel* fast = zuser_init(first, 3, 256);
    zuserChannel* slow = zuser_init(second, 0, 256);
    configure(fast, 115200, 0);
    configure(slow, 38400, 0);
    zuser_subint_handler_inst(fast, count_line_status);
    zuser_subint_enable(fast, 4);
    std::uint8_t out[64];
    for (std::uint32_t i = 0; i < 64; ++i)
        out[i] = pattern(i, 7);
    std::uint32_t written = 0;
    zuser_transmit(slow, 64, out, &written);
    double start = ts_time_read();
    while (ts_time_read() - start < 0.05)
        bsim::poll();
    char detail[48];
    brt::snprintf(detail, sizeof detail, "%u line-status events",
                  static_cast<unsigned>(g_line_events));
    result(g_line_events > 0, "rate mismatch 38400 to 115200 Bd", detail);
    zuser_free(fast);
    zuser_free(slow);
}

void hil_test(std::uint32_t a, std::uint32_t b) {
    zudorvel_init(a);
    zudorvel_init(b);
    zuserChannel* x = zuser_init(a, 0, 2048);
    zuserChannel* y = zuser_init(b, 0, 2048);
    configure(x, 1000000, 2);
    configure(y, 1000000, 2);
    std::uint32_t good = exchange(x, y, 8192, 2.0);
    char detail[48];
    brt::snprintf(detail, sizeof detail, "%u of 8192 B each way", static_cast<unsigned>(good));
    result(good == 8192 && x->baudrate == 1000000, "HIL UARTs RS-422 1 MBd", detail);
    configure(x, 115200, 2);
    configure(y, 115200, 2);
    good = exchange(x, y, 2048, 2.0);
    brt::snprintf(detail, sizeof detail, "%u Bd, %u of 2048 B each way",
                  static_cast<unsigned>(x->baudrate), static_cast<unsigned>(good));
    result(good == 2048 && x->baudrate == 111111, "HIL UARTs RS-422 115200", detail);
}

[[noreturn]] void echo_forever() {
    zuserChannel* ch = zuser_init(0, 0, 4096);
    configure(ch, 115200, 0);
    msg_info_printf(kSubmodule, 12, "on-board UART echo at %u Bd",
                    static_cast<unsigned>(ch->baudrate));
    std::uint8_t pending[512];
    std::uint32_t held = 0;
    for (;;) {
        if (held == 0) {
            std::uint32_t n = 0;
            zuser_receive(ch, sizeof pending, pending, &n);
            held = n;
        }
        if (held != 0) {
            std::uint32_t written = 0;
            zuser_transmit(ch, held, pending, &written);
            serial_echo_bytes = serial_echo_bytes->load() + written;
            for (std::uint32_t i = written; i < held; ++i)
                pending[i - written] = pending[i];
            held -= written;
        }
        serve_host();
    }
}

int serial_main() {
    zualvor_init();
    // The channels are served by their interrupt handlers from here on.
    zualvor_set_interrupt_status(bsim::MSR_EE);
    msg_info_printf(kSubmodule, 1, "alvor_serial_fwprg started.");
    serial_state = 1u;
    std::uint32_t serial[2] = {}, hil[2] = {};
    for (std::uint32_t i = 0; i < 2; ++i) {
        serial[i] = kelb_basetbl[ZUSER_BT_SERIAL][i];
        hil[i] = kelb_basetbl[ZUSER_BT_HIL][i];
    }
    for (std::uint32_t s : serial) {
        if (s != 0)
            zufenwars_init(s);
    }
    if (serial[0] != 0) {
        wire_test(serial[0]);
        rs485_test(serial[0]);
    }
    if (serial[1] != 0)
        mismatch_test(serial[0], serial[1]);
    if (hil[1] != 0)
        hil_test(hil[0], hil[1]);
    msg_info_printf(kSubmodule, 2, "serial tests: %u run, %u failed",
                    static_cast<unsigned>(serial_tests_run->load()),
                    static_cast<unsigned>(serial_tests_failed->load()));
    serial_state = 2u;
    echo_forever();
}

} // namespace

int main(int argc, char** argv) {
    return bsim::hil::bus_board_main(argc, argv,
                                     {"alvor_serial_fwprg", serial_main, _zualvor_reset});
}
