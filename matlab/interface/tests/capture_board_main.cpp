// Board program for sarnic's capture tests, run on the board simulator and
// published in the board directory like the board runner does:
//   sarnic_capture_board <board name>
// It runs the board library's real command server and host-service
// interpreter: host-service groups 0 to 4 are served on every step, with a
// time stamp that follows the step counter, so every captured sample and time
// can be predicted from the counter cap_k. The step period (microseconds of
// the board clock) is the host-writable cap_period_us. It ends when the host
// sets the stop word of the control block, or after ten minutes.
#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "bigendian.h"
#include "board.h"
#include "boarddir.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

template <typename T, std::size_t N> struct Vec { T v[N]; };

bsim::BoardVariable<bsim::be_u32> cap_period_us("cap_period_us");
bsim::BoardVariable<bsim::be_u32> cap_k("cap_k");
// The sawtooth -100 .. 99 and one variable of every type derived from it.
bsim::BoardVariable<bsim::be_i32> cap_saw("cap_saw");
bsim::BoardVariable<bsim::be_f64> cap_f64("cap_f64");
bsim::BoardVariable<bsim::be_f32> cap_f32("cap_f32");
bsim::BoardVariable<bsim::be_i32> cap_i32("cap_i32");
bsim::BoardVariable<bsim::be_u32> cap_u32("cap_u32");
bsim::BoardVariable<bsim::be_i16> cap_i16("cap_i16");
bsim::BoardVariable<bsim::be_u16> cap_u16("cap_u16");
bsim::BoardVariable<std::int8_t> cap_i8("cap_i8");
bsim::BoardVariable<std::uint8_t> cap_u8("cap_u8");
// Arrays of two elements (element 1 = element 0 + 1) and pointers to them.
bsim::BoardVariable<Vec<bsim::be_f64, 2>> cap_af64("cap_af64");
bsim::BoardVariable<Vec<bsim::be_f32, 2>> cap_af32("cap_af32");
bsim::BoardVariable<Vec<bsim::be_i32, 2>> cap_ai32("cap_ai32");
bsim::BoardVariable<Vec<bsim::be_u32, 2>> cap_au32("cap_au32");
bsim::BoardVariable<Vec<bsim::be_i16, 2>> cap_ai16("cap_ai16");
bsim::BoardVariable<Vec<bsim::be_u16, 2>> cap_au16("cap_au16");
bsim::BoardVariable<Vec<std::int8_t, 2>> cap_ai8("cap_ai8");
bsim::BoardVariable<Vec<std::uint8_t, 2>> cap_au8("cap_au8");
bsim::BoardVariable<bsim::be_u32> cap_pf64("cap_pf64");
bsim::BoardVariable<bsim::be_u32> cap_pf32("cap_pf32");
bsim::BoardVariable<bsim::be_u32> cap_pi32("cap_pi32");
bsim::BoardVariable<bsim::be_u32> cap_pu32("cap_pu32");
bsim::BoardVariable<bsim::be_u32> cap_pi16("cap_pi16");
bsim::BoardVariable<bsim::be_u32> cap_pu16("cap_pu16");
bsim::BoardVariable<bsim::be_u32> cap_pi8("cap_pi8");
bsim::BoardVariable<bsim::be_u32> cap_pu8("cap_pu8");

// Micro ticks per step in the time stamps.
constexpr std::uint32_t kTicksPerStep = 1000;

