// Cost of one interpreter pass of a capturing table with a trigger, per pass
// and per captured variable. The table is the one the host's capture-instance
// generator writes for a post-trigger on a 32-bit variable (turned into a
// ring buffer so that the capture never finishes); the board runs on the
// simulator, in this process. The floor beside it (copy_per_variable) is a
// plain loop that copies the same big-endian words from the same addresses,
// listed big-endian as in the table, into the same ring buffer, with the same
// check of each sample's slot; ratio_to_copy is the interpreter's time per
// variable over the loop's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "alvorbench.h"
#include "hostprotocol_fixture.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "symbols.h"

namespace {

constexpr std::uint32_t kMaxVars = 100;
constexpr std::uint32_t kSamples = 64;
constexpr std::uint32_t kBufferBytes = 64 + kSamples * (4 * kMaxVars + 8);

bsim::BoardVariable<std::array<bsim::be_u32, kMaxVars + 1>> bench_vars("bench_vars");
bsim::BoardVariable<std::array<bsim::be_u32, (kBufferBytes + 0x4000) / 4>> bench_area("bench_area");

int bench_result = 0;

// Installs a table in group 1 through the command queue, as the host would.
bool install(const std::vector<std::uint32_t>& table) {
    std::uint32_t stage = bench_area.address() + kBufferBytes;
    auto* words = bsim::board_ptr<bsim::be_u32>(stage);
    for (std::size_t i = 0; i < table.size(); ++i)
        words[i] = table[i];
    std::int32_t w = __ZuCmdQueue->Write;
    ZuCmdRec& rec = __ZuCmdQueue->Cmd[w];
    rec.Command = ZuCMD_ADDSVCTABLE;
    rec.DestProcId = 0;
    rec.Adr = static_cast<std::int32_t>(stage);
    rec.Ofs = static_cast<std::int32_t>(4 * table.size());
    rec.OutpPos = 1;
    rec.Val = 1;
    __ZuCmdQueue->Write = (w + 1) % 64;
    master_cmd_server();
    std::uint32_t answer = __ZuAckQueue[1];
    __ZuAckQueue[1] = 0u;
    return answer == 1u;
}

void remove_all() {
    master_RemoveAllServiceTables(1);
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor seconds of this thread per call of fn, over reps calls (a loaded
// machine lengthens the wall time of both sides unevenly).
template <typename Fn> double seconds_per(int reps, Fn fn) {
    const double start = thread_seconds();
    for (int r = 0; r < reps; ++r)
        fn();
    return (thread_seconds() - start) / reps;
}

// The floor: n big-endian words copied from the listed addresses into the
// next slot of a ring buffer, after checking that the slot lies in the
// buffer and in board memory.
struct PlainCopy {
    std::vector<bsim::be_u32> items;
    std::uint32_t start = 0, end = 0, at = 0, size = 0;
    void pass() {
        if (at < start || std::uint64_t{at} + size > end || !hsvc_mem_ok(at, size)) {
            at = start;
            return;
        }
        unsigned char* out = hsvc_bytes(at);
        for (const bsim::be_u32& a : items) {
            std::memcpy(out, hsvc_bytes(a), 4);
            out += 4;
        }
        at += size;
        if (std::uint64_t{at} + size > end)
            at = start;
    }
};

void BM_InterpreterPass(benchmark::State& state) {
    auto n = static_cast<std::uint32_t>(state.range(0));
    hptest::CaptureSpec s;
    s.program = hptest::Program::PostTrigger;
    s.buffer = bench_area.address();
    s.num_samples = kSamples;
    for (std::uint32_t i = 0; i < n; ++i)
        s.items.direct[1].push_back(bench_vars.address() + 4 * (i + 1));
    s.trigger = {4, true, 10, bench_vars.address(), 0};
    auto table = hptest::build_instance_table(s);
    table[0] = 2; // ring buffer: the capture runs on for good
    remove_all();
    if (!install(table)) {
        state.SkipWithError("table refused");
        return;
    }
    // below the level, then above: the trigger fires and the capture runs on
    bench_vars.ref()[0] = 0u;
    hsvc_service_interpreter(1, nullptr);
    bench_vars.ref()[0] = 20u;
    hsvc_service_interpreter(1, nullptr);
    auto* header = bsim::board_ptr<bsim::be_u32>(bench_area.address());
    if (header[5] != 0u || header[2] == header[0]) {
        state.SkipWithError("the trigger did not fire");
        return;
    }
    for (auto _ : state)
        hsvc_service_interpreter(1, nullptr);
    state.counters["variables"] = n;
    state.counters["per_variable"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    PlainCopy copy;
    for (std::uint32_t i = 0; i < n; ++i)
        copy.items.push_back(bsim::be_u32(bench_vars.address() + 4 * (i + 1)));
    copy.start = header[0];
    copy.end = header[1];
    copy.at = copy.start;
    copy.size = (4 * n + 7) & ~7u;
    const int reps = static_cast<int>(2000000 / n);
    double interpreter = 0, plain = 0;
    // Alternating rounds, the best of each, so that a loaded machine hurts
    // neither side more.
    for (int round = 0; round < 5; ++round) {
        const double a = seconds_per(reps, [] { hsvc_service_interpreter(1, nullptr); });
        const double b = seconds_per(reps, [&] {
            copy.pass();
            benchmark::ClobberMemory();
        });
        interpreter = round == 0 ? a : std::min(interpreter, a);
        plain = round == 0 ? b : std::min(plain, b);
    }
    state.counters["copy_per_variable"] = plain / n;
    state.counters["ratio_to_copy"] = plain > 0 ? interpreter / plain : 0;
}
BENCHMARK(BM_InterpreterPass)->Arg(1)->Arg(10)->Arg(100);

int board_main() {
    alvorbench::start_library();
    hsvc_init_hostsvc();
    hsvc_host_service_record()->ServiceAvailability |= 2u;
    alvorbench::run_benchmarks();
    return bench_result;
}

} // namespace

int main(int argc, char** argv) {
    return alvorbench::run_on_board("bench_hostsvc", argc, argv, board_main);
}
