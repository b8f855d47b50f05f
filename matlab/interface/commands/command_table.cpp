/*
 * Turns a command name into its numeric id by a linear, case-insensitive scan of a fixed table,
 * and chooses the handler column that serves a call. The ids are the link to the dispatcher:
 * handler_for switches on the same numbers, so a row here and its case there have to change
 * together.
 */
#include "command_table.h"

#include <strings.h>

// command_count must equal the number of rows. A spare element would hold an empty name with id 0,
// and an empty command would then match it and run as getapplinfo.
const CommandRow command_table[command_count] = {
    {"readi", 39},        {"readui", 40},         {"readf", 41},        {"writei", 43},
    {"writef", 44},       {"getaddr", 38},        {"getvaraddr", 36},   {"getptraddr", 35},
    {"getsimaddr", 37},   {"setframe", 48},       {"tracevars", 50},    {"settrigger", 49},
    {"fileinfo", 47},     {"convertfile", 46},    {"getboard", 34},     {"selectboard", 3},
    {"intrpt", 29},       {"intrptstate", 30},    {"resetdsp", 31},     {"isreset", 32},
    {"startdsp", 33},     {"lockprogram", 5},     {"unlockprogram", 6}, {"isapplrunning", 4},
    {"getapplinfo", 0},   {"loadvarfile", 8},     {"showservices", 9},  {"readdirect", 17},
    {"writedirect", 18},  {"readd", 42},          {"writed", 45},       {"multiprocessing", 7},
    {"writeieee32", 20},  {"readieee32", 19},     {"gettrcvar", 11},    {"read", 15},
    {"write", 16},        {"setvarproperty", 14}, {"getmapvar", 10},    {"getboardinfo", 1},
    {"searchtrc", 13},    {"searchmap", 12},      {"set", 21},          {"get", 22},
    {"startcapture", 23}, {"stopcapture", 24},    {"triggerstate", 25}, {"capturestate", 26},
    {"fetchdata", 27},    {"loadfile", 28},
};

// A null name and an unknown one both give -1. Since 0 is a real id, callers have to test for a
// negative result, not for zero.
int command_lookup(const char* name) {
    if (!name)
        return -1;
    for (const auto& row : command_table)
        if (::strcasecmp(row.name, name) == 0)
            return row.id;
    return -1;
}

// The system type counts only outside mode 0: (0, 103) gives SingleBoard, (1, 103) gives
// System103.
DispatchColumn dispatch_column(int mp_mode, int system_type) {
    if (mp_mode == 0)
        return DispatchColumn::SingleBoard;
    return system_type == 103 ? DispatchColumn::System103 : DispatchColumn::OtherSystem;
}

bool getapplinfo_system_form(int mp_mode, int argument_count) {
    return mp_mode == 1 || argument_count > 0;
}
