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
#include "commands/sarnic_print.h"
#include "link/board_link.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* board_name = "alvor1";
constexpr std::uint32_t record_bytes = 32;

struct Fixture {
    std::string work;
    pid_t board_pid = -1;
    std::int32_t board = -1;
    std::map<long, double> octave_seconds;
    std::map<long, double> octave_best; // the fastest single fetch
    std::map<long, double> floor_seconds; // Octave's own: a MEX call, no board
    std::string failure;

    Fixture() {
        char tmpl[] = "/tmp/sarnic_capture_bench.XXXXXX";
        work = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", (work + "/boards").c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (work + "/registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", SARNIC_LIB_DIR, 1);
        fs::create_directories(work + "/boards");
        const std::string log = work + "/board.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0644);
        char* argv[] = {const_cast<char*>(SARNIC_CAPTURE_BOARD), const_cast<char*>(board_name),
                        nullptr};
        if (posix_spawn(&board_pid, SARNIC_CAPTURE_BOARD, &actions, nullptr, argv, environ) != 0) {
            failure = "cannot start " SARNIC_CAPTURE_BOARD;
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        const std::string ppc = work + "/boards/" + board_name + "/capture_board.ppc";
        for (int i = 0; i < 3000 && !fs::exists(ppc); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(ppc)) {
            failure = "the simulated board did not come up";
            return;
        }
        run_octave();
        if (!failure.empty())
            return;
        sarnic_set_sinks([](const char*) {}, [](const char*) {});
        if (link_load_library() != 1 || link_register_host_app("SarnCapt") != 0 ||
            link_find_board(board_name, &board) != 0)
            failure = "the board-access stand-in cannot reach the board";
    }

    void run_octave() {
        const std::string script = work + "/bench.m";
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fprintf(
            f,
            "addpath('%s');\n"
            "addpath('%s');\n"
            "sarnic('selectboard', '%s');\n"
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
            "  reps = max(21, round(2e5 / n));\n"
            "  for r = 1:5, x = sarnic('fetchdata'); end\n"
            "  s = zeros(1, reps);\n"
            "  for r = 1:reps, t = tic; x = sarnic('fetchdata'); s(r) = toc(t); end\n"
            "  if ~isequal(size(x), [8 n]) || any(diff(x(1, :)) ~= 1), error('wrong data'); end\n"
            "  printf('FETCH %%d %%.9g %%.9g\\n', n, median(s), min(s));\n"
            "  for r = 1:5, x = sarnic_octave_floor(8, n); end\n"
            "  for r = 1:reps, t = tic; x = sarnic_octave_floor(8, n); s(r) = toc(t); end\n"
            "  printf('FLOOR %%d %%.9g %%.9g\\n', n, median(s), min(s));\n"
            "end\n",
            SARNIC_LIB_DIR, SARNIC_FLOOR_DIR, board_name);
        std::fclose(f);
        const std::string command =
            "cd '" + work +
            "' && asan=$(ldd '" SARNIC_LIB_DIR "/sarnic.mex' | awk '/libasan/ {print $3}'); "
            "if [ -n \"$asan\" ]; then export LD_PRELOAD=$asan ASAN_OPTIONS=detect_leaks=0; fi; "
            "'" SARNIC_OCTAVE "' --norc --no-history --no-window-system '" +
            script + "' 2>&1";
        std::FILE* out = ::popen(command.c_str(), "r");
        char line[512];
        std::string all;
        while (out && std::fgets(line, sizeof line, out)) {
            all += line;
            long n = 0;
            double s = 0, best = 0;
            if (std::sscanf(line, "FLOOR %ld %lf %lf", &n, &s, &best) == 3)
                floor_seconds[n] = s;
            if (std::sscanf(line, "FETCH %ld %lf %lf", &n, &s, &best) == 3) {
                octave_seconds[n] = s;
                octave_best[n] = best;
            }
        }
        if (out)
            ::pclose(out);
        if (octave_seconds.size() != 2)
            failure = "Octave did not time the fetches:\n" + all;
    }

    ~Fixture() {
        if (board >= 0) {
            link_unregister_host_app();
            link_free_library();
        }
        if (board_pid > 0) {
            const int fd = ::open((work + "/boards/" + board_name + "/control").c_str(), O_WRONLY);
            const unsigned char stop[4] = {0, 0, 0, 1};
            if (fd >= 0) {
                (void)!::pwrite(fd, stop, 4, 5 * 4);
                ::close(fd);
            }
            int status = 0;
            ::waitpid(board_pid, &status, 0);
        }
        fs::remove_all(work);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Reads the bytes of n records from a board buffer of this process, in the
// pieces of 8000 words that the fetch uses: the median time, and the fastest
// in best when asked for.
double raw_seconds(Fixture& f, long n, int reps, double* best = nullptr) {
    const std::uint32_t words = static_cast<std::uint32_t>(n) * record_bytes / 4;
    std::uint32_t buffer = 0;
    if (link_alloc_board_mem(f.board, words * 4, &buffer) != 0)
        return -1;
    std::vector<std::uint32_t> data(words);
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t at = 0; at < words; at += 8000) {
            const std::uint32_t piece = std::min<std::uint32_t>(8000, words - at);
            link_lock_board(f.board);
            link_read_block(f.board, buffer + 4 * at, piece, data.data() + at);
            link_unlock_board(f.board);
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    link_free_board_mem(f.board, buffer);
    // Medians on both sides: a loaded machine's preemptions stay out of the ratio.
    if (best)
        *best = *std::min_element(times.begin(), times.end());
    std::nth_element(times.begin(), times.begin() + reps / 2, times.end());
    return times[static_cast<std::size_t>(reps / 2)];
}

void BM_RawBlockRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    const long n = static_cast<long>(state.range(0));
    double s = 0;
    for (auto _ : state) {
        s = raw_seconds(f, n, 1);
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
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    const long n = static_cast<long>(state.range(0));
    const double seconds = f.octave_seconds[n];
    double raw_best = 0;
    const double raw = raw_seconds(f, n, n >= 100000 ? 21 : 201, &raw_best);
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["raw_seconds"] = raw;
    state.counters["ratio_to_raw"] = raw > 0 ? seconds / raw : 0;
    // The same ratio of the fastest fetch and the fastest raw read.
    state.counters["best_ratio_to_raw"] = raw_best > 0 ? f.octave_best[n] / raw_best : 0;
    // Context, not a goal: Octave's own share of a fetch of this size.
    state.counters["floor_seconds"] = f.floor_seconds[n];
    state.counters["floor_ratio_to_raw"] = raw > 0 ? f.floor_seconds[n] / raw : 0;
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
