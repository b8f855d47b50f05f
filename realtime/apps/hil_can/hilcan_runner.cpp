// Linux main of alvor_dorvelcan_fwprg: the board runner's options, plus the
// simulated HIL I/O boards on the peripheral bus (devices/hiloptions.h).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alvor_dorvelcan_fwprg.h"
#include "boardprogram.h"
#include "devices/hiloptions.h"
#include "devices/hilprofile.h"
#include "symbols.h"
#include "zualvor_startup.h"

namespace {

void on_signal(int) {
    bsim::request_stop_from_signal();
}

void publish_firmware_identity() {
    bsim::register_symbol("_zufw_mar", HILCAN_ZUFW_MAR, 'A');
    bsim::register_symbol("_zufw_mir", HILCAN_ZUFW_MIR, 'A');
    bsim::register_symbol("_zufw_mai", HILCAN_ZUFW_MAI, 'A');
    bsim::register_symbol("_zufw_spb", HILCAN_ZUFW_SPB, 'A');
    bsim::register_symbol("_zufw_spn", HILCAN_ZUFW_SPN, 'A');
    bsim::register_symbol("_zufw_plv", HILCAN_ZUFW_PLV, 'A');
    bsim::register_symbol("_zufw_org", HILCAN_ZUFW_ORG, 'A');
    bsim::register_symbol("_zufw_tar", HILCAN_ZUFW_TAR, 'A');
    bsim::register_symbol("_zufw_user_mar", 0, 'A');
    bsim::register_symbol("_zufw_user_mir", 0, 'A');
    bsim::register_symbol("_zufw_user_submir", 0, 'A');
}
} // namespace

int main(int argc, char** argv) {
    const char* name = "alvor_dorvelcan_fwprg";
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
    boardprogram::apply_board_options(o, &system.alvor);
    bsim::hil::HilProfile profile(system);
    publish_firmware_identity();

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, profile, hilcan_main, _zualvor_reset);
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
