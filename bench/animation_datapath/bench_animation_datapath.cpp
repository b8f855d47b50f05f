// Frames per second of the data path: a motion data file of 100 bodies
// played online through the router (the file data point loaded from the
// registry) into a sink, and replayed from the buffer. The floor of the
// online playback is a plain std::from_chars pass over the numbers of the
// same file (read whole into memory, every run of number characters
// converted): ratio_to_from_chars is the playback's processor time per frame
// over the floor's.
#include "ZuCSimulationDataControler.h"

#include "ZuCChannelMDF.h"
#include "ZuCSimulationDataPointHelper.h"
#include "ZuCSimulationDataTracker.h"
#include "com/hresult.h"
#include "plaindatapoint.h"
#include "win32/modules.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

constexpr int kBodies = 100;
constexpr int kFrames = 500;

class CountingSink : public kesrana::PlainDataPoint {
public:
    CountingSink() : PlainDataPoint(kesrana::PointRole::kSceneSink) {}
    BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override {
        // What the scene does per body: fetch the toolkit's matrix.
        for (POSITION pos = tracker.GetHeadPosition(); pos;)
            if (ZuCSimulationDataFrame* f = tracker.GetNext(pos))
                for (POSITION p = f->GetHeadPosition(); p;) {
                    float m[4][4];
                    f->GetNext(p)->GetMatrixWTm4(m);
                    benchmark::DoNotOptimize(m);
                }
        ++frames;
        return TRUE;
    }

    long frames = 0;
};

// A temporary registry with the file plug-in and a 100-body file.
struct Setup {
    Setup() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-mdf-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        ::setenv("KORVANT_REGISTRY", (folder / "registry").c_str(), 1);
        HMODULE module = LoadLibraryA(KORVANT_KESRANA);
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
        if (!reg || reg() != S_OK)
            std::abort();
        FreeLibrary(module);
        file = (folder / "bodies.mdf").string();
        ZuCChannelMDF channel;
        channel.SetProperties(CString(file.c_str()), (static_cast<long>(kFrames) << 16) + 4);
        channel.Open();
        for (int f = 0; f < kFrames; ++f) {
            ZuCSimulationDataFrame frame;
            frame.SetTimestamp(0.01 * f);
            for (int b = 0; b < kBodies; ++b) {
                const float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                const float v[3] = {0.001f * f, 0.1f * b, 1.0f};
                auto* pose = new ZuCSimulationData;
                pose->SetMatrix3x3AndVector(r, v);
                frame.AddTail(pose);
            }
            channel.WriteFrame(&frame);
        }
        channel.Close();
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    std::string file;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The floor: the file read whole, then every number in it converted.
double FromCharsPass(const std::string& file) {
    std::string text;
    std::error_code ec;
    text.resize(static_cast<size_t>(std::filesystem::file_size(file, ec)));
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
    }
    double sum = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    auto starts_number = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    while (p < end) {
        if (!starts_number(*p)) {
            ++p;
            continue;
        }
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec == std::errc())
            sum += v;
        p = next > p ? next : p + 1;
    }
    return sum;
}

// Online playback: every frame read from the file and handed on.
void PlayOnce(const std::string& file, long& frames) {
    const CString kind(_T("File"));
    ZuCSimulationDataControler player;
    CountingSink sink;
    player.RegisterSink(&sink);
    player.SetChannelProperties(kind, CString(_T("MDF")), CString(file.c_str()), 1);
    player.SelectDataPoint(kind);
    player.SetMode(0);
    for (int f = 0; f < kFrames; ++f)
        player.OnIdle();
    player.SetMode(1);
    frames += sink.frames;
    player.UnregisterSink(&sink);
}

void BM_PlayFileOnline(benchmark::State& state) {
    Setup& setup = TheSetup();
    const CString kind(_T("File"));
    long frames = 0;
    for (auto _ : state) {
        ZuCSimulationDataControler player;
        CountingSink sink;
        player.RegisterSink(&sink);
        player.SetChannelProperties(kind, CString(_T("MDF")), CString(setup.file.c_str()), 1);
        player.SelectDataPoint(kind);
        player.SetMode(0);
        for (int f = 0; f < kFrames; ++f)
            player.OnIdle();
        player.SetMode(1);
        frames += sink.frames;
        player.UnregisterSink(&sink);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bodies"] = kBodies;
    // Processor time of both, the best of alternating rounds.
    double play = 0, floor = 0;
    for (int round = 0; round < 7; ++round) {
        long played = 0;
        double start = ThreadSeconds();
        PlayOnce(setup.file, played);
        const double a = (ThreadSeconds() - start) / static_cast<double>(played ? played : 1);
        start = ThreadSeconds();
        benchmark::DoNotOptimize(FromCharsPass(setup.file));
        const double b = (ThreadSeconds() - start) / kFrames;
        play = round == 0 ? a : std::min(play, a);
        floor = round == 0 ? b : std::min(floor, b);
    }
    state.counters["from_chars_frames_per_second"] = floor > 0 ? 1.0 / floor : 0;
    state.counters["ratio_to_from_chars"] = floor > 0 ? play / floor : 0;
}
BENCHMARK(BM_PlayFileOnline)->Unit(benchmark::kMillisecond);

// Replay from the buffer: frames come from memory, no file read.
void BM_ReplayBuffer(benchmark::State& state) {
    Setup& setup = TheSetup();
    const CString kind(_T("File"));
    ZuCSimulationDataControler player;
    CountingSink sink;
    player.RegisterSink(&sink);
    player.SetInitialStreamMode(1);
    player.SetChannelProperties(kind, CString(_T("MDF")), CString(setup.file.c_str()), 1);
    player.SelectDataPoint(kind);
    player.OnCommand(ZuID_PLAYER_FIRST);
    player.OnCommand(ZuID_PLAYER_LOOP);
    for (auto _ : state)
        player.OnIdle();
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(sink.frames), benchmark::Counter::kIsRate);
    player.UnregisterSink(&sink);
}
BENCHMARK(BM_ReplayBuffer);

} // namespace
