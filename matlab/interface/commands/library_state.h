// The process-wide state of the MATLAB interface library between MEX calls.
#pragma once

#include <cstdint>

struct CaptureInstance;

struct LibraryState {
    std::int32_t host_app_registered = 0;
    std::int32_t program_locked = 0;
    std::int32_t board_selected = 0;
    std::int32_t board_index = 0;
    std::int32_t mp_mode = 0;
    std::int32_t mp_system = -1;
    std::int32_t svctable_board = 0;
    std::int32_t trc_file_loaded = 0;
    char var_file_path[256] = {};
    const char* error_arg1 = "";
    const char* error_arg2 = "";
    char command_name[80] = {};
    CaptureInstance* capture_instances[11] = {};
    // Entries held by the TRC and map look-up caches (lookup_cache.h keeps
    // them); a board change empties both.
    std::int32_t trc_cache_count = 0;
    std::int32_t map_cache_count = 0;
};

extern LibraryState library_state;

// Both error arguments back to the empty text, so that a message never
// inserts a text left over from an earlier call.
void error_args_reset();
