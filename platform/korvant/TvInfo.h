// Stand-in for the maker's closed board-information library (TvInfo): only the
// name of the working board. The working board is what the environment
// variable KORVANT_WORKING_BOARD names; unset or empty means none is set.
#pragma once

extern "C" {
// Name of the working board, an empty text when none is set. The text stays
// valid until the next call.
const char* GetWorkingBoardName();
}
