// What the benchmarks that run inside a simulated processor board share:
// the board library's start (heaps, clocks, version control, messages,
// time stamps) and a main that runs the benchmarks as the board program's
// main on the simulator in this process, with a board memory file in /tmp
// that it removes again.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

namespace alvorbench {

inline int bench_argc = 0;
inline char** bench_argv = nullptr;

// The library's start as a program's main does it before its own modules.
inline void start_library() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    msg_init();
    ts_init(0, 0.0);
}

// Runs the registered benchmarks with the program's arguments.
inline void run_benchmarks() {
    benchmark::Initialize(&bench_argc, bench_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

struct BoardOptions {
    double time_limit_s = 0;  // 0: the simulator's own limit
    std::uint32_t cables = 0; // links 0 .. cables - 1 cabled to files beside the memory file
};

// Runs board_main as the board program; its exit status, or 1 when the
// run ended otherwise (said on stderr, with the benchmark's name).
inline int run_on_board(const char* name, int argc, char** argv, int (*board_main)(),
                        const BoardOptions& options = {}) {
    bench_argc = argc;
    bench_argv = argv;
    std::string path = std::string("/tmp/korvant-") + name + "-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot create a board memory file\n", name);
        return 1;
    }
    ::close(fd);
    bsim::alvor::AlvorBootSettings settings;
    std::vector<std::string> cables;
    for (std::uint32_t l = 0; l < options.cables; ++l) {
        cables.push_back(path + ".cable" + std::to_string(l));
        settings.cables.push_back({l, cables.back(), 0});
    }
    bsim::alvor::AlvorProfile profile(settings);
    bsim::BoardConfig config;
    config.publish = false;
    config.memory_file = path;
    config.stop_at_exit = true;
    if (options.time_limit_s > 0)
        config.clocks.time_limit_s = options.time_limit_s;
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    std::remove(path.c_str());
    for (const auto& c : cables)
        std::remove(c.c_str());
    if (r.reason != bsim::BoardStop::Exit) {
        std::fprintf(stderr, "%s: board run ended by %s: %s\n", name,
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        return 1;
    }
    return r.exit_status;
}

} // namespace alvorbench
