// The options of board programs that run with simulated HIL I/O boards on
// the peripheral bus; the rest of argv goes to the board runner's parser.
//
//   --hil-board SLOT            a HIL I/O board in the slot (repeatable)
//   --hil-fault NAME            fault of the last board's CAN slave (see
//                               parse_slave_fault)
//   --hil-flash FILE            the last board's slave flash kept in FILE
//   --hil-cpu-type N            the slave's CPU type (3104: ten sectors)
//   --hil-board-id HEX          the last board's id (upper 16 bits)
//   --hil-phantom SLOT          the scanner lists a HIL board nobody answers for
//   --hil-can-sram              the last board's CAN slave runs from its static
//                               RAM from power-on
//   --hil-can-bus-off CH@SEC    channel CH of the last board's CAN slave goes
//                               bus-off SEC virtual seconds after its start
//                               (repeatable)
//   --can-log FILE              every frame of the simulated CAN bus, in
//                               candump's log format
//   --can-partner-script FILE   a partner node on the bus sends the script's
//                               frames ("SECONDS ID#DATA" a line)
//   --can-partner-record FILE   ... and records what it receives (candump log)
//   --can-partner-rate BPS      its bit rate (default 500000)
//   --hil-timing-wire, --hil-pulses, --hil-io-fault, --hil-dsp-image
//                               the engine functions (devices/hilio_options.h)
#pragma once

#include <string>
#include <vector>

#include "devices/hilprofile.h"

namespace bsim::hil {

// Takes our own options out of argv; false with a message naming the option.
bool take_hil_options(int argc, char** argv, HilSystem* system, std::vector<char*>* rest,
                      std::string* error);

} // namespace bsim::hil
