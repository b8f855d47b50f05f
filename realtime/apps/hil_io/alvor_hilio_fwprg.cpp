/*
 * Takes one HIL I/O board through a fixed sequence and leaves the results in the board variable
 * hilio_demo, where a host can read them while the program runs. alvor_hilio_main finds the board
 * and hands its base address to one step function after another: tables first, then the angle
 * processing unit, whose speed sets the pace of the pulse capture, then timing channels and signal
 * processor. Waits go through serve_host, so the host is answered between steps. Both the normal
 * end and an early exit finish in the same endless service loop.
 */
#include "alvor_hilio_fwprg.h"

#include "alvor/zualvor_cfg.h"
#include "cpu.h"
#include "devices/hilio_testfw.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "zualvor_init.h"
#include "zudorvel.h"
#include "zudorvel_apu.h"
#include "zudorvel_cap.h"
#include "zudorvel_dsp.h"
#include "zudorvel_tio.h"
#include "zukelb.h"
#include "zumsg.h"
#include "zuts.h"

// The string is the symbol name by which the host looks the record up, so it has to stay in step
// with the readers.
bsim::BoardVariable<hilio_demo_record> hilio_demo("hilio_demo");

namespace {

namespace fw = bsim::hil::testfw;

constexpr std::uint32_t kSubmodule = 0;
constexpr std::uint32_t kHilBoardType = 29;
constexpr std::uint32_t kSlaveFirmware = 0x30000000u;
constexpr double kPi = 3.141592654;
constexpr double kRpm = 6000.0;
// 6000 rpm is 100 revolutions or about 628.3 rad a second, so a cycle of 720 degrees takes 20 ms.
constexpr double kOmega = kRpm / 60.0 * 2.0 * kPi; // crank rad/s
constexpr int kCycles = 6;

// One pass of host service, repeated by each waiting loop here. Bit 0 is or-ed in on every pass,
// which keeps the other bits, and the step is skipped while there is no service record.
void serve_host() {
    master_cmd_server();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability |= 1u;
    hsvc_service_interpreter(0, nullptr);
    bsim::poll();
}

// Waits on the board's clock, serving the host.
void wait_s(double seconds) {
    double start = ts_time_read();
    while (ts_time_read() - start < seconds)
        serve_host();
}

[[noreturn]] void serve_forever() {
    for (;;)
        serve_host();
}

// Runs on any brt::exit, also one made inside a library call. A state other than 2 means the
// sequence was cut short and becomes 256; serving on instead of returning keeps the record and
// messages readable.
void on_exit() {
    if (hilio_demo->state != 2u)
        hilio_demo->state = 256u;
    serve_forever();
}

// Rounds to the nearest thousandth. The cast cuts towards zero, so the half takes the sign of the
// value: 0.0016 gives 2 and -0.0016 gives -2.
std::int32_t milli(double v) {
    return static_cast<std::int32_t>(v * 1000.0 + (v < 0 ? -0.5 : 0.5));
}

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

// Crank and cam tables are loaded as number 1 and then selected under that number, so both calls
// must agree.
void load_tables(std::uint32_t base) {
    zudorvel_crank_table_load(base, 1, kSlaveFirmware + fw::kCrankOffset);
    zudorvel_cam_table_load(base, 1, 1, kSlaveFirmware + fw::kCam1Offset);
    zudorvel_cam_table_load(base, 2, 1, kSlaveFirmware + fw::kCam2Offset);
    zudorvel_crank_table_select(base, 1);
    zudorvel_cam_table_select(base, 1, 1);
    zudorvel_cam_table_select(base, 2, 1);
    zudorvel_crank_output_ampl_set(base, 5.0);
    zudorvel_cam_output_ampl_set(base, 1, 5.0);
    zudorvel_cam_output_ampl_set(base, 2, 5.0);
    zudorvel_cam_phase_write(base, 2, rad(90.0));
    // Injection window around top dead centre of cylinder 1, and one across
    // the cycle end; angle interrupts at 10 and 370 degrees.
    zudorvel_event_window_set(base, 1, rad(0.0), rad(180.0));
    // The start is greater than the end, so the window runs from 660 to 720 and on from 0 to 60
    // degrees, 120 in all.
    zudorvel_event_window_set(base, 2, rad(660.0), rad(60.0));
    const double positions[] = {rad(10.0), rad(370.0)};
    zudorvel_int_position_set(base, 1, 2, positions);
    msg_info_printf(kSubmodule, 10, "tables, windows and interrupt positions set");
}

void run_apu(std::uint32_t base) {
    zudorvel_apu_position_write(base, 0.0);
    zudorvel_apu_velocity_write(base, kOmega); // crank rad/s: 4 pi a cycle
    zudorvel_apu_start(base);
    double t0 = ts_time_read();
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            wait_s(0.003);
        double angle = 0;
        zudorvel_apu_position_read(base, &angle);
        // 4 pi rad are 8192 steps, so 2 pi gives 4096. An angle just below 4 pi rounds up to 8192,
        // which the mask turns into 0. In 3 ms the crank moves about 1229 steps, less than a
        // cycle, so differences stay unambiguous.
        hilio_demo->apu_steps[i] =
            static_cast<std::uint32_t>(angle * 8192.0 / (4.0 * kPi) + 0.5) & 0x1FFFu;
        hilio_demo->apu_us[i] = static_cast<std::uint32_t>((ts_time_read() - t0) * 1e6 + 0.5);
    }
    msg_info_printf(kSubmodule, 11, "APU at %.0f rpm: steps %u, %u, %u", kRpm,
                    static_cast<unsigned>(hilio_demo->apu_steps[0]),
                    static_cast<unsigned>(hilio_demo->apu_steps[1]),
                    static_cast<unsigned>(hilio_demo->apu_steps[2]));
}

