// Cost of hsvc_remote_trigger_dispatch and hsvc_local_trigger_dispatch per
// background pass: processor 1 of a chain of n (two tree links), every other
// processor's word read from its link slot; "changed" passes find every word
// new and pass it on, "quiet" passes find nothing new.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {

int bench_argc = 0;
char** bench_argv = nullptr;

// Chain 0-1-...-(n-1): processor i's link 1 to processor i+1's link 0.
std::vector<std::int32_t> chain(std::uint32_t n) {
    std::vector<std::int32_t> c(n * n, -1);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        c[i * n + i + 1] = 1;
        c[(i + 1) * n + i] = 0;
    }
    return c;
}

void BM_RemoteDispatch(benchmark::State& state) {
    auto n = static_cast<std::uint32_t>(state.range(0));
    bool changed = state.range(1) != 0;
    std::vector<std::int32_t> c = chain(n);
    hsvc_init_trigger_dispatching(n, 1, c.data());
    for (auto _ : state) {
        if (changed) {
            // Every entry differs from the word in its slot: taken over and passed on.
            for (std::uint32_t k = 0; k < n; ++k)
                if (k != 1)
                    hsvc_trigger_array[k].trigger = hsvc_trigger_array[k].trigger ^ 1u;
        }
        hsvc_remote_trigger_dispatch();
    }
    state.counters["processors"] = n;
}
BENCHMARK(BM_RemoteDispatch)->ArgsProduct({{2, 8, 32}, {0, 1}})->ArgNames({"n", "changed"});

void BM_LocalDispatch(benchmark::State& state) {
    auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::int32_t> c = chain(n);
    hsvc_init_trigger_dispatching(n, 1, c.data());
    for (auto _ : state) {
        hsvc_trigger_toggle(1);
        hsvc_local_trigger_dispatch();
    }
    state.counters["processors"] = n;
}
BENCHMARK(BM_LocalDispatch)->Arg(2)->Arg(8)->Arg(32)->ArgName("n");

int board_main() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    msg_init();
    ts_init(0, 0.0);
    hsvc_init_hostsvc();
    benchmark::Initialize(&bench_argc, bench_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bench_argc = argc;
    bench_argv = argv;
    char path[] = "/tmp/korvant-bench-mp-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        std::fprintf(stderr, "bench_trigger_dispatch: cannot create a board memory file\n");
        return 1;
    }
    ::close(fd);
    bsim::alvor::AlvorBootSettings settings;
    std::vector<std::string> cables;
    for (std::uint32_t l = 0; l < 2; ++l) {
        cables.push_back(std::string(path) + ".cable" + std::to_string(l));
        settings.cables.push_back({l, cables.back(), 0});
    }
    bsim::alvor::AlvorProfile profile(settings);
    bsim::BoardConfig config;
    config.publish = false;
    config.memory_file = path;
    config.stop_at_exit = true;
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    std::remove(path);
    for (const auto& c : cables)
        std::remove(c.c_str());
    if (r.reason != bsim::BoardStop::Exit) {
        std::fprintf(stderr, "bench_trigger_dispatch: board run ended by %s: %s\n",
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        return 1;
    }
    return r.exit_status;
}
