// A continuous capture of group "fast" on the three processors of the
// simulated network (alvor_mp_fwprg): samples per second fetched from all
// three (each sample a record of 64 doubles and its time stamp), and, in the
// same run, the raw block-read speed of the boards' memory (words per second
// in reads of 8000 words, the piece size of the capture reads).
#include "Zucoml32.h"
#include "commands/library_state.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "multiprocessing/mp_system.h"
#include "servicegroups/svcgrp.h"
#include "variables/data_types.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program; both spawns below pass it on, so
// children see the variables set in the constructor.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The running three-board network and this process's connection to it, shared by both benchmarks.
// Usable only while failure is empty.
struct Network {
    std::string work;
    pid_t runner = -1;
    // Holds the reason for the first setup step that failed; each benchmark reports it and skips
    // instead of touching the boards.
    std::string failure;

    // Runs a program to its end. True only for a normal exit with status 0, so death by a signal
    // counts as failure. args[0] must be a path, since posix_spawn does not search PATH.
    bool Run(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The argument array must end in a null pointer. The other entries borrow the strings in
        // args, which outlive the call.
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Failures are recorded and end the setup with a plain return, so the object still counts as
    // constructed and its destructor cleans up.
    Network() {
        char tmpl[] = "/tmp/sarnic_sg_bench.XXXXXX";
        work = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", (work + "/boards").c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (work + "/registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", SARNIC_LIB_DIR, 1);
        ::setenv("KORVANT_ROOT", (work + "/root").c_str(), 1);
        fs::create_directories(work + "/boards");
        fs::create_directories(work + "/root/Config");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the runner is started on it.
        std::ofstream(work + "/chain.top") << "board alvor1 5001 alvor_mp_fwprg member yes\n"
                                              "board alvor2 5002 alvor_mp_fwprg member yes\n"
                                              "board alvor3 5003 alvor_mp_fwprg member yes\n"
                                              "cable 0:1-1:0\ncable 1:2-2:3\n";
        std::ofstream(work + "/root/Config/Korvant.ini")
            << "[alvor1]\nProcessorName=cpu1\n\n[alvor2]\nProcessorName=cpu2\n\n[alvor3]"
               "\nProcessorName=cpu3\n";
        std::ofstream sdf(work + "/sys.sdf");
        sdf << "[System]\nSystemType=MultiProcessorSystem\nRTP=cpu1\nRTP=cpu2\nRTP=cpu3\n\n";
        // For k = 2 this writes section [cpu2] with ServiceId=2 and the program under
        // boards/alvor2, matching the processor name given in Korvant.ini.
        for (int k = 1; k <= 3; ++k)
            sdf << "[cpu" << k << "]\nType=zualvor\nServiceId=" << k << "\nFile=" << work
                << "/boards/alvor" << k << "/alvor_mp_fwprg.ppc\n\n";
        // Unlike the temporaries above, this stream lives until the constructor returns; without
        // the close, mp_system_load_sdf could read a file still partly in the buffer.
        sdf.close();
        const std::string top = work + "/chain.top";
        const char* args[] = {SARNIC_BOARDRUNNER, "--network", top.c_str(), nullptr};
        // Not waited for, unlike Run(): the runner must stay up for the whole benchmark and is
        // ended in the destructor.
        posix_spawn(&runner, args[0], nullptr, nullptr, const_cast<char**>(args), environ);
        for (int k = 1; k <= 3; ++k) {
            if (!Run({SARNIC_BOARDVIEW, "--timeout", "120", "alvor" + std::to_string(k),
                      "--wait-board", "--wait-message", "passed the barrier"})) {
                failure = "the network did not come up";
                return;
            }
        }
        sarnic_set_sinks([](const char*) {}, [](const char*) {});
        link_load_library();
        if (link_register_host_app("Sarnic") != 0) {
            failure = "cannot register with the board-access library";
            return;
        }
        library_state.host_app_registered = 1;
        std::int32_t board = -1;
        link_find_board("alvor1", &board);
        library_state.board_index = board;
        library_state.board_selected = 1;
        std::int32_t load = mp_system_load_sdf(work + "/sys.sdf");
        // A system of another type is treated as a failed load, which also skips the polling
        // below.
        if (load == 0 && mp_system_get_type() != MP_SYSTEM_SDF)
            load = -1;
        // The boards report their application a moment after the barrier.
        std::int32_t running = -1;
        // At most 200 tries 50 ms apart, about 10 seconds of sleeping. After a failed load the
        // loop does not run and running stays -1.
        for (int i = 0; load == 0 && i < 200 && running != 0; ++i) {
            running = mp_system_check_running(-1);
            if (running != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::int32_t trc = running == 0 ? mp_system_load_trc() : -1;
        // Code 2 of the TRC load is a warning written to the error file.
        if (load != 0 || running != 0 || (trc != 0 && trc != 2)) {
            std::string apps;
            if (CMpSystem* sys = mp_system_sdf())
                sys->ForEach([&apps](const MpProcessorInfo& p) {
                    apps += " " + p.name + "@" + p.board_name + "=" + p.application_file;
                });
            // The numbers are the load, running and TRC codes in that order: a load that ends as
            // -1 shows ";-1, -1, -1" after the processor list.
            failure = "cannot open the system (" + apps + ";" + std::to_string(load) + ", " +
                      std::to_string(running) + ", " + std::to_string(trc) + ")";
            return;
        }
        library_state.mp_mode = 1;
        // An exception leaving the constructor would keep the destructor from running, and the
        // runner and work directory would be left behind.
        try {
            svcgrp_create_manager();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // Also runs after a setup that stopped halfway. The boards get their end request while the
    // runner still lives, and the directory goes last, once the runner has been waited for.
    ~Network() {
        svcgrp_delete_manager();
        mp_release_mode();
        for (int k = 1; k <= 3; ++k)
            Run({SARNIC_BOARDVIEW, "--timeout", "5", "alvor" + std::to_string(k), "--write",
                 "mp_end_request", "1"});
        if (runner > 0) {
            ::kill(runner, SIGTERM);
            ::waitpid(runner, nullptr, 0);
        }
        link_unregister_host_app();
        link_free_library();
        fs::remove_all(work);
    }
};

// Built on the first call, before any timed loop, and destroyed at program exit, so the network
// comes up once for both benchmarks.
Network& network() {
    static Network n;
    return n;
}

void BM_ServiceGroupContinuousFetch(benchmark::State& state) {
    Network& n = network();
    if (!n.failure.empty()) {
        state.SkipWithError(n.failure.c_str());
        return;
    }
    CServiceGroup* g = nullptr;
    std::int64_t samples = 0;
    try {
        g = svcgrp_manager()->Group("fast", true);
        std::vector<SvcVarRow> rows;
        // One row per processor: the address comes from that processor's own table, so mp_time
        // need not lie at the same place on each.
        for (int k = 1; k <= 3; ++k) {
            const std::string cpu = "cpu" + std::to_string(k);
            VAR_AddrTable* table = nullptr;
            std::uint32_t address = 0;
            mp_system_get_addr_table(cpu, &table);
            VAR_get_addr("mp_time", &address, table);
            rows.push_back(SvcVarRow{FloatIeee64, address, 0, 64, "mp_time", cpu});
        }
        g->SetTraceVars(rows);
        // A reference, so the settings land in the group's own options; they are complete before
        // the frames are recomputed and the capture starts.
        CCaptureOptions& o = g->Options();
        o.acquisition_mode = 2;
        o.output_format = 1;
        o.num_samples = 2000;
        g->RecomputeFramesFromSamples();
        g->Start();
        for (auto _ : state) {
            const SvcFetchResult r = g->Fetch(0, -1);
            // Counts time stamps over all processors: 10 new samples on each of three add 30.
            for (const SvcProcessorData& p : r.elements)
                samples += static_cast<std::int64_t>(p.time.size());
            // The pause is part of the measured time: 100 iterations take at least 2 seconds, so
            // the rate is that of a paced fetch, not of back-to-back calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        g->StopAll();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
// The fixed count keeps the library from repeating the function with growing counts, which would
// restart the capture each time. Real time is needed because CPU time leaves out the sleeps and
// would inflate the rate.
BENCHMARK(BM_ServiceGroupContinuousFetch)->Iterations(100)->UseRealTime();

void BM_RawBlockRead(benchmark::State& state) {
    Network& n = network();
    if (!n.failure.empty()) {
        state.SkipWithError(n.failure.c_str());
        return;
    }
    std::int32_t board = -1;
    link_find_board("alvor2", &board);
    std::vector<std::uint32_t> words(8000);
    for (auto _ : state) {
        link_lock_board(board);
        const std::int32_t code = link_read_block(board, 0x26000000, 8000, words.data());
        // Unlocked before the code is checked, so the early return does not leave the board
        // locked.
        link_unlock_board(board);
        if (code != 0) {
            state.SkipWithError("block read failed");
            return;
        }
        benchmark::DoNotOptimize(words.data());
    }
    // Words per second of real time: 1000 reads in 2 seconds give 4,000,000. The 8000 must match
    // the read length and the buffer size above.
    state.counters["words_per_second"] = benchmark::Counter(
        8000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The simulator is another process, so time spent waiting for it would be missing from this one's
// CPU time.
BENCHMARK(BM_RawBlockRead)->UseRealTime();

} // namespace
