// Linux main of cendracan_vexa_fwprg: the unit's board-program main (board
// runner options, the unit's --module and --can-* options), publishing the
// firmware identity the update tool reads and the embedded loader images the
// simulated CAN module checks its loaders against.
#include "boardprogram.h"
#include "can_vexa_flash.h"
#include "cendracan_vexa_fwprg.h"
#include "devices/canvexa.h"
#include "zucendra_startup.h"

int main(int argc, char** argv) {
    cendracan_publish_identity();
    bsim::cendra::set_can_vexa_images({fbtmc167, btmc167});
    return boardprogram::board_program_main(
        argc, argv,
        {"cendracan_vexa_fwprg", cendracan_main, _zucendra_reset, &boardprogram::cendra_board()});
}
