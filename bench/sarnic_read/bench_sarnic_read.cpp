// What a MATLAB read costs beyond the transfer itself: sarnic('read') of 1,
// 1000 and 1000000 doubles from a board program on the simulator, timed
// inside Octave, beside a raw block read of the same doubles through the
// board-access stand-in in this process. The counter ratio_to_raw is the
// Octave read's time over the raw read's; direct_ratio_to_raw is the same for
// readdirect, which adds only conversion and array building to the raw
// transfer: those cost less than the transfer while it stays below 2. Every
// figure is the median of single calls, after five calls of each size that
// are not counted (the first reads of a size touch fresh memory); the best_
// counters are the same ratios of the fastest calls on both sides.
//
// Beside them, as context: floor_seconds is a MEX call that returns an array
// of the same size the way sarnic makes its outputs, without any board access
// (Octave's own share of every call), and floor_ratio_to_raw its time over
// the raw read's. The part of ratio_to_raw that the host and the board can
// still change is ratio_to_raw - floor_ratio_to_raw.
#include "sarnicbench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kBoardName = "alvor1";

struct Fixture : sarnicbench::BoardRun {
    std::uint32_t big = 0;                 // board address of the doubles
    std::map<long, double> octave_seconds; // read: the command server's consistent copy
    std::map<long, double> direct_seconds; // readdirect: straight from the variable
    std::map<long, double> raw_seconds;
    // The fastest single call of each: what a call costs when nothing else
    // on the machine gets in its way (fresh memory on a virtual machine can
    // cost a call hundreds of milliseconds).
    std::map<long, double> octave_best, direct_best;
    std::map<long, double> floor_seconds; // Octave's own: a MEX call, no board

    // Thousands of reads take the board's virtual clock past its usual limit.
    Fixture()
        : BoardRun("sarnic_bench", SARNIC_TEST_BOARD, kBoardName, {"--time-limit", "3600"},
                   "sarnic_board.ppc") {
        if (!failure.empty())
            return;
        // Octave goes first, while it is the only host application.
        run_octave();
        if (!failure.empty() || !connect("SarnBnch"))
            return;
        VAR_AddrTable* table = nullptr;
        std::uint32_t pointer = 0;
        const std::string map = work + "/boards/" + board_name + "/sarnic_board.map";
        if (VAR_init_addr_table(map.c_str(), &table) != 0 ||
            VAR_get_addr("tv_big_ptr", &pointer, table) != 0 ||
            link_read_word(board, pointer, &big) != 0 || big == 0) {
            failure = "tv_big_ptr cannot be read";
        }
        VAR_dispose_addr_table(table);
    }

    void run_octave() {
        const std::string script =
            "d = sarnic('getptraddr', 'tv_big_ptr');\n"
            "for n = [1 1000 1000000]\n"
            "  d.length = n; reps = max(15, round(2e4 / n));\n" +
            sarnicbench::warm_up("sarnic('read', d); sarnic('readdirect', d);") +
            sarnicbench::timing("READ", "x = sarnic('read', d);",
                                "  if x(end) ~= n - 1, error('wrong data'); end\n") +
            sarnicbench::timing("DIRECT", "x = sarnic('readdirect', d);") +
            sarnicbench::floor_timing(1) + "end\n";
        auto times = run_timings(script, "READ", 3);
        octave_seconds = times["READ"].median;
        octave_best = times["READ"].best;
        direct_seconds = times["DIRECT"].median;
        direct_best = times["DIRECT"].best;
        floor_seconds = times["FLOOR"].median;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RawBlockRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.skip(state))
        return;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint64_t> buffer(n);
    for (auto _ : state) {
        link_lock_board(f.board);
        const std::int32_t code = link_read_block64(f.board, f.big, n, buffer.data());
        link_unlock_board(f.board);
        if (code != 0) {
            state.SkipWithError("block read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void BM_OctaveRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.skip(state))
        return;
    const long n = static_cast<long>(state.range(0));
    const double seconds = f.octave_seconds[n];
    // The raw read of the same count, timed here for the ratio.
    std::vector<std::uint64_t> buffer(static_cast<std::size_t>(n));
    const sarnicbench::Timing raw = sarnicbench::time_reps(n >= 1000000 ? 21 : 201, [&] {
        link_lock_board(f.board);
        link_read_block64(f.board, f.big, static_cast<std::uint32_t>(n), buffer.data());
        link_unlock_board(f.board);
    });
    for (auto _ : state)
        state.SetIterationTime(seconds);
    sarnicbench::octave_counters(state, {seconds, f.octave_best[n]}, raw, f.floor_seconds[n]);
    // readdirect is the raw transfer plus conversion and array building.
    const double direct = f.direct_seconds[n];
    state.counters["direct_seconds"] = direct;
    state.counters["direct_ratio_to_raw"] = raw.median > 0 ? direct / raw.median : 0;
    state.counters["best_direct_ratio_to_raw"] = raw.best > 0 ? f.direct_best[n] / raw.best : 0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

BENCHMARK(BM_RawBlockRead)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OctaveRead)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
