// Cost of hsvc_remote_trigger_dispatch and hsvc_local_trigger_dispatch per
// background pass: processor 1 of a chain of n (two tree links), every other
// processor's word read from its link slot; "changed" passes find every word
// new and pass it on, "quiet" passes find nothing new.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alvorbench.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"

namespace {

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
    alvorbench::start_library();
    hsvc_init_hostsvc();
    alvorbench::run_benchmarks();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return alvorbench::run_on_board("bench_trigger_dispatch", argc, argv, board_main,
                                    {.cables = 2});
}
