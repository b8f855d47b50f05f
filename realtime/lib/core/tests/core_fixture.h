// Runs a piece of board-library code on a simulated processor board in a
// child process, the way a board program would run it.
#pragma once

#include <cstdio>
#include <functional>

#include "alvor/alvor_boot.h"
#include "board_check.h"

namespace coretest {

// body runs as the program's main after the start-up steps the library
// relies on (board-heap bounds, clock constants, global heap set-up); its
// return value becomes the child's exit code. Faults give 200 + reason.
int run_on_board(std::function<int()> body, bsim::alvor::AlvorBootSettings settings = {});

// Sets up what start-up and board initialisation leave for the library.
void library_startup();

} // namespace coretest
