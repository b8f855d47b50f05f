// Real time of one zuflrec_write on the simulated unit while the erase
// service erases the oldest block of a ring-mode recorder flash (its last
// two blocks free, so the first active service step starts the erase). The
// program times the calls itself, only while the erase runs, and leaves the
// mean in board memory for the benchmark to read; each iteration starts a
// fresh unit on a fresh flash in a child process.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cpu.h"
#include "hwaccess.h"
#include "unit_fixture.h"
#include "zucendra_init.h"
#include "zucendra_sys.h"
#include "zuflrec_unit.h"

namespace {

constexpr std::uint32_t kResult = 0x00300000; // local RAM: ns per call, calls timed
constexpr std::uint32_t kImageBytes = (0x02F80000 - 0x02200000) + 16 + 54;

void write_full_ring(const std::string& file) {
    std::string img(kImageBytes, '\xFF');
    auto put = [&](std::uint32_t address, std::uint32_t v) {
        const std::uint32_t o = address - 0x02200000;
        for (int i = 0; i < 4; ++i)
            img[o + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const std::uint32_t header[8] = {0x486C5263, 0x02200080, 0x02240000, 0,
                                     0,          0x00020000, 0x00020000, 1};
    for (int i = 0; i < 8; ++i)
        put(0x02200000 + 4 * i, header[i]);
    put(0x02200080, 0);
    put(0x02200084, 0x01016300); // variable 1, type 1, "c"
    std::uint32_t n = 0;
    for (std::uint32_t a = 0x02240000; a < 0x02F00000; a += 8, ++n) {
        put(a, n);
        put(a + 4, 0x01000000 | (n & 0xFFFFFF));
    }
    std::memcpy(&img[0xD80000], "KVRECFL1", 8);
    put(0x02200000 + 0xD80008, 0x40000);
    put(0x02200000 + 0xD8000C, 54);
    std::memset(&img[0xD80010], 0, 54);
    std::ofstream(file, std::ios::binary)
        .write(img.data(), static_cast<std::streamsize>(img.size()));
}

int program() {
    zucendra_init();
    zuflrec_init(1);
    for (int i = 0; i < 20; ++i)
        zucendra_sys_service();
    std::uint64_t ns = 0, calls = 0;
    std::uint32_t v = 0;
    while (zuflrec_erase_buffer_flag != 0 && calls < 200000) {
        const auto t0 = std::chrono::steady_clock::now();
        zuflrec_write_int32(1, v++);
        ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - t0)
                                             .count());
        ++calls;
        zucendra_sys_service();
        bsim::poll();
    }
    bsim::hw_write32(kResult, static_cast<std::uint32_t>(calls ? ns / calls : 0));
    bsim::hw_write32(kResult + 4, static_cast<std::uint32_t>(calls));
    return 3;
}

void BM_WriteDuringErase(benchmark::State& state) {
    char dir[] = "/tmp/bench_zuflrec.XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = std::string(dir) + "/recorder.img";
    double ns = 0, calls = 0;
    for (auto _ : state) {
        write_full_ring(file);
        unittest::RunOptions o;
        o.settings.local_ram_size = 0x00400000;
        o.settings.global_ram_size = 0x00200000;
        o.settings.recorder_flash_file = file;
        o.clocks.poll_step_cycles = 660;
        o.clocks.time_limit_s = 30.0;
        unittest::Outcome out = unittest::run_program(program, o);
        if (out.status != 3 || out.word(kResult + 4) == 0) {
            state.SkipWithError("the recording during the erase did not run");
            break;
        }
        ns = out.word(kResult);
        calls = out.word(kResult + 4);
    }
    state.counters["ns_per_write"] = ns;
    state.counters["writes_during_erase"] = calls;
    std::remove(file.c_str());
    ::rmdir(dir);
}
BENCHMARK(BM_WriteDuringErase)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
