// The floating-point entry's tables and flags (ppc_exception_entry.h) of the
// processor board, the prototyping unit and the controller board: handlers,
// counters and modes of the twelve kinds, reached through the pointers that
// the start-up sets.
#include "ppc_exception_entry.h"

zualvor_exc_handler ExcTable[ZUALVOR_EXC_KINDS] = {};
std::uint32_t ExcCounterTable[ZUALVOR_EXC_KINDS] = {};
// Mode 5 at load: the first exception is recorded with its registers, then
// the program does not go on.
std::uint32_t ExcModeTable[ZUALVOR_EXC_KINDS] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
zualvor_exc_handler* ptExcTable = nullptr;
std::uint32_t* ptExcCounterTable = nullptr;
std::uint32_t* ptExcModeTable = nullptr;
std::uint32_t FirstExceptionFlag = 0;
std::uint32_t ppc_exc_mask_register = 0xFFFFFFFF;
