// Parse speed of Netlex on the DBC corpus with callbacks that do nothing,
// beside the time python3-canmatrix takes to load the same files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "netlex.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
    std::vector<std::string> files;
    std::int64_t bytes = 0;
};

// The folder is scanned once, on the first call, and both benchmarks then share the list. With the
// error code passed in, a folder that cannot be opened gives an empty list rather than an
// exception, so each caller has to check for that.
const Corpus& corpus() {
    static const Corpus instance = [] {
        Corpus c;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(NETLEX_CORPUS_DIR, error)) {
            if (entry.path().extension() != ".dbc")
                continue;
            c.files.push_back(entry.path().string());
            c.bytes += static_cast<std::int64_t>(entry.file_size());
        }
        // Directory order is unspecified; sorting gives both parsers the same files in the same
        // order on every run.
        std::sort(c.files.begin(), c.files.end());
        return c;
    }();
    return instance;
}

// Set by the canmatrix benchmark and read by the Netlex one. It stays 0 when the former was
// filtered out or failed, and the comparison is then left out.
double canmatrix_bytes_per_second = 0;

char Nothing(const void*) {
    return 1;
}

// The library writes its syntax diagnostics to standard error; keep them off
// the benchmark's report while it runs.
class QuietStderr {
public:
    // Descriptor 2 belongs to the whole process, so everything written to standard error is
    // dropped until the destructor puts the saved copy back.
    QuietStderr() : saved_(dup(2)) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

void BM_CanmatrixLoadsCorpus(benchmark::State& state) {
    const Corpus& c = corpus();
    if (c.files.empty()) {
        state.SkipWithError("no DBC corpus at " NETLEX_CORPUS_DIR);
        return;
    }
    // Python takes the time itself, after its imports, so starting the interpreter and loading
    // canmatrix are not counted. What canmatrix prints is captured, which leaves the SECONDS line
    // to be read from the pipe.
    std::string command =
        "/usr/bin/python3 -c 'import sys, time, io, contextlib, canmatrix.formats\n"
        "start = time.perf_counter()\n"
        "with contextlib.redirect_stdout(io.StringIO()):\n"
        "    for path in sys.argv[1:]: canmatrix.formats.loadp(path)\n"
        "print(\"SECONDS\", time.perf_counter() - start)' ";
    for (const std::string& file : c.files)
        command += " '" + file + "'";
    command += " 2>/dev/null";
    for (auto _ : state) {
        double seconds = 0;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("cannot start /usr/bin/python3");
            return;
        }
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            std::sscanf(line, "SECONDS %lf", &seconds);
        // Lines that do not match leave seconds at 0, so a script that ended without its result is
        // caught here as well as one with a failing exit status.
        if (pclose(pipe) != 0 || seconds <= 0) {
            state.SkipWithError(
                "/usr/bin/python3 cannot load the corpus with canmatrix (python3-canmatrix)");
            return;
        }
        state.SetIterationTime(seconds);
        canmatrix_bytes_per_second = static_cast<double>(c.bytes) / seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * c.bytes);
}
// Registered before the Netlex benchmark because that one needs the speed measured here.
BENCHMARK(BM_CanmatrixLoadsCorpus)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NetlexParsesCorpus(benchmark::State& state) {
    const Corpus& c = corpus();
    if (c.files.empty()) {
        state.SkipWithError("no DBC corpus at " NETLEX_CORPUS_DIR);
        return;
    }
    SetCallbacks(Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing,
                 Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing,
                 Nothing, Nothing, Nothing);
    QuietStderr quiet;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& file : c.files)
            benchmark::DoNotOptimize(Netlex(file.c_str()));
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * c.bytes);
    // How many times canmatrix's speed, measured in the same run.
    if (canmatrix_bytes_per_second > 0 && seconds > 0) {
        // For example, 10 passes over 2,000,000 bytes in 0.5 s give 40,000,000 bytes per second;
        // against 400,000 for canmatrix the counter shows 100.
        double bytes_per_second =
            static_cast<double>(state.iterations()) * static_cast<double>(c.bytes) / seconds;
        state.counters["times_canmatrix"] = bytes_per_second / canmatrix_bytes_per_second;
    }
}
BENCHMARK(BM_NetlexParsesCorpus)->Unit(benchmark::kMillisecond);

} // namespace
