// Stand-in for "PolluxN.dll", the board-access library for boards on the
// network. Built from the source of Pollux (Pollux.h lists its entry points and
// ordinals); here it reaches the same simulated boards of the board directory,
// since the simulator has no network of its own.
#pragma once

#include "Pollux.h"