// Every variable follows j = k mod 200: the signed ones the sawtooth
// j - 100, the unsigned ones j itself, each scaled to use its type's range.
// Rising triggers at the value of j = 100 fire at j = 100, falling ones at the
// wrap to j = 0.
void update(std::uint32_t k) {
    const std::uint32_t j = k % 200;
    const std::int32_t saw = static_cast<std::int32_t>(j) - 100;
    cap_saw = saw;
    for (int e = 0; e < 2; ++e) {
        const auto ue = static_cast<std::uint32_t>(e);
        cap_af64->v[e] = saw * 0.5 + e;
        cap_af32->v[e] = static_cast<float>(saw) * 0.25f + static_cast<float>(e);
        cap_ai32->v[e] = saw * 100000 + e;
        cap_au32->v[e] = 3000000000u + j * 1000u + ue;
        cap_ai16->v[e] = static_cast<std::int16_t>(saw * 300 + e);
        cap_au16->v[e] = static_cast<std::uint16_t>(j * 300u + ue);
        cap_ai8->v[e] = static_cast<std::int8_t>(saw + e);
        cap_au8->v[e] = static_cast<std::uint8_t>(j + ue);
    }
    cap_f64 = cap_af64->v[0];
    cap_f32 = cap_af32->v[0];
    cap_i32 = cap_ai32->v[0];
    cap_u32 = cap_au32->v[0];
    cap_i16 = cap_ai16->v[0];
    cap_u16 = cap_au16->v[0];
    cap_i8.ref() = cap_ai8->v[0];
    cap_u8.ref() = cap_au8->v[0];
    // The counter last: a sample taken now sees one consistent step.
    cap_k = k;
}

std::string ppc_path;

int board_main() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFFFu) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    msg_init();
    ts_init(0, 0.0);
    hsvc_init_hostsvc();
    t_HostServiceStruct* rec = bsim::board_ptr<t_HostServiceStruct>(cfg->__cfg_HostService_Struct);
    cap_period_us = 1000u;
    cap_pf64 = cap_af64.address();
    cap_pf32 = cap_af32.address();
    cap_pi32 = cap_ai32.address();
    cap_pu32 = cap_au32.address();
    cap_pi16 = cap_ai16.address();
    cap_pu16 = cap_au16.address();
    cap_pi8 = cap_ai8.address();
    cap_pu8 = cap_au8.address();
    update(0);
    std::ofstream(ppc_path).put('\n');
    // The application runs from here on.
    *bsim::board_ptr<bsim::be_u32>(0x27FF0000) = 0x29u;
    const double cycles_per_us = bsim::bus_clock_hz() / 1e6;
    std::uint64_t next = bsim::bus_cycles();
    std::uint32_t k = 0;
    for (;;) {
        master_cmd_server();
        rec->ServiceAvailability |= 0x1Fu;
        if (bsim::bus_cycles() >= next) {
            update(++k);
            ts_timestamp_type stamp{0, k * kTicksPerStep};
            for (std::uint32_t g = 0; g < 5; ++g)
                hsvc_service_interpreter(g, &stamp);
            const std::uint32_t period = cap_period_us;
            next += static_cast<std::uint64_t>((period ? period : 1) * cycles_per_us);
            // A host that slowed down the board must not make it catch up in a burst.
            if (bsim::bus_cycles() >
                next + 1000 * static_cast<std::uint64_t>(cycles_per_us * (period ? period : 1)))
                next = bsim::bus_cycles();
        }
        bsim::poll();
    }
}

} // namespace

const char* const kUsage =
    "usage: sarnic_capture_board NAME\n"
    "Publishes board NAME in the board directory ($KORVANT_BOARDS, default\n"
    "~/.local/share/korvant/boards) with the application capture_board, whose\n"
    "host-service groups 0 to 4 sarnic captures from, and serves it until the host\n"
    "stops it or ten minutes are up.\n"
    "  -h, --help   this text\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc >= 2 && argv[1][0] == '-')
            std::fprintf(stderr, "sarnic_capture_board: unknown option %s\n", argv[1]);
        else
            std::fprintf(stderr, "sarnic_capture_board: give one board NAME\n");
        std::fputs(kUsage, stderr);
        return 2;
    }
    bsim::alvor::AlvorProfile profile;
    bsim::BoardConfig config;
    config.identity = {argv[1], 10, 3002};
    config.program_name = "capture_board";
    config.clocks.paced = true;
    config.clocks.time_limit_s = 600;
    // The application beside the map file, in the folder the board is published in.
    ppc_path = bsim::default_board_directory() + "/" + argv[1] + "/capture_board.ppc";
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    if (r.reason != bsim::BoardStop::Stopped) {
        std::fprintf(stderr, "%s: board run ended: %s\n", argv[1], r.message.c_str());
        return 1;
    }
    return 0;
}
