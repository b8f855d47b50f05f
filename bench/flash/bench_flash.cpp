// Cost of the flight recorder's write of one sample (the service keeping up
// between the samples, outside the timing) and of one step of the flash
// command service while a recording streams into the flash. Both run on the
// simulator in this process; a run that allocates from the board heap is
// reported as an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "cpu.h"
#include "runtime.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {

int bench_argc = 0;
char** bench_argv = nullptr;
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
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    msg_init();
    ts_init(0, 0.0);
    zuflash_handle_get(&zualvor_flash_handle);
    zuflrec_initialize(1, 4);
    std::uint32_t index = 0;
    zuflrec_add_variable("value", 1, &index);
    zuflrec_start();
    benchmark::Initialize(&bench_argc, bench_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bench_argc = argc;
    bench_argv = argv;
    char path[] = "/tmp/korvant-bench-flash-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        std::fprintf(stderr, "bench_flash: cannot create a board memory file\n");
        return 1;
    }
    ::close(fd);
    bsim::alvor::AlvorProfile profile;
    bsim::BoardConfig config;
    config.publish = false;
    config.memory_file = path;
    config.stop_at_exit = true;
    config.clocks.time_limit_s = 1e9;
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    std::remove(path);
    if (r.reason != bsim::BoardStop::Exit) {
        std::fprintf(stderr, "bench_flash: board run ended by %s: %s\n",
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        return 1;
    }
    return r.exit_status;
}
