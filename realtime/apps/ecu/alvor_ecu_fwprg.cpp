// ECU interface program of the processor board: finds the ECU interface
// board in row 30 of the bus base table, initialises it, creates both
// channels' sub-interrupt receivers and starts the alive handshake; its
// handlers take the word sub-interrupts the ECU side raises (acknowledge,
// decode, end each, end the interrupt) and report them; the background loop
// keeps the handshake going, watches the connection and checks the ECU
// software's version while it serves the host.
//
// When an ECU-side protocol unit shows its keyword on channel 1 instead, the
// program sets up both channels of the function-interface protocol,
// initialises every feature channel 1's unit is equipped with, starts it in
// real-time mode and exchanges injection patterns, PWM duties, engine
// parameters, ADC values and status words every 5 ms, checking that each set
// it reads is complete and newer than the one before; both channels are
// supervised in the background loop.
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
#include "zutolmar.h"
#include "zutolmar_keywords.h"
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

bool unit_keyword_shown(std::uint32_t base) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        std::uint32_t word = i;
        std::uint16_t v = 0;
        zuesquin_be_p_int_read16(base, 1, 1, &word, &v);
        if (v != ZUTOLMAR_ECU_KEYWORD[i])
            return false;
    }
    return true;
}

// What the checks of the read sets remember between cycles.
struct ReadState {
    std::uint16_t engine_word1 = 0;
    bool engine_seen = false;
    std::uint16_t crank_cam = 0;
    bool crank_cam_seen = false;
};

void count_bad() {
    ecu_sets_bad = ecu_sets_bad->load() + 1;
}

// One exchange cycle with channel 1's unit: the patterns and duties carry
// the cycle's sequence number, the sets read back must hang together.
void exchange_cycle(zutolmar_handle_type* h, std::uint32_t k, std::uint16_t inj_channels,
                    ReadState* st) {
    zutolmar_inj_ign_pp_type pp{};
    pp.PulseNumber = 4;
    std::uint32_t seq = 1 + k % 4000;
    for (int i = 0; i < 4; ++i) {
        pp.Angle[i] = 20.0 + 40.0 * i;
        pp.Duration[i] = (seq + i) / 1e6;
    }
    for (std::uint16_t c = 1; c <= inj_channels; ++c) {
        if (zutolmar_inj_set(h, c, &pp) != 0)
            count_bad();
    }
    if (h->PWMInitFlag != 0) {
        for (std::uint16_t c = 1; c <= 12; ++c)
            zutolmar_pwm_set(h, c, ((k + c) % 1000) / 1000.0);
    }
    double selected = 0, angle = 0, word4 = 0;
    std::uint16_t word1 = 0, word5 = 0, word6 = 0;
    zutolmar_engine_parameter_get(h, &selected, &word1, &angle, &word4, &word5, &word6, 0);
    // Blocks read before the unit's first set hold zeros: nothing to check.
    if (word1 != st->engine_word1 || (!st->engine_seen && word1 != 0)) {
        // The unit's set g carries 8g + i in word i.
        std::uint16_t step = static_cast<std::uint16_t>(word1 - st->engine_word1);
        bool complete = word1 % 8 == 1 && selected == word1 - 1 &&
                        static_cast<std::uint16_t>(word4 * 10.0 + 0.5) == word1 + 3 &&
                        word5 == word1 + 4 && word6 == word1 + 5;
        if (!complete || (st->engine_seen && (step % 8 != 0 || step >= 0x8000)))
            count_bad();
        st->engine_word1 = word1;
        st->engine_seen = true;
        ecu_sets_new = ecu_sets_new->load() + 1;
    }
    if (h->ADCInitFlag != 0) {
        double v[8], extra = 0;
        zutolmar_adc_get(h, v, &extra);
        auto word = [](double x) { return static_cast<std::uint16_t>(x * 1000.0 + 0.5); };
        for (int i = 1; i < 8 && !(v[0] == 0.0 && v[1] == 0.0); ++i) {
            if (word(v[i]) != static_cast<std::uint16_t>(word(v[0]) + i))
                count_bad();
        }
        if (extra != 0.0 && word(extra) != static_cast<std::uint16_t>(word(v[0]) + 8))
            count_bad();
    }
    if (h->CrankInitFlag != 0) {
        std::uint16_t s0 = 0, s1 = 0, s2 = 0;
        zutolmar_crank_cam_status_get(h, &s0, &s1, &s2);
        bool any = s0 != 0 || s1 != 0 || s2 != 0;
        if (any && (s1 != std::uint16_t(s0 + 1) || s2 != std::uint16_t(s0 + 2) ||
                    (st->crank_cam_seen && std::uint16_t(s0 - st->crank_cam) >= 0x8000)))
            count_bad();
        st->crank_cam = s0;
        st->crank_cam_seen = st->crank_cam_seen || any;
    }
    for (std::uint16_t m = 1; m <= 3; ++m) {
        if (h->InjModule[m - 1] == 0)
            continue;
        double t1 = 0, t2 = 0;
        zutolmar_inj_temperature_get(h, m, &t1, &t2);
        if (t1 == t2)
            continue;
        std::int32_t d = static_cast<std::int32_t>((t2 - t1) * 10.0 + (t2 >= t1 ? 0.5 : -0.5));
        if (d != m)
            count_bad();
    }
    ecu_cycles = ecu_cycles->load() + 1;
}

