// A small board program for sarnic's Octave tests, run on the board simulator
// and published in the board directory like the board runner does:
//   sarnic_test_board <board name> [--not-started] [--time-limit <seconds>]  (-h: the usage)
// It marks its application started (unless told not to), serves the host's
// command queue, doubles what the host writes into sarnic_in, publishes variables of every data
// type, and places <program>.trc and <program>.ppc beside the map file so that the application and
// its variable description exist for the host's queries. It ends when the host sets
// the stop word of the control block, or after two minutes of board time (--time-limit).
#include "alvor/alvor_boot.h"
#include "bigendian.h"
#include "board.h"
#include "boarddir.h"
#include "boardmem.h"
#include "cpu.h"
#include "korvant_test_paths.h"
#include "runtime.h"
#include "sim_cmd_server.h"
#include "symbols.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bsim::BoardVariable<bsim::be_u32> sarnic_in("sarnic_in");
bsim::BoardVariable<bsim::be_u32> sarnic_out("sarnic_out");

// The published variables: one of every data type, arrays, pointers, the
// model variables that the TRC file names by block path, and a pointer to a
// large block of doubles in the board heap for speed measurements.
template <typename T, std::size_t N> struct Vec { T v[N]; };
bsim::BoardVariable<Vec<bsim::be_f64, 4>> tv_f64("tv_f64");
bsim::BoardVariable<Vec<bsim::be_f32, 3>> tv_f32("tv_f32");
bsim::BoardVariable<Vec<bsim::be_i32, 3>> tv_i32("tv_i32");
bsim::BoardVariable<Vec<bsim::be_u32, 2>> tv_u32("tv_u32");
bsim::BoardVariable<Vec<bsim::be_i16, 3>> tv_i16("tv_i16");
bsim::BoardVariable<Vec<bsim::be_u16, 2>> tv_u16("tv_u16");
bsim::BoardVariable<Vec<std::int8_t, 6>> tv_i8("tv_i8");
bsim::BoardVariable<Vec<std::uint8_t, 4>> tv_u8("tv_u8");
bsim::BoardVariable<Vec<bsim::be_u32, 2>> tv_dsp("tv_dsp");
bsim::BoardVariable<bsim::be_u32> tv_pf64("tv_pf64");
bsim::BoardVariable<bsim::be_u32> tv_pi16("tv_pi16");
bsim::BoardVariable<bsim::be_u32> tv_pi8("tv_pi8");
bsim::BoardVariable<Vec<bsim::be_f64, 3>> tv_model_gain("tv_model_gain");
bsim::BoardVariable<bsim::be_f64> tv_model_sum("tv_model_sum");
bsim::BoardVariable<Vec<bsim::be_f64, 2>> tv_model_mux("tv_model_mux");
bsim::BoardVariable<bsim::be_u32> tv_big_ptr("tv_big_ptr");
constexpr std::uint32_t big_count = 1000000;

