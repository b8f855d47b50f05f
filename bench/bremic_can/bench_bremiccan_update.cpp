// Real time of one full, unpaced update of the controller board's CAN slave
// by bremiccan_fwprg: from progress code 1 to state 2 (loader start, burn
// counter, erase, 256 block writes of 2048 bytes, 262,144 verify reads, each
// with its hand-shakes against the simulated flash loader). Each iteration
// runs the program on a fresh simulated board in a child process; the time
// is taken inside it, so the board's start is not counted.
#include <benchmark/benchmark.h>

#include <chrono>

#include "boardmem.h"
#include "boardstop.h"
#include "bremic_fixture.h"
#include "bremiccan_fwprg.h"
#include "cpu.h"
#include "zubremic_can_prgsvc.h"
#include "zubremic_startup.h"

namespace {

// Takes the time from progress 1 to state 2 and ends the run there.
class Stopwatch final : public bsim::Device {
public:
    const char* name() const override { return "update stopwatch"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t) override {
        if (!hwm_fw_appl_state.placed())
            return;
        std::uint32_t state = hwm_fw_appl_state->load();
        auto now = std::chrono::steady_clock::now();
        if (state == 1 && !started_) {
            started_ = true;
            t0_ = now;
        }
        if (state == 2 || state == 0x100) {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - t0_).count();
            bremic_test::report(0, static_cast<std::uint32_t>(us));
            bremic_test::report(1, state);
            bsim::request_stop(bsim::BoardStop::Stopped, 0, "update ended");
        }
    }

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point t0_;
};

void BM_FullUpdate(benchmark::State& state) {
    for (auto _ : state) {
        bremic_test::RunSpec spec;
        spec.stop_at_exit = false;
        spec.time_limit = 1000.0;
        spec.before = [](bsim::bremic::BremicProfile&) {
            bsim::attach_device(0x1FFE0000, 0x10, std::make_unique<Stopwatch>());
        };
        bremic_test::Outcome o =
            bremic_test::run([] { return bremiccan_main(); }, spec, zubremic_system_reset);
        if (o.words[1] != 2) {
            state.SkipWithError("the update did not end in state 2");
            return;
        }
        state.SetIterationTime(o.words[0] / 1e6);
    }
    state.counters["verify_reads"] = 262144;
    state.counters["block_writes"] = 256;
}
BENCHMARK(BM_FullUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
