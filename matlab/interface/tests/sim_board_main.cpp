// A small board program for sarnic's Octave tests, run on the board simulator
// and published in the board directory like the board runner does:
//   sarnic_test_board <board name> [--not-started]
// It marks its application started (unless told not to), serves the host's
// command queue, doubles what the host writes into sarnic_in, and places <program>.ppc beside the
// map file so that the application file exists for the host's queries. It ends when the host sets
// the stop word of the control block, or after two minutes.
#include "alvor/alvor_boot.h"
#include "bigendian.h"
#include "board.h"
#include "cpu.h"
#include "sim_cmd_server.h"
#include "symbols.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bsim::BoardVariable<bsim::be_u32> sarnic_in("sarnic_in");
bsim::BoardVariable<bsim::be_u32> sarnic_out("sarnic_out");

bool mark_started = true;
std::string ppc_path;

int board_main() {
    sarnic_test::cmd_server_init();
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

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <board name> [--not-started]\n", argv[0]);
        return 2;
    }
    mark_started = !(argc > 2 && std::strcmp(argv[2], "--not-started") == 0);
    bsim::alvor::AlvorProfile profile;
    bsim::BoardConfig config;
    config.identity = {argv[1], 10, 3001};
    config.program_name = "sarnic_board";
    config.clocks.paced = true;
    config.clocks.time_limit_s = 120;
    const char* dir = std::getenv("KORVANT_BOARDS");
    ppc_path = std::string(dir ? dir : ".") + "/" + argv[1] + "/sarnic_board.ppc";
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    if (r.reason != bsim::BoardStop::Stopped) {
        std::fprintf(stderr, "%s: board run ended: %s\n", argv[1], r.message.c_str());
        return 1;
    }
    return 0;
}
