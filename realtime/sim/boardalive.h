// Whether a published board still runs: the one answer every host gives.
//
// A board folder names its process in the description's "pid=" line. The
// board is alive while that process exists and is neither a zombie nor on its
// way out (a killed board process keeps its folder, and may stay a zombie
// until its parent collects it). A host that also watches the control
// block's heartbeat (word 11) sees a board that stopped polling.
//
// Small and free of the simulator, so that the board-access stand-ins link it
// too.
#pragma once

#include <string>

namespace bsim {

// The process exists and is neither a zombie nor exiting.
bool process_alive(long pid);

// The whole process id of the description's "pid=" line (one that starts a
// line), 0 when the file has none, or a value out of range.
long description_pid(const std::string& description_path);

enum class BoardLife {
    Absent, // no board folder (or no description in it)
    Gone,   // the folder is left behind by a process that no longer runs
    Alive,  // its process runs
};

// The life of the board published in folder. A description without a
// "pid=" line counts as alive (a memory-only board has no process).
BoardLife board_life(const std::string& folder, long* pid = nullptr);

} // namespace bsim