void capture(std::uint32_t base) {
    zudorvel_ign_capture_mode_set(base, 0, 0, 4);
    zudorvel_inj_capture_mode_set(base, 0, 2, 4);
    double cycle = 720.0 / (kRpm / 60.0 * 360.0);
    std::uint32_t count = 0;
    double begins[8] = {}, ends[8] = {};
    std::uint32_t kinds[32] = {};
    double values[32] = {};
    std::uint32_t streamed = 0;
    // Four reads a cycle, 5 ms apart, make 24 in all. The per-cycle fields are overwritten each
    // time and end up with the last read; only the stream fields and the read counter accumulate.
    for (int i = 0; i < 4 * kCycles; ++i) {
        wait_s(cycle / 4);
        zudorvel_ignition_capture_read(base, 1, &count, begins, ends);
        hilio_demo->ign_count = count;
        for (int k = 0; k < 4; ++k) {
            hilio_demo->ign_begin_mdeg[k] = milli(begins[k]);
            hilio_demo->ign_end_mdeg[k] = milli(ends[k]);
        }
        zudorvel_injection_capture_read(base, 1, &count, begins, ends);
        hilio_demo->inj_count = count;
        for (int k = 0; k < 4; ++k) {
            hilio_demo->inj_begin_mdeg[k] = milli(begins[k]);
            // For injection the second array holds durations in seconds, not angles: 30 degrees at
            // this speed last 833.3 us, stored as about 833333.
            hilio_demo->inj_end_ns[k] = static_cast<std::int32_t>(ends[k] * 1e9 + 0.5);
        }
        std::uint32_t n = 0;
        zudorvel_ignition_fifo_read(base, 1, 32, kinds, values, &n);
        // The first eight edges are kept across all reads, while stream_count adds up every edge.
        // Reads of 3, 3 and 4 edges would store 8 and count 10.
        for (std::uint32_t k = 0; k < n && streamed < 8; ++k, ++streamed) {
            hilio_demo->stream_mdeg[streamed] = milli(values[k]);
            hilio_demo->stream_kinds[streamed] = kinds[k];
        }
        hilio_demo->stream_count = hilio_demo->stream_count + n;
        hilio_demo->reads = hilio_demo->reads + 1;
    }
    for (std::uint32_t k = 0; k < hilio_demo->ign_count && k < 4; ++k)
        msg_info_printf(kSubmodule, 12, "ignition 1 pulse %u: %.3f deg to %.3f deg",
                        static_cast<unsigned>(k + 1), hilio_demo->ign_begin_mdeg[k] / 1000.0,
                        hilio_demo->ign_end_mdeg[k] / 1000.0);
    for (std::uint32_t k = 0; k < hilio_demo->inj_count && k < 4; ++k)
        msg_info_printf(kSubmodule, 13, "injection 1 pulse %u: %.3f deg for %.1f us",
                        static_cast<unsigned>(k + 1), hilio_demo->inj_begin_mdeg[k] / 1000.0,
                        hilio_demo->inj_end_ns[k] / 1000.0);
}

