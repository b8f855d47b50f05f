// Cost of one sampling step of a controller-board application that follows
// 100 received CAN messages: zubremic_can_msg_copy_all_to_mem, then
// zubremic_can_msg_read_from_mem for each message, with a new report of
// every message waiting in the channels. Between steps (not timed) a
// scripted partner sends the 100 frames and the simulated slave reports
// them. Each iteration runs on a fresh simulated board in a child process;
// the time is taken inside it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bremic/bremic_canfw.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "devices/canbus.h"
#include "zubremic_can.h"
#include "zubremic_init.h"
#include "zubremic_startup.h"

namespace {

constexpr int kMessages = 100;
constexpr int kSteps = 50;

int run_steps() {
    zubremic_init();
    zubremic_can_channel_init(500000, 0, 0, -1);
    static bsim::bremic::ScriptedPartner partner(500000);
    bsim::can::can_bus().join(&partner);
    zubremic_canMsg* msgs[kMessages];
    for (int i = 0; i < kMessages; ++i)
        msgs[i] = zubremic_can_msg_rx_register(i % 6, 0x100 + i, 0, 0x09, -1);
    std::chrono::nanoseconds total{0};
    for (int step = 0; step < kSteps; ++step) {
        double t = static_cast<double>(bsim::bus_cycles()) / bsim::bus_clock_hz() + 0.0001;
        for (int i = 0; i < kMessages; ++i) {
            bsim::can::Frame f;
            f.id = static_cast<std::uint32_t>(0x100 + i);
            f.dlc = 8;
            f.data[0] = static_cast<std::uint8_t>(step);
            partner.send_at(t, f);
        }
        // 100 frames of about 250 us each at 500 kbit/s.
        std::uint64_t until = bsim::bus_cycles() + bsim::bus_clock_hz() / 30;
        while (bsim::bus_cycles() < until)
            bsim::poll();
        auto t0 = std::chrono::steady_clock::now();
        zubremic_can_msg_copy_all_to_mem();
        int fresh = 0;
        for (int i = 0; i < kMessages; ++i)
            fresh += zubremic_can_msg_read_from_mem(msgs[i]) == 0;
        total += std::chrono::steady_clock::now() - t0;
        if (fresh != kMessages) {
            bremic_test::report(1, static_cast<std::uint32_t>(fresh));
            return 1;
        }
    }
    bremic_test::report(0, static_cast<std::uint32_t>(total.count() / kSteps));
    return 42;
}

void BM_CopyAllAndRead100(benchmark::State& state) {
    for (auto _ : state) {
        bremic_test::RunSpec spec;
        spec.time_limit = 600.0;
        spec.poll_step_cycles = 1024;
        bremic_test::Outcome o = bremic_test::run(run_steps, spec, zubremic_system_reset);
        if (o.status != 42) {
            state.SkipWithError("not every message had its report");
            return;
        }
        state.SetIterationTime(o.words[0] / 1e9);
    }
    state.counters["messages"] = kMessages;
}
BENCHMARK(BM_CopyAllAndRead100)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace
