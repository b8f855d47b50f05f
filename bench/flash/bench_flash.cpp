// Cost of the flight recorder's write of one sample (the service keeping up
// between the samples, outside the timing) and of one step of the flash
// command service while a recording streams into the flash. Both run on the
// simulator in this process; a run that allocates from the board heap is
// reported as an error.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "alvorbench.h"
#include "cpu.h"
#include "runtime.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"

namespace {

std::int32_t g_value = 0;

void BM_RecorderWrite(benchmark::State& state) {
    std::uint64_t before = brt::allocations();
    std::uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuflrec_write_int32(1, g_value++));
        if (++n % 4 == 0) {
            state.PauseTiming();
            for (int k = 0; k < 12; ++k) {
                zuflash_background_service();
                bsim::poll();
            }
            state.ResumeTiming();
        }
    }
    if (brt::allocations() != before)
        state.SkipWithError("zuflrec_write allocated");
}
BENCHMARK(BM_RecorderWrite);

void BM_ServiceStep(benchmark::State& state) {
    std::uint64_t before = brt::allocations();
    std::uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuflash_background_service());
        if (++n % 3 == 0) {
            state.PauseTiming();
            zuflrec_write_int32(1, g_value++);
            bsim::poll();
            state.ResumeTiming();
        }
    }
    if (brt::allocations() != before)
        state.SkipWithError("zuflash_background_service allocated");
}
BENCHMARK(BM_ServiceStep);

int board_main() {
    alvorbench::start_library();
    zuflash_handle_get(&zualvor_flash_handle);
    zuflrec_initialize(1, 4);
    std::uint32_t index = 0;
    zuflrec_add_variable("value", 1, &index);
    zuflrec_start();
    alvorbench::run_benchmarks();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return alvorbench::run_on_board("bench_flash", argc, argv, board_main, {.time_limit_s = 1e9});
}
