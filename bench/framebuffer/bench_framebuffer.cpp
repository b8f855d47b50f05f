// Filling and navigating a frame buffer of 100,000 frames of 20 bodies, the
// largest buffer a data point keeps (3,000,000 poses / 20 bodies, capped at
// 100,000 frames).
#include "ZuCSimulationDataFrames.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Times how a frame buffer is filled, stepped through, repositioned and shrunk when it holds
// kFrames frames of kBodies poses. SourceStep is the path into the buffer, used by the timed fill
// and by FullBuffer alike: it obtains a frame, has FillPoses write it and appends it if it is new.
// The other benchmarks get a filled buffer from FullBuffer before their loop starts or with the
// clock stopped, so the filling stays out of their figures.
constexpr int kBodies = 20;
constexpr int kFrames = 100000;

// Overwrites the poses already in the frame and creates none, so a frame without poses gets only
// its timestamp. Each body is turned about z and set on a circle of radius 10 at height body: for
// k = 1000 and body 2 the angle is 1.0 + 0.6 = 1.6 rad.
void FillPoses(ZuCSimulationDataFrame& frame, int k) {
    POSITION pos = frame.GetHeadPosition();
    for (int body = 0; pos; ++body) {
        ZuCSimulationData* pose = frame.GetNext(pos);
        float angle = 0.001f * static_cast<float>(k) + 0.3f * static_cast<float>(body);
        float c = std::cos(angle), s = std::sin(angle);
        float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        float v[3] = {c * 10.0f, s * 10.0f, static_cast<float>(body)};
        pose->SetMatrix3x3AndVector(r, v);
    }
    frame.SetTimestamp(0.001 * k);
}

// One source step: take the frame to fill, give a new one its poses, fill it
// and append it when it is new.
void SourceStep(ZuCSimulationDataFrames& buffer, int k) {
    unsigned long index = 0, count = 0;
    int isNew = 0;
    ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew);
    if (isNew) {
        // FillPoses walks only existing entries, so a new frame needs its poses before that call.
        for (int body = 0; body < kBodies; ++body)
            frame->AddTail(new ZuCSimulationData);
    }
    FillPoses(*frame, k);
    if (isNew)
        buffer.Append(frame, count);
}

std::unique_ptr<ZuCSimulationDataFrames> FullBuffer() {
    auto buffer = std::make_unique<ZuCSimulationDataFrames>();
    buffer->SetNumberOfBodiesForFrameBufferSizeCalculation(kBodies);
    for (int k = 0; k < kFrames; ++k)
        SourceStep(*buffer, k);
    return buffer;
}

void BM_FillBuffer(benchmark::State& state) {
    for (auto _ : state) {
        ZuCSimulationDataFrames buffer;
        buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(kBodies);
        for (int k = 0; k < kFrames; ++k)
            SourceStep(buffer, k);
        benchmark::DoNotOptimize(buffer.IsFrameBufferAtLimit());
        // The reset runs with the clock stopped and ahead of the destructor, which runs at the
        // closing brace after timing has resumed.
        state.PauseTiming();
        buffer.ResetFrameBuffer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FillBuffer)->Unit(benchmark::kMillisecond);

void BM_ReuseAtLimit(benchmark::State& state) {
    auto buffer = FullBuffer();
    // Carries on after FullBuffer's last step, 99,999, so the timestamps keep rising.
    int k = kFrames;
    for (auto _ : state)
        SourceStep(*buffer, k++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReuseAtLimit);

void BM_NextWithWrap(benchmark::State& state) {
    auto buffer = FullBuffer();
    unsigned long index = 0;
    int wrapped = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer->GetNext(index, &wrapped));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextWithWrap);

void BM_PreviousWithWrap(benchmark::State& state) {
    auto buffer = FullBuffer();
    unsigned long index = 0;
    int wrapped = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer->GetPrevious(index, &wrapped));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviousWithWrap);

// A full pass over the buffer, reading the first body's matrix of each
// frame, as playback does.
void BM_PlaybackPass(benchmark::State& state) {
    auto buffer = FullBuffer();
    buffer->SetRecent(1);
    float m[4][4];
    for (auto _ : state) {
        unsigned long index = 0;
        int wrapped = 0;
        for (int k = 0; k < kFrames; ++k) {
            ZuCSimulationDataFrame* frame = buffer->GetNext(index, &wrapped);
            frame->GetSimulationData(0)->GetMatrixWTm4(m);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlaybackPass)->Unit(benchmark::kMillisecond);

void BM_JumpToPosition(benchmark::State& state) {
    auto buffer = FullBuffer();
    unsigned long target = 1;
    for (auto _ : state) {
        buffer->SetRecent(target);
        // Scatters the jumps while keeping the target within 1 to kFrames: 1 leads to 7920, then
        // 7920 * 7919 = 62,718,480 leads to 18,481.
        target = (target * 7919) % kFrames + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JumpToPosition);

void BM_ShrinkLimitToHalf(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = FullBuffer();
        state.ResumeTiming();
        buffer->SetFrameBufferSize(kFrames / 2);
        // Destroying the buffer here, with the clock stopped, leaves only SetFrameBufferSize in
        // the measured time.
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames / 2);
}
// The count is fixed because each iteration refills the whole buffer untimed, a cost the library
// would not see when choosing a count itself.
BENCHMARK(BM_ShrinkLimitToHalf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
