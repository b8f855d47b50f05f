// Options of the HIL I/O boards' engine functions (after --hil-board SLOT,
// for the last board given):
//
//   --hil-timing-wire C         timing output C drives timing input C (1..6)
//   --hil-pulses SCRIPT         the ECU stimulus (devices/hilpulses.h)
//   --hil-io-fault NAME         table-readback, window-readback,
//                               intpos-readback, dsp-no-answer,
//                               dsp-load-error, dsp-semaphores-held
//   --hil-dsp-image any         the signal processor takes any image (by
//                               default it expects the test firmware's)
#pragma once

#include <string>

#include "devices/hilengine.h"

namespace bsim::hil {

// 1 taken, 0 not one of these options, -1 bad value (error names it).
int take_hil_io_option(const std::string& opt, const char* value, HilIoSettings* io,
                       std::string* error);

} // namespace bsim::hil
