// Cost of the HIL CAN driver's run-time operations per message: a send
// (command into the slave's ring) plus the read of its reply (collection of
// the queue and decoding), the simulated slave and bus working in between
// with the timing paused; and the decoding of a queued reply alone.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "candorvel.h"
#include "candorvel_ch.h"
#include "candorvel_data.h"
#include "candorvel_msg.h"
#include "cpu.h"
#include "system_fixture.h"
#include "zudorvel.h"
#include "zulist.h"
#include "zumcom.h"

namespace {

constexpr std::uint32_t kSlot = 3;
constexpr std::uint32_t kBase = 0x08000000 + kSlot * 0x00800000;

int bench_argc = 0;
char** bench_argv = nullptr;

zudorvel_canMsg* g_tx = nullptr;
zudorvel_canMsg* g_rx = nullptr;
const std::uint32_t kBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Runs the simulated slave and bus until the receiving message's reply is in.
bool wait_for_reply() {
    for (int i = 0; i < 100000; ++i) {
        bsim::poll();
        zudorvel_canMsg* m = g_rx;
        zumcom_cmdtbl_header_t* r = zudorvel_can_task_list[kSlot][m->queue];
        if (r->read_fcn(r->target, r->rx_buffer_base, r->master_read_ptr) != 0)
            return true;
    }
    return false;
}

void BM_SendAndRead(benchmark::State& state) {
    for (auto _ : state) {
        int sent = zudorvel_can_msg_send(g_tx, 8, kBytes, 0.0);
        state.PauseTiming();
        bool arrived = sent == 0 && wait_for_reply();
        state.ResumeTiming();
        if (!arrived || zudorvel_can_msg_read(g_rx) != 0) {
            state.SkipWithError("no reply");
            return;
        }
        zudorvel_can_msg_read(g_tx); // the sender's own reply
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendAndRead);

void BM_DecodeReply(benchmark::State& state) {
    std::uint32_t reply[13] = {0x123, 0, 0, 100, 0, 0, 8, 0x0201, 0x0403, 0x0605, 0x0807};
    for (auto _ : state) {
        zulist_queue_write(g_rx->msgQueue, reply);
        benchmark::DoNotOptimize(zudorvel_can_msg_read_from_mem(g_rx));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeReply);

int body(bsim::hil::HilProfile&) {
    zudorvel_init(kBase);
    zudorvel_can_communication_init(kBase, 0);
    zudorvel_canChannel* c0 = zudorvel_can_channel_init(kBase, 0, 1000000, 0, -1, 0);
    zudorvel_canChannel* c1 = zudorvel_can_channel_init(kBase, 1, 1000000, 0, -1, 0);
    zudorvel_can_channel_start(c0, 0);
    zudorvel_can_channel_start(c1, 0);
    g_tx = zudorvel_can_msg_tx_register(c0, 0, 0x100, 0, 0x6, -1, 0, 0, 0.0f);
    g_rx = zudorvel_can_msg_rx_register(c1, 1, 0x100, 0, 0x7, -1);
    for (int i = 0; i < 1000; ++i)
        bsim::poll();
    zudorvel_can_msg_read(g_rx);
    zudorvel_can_msg_read(g_tx);
    benchmark::Initialize(&bench_argc, bench_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    bench_argc = argc;
    bench_argv = argv;
    return systest::run_on_hil(body, systest::one_board(kSlot), 1e9);
}