// The function-interface protocol on both channels of the board.
[[noreturn]] void protocol_main(std::uint32_t base) {
    std::uint32_t index = 0;
    ecu_state = 2u;
    zutolmar_handle_type* h1 = &zutolmarhandle[0][index];
    zutolmar_handle_type* h2 = &zutolmarhandle[1][index];
    zutolmar_init(h1, base, 1);
    ecu_state = 3u;
    zutolmar_init(h2, base, 2);
    ecu_setup_host_word = ecu_host_word->load();
    msg_info_printf(kSubmodule, 4, "TOLMAR found on both channels");
    ecu_state = 4u;
    std::uint16_t inj_channels = 0;
    if (h1->CamCrankModule != 0) {
        zutolmar_crank_init(h1, 0, 1, 0, 1, 6.0, 18.0);
        zutolmar_camshaft_type cam{};
        cam.Pattern_Enable[0] = 1;
        cam.First_pulse_pin_level_state[0] = 1;
        cam.First_pulse_angle_width[0] = 30.0;
        cam.Sec_pulse_angle_width[0] = 60.0;
        cam.First_Sync_Angle[0] = 90.0;
        zutolmar_cam_init(h1, 0, 1, 0, &cam, 5.0);
        for (std::uint16_t m = 1; m <= 3; ++m) {
            if (h1->InjModule[m - 1] == 0)
                break;
            zutolmar_inj_module_init(h1, m, 10.0, 8.0, 6.0, 4.0, 20000.0, 12.0, 90.0);
            inj_channels = static_cast<std::uint16_t>(4 * m);
        }
        for (std::uint16_t c = 1; c <= inj_channels; ++c)
            zutolmar_inj_chnl_init(h1, c, 0.0005, 0.0002, 10.0 * c);
        zutolmar_interrupt_type in{};
        in.IntNumber = 4;
        for (int i = 0; i < 4; ++i)
            in.InterruptAngle[i] = 180.0 * i;
        zutolmar_interrupt_init(h1, &in);
    }
    if (h1->IOModule == 3) {
        zutolmar_adc_init(h1);
        for (std::uint16_t c = 1; c <= 12; ++c)
            zutolmar_pwm_init(h1, c, 1250.0);
    }
    zutolmar_start(h1);
    zutolmar_realtime_mode_enable(h1);
    zutolmar_inj_enable(h1);
    zutolmar_pwm_enable(h1);
    msg_info_printf(kSubmodule, 5,
                    "TOLMAR channel 1 running: %d injection channels, %d PWM channels",
                    inj_channels, h1->PWMInitFlag != 0 ? 12 : 0);
    ecu_state = 5u;
    ReadState st;
    std::uint32_t k = 0;
    double next = 0;
    for (;;) {
        double t = ts_time_read();
        if (t >= next) {
            next = t + 0.005;
            exchange_cycle(h1, k++, inj_channels, &st);
        }
        zutolmar_background(h1);
        zutolmar_background(h2);
        serve_host();
    }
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
    for (double until = ts_time_read() + 0.05; ts_time_read() < until;) {
        if (unit_keyword_shown(g_base))
            protocol_main(g_base);
        serve_host();
    }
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
