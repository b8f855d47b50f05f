// Controller-board programs' Linux main: the board kind with the options of
// the controller board's profile (--host-ack, --slave-silent dsp|mc|both,
// --over-temperature SECONDS), see bremic_boot.h.
#pragma once

#include "boardprogram.h"

namespace boardprogram {
const BoardKind& bremic_board();
} // namespace boardprogram
