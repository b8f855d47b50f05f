// Captures on APL systems: the selected Jorvan's capture routine reads the
// variables of other processors from result slots of the command library,
// claimed before the routine is generated and released when the capture
// ends (end of the fetch, next startcapture, board change, exit).
#pragma once

#include <cstdint>

// Replace the direct trace words of the Kestrin entries (and of Jorvan
// entries on another board) by result-slot addresses; raise 36, 122, 113 or
// 302.
void capture_prepare_mp_trace_vars(int i);
// The trigger variable: used as stored on the selected board, else read
// through a result slot; raise 33, 123, 113 or 302.
void capture_prepare_mp_trigger(int i);
// Release the kept requests under the board lock (error 104).
void capture_remove_mp_trace_vars(int i);
void capture_remove_mp_trigger(int i);
// Both, without raising: for the exit callback and record release.
void capture_release_mp(int i);
// True while an APL system is open (the capture commands' APL forms apply).
bool capture_apl_mode();
