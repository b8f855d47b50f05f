// What the benchmarks of sarnic against a simulated board share: a work
// folder of their own (board directory, registry, module path), a board
// program started there with its output in board.log, Octave run on a
// script in that folder (with the sanitizer runtime preloaded when the MEX
// file was built with one), this process as a host application of the
// board through the board-access stand-in, and on the way out the board
// stopped through its control block and the folder removed.
#pragma once

#include "Zucoml32.h"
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

namespace sarnicbench {

// Script lines that call each of calls (statements) five times before any
// is timed.
inline std::string warm_up(const std::string& calls) {
    return "  for k = 1:5, " + calls + " end\n";
}

// Script lines that time call (a statement) reps times and print
// "TAG n median best"; check, when given, looks at the last result first.
inline std::string timing(const std::string& tag, const std::string& call,
                          const std::string& check = {}) {
    return "  s = zeros(1, reps);\n  for k = 1:reps, t = tic; " + call + " s(k) = toc(t); end\n" +
           check + "  printf('" + tag + " %d %.9g %.9g\\n', n, median(s), min(s));\n";
}

// Script lines that time the floor (a MEX call returning a rows x n array,
// no board) for the script's n, printed as "FLOOR n median best".
inline std::string floor_timing(int rows) {
    const std::string call = "x = sarnic_octave_floor(" + std::to_string(rows) + ", n);";
    return warm_up(call) + timing("FLOOR", call);
}

struct Timing {
    double median = 0, best = 0; // seconds
};

// The timing lines a benchmark's Octave script prints ("TAG N MEDIAN BEST"),
// by tag and N.
inline std::map<std::string, std::map<long, Timing>> timings(const std::string& output) {
    std::map<std::string, std::map<long, Timing>> out;
    std::size_t from = 0;
    while (from < output.size()) {
        std::size_t end = output.find('\n', from);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(from, end - from);
        from = end + 1;
        char tag[16];
        long n = 0;
        Timing t;
        if (std::sscanf(line.c_str(), "%15s %ld %lf %lf", tag, &n, &t.median, &t.best) == 4)
            out[tag][n] = t;
    }
    return out;
}

// One tag's times by N: the medians and the fastest runs.
struct Series {
    std::map<long, double> median, best;
};

inline std::map<std::string, Series> series(const std::string& output) {
    std::map<std::string, Series> out;
    for (const auto& [tag, by_n] : timings(output)) {
        for (const auto& [n, t] : by_n) {
            out[tag].median[n] = t.median;
            out[tag].best[n] = t.best;
        }
    }
    return out;
}

// Times run reps times: the median (a loaded machine's preemptions stay out
// of the ratios) and the fastest.
template <typename Run> Timing time_reps(int reps, Run run) {
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Timing t;
    t.best = *std::min_element(times.begin(), times.end());
    std::nth_element(times.begin(), times.begin() + reps / 2, times.end());
    t.median = times[static_cast<std::size_t>(reps / 2)];
    return t;
}

// What an Octave call of a benchmark reports beside its time: the raw
// transfer of the same size in this process, the ratios to it (medians, and
// the fastest calls on both sides) and, as context rather than a goal,
// Octave's own floor for a result of that size.
inline void octave_counters(benchmark::State& state, const Timing& octave, const Timing& raw,
                            double floor) {
    state.counters["raw_seconds"] = raw.median;
    state.counters["ratio_to_raw"] = raw.median > 0 ? octave.median / raw.median : 0;
    state.counters["best_ratio_to_raw"] = raw.best > 0 ? octave.best / raw.best : 0;
    state.counters["floor_seconds"] = floor;
    state.counters["floor_ratio_to_raw"] = raw.median > 0 ? floor / raw.median : 0;
}

struct BoardRun {
    std::string work;
    std::string board_name;
    pid_t board_pid = -1;
    std::int32_t board = -1;
    std::string failure;

    // Starts `program board_name args...` and waits until the board has
    // published the file `published` in its folder.
    BoardRun(const char* work_prefix, const char* program, const char* name,
             const std::vector<std::string>& args, const std::string& published)
        : board_name(name) {
        std::string tmpl = std::string("/tmp/") + work_prefix + ".XXXXXX";
        work = ::mkdtemp(tmpl.data());
        ::setenv("KORVANT_BOARDS", (work + "/boards").c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (work + "/registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", SARNIC_LIB_DIR, 1);
        std::filesystem::create_directories(work + "/boards");
        const std::string log = work + "/board.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0644);
        std::vector<char*> argv{const_cast<char*>(program), board_name.data()};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&board_pid, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            board_pid = -1;
            failure = std::string("cannot start ") + program;
            return;
        }
        const std::string file = work + "/boards/" + board_name + "/" + published;
        for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(file))
            failure = "the simulated board did not come up";
    }

    // Runs Octave on the script text (in the work folder), with sarnic and
    // the floor's MEX file on its path and the board selected; what it printed.
    std::string run_octave(const std::string& body) {
        const std::string text = "addpath('" SARNIC_LIB_DIR "');\naddpath('" SARNIC_FLOOR_DIR
                                 "');\nsarnic('selectboard', '" +
                                 board_name + "');\n" + body;
        const std::string script = work + "/bench.m";
        std::FILE* f = std::fopen(script.c_str(), "w");
        if (f == nullptr)
            return "cannot write " + script;
        std::fputs(text.c_str(), f);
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
        while (out && std::fgets(line, sizeof line, out))
            all += line;
        if (out)
            ::pclose(out);
        return all;
    }

    // Runs the script and reads its timing lines by tag; failure says what
    // Octave printed when `tag` was not timed for `sizes` values of n.
    std::map<std::string, Series> run_timings(const std::string& script, const std::string& tag,
                                              std::size_t sizes) {
        const std::string all = run_octave(script);
        std::map<std::string, Series> times = series(all);
        if (times[tag].median.size() != sizes)
            failure = "Octave did not time " + tag + ":\n" + all;
        return times;
    }

    // True, with the failure as the benchmark's error, when the set-up failed.
    bool skip(benchmark::State& state) const {
        if (failure.empty())
            return false;
        state.SkipWithError(failure.c_str());
        return true;
    }

    // This process as the host application `app` of the board.
    bool connect(const char* app) {
        sarnic_set_sinks([](const char*) {}, [](const char*) {});
        if (link_load_library() == 1 && link_register_host_app(app) == 0 &&
            link_find_board(board_name.c_str(), &board) == 0)
            return true;
        failure = "the board-access stand-in cannot reach the board";
        return false;
    }

    ~BoardRun() {
        if (board >= 0) {
            link_unregister_host_app();
            link_free_library();
        }
        if (board_pid > 0) {
            // Word 5 of the control block: the board ends its run.
            const int fd = ::open((work + "/boards/" + board_name + "/control").c_str(), O_WRONLY);
            const unsigned char stop[4] = {0, 0, 0, 1};
            if (fd >= 0) {
                (void)!::pwrite(fd, stop, 4, 5 * 4);
                ::close(fd);
            }
            int status = 0;
            ::waitpid(board_pid, &status, 0);
        }
        std::filesystem::remove_all(work);
    }
};

} // namespace sarnicbench