void timing(std::uint32_t base) {
    zudorvel_timing_out_mode_set(base, 1, 2, 0);
    zudorvel_timing_in_mode_set(base, 1, 2, 0);
    zudorvel_pwm_out(base, 1, 2e-3, 0.3);
    zudorvel_timing_out_mode_set(base, 2, 1, 1);
    zudorvel_timing_in_mode_set(base, 2, 1, 0);
    zudorvel_d2f(base, 2, 500.0);
    // Both outputs have a period of 2 ms, so two full periods pass before the inputs are read.
    wait_s(0.005);
    double period = 0, duty = 0, f = 0;
    zudorvel_pwm_in(base, 1, &period, &duty);
    zudorvel_f2d(base, 2, &f);
    hilio_demo->pwm_period_ns = static_cast<std::uint32_t>(period * 1e9 + 0.5);
    hilio_demo->pwm_duty_ppm = static_cast<std::uint32_t>(duty * 1e6 + 0.5);
    hilio_demo->freq_mhz = static_cast<std::uint32_t>(f * 1e3 + 0.5);
    msg_info_printf(kSubmodule, 14, "PWM set 2.000000 ms 30.00 %%, measured %.6f ms %.2f %%",
                    period * 1e3, duty * 100.0);
    msg_info_printf(kSubmodule, 15, "frequency set 500.00 Hz, measured %.2f Hz", f);
}

void signal_processor(std::uint32_t base) {
    zudorvel_slave_dsp_appl_load(base, kSlaveFirmware + fw::kDspOffset);
    // Set only once the load has returned; a load that ends the program leaves it at 0.
    hilio_demo->dsp_loaded = 1u;
    const std::uint32_t p13[] = {7, 8}, number[] = {2, 3}, rate[] = {10, 20};
    const double p6[] = {1.5, 2.5}, p7[] = {0.25, 0.125}, p8[] = {-3.0, 4.0};
    // 800 degrees and a window of 400 are out of range on purpose of the checks: the runner test
    // expects 719.99 and 359 to arrive.
    double angles[] = {800.0, 90.0}, windows[] = {40.0, 400.0};
    zudorvel_slave_dsp_knock_init(base, 2, p13, p6, p7, p8, angles, windows, number, rate);
    const double p1[] = {2.5, 2.5, 2.5, 2.5}, v[] = {100.0, 100.0, 101.0, 99.0},
                 p2[] = {0.5, 0.5, 0.5, 0.5};
    const std::int32_t n[] = {48, 48, 48, 48};
    zudorvel_slave_dsp_wheel_init(base, p1, v, n, p2);
    wait_s(0.001);
    double t1 = 0, t2 = 0, t3 = 0;
    zudorvel_slave_dsp_speedchk(base, &t1, &t2, &t3);
    hilio_demo->dsp_cycle_ns = static_cast<std::uint32_t>(t1 * 1e3 + 0.5);
    msg_info_printf(kSubmodule, 16, "signal processor running, cycle %.1f us", t1);
}

// The lowest occupied slot wins; 0 means that there is no such board.
std::uint32_t hil_board() {
    for (std::uint32_t slot = 0; slot < KELB_NUM_SLOTS; ++slot) {
        if (kelb_basetbl[kHilBoardType][slot] != 0)
            return kelb_basetbl[kHilBoardType][slot];
    }
    return 0;
}

} // namespace

int alvor_hilio_main() {
    zualvor_init();
    // Registered before the first check that can exit, so that each error below ends in state 256.
    brt::atexit(on_exit);
    hilio_demo->state = 1u;
    msg_info_printf(kSubmodule, 1, "alvor_hilio_fwprg started.");
    std::uint32_t base = hil_board();
    if (base == 0) {
        msg_error_printf(kSubmodule, 2, "no HIL I/O board on the bus");
        brt::exit(1);
    }
    // Checked before any table is loaded, as the steps read at offsets up to the firmware's full
    // size.
    if (zualvor_cfg_section->__cfg_slvfw_size < fw::kBytes) {
        msg_error_printf(kSubmodule, 3, "no slave firmware loaded (%u bytes, %u needed)",
                         static_cast<unsigned>(zualvor_cfg_section->__cfg_slvfw_size),
                         static_cast<unsigned>(fw::kBytes));
        brt::exit(1);
    }
    hilio_demo->base = base;
    zudorvel_init(base);
    load_tables(base);
    run_apu(base);
    capture(base);
    timing(base);
    signal_processor(base);
    // Comes after the last use of the slave firmware, the signal processor's image, because it
    // gives the memory back to the host.
    zualvor_slv_boot_finished();
    hilio_demo->state = 2u;
    msg_info_printf(kSubmodule, 4, "alvor_hilio_fwprg done.");
    serve_forever();
}