void publish_variables() {
    const double f64[] = {1.5, -2.25, 3.0, 4.0};
    for (int i = 0; i < 4; ++i)
        tv_f64->v[i] = f64[i];
    const float f32[] = {0.5f, -1.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
        tv_f32->v[i] = f32[i];
    const std::int32_t i32[] = {-7, 8, 2147483647};
    for (int i = 0; i < 3; ++i)
        tv_i32->v[i] = i32[i];
    tv_u32->v[0] = 4000000000u;
    tv_u32->v[1] = 1u;
    const std::int16_t i16[] = {-300, 2, 3};
    for (int i = 0; i < 3; ++i)
        tv_i16->v[i] = i16[i];
    tv_u16->v[0] = std::uint16_t{65535};
    tv_u16->v[1] = std::uint16_t{7};
    const std::int8_t i8[] = {-1, 2, -128, 127, 5, 99};
    for (int i = 0; i < 6; ++i)
        tv_i8->v[i] = i8[i];
    const std::uint8_t u8[] = {255, 1, 2, 77};
    for (int i = 0; i < 4; ++i)
        tv_u8->v[i] = u8[i];
    // 2.0 and 1.0 in the signal-processor boards' floating-point format.
    tv_dsp->v[0] = 0x01000000u;
    tv_dsp->v[1] = 0x00000000u;
    tv_pf64 = tv_f64.address();
    tv_pi16 = tv_i16.address();
    tv_pi8 = tv_i8.address();
    const double gain[] = {10.0, 20.0, 30.0};
    for (int i = 0; i < 3; ++i)
        tv_model_gain->v[i] = gain[i];
    tv_model_sum = 0.125;
    tv_model_mux->v[0] = -1.0;
    tv_model_mux->v[1] = -2.0;
    auto* big = static_cast<bsim::be_f64*>(brt::malloc(sizeof(bsim::be_f64) * big_count));
    if (!big)
        return;
    for (std::uint32_t i = 0; i < big_count; ++i)
        big[i] = static_cast<double>(i);
    tv_big_ptr = bsim::board_addr(big);
}

bool mark_started = true;
std::string ppc_path;

int board_main() {
    sarnic_test::cmd_server_init();
    publish_variables();
    // The variable description beside the map, as the code generator leaves it.
    {
        std::ifstream trc(std::string(SARNIC_TEST_DATA) + "/sarnic_board.trc", std::ios::binary);
        std::ofstream out(ppc_path.substr(0, ppc_path.size() - 4) + ".trc", std::ios::binary);
        out << trc.rdbuf();
    }
    std::ofstream(ppc_path).put('\n');
    if (mark_started)
        *bsim::board_ptr<bsim::be_u32>(0x27FF0000) = 0x29u;
    for (;;) {
        sarnic_test::cmd_server_step();
        sarnic_out = static_cast<std::uint32_t>(sarnic_in) * 2u;
        bsim::poll();
    }
}

} // namespace

const char* const kUsage =
    "usage: sarnic_test_board NAME [--not-started] [--time-limit SECONDS]\n"
    "Publishes board NAME in the board directory ($KORVANT_BOARDS, default\n"
    "~/.local/share/korvant/boards) with the application sarnic_board, whose variables\n"
    "sarnic reads and writes, and serves it until the host stops it or the time is up.\n"
    "  --not-started          leaves the application marked not started\n"
    "  --time-limit SECONDS   ends after SECONDS of board time (default 120)\n"
    "  -h, --help             this text\n";

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc < 2 || argv[1][0] == '-') {
        if (argc < 2)
            std::fprintf(stderr, "sarnic_test_board: no board NAME given\n");
        else
            std::fprintf(stderr, "sarnic_test_board: unknown option %s\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    double time_limit = 120;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--not-started") == 0) {
            mark_started = false;
        } else if (std::strcmp(argv[i], "--time-limit") == 0 && i + 1 >= argc) {
            std::fprintf(stderr, "sarnic_test_board: --time-limit needs a value\n%s", kUsage);
            return 2;
        } else if (std::strcmp(argv[i], "--time-limit") == 0) {
            time_limit = std::atof(argv[++i]);
            if (!(time_limit > 0)) {
                std::fprintf(stderr, "%s: --time-limit wants a positive number of seconds\n",
                             argv[0]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "sarnic_test_board: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    bsim::alvor::AlvorProfile profile;
    bsim::BoardConfig config;
    config.identity = {argv[1], 10, 3001};
    config.program_name = "sarnic_board";
    config.clocks.paced = true;
    config.clocks.time_limit_s = time_limit;
    // The application beside the map file, in the folder the board is published in.
    ppc_path = bsim::default_board_directory() + "/" + argv[1] + "/sarnic_board.ppc";
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    if (r.reason != bsim::BoardStop::Stopped) {
        std::fprintf(stderr, "%s: board run ended: %s\n", argv[1], r.message.c_str());
        return 1;
    }
    return 0;
}
