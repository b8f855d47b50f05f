// Real time of one full CAN-module update: cendracan_vexa_fwprg from reset
// to state 2 on the simulated unit in virtual time (unpaced), the module
// model answering every mailbox command. Reports the mailbox commands of a
// run as a counter.
#include <benchmark/benchmark.h>

#include "can_vexa_flash.h"
#include "cendra/cendra_boot.h"
#include "cendracan_vexa_fwprg.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hwaccess.h"
#include "unit_fixture.h"

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;
constexpr std::uint32_t kNoteCommands = 0xF0000000;

void host() {
    const std::uint32_t s = hwm_fw_appl_state->load();
    if (s == 1 && hwm_fw_dest_addr->load() == 0)
        hwm_fw_dest_addr = kA3;
    if (s == FW_STATE_DONE || s == FW_STATE_FAILED) {
        auto* m = bsim::cendra::active_cendra_profile()->can_module(3);
        bsim::record_write(kNoteCommands,
                           static_cast<std::uint32_t>(m->record().loader_commands.size()));
        bsim::request_stop(bsim::BoardStop::Stopped, s == FW_STATE_DONE ? 0 : 1, "update ended");
    }
}

void BM_FullUpdate(benchmark::State& state) {
    unittest::RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.time_limit_s = 60.0;
    o.stop_at_exit = false;
    o.before_reset = [] { bsim::cendra::set_can_vexa_images({fbtmc167, btmc167}); };
    o.poll_hook = host;
    std::uint32_t commands = 0;
    for (auto _ : state) {
        unittest::Outcome out = unittest::run_program(cendracan_main, o);
        if (out.reason != bsim::BoardStop::Stopped || out.status != 0) {
            state.SkipWithError("the update did not end in state 2");
            return;
        }
        for (auto [addr, value] : out.writes)
            if (addr == kNoteCommands)
                commands = value;
    }
    state.counters["mailbox_commands"] = commands;
}
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
