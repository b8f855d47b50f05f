// Linux main of alvor_dorvelcan_fwprg: the bus-board programs' main
// (devices/busboard_main.h: board runner options, simulated HIL I/O boards
// with --hil-board and their faults), publishing the firmware identity the
// update tool reads.
#include "alvor_dorvelcan_fwprg.h"
#include "devices/busboard_main.h"
#include "symbols.h"
#include "zualvor_startup.h"

namespace {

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
    return bsim::hil::bus_board_main(
        argc, argv,
        {"alvor_dorvelcan_fwprg", hilcan_main, _zualvor_reset, publish_firmware_identity});
}
