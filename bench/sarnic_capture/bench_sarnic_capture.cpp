// What fetching a capture into Octave costs beyond the transfer itself: a
// single-shot capture of 8 variables (one record of 32 bytes a sample) on the
// capture board program, fetched with sarnic('fetchdata') and timed inside
// Octave, beside a raw block read of the same number of bytes through the
// board-access stand-in in this process. items_per_second of BM_OctaveFetch
// is captured samples per second into Octave; ratio_to_raw its time over the
// raw read's. Both figures are medians of single fetches and reads, after
// five fetches that are not counted; best_ratio_to_raw is the same ratio of
// the fastest fetch and the fastest raw read.
//
// Beside them, as context: floor_seconds is a MEX call that returns a matrix
// of the fetch's size (8 x n) the way sarnic makes its outputs, without any
// board access (Octave's own share of every fetch), and floor_ratio_to_raw its
// time over the raw read's.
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
constexpr std::uint32_t record_bytes = 32;

struct Fixture : sarnicbench::BoardRun {
    std::map<long, double> octave_seconds;
    std::map<long, double> octave_best;   // the fastest single fetch
    std::map<long, double> floor_seconds; // Octave's own: a MEX call, no board

    Fixture()
        : BoardRun("sarnic_capture_bench", SARNIC_CAPTURE_BOARD, kBoardName, {},
                   "capture_board.ppc") {
        if (!failure.empty())
            return;
        run_octave();
        if (failure.empty())
            connect("SarnCapt");
    }

    void run_octave() {
        const std::string script =
            "function d = v(name, type), d = rmfield(sarnic('getmapvar', name), 'accessible'); "
            "d.type = type; end\n"
            "sarnic('write', v('cap_period_us', 'UInt32'), 'Data', 2);\n"
            "sarnic('tracevars', [v('cap_k', 'UInt32'); v('cap_f64', 'FloatIeee64'); v('cap_f32', "
            "'FloatIeee32');\n"
            "  v('cap_i32', 'Int32'); v('cap_u32', 'UInt32'); v('cap_i16', 'Int16'); v('cap_u16', "
            "'UInt16'); v('cap_u8', 'UInt8')]);\n"
            "for n = [1000 100000]\n"
            "  sarnic('set', 'numsamples', n, 'autoclearbuffer', 'off', 'timeoutvalue', 60);\n"
            "  sarnic('startcapture');\n"
            "  t = tic; while sarnic('capturestate') ~= 0, pause(0.01); if toc(t) > 120, "
            "error('capture did not finish'); end, end\n"
            "  reps = max(21, round(2e5 / n));\n" +
            sarnicbench::warm_up("x = sarnic('fetchdata');") +
            sarnicbench::timing("FETCH", "x = sarnic('fetchdata');",
                                "  if ~isequal(size(x), [8 n]) || any(diff(x(1, :)) ~= 1), "
                                "error('wrong data'); end\n") +
            sarnicbench::floor_timing(8) + "end\n";
        auto times = run_timings(script, "FETCH", 2);
        octave_seconds = times["FETCH"].median;
        octave_best = times["FETCH"].best;
        floor_seconds = times["FLOOR"].median;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Reads the bytes of n records from a board buffer of this process, in the
// pieces of 8000 words that the fetch uses, reps times; a median below zero
// when there is no board memory for the buffer.
sarnicbench::Timing raw_read(Fixture& f, long n, int reps) {
    const std::uint32_t words = static_cast<std::uint32_t>(n) * record_bytes / 4;
    std::uint32_t buffer = 0;
    if (link_alloc_board_mem(f.board, words * 4, &buffer) != 0)
        return {-1, -1};
    std::vector<std::uint32_t> data(words);
    const sarnicbench::Timing t = sarnicbench::time_reps(reps, [&] {
        for (std::uint32_t at = 0; at < words; at += 8000) {
            const std::uint32_t piece = std::min<std::uint32_t>(8000, words - at);
            link_lock_board(f.board);
            link_read_block(f.board, buffer + 4 * at, piece, data.data() + at);
            link_unlock_board(f.board);
        }
    });
    link_free_board_mem(f.board, buffer);
    return t;
}

void BM_RawBlockRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.skip(state))
        return;
    const long n = static_cast<long>(state.range(0));
    for (auto _ : state) {
        const double s = raw_read(f, n, 1).median;
        if (s < 0) {
            state.SkipWithError("no board memory for the raw read");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

void BM_OctaveFetch(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.skip(state))
        return;
    const long n = static_cast<long>(state.range(0));
    const double seconds = f.octave_seconds[n];
    const sarnicbench::Timing raw = raw_read(f, n, n >= 100000 ? 21 : 201);
    for (auto _ : state)
        state.SetIterationTime(seconds);
    sarnicbench::octave_counters(state, {seconds, f.octave_best[n]}, raw, f.floor_seconds[n]);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

BENCHMARK(BM_RawBlockRead)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OctaveFetch)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
