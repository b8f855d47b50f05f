// Linux main of alvor_hilio_fwprg: the bus-board programs' main
// (devices/busboard_main.h: board runner options and simulated HIL I/O
// boards with their engine options).
#include "alvor_hilio_fwprg.h"
#include "devices/busboard_main.h"
#include "zualvor_startup.h"

int main(int argc, char** argv) {
    return bsim::hil::bus_board_main(argc, argv,
                                     {"alvor_hilio_fwprg", alvor_hilio_main, _zualvor_reset});
}
