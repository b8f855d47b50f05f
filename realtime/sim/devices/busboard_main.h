// The Linux main of bus-board programs: the board runner's options
// (boardprogram.h), plus the simulated bus boards and the UARTs' wiring:
//
//   --hil-board SLOT            a HIL I/O board in the slot (repeatable)
//   --hil-fault NAME            fault of the last HIL board's CAN slave (none,
//                               no-answer, busy-loader, erase-error,
//                               write-error, verify-mismatch, status-timeout,
//                               over-temperature, version-block-mismatch)
//   --hil-flash FILE            the last HIL board's slave flash kept in FILE
//   --hil-cpu-type N            the slave's CPU type (3104: ten sectors)
//   --hil-board-id HEX          the last HIL board's id (upper 16 bits)
//   --hil-phantom SLOT          the scanner lists a HIL board nobody answers for
//   --hil-can-sram, --hil-can-bus-off CH@SEC, --can-log FILE,
//   --can-partner-script FILE, --can-partner-record FILE, --can-partner-rate BPS
//                               the HIL boards' CAN slaves and the simulated
//                               CAN bus (devices/hiloptions.h)
//   --serial-board SLOT         a serial interface board in the slot
//   --serial-jumper SLOT        that serial board's interrupt-line jumper is
//                               set wrong (its line register stays at 5)
//   --serial-rs485 SLOT:CH      that channel has an RS-485 transceiver (its
//                               driver follows modem-control RTS)
//   --ecu-board SLOT            an ECU interface board in the slot
//   --ecu-script TEXT           what the last ECU board's ECU side does, as
//                               "TIME CH ACTION [ARGS]; ..." (alive, dead,
//                               version V F, subint N[,N...], disconnect,
//                               connect; TIME in board seconds after the
//                               program started the channel's handshake;
//                               the protocol unit's on, zeros, silent,
//                               equip, expect, error, hold, release count
//                               from the board's start: devices/ecuboard.h)
//   --ecu-record FILE           the last ECU board's protocol units log what
//                               they see into FILE, a line each ("ch1 ...")
//   --uart-wire A,B             a wire between two UARTs: onboard, hil:SLOT,
//                               serial:SLOT:CH
//   --uart-pty UART=PATH        the UART bridged to a pty linked at PATH
//
// Every board a wire or bridge names must be given too; mistakes are named
// before the board starts. -h or --help lists every option.
#pragma once

#include <string>
#include <vector>

#include "board.h"
#include "devices/hilprofile.h"

namespace bsim::hil {

struct BusProgram {
    const char* name;
    bsim::ProgramMain program_main;
    void (*entry)();             // the start-up's reset entry
    void (*publish)() = nullptr; // further map symbols, before the run
    const char* usage = nullptr; // the program's own options, for the usage
};

// The bus-board options for a program's usage (-h, --help).
extern const char* const kBusOptionsUsage;

// Takes the bus-board options out of argv into system; the rest (argv[0]
// first) is left for the board runner's parser. False with a message.
bool take_bus_options(int argc, char** argv, HilSystem* system, std::vector<char*>* rest,
                      std::string* error);

int bus_board_main(int argc, char** argv, const BusProgram& program);

} // namespace bsim::hil
