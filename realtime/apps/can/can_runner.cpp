// Linux main of alvor_can_fwprg: the bus-board programs' main
// (devices/busboard_main.h: board runner options, simulated HIL I/O boards
// and the CAN bus).
#include "alvor_can_fwprg.h"
#include "devices/busboard_main.h"
#include "zualvor_startup.h"

int main(int argc, char** argv) {
    return bsim::hil::bus_board_main(argc, argv,
                                     {"alvor_can_fwprg", alvor_can_main, _zualvor_reset});
}
