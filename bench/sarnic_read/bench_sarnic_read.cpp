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
#include "Zucoml32.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* board_name = "alvor1";

struct Fixture {
    std::string work;
    pid_t board_pid = -1;
    std::int32_t board = -1;
    std::uint32_t big = 0; // board address of the doubles
    std::map<long, double> octave_seconds; // read: the command server's consistent copy
    std::map<long, double> direct_seconds; // readdirect: straight from the variable
    std::map<long, double> raw_seconds;
    // The fastest single call of each: what a call costs when nothing else
    // on the machine gets in its way (fresh memory on a virtual machine can
    // cost a call hundreds of milliseconds).
    std::map<long, double> octave_best, direct_best;
    std::map<long, double> floor_seconds; // Octave's own: a MEX call, no board
    std::string failure;

    Fixture() {
        char tmpl[] = "/tmp/sarnic_bench.XXXXXX";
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
        // Thousands of reads take the board's virtual clock past its usual limit.
        char* argv[] = {const_cast<char*>(SARNIC_TEST_BOARD), const_cast<char*>(board_name),
                        const_cast<char*>("--time-limit"), const_cast<char*>("3600"), nullptr};
        if (posix_spawn(&board_pid, SARNIC_TEST_BOARD, &actions, nullptr, argv, environ) != 0) {
            failure = "cannot start " SARNIC_TEST_BOARD;
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        const std::string ppc = work + "/boards/" + board_name + "/sarnic_board.ppc";
        for (int i = 0; i < 3000 && !fs::exists(ppc); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(ppc)) {
            failure = "the simulated board did not come up";
            return;
        }
        // Octave goes first, while it is the only host application.
        run_octave();
        if (!failure.empty())
            return;
        sarnic_set_sinks([](const char*) {}, [](const char*) {});
        if (link_load_library() != 1 || link_register_host_app("SarnBnch") != 0 ||
            link_find_board(board_name, &board) != 0) {
            failure = "the board-access stand-in cannot reach the board";
            return;
        }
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
        const std::string script = work + "/bench.m";
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fprintf(f,
                     "addpath('%s');\n"
                     "addpath('%s');\n"
                     "sarnic('selectboard', '%s');\n"
                     "d = sarnic('getptraddr', 'tv_big_ptr');\n"
                     "for n = [1 1000 1000000]\n"
                     "  d.length = n; reps = max(15, round(2e4 / n));\n"
                     "  for k = 1:5, sarnic('read', d); sarnic('readdirect', d); end\n"
                     "  s = zeros(1, reps);\n"
                     "  for k = 1:reps, t = tic; x = sarnic('read', d); s(k) = toc(t); end\n"
                     "  if x(end) ~= n - 1, error('wrong data'); end\n"
                     "  printf('READ %%d %%.9g %%.9g\\n', n, median(s), min(s));\n"
                     "  for k = 1:reps, t = tic; x = sarnic('readdirect', d); s(k) = toc(t); end\n"
                     "  printf('DIRECT %%d %%.9g %%.9g\\n', n, median(s), min(s));\n"
                     "  for k = 1:5, x = sarnic_octave_floor(1, n); end\n"
                     "  for k = 1:reps, t = tic; x = sarnic_octave_floor(1, n); s(k) = toc(t); end\n"
                     "  printf('FLOOR %%d %%.9g %%.9g\\n', n, median(s), min(s));\n"
                     "end\n",
                     SARNIC_LIB_DIR, SARNIC_FLOOR_DIR, board_name);
        std::fclose(f);
        const std::string command =
            "cd '" + work + "' && asan=$(ldd '" SARNIC_LIB_DIR "/sarnic.mex' | awk '/libasan/ {print $3}'); "
            "if [ -n \"$asan\" ]; then export LD_PRELOAD=$asan ASAN_OPTIONS=detect_leaks=0; fi; "
            "'" SARNIC_OCTAVE "' --norc --no-history --no-window-system '" + script + "' 2>&1";
        std::FILE* out = ::popen(command.c_str(), "r");
        char line[512];
        std::string all;
        while (out && std::fgets(line, sizeof line, out)) {
            all += line;
            long n = 0;
            double s = 0, best = 0;
            if (std::sscanf(line, "READ %ld %lf %lf", &n, &s, &best) == 3) {
                octave_seconds[n] = s;
                octave_best[n] = best;
            }
            if (std::sscanf(line, "FLOOR %ld %lf %lf", &n, &s, &best) == 3)
                floor_seconds[n] = s;
            if (std::sscanf(line, "DIRECT %ld %lf %lf", &n, &s, &best) == 3) {
                direct_seconds[n] = s;
                direct_best[n] = best;
            }
        }
        if (out)
            ::pclose(out);
        if (octave_seconds.size() != 3)
            failure = "Octave did not time the reads:\n" + all;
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

void BM_RawBlockRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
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
    if (!f.failure.empty()) {
        state.SkipWithError(f.failure.c_str());
        return;
    }
    const long n = static_cast<long>(state.range(0));
    const double seconds = f.octave_seconds[n];
    // The raw read of the same count, timed here for the ratio.
    std::vector<std::uint64_t> buffer(static_cast<std::size_t>(n));
    const int reps = n >= 1000000 ? 21 : 201;
    std::vector<double> times;
    for (int k = 0; k < reps; ++k) {
        const auto start = std::chrono::steady_clock::now();
        link_lock_board(f.board);
        link_read_block64(f.board, f.big, static_cast<std::uint32_t>(n), buffer.data());
        link_unlock_board(f.board);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Medians on both sides: a loaded machine's preemptions stay out of the ratio.
    std::nth_element(times.begin(), times.begin() + reps / 2, times.end());
    const double raw = times[reps / 2];
    const double raw_best = *std::min_element(times.begin(), times.end());
    for (auto _ : state)
        state.SetIterationTime(seconds);
    const double direct = f.direct_seconds[n];
    state.counters["raw_seconds"] = raw;
    state.counters["ratio_to_raw"] = raw > 0 ? seconds / raw : 0;
    // readdirect is the raw transfer plus conversion and array building.
    state.counters["direct_seconds"] = direct;
    state.counters["direct_ratio_to_raw"] = raw > 0 ? direct / raw : 0;
    // The same ratios of the fastest calls on both sides.
    state.counters["best_ratio_to_raw"] = raw_best > 0 ? f.octave_best[n] / raw_best : 0;
    state.counters["best_direct_ratio_to_raw"] = raw_best > 0 ? f.direct_best[n] / raw_best : 0;
    // Context, not a goal: Octave's own share of a call of this size.
    state.counters["floor_seconds"] = f.floor_seconds[n];
    state.counters["floor_ratio_to_raw"] = raw > 0 ? f.floor_seconds[n] / raw : 0;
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
