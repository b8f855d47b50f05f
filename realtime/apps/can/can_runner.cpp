// Linux main of alvor_can_fwprg: the board runner's options plus the
// simulated HIL I/O boards and the CAN bus (devices/hiloptions.h).
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "alvor_can_fwprg.h"
#include "boardprogram.h"
#include "devices/hiloptions.h"
#include "devices/hilprofile.h"
#include "zualvor_startup.h"

namespace {
void on_signal(int) {
    bsim::request_stop_from_signal();
}
} // namespace

int main(int argc, char** argv) {
    const char* name = "alvor_can_fwprg";
    bsim::hil::HilSystem system;
    std::vector<char*> rest;
    std::string error;
    boardprogram::Options o;
    if (!bsim::hil::take_hil_options(argc, argv, &system, &rest, &error) ||
        !boardprogram::parse_options(static_cast<int>(rest.size()), rest.data(), &o, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return boardprogram::kExitUsage;
    }
    o.config.program_name = name;
    system.alvor.io_boards = o.io_boards;
    bsim::hil::HilProfile profile(system);

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, profile, alvor_can_main, _zualvor_reset);
    std::fprintf(stderr, "%s on board %s: %s (%s), exit status %d\n", name,
                 o.config.identity.name.c_str(), bsim::stop_reason_name(r.reason),
                 r.message.c_str(), r.exit_status);
    switch (r.reason) {
    case bsim::BoardStop::Reset:
        return boardprogram::kExitReset;
    case bsim::BoardStop::Fault:
        return boardprogram::kExitFault;
    default:
        return boardprogram::kExitDone;
    }
}
