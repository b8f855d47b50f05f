// Reading doubles of a Kestrin processor through the Jorvan that serves it:
// an event channel of 256 words (2 kB per step) and, on a second pair of
// boards without an event buffer, the command library (one result slot per
// element, each an ADD, a read and a REMOVE). The counter doubles_per_second
// is what a user's read of that many doubles achieves.
#include "Zucoml32.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "multiprocessing/mp_apl.h"
#include "multiprocessing/mpcmd.h"
#include "variables/data_types.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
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

// Measures how fast doubles are read from a remote processor by two routes, an event channel and
// the command library. The first call of peers() prepares both: it starts two peer processes,
// waits for their board files, opens one system per pair and attaches a CMpAplSystem to each. Both
// benchmarks then go through read_doubles, which skips with the recorded message if that setup
// failed. The peers live until the program exits, when the destructor stops them and clears the
// working directory.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Board address of the peers' block of 4096 doubles on the Kestrin.
constexpr std::uint32_t kes_big = 0x30001100;

// Owns the working directory, the child processes and the two attached systems. An empty failure
// string means the setup succeeded, so it must be checked before either system is used.
struct Peers {
    std::string work;
    std::vector<pid_t> pids;
    std::int32_t channel_handle = -1;
    std::int32_t command_handle = -1;
    CMpAplSystem channel_system;
    CMpAplSystem command_system;
    std::string failure;

    // Starts a program with its standard output sent to the log. args[0] must be a path, as
    // posix_spawn does not search PATH, and the child inherits the environment as it stands at the
    // call.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The argument list must end in a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        pid_t pid = -1;
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::int32_t OpenSystem(const std::string& name, const std::string& jor,
                            const std::string& kes) {
        const std::string apl = work + "/" + name + ".apl";
        // The explicit length keeps the trailing zero byte, at which a plain C string would end;
        // the same holds for the pieces below.
        std::string data = std::string("APL\x1E\x00", 5);
        const std::string j = work + "/boards/" + jor + "/jor";
        const std::string k = work + "/boards/" + kes + "/kes";
        data += "m_" + name + std::string(1, '\0') + j + std::string("\0\2\0", 3);
        data += "s_" + name + std::string(1, '\0') + k + std::string("\0\3\0", 3);
        data += std::string("NET_CONN\0", 9);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is opened below.
        std::ofstream(apl, std::ios::binary) << data;
        std::int32_t h = -1;
        if (mpcmd_open_system(apl.c_str(), &h) != 0)
            failure = std::string("cannot open ") + apl + ": " + mpcmd_get_error_file();
        return h;
    }

    Peers() {
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/sarnic_mp_bench.XXXXXX";
        work = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", (work + "/boards").c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (work + "/registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", SARNIC_LIB_DIR, 1);
        ::setenv("JARNBOK", work.c_str(), 1);
        fs::create_directories(work + "/boards");
        // The processor names here must match the m_ and s_ names that OpenSystem writes and the
        // names the benchmarks pass to read_doubles.
        std::ofstream(work + "/korvant.ini")
            << "[jor1]\nType=ZuJorvan\nProcessorName=m_channel\n\n[kes1]\nType=ZuKestrin\n"
               "ProcessorName=s_channel\n\n[jor2]\nType=ZuJorvan\nProcessorName=m_command\n\n"
               "[kes2]\nType=ZuKestrin\nProcessorName=s_command\n";
        // Comes after the environment and korvant.ini are in place, since the children inherit
        // those variables at this moment.
        pids.push_back(Spawn({SARNIC_APL_PEERS, "--channel", "256"}, work + "/peers1.log"));
        pids.push_back(
            Spawn({SARNIC_APL_PEERS, "--jorvan", "jor2", "--kestrin", "kes2", "--no-channel"},
                  work + "/peers2.log"));
        // Polls for the board files of both pairs, for about 1500 * 20 ms = 30 s at most.
        for (int i = 0; i < 1500; ++i) {
            if (fs::exists(work + "/boards/kes1/kes.axp") &&
                fs::exists(work + "/boards/kes2/kes.axp"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sarnic_set_sinks([](const char*) {}, nullptr);
        link_load_library();
        if (link_register_host_app("Sarnic") != 0) {
            failure = "cannot register with the board-access library";
            return;
        }
        channel_handle = OpenSystem("channel", "jor1", "kes1");
        command_handle = OpenSystem("command", "jor2", "kes2");
        // Neither system is attached unless both were opened.
        if (failure.empty()) {
            channel_system.Attach(channel_handle);
            command_system.Attach(command_handle);
        }
    }
    ~Peers() {
        // Each child is told to stop and then waited for, so both have ended before their
        // directory is removed.
        for (pid_t pid : pids) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        link_unregister_host_app();
        link_free_library();
        fs::remove_all(work);
    }
};

Peers& peers() {
    // Built once and shared, so the cost of starting the peers falls outside the timed loops.
    static Peers p;
    return p;
}

void read_doubles(benchmark::State& state, CMpAplSystem& system, const char* processor) {
    Peers& p = peers();
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<double> out(n);
    for (auto _ : state) {
        const std::int32_t code =
            system.ReadVariable(FloatIeee64, out.data(), n, kes_big, 0, processor);
        if (code != 0) {
            state.SkipWithError(("read failed with code " + std::to_string(code)).c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Element i of the block is expected to hold i, so a read of 256 must end in 255. A value that
    // matches only in float precision is accepted too.
    if (out[n - 1] != static_cast<double>(n - 1) &&
        static_cast<float>(out[n - 1]) != static_cast<float>(n - 1))
        state.SkipWithError("wrong values read");
    state.counters["doubles_per_second"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_KestrinDoublesThroughEventChannel(benchmark::State& state) {
    read_doubles(state, peers().channel_system, "s_channel");
}
// The largest read, 4096, covers the whole block at kes_big. Wall time is used because much of the
// work happens in the peer processes, whose processor time is not counted here.
BENCHMARK(BM_KestrinDoublesThroughEventChannel)->Arg(1)->Arg(256)->Arg(4096)->UseRealTime();

void BM_KestrinDoublesThroughCommandLibrary(benchmark::State& state) {
    read_doubles(state, peers().command_system, "s_command");
}
BENCHMARK(BM_KestrinDoublesThroughCommandLibrary)->Arg(1)->Arg(16)->UseRealTime();

} // namespace
