// The MEX entry of sarnic: command look-up, first-call set-up, dispatch by
// mode and the exit callback. Errors of the commands arrive here as
// SarnicError and leave through MATLAB's error exit only after every C++
// frame has unwound.
#include "mex.h"

#include "board_commands.h"
#include "capture/capture_commands.h"
#include "capture/capture_gen.h"
#include "capture/capture_install.h"
#include "capture/capture_instance.h"
#include "command_table.h"
#include "library_state.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "mp_commands.h"
#include "multiprocessing/mp_system.h"
#include "sarnic_errors.h"
#include "sarnic_print.h"
#include "servicegroups/svcgrp_commands.h"
#include "var_commands.h"
#include "variables/lookup_cache.h"
#include "variables/varrow.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Printing through "%s" keeps a percent sign in the text from being read as a format.
void mex_print(const char* text) {
    mexPrintf("%s", text);
}
void mex_warning(const char* text) {
    mexWarnMsgTxt(text);
}

// Memory from mxCalloc is normally freed when the MEX call ends. Capture instances have to survive
// until later calls, so the block is made persistent and then lives until mxFree.
void* persistent_calloc(std::size_t bytes) {
    void* p = mxCalloc(1, bytes);
    if (p)
        mexMakeMemoryPersistent(p);
    return p;
}

// The handlers of one command, one for each DispatchColumn. A null entry makes run raise "Function
// not implemented" instead of calling it.
struct HandlerRow {
    CommandHandler single_board;
    CommandHandler system103;
    CommandHandler other_system;
};

// Maps an id from command_table to its handlers. A command that works alike in each mode repeats
// one handler three times; one that differs only between a single board and a system has the same
// _mp handler in both system columns. No table row carries id 2, so no name leads to that case.
HandlerRow handler_for(int id) {
    switch (id) {
    case 34:
        return {cmd_getboard, cmd_getboard, cmd_getboard};
    case 3:
        return {cmd_selectboard, cmd_selectboard, cmd_selectboard};
    case 29:
        return {cmd_intrpt, cmd_intrpt, cmd_intrpt};
    case 30:
        return {cmd_intrptstate, cmd_intrptstate, cmd_intrptstate};
    case 31:
        return {cmd_resetdsp, cmd_resetdsp, cmd_resetdsp};
    case 32:
        return {cmd_isreset, cmd_isreset, cmd_isreset};
    case 33:
        return {cmd_startdsp, cmd_startdsp, cmd_startdsp};
    case 5:
        return {cmd_lockprogram, cmd_lockprogram, cmd_lockprogram};
    case 6:
        return {cmd_unlockprogram, cmd_unlockprogram, cmd_unlockprogram};
    case 4:
        return {cmd_isapplrunning, cmd_isapplrunning_mp, cmd_isapplrunning_mp};
    case 0:
        return {cmd_getapplinfo_board, cmd_getapplinfo_system, cmd_getapplinfo_system};
    case 8:
        return {cmd_loadvarfile, cmd_loadvarfile, cmd_loadvarfile};
    case 9:
        return {cmd_showservices_empty, svcgrp_showservices, cmd_showservices_empty};
    case 1:
        return {cmd_getboardinfo, cmd_getboardinfo, cmd_getboardinfo};
    case 2:
        return {nullptr, nullptr, nullptr};
    case 7:
        return {cmd_multiprocessing, cmd_multiprocessing, cmd_multiprocessing};
    case 14:
        return {cmd_setvarproperty, cmd_setvarproperty, cmd_setvarproperty};
    case 38:
        return {cmd_getaddr, cmd_getaddr_mp, cmd_getaddr_mp};
    case 10:
        return {cmd_getmapvar, cmd_getmapvar_mp, cmd_getmapvar_mp};
    case 11:
        return {cmd_gettrcvar, cmd_gettrcvar_mp, cmd_gettrcvar_mp};
    case 12:
        return {cmd_searchmap, cmd_searchmap_mp, cmd_searchmap_mp};
    case 13:
        return {cmd_searchtrc, cmd_searchtrc_mp, cmd_searchtrc_mp};
    case 35:
        return {cmd_getptraddr, cmd_getptraddr_mp, cmd_getptraddr_mp};
    case 36:
        return {cmd_getvaraddr, cmd_getvaraddr_mp, cmd_getvaraddr_mp};
    case 37:
        return {cmd_getsimaddr, cmd_getsimaddr_mp, cmd_getsimaddr_mp};
    case 15:
        return {cmd_read, cmd_read_mp, cmd_read_mp};
    case 17:
        return {cmd_readdirect, cmd_readdirect_mp, cmd_readdirect_mp};
    case 16:
        return {cmd_write, cmd_write_mp, cmd_write_mp};
    case 18:
        return {cmd_writedirect, cmd_writedirect_mp, cmd_writedirect_mp};
    case 39:
        return {cmd_readi, cmd_readi_mp, cmd_readi_mp};
    case 40:
        return {cmd_readui, cmd_readui_mp, cmd_readui_mp};
    case 41:
        return {cmd_readf, cmd_readf_mp, cmd_readf_mp};
    case 42:
        return {cmd_readd, cmd_readd_mp, cmd_readd_mp};
    case 19:
        return {cmd_readieee32, cmd_readieee32_mp, cmd_readieee32_mp};
    case 43:
        return {cmd_writei, cmd_writei_mp, cmd_writei_mp};
    case 44:
        return {cmd_writef, cmd_writef_mp, cmd_writef_mp};
    case 45:
        return {cmd_writed, cmd_writed_mp, cmd_writed_mp};
    case 20:
        return {cmd_writeieee32, cmd_writeieee32_mp, cmd_writeieee32_mp};
    // Capture: capture instances on single boards and APL systems, service
    // groups on SDF systems of Alvor boards.
    case 21:
        return {cmd_set, svcgrp_set, cmd_set};
    case 22:
        return {cmd_get, svcgrp_get, cmd_get};
    case 23:
        return {cmd_startcapture, svcgrp_startcapture, cmd_startcapture};
    case 24:
        return {cmd_stopcapture, svcgrp_stopcapture, cmd_stopcapture};
    case 25:
        return {cmd_triggerstate, svcgrp_triggerstate, cmd_triggerstate};
    case 26:
        return {cmd_capturestate, svcgrp_capturestate, cmd_capturestate};
    case 27:
        return {cmd_fetchdata, svcgrp_fetchdata, cmd_fetchdata};
    case 28:
        return {cmd_loadfile, cmd_loadfile, cmd_loadfile};
    case 46:
        return {cmd_convertfile, cmd_convertfile, cmd_convertfile};
    case 47:
        return {cmd_fileinfo, cmd_fileinfo, cmd_fileinfo};
    case 48:
        return {cmd_setframe, svcgrp_setframe, cmd_setframe};
    case 49:
        return {cmd_settrigger, svcgrp_settrigger, cmd_settrigger_mp};
    case 50:
        return {cmd_tracevars, svcgrp_tracevars, cmd_tracevars_mp};
    default:
        break;
    }
    return {nullptr, nullptr, nullptr};
}

int current_system_type() {
    return mp_system_current_type();
}

// Run by the first command with a known name, and again by later ones until registration succeeds,
// because host_app_registered is set only after that. Errors leave as exceptions, so the steps
// after a failed one are not run.
void first_call_setup() {
    link_load_library();
    const std::int32_t code = link_register_host_app("Sarnic");
    if (code != 0) {
        char detail[128];
        std::snprintf(detail, sizeof detail,
                      " > Error registering host application. ErrorCode = %d", code);
        char text[256];
        std::snprintf(text, sizeof text, "  %s %s", "Sarnic", detail);
        error_raise_text(text);
    }
    library_state.host_app_registered = 1;
    lookup_caches_clear();
    for (auto& slot : library_state.capture_instances)
        slot = nullptr;
    if (!capture_instance_alloc(1))
        error_raise(200);
}

// Undoes what the calls have built up: first the program lock, then caches and capture instances,
// then the multiprocessor system, and last the registration and the link library. The library is
// freed last on each path, because the steps before it still make link calls. Problems are printed
// rather than raised, so that the remaining steps still run.
void at_exit() {
    // Set-up may have loaded the library and then failed to register, which leaves only the
    // library to release.
    if (!library_state.host_app_registered) {
        link_free_library();
        return;
    }
    const std::int32_t board = library_state.board_index;
    if (library_state.program_locked) {
        // The program is unlocked under the board lock, which is given back afterwards.
        if (link_lock_board(board) != 0)
            mexPrintf("Unrecoverable Error in AtExit: Locking board\n");
        if (link_unlock_program(board) != 0)
            mexPrintf("Unrecoverable Error in AtExit: Unlocking DSP program\n");
        else
            library_state.program_locked = 0;
        link_unlock_board(board);
    }
    lookup_caches_clear();
    for (int slot = 0; slot <= 10; ++slot) {
        CaptureInstance* c = library_state.capture_instances[slot];
        if (!c)
            continue;
        // Only an instance with a board buffer has something to give back on the board. This comes
        // before capture_instance_free, since the buffer is recorded in the instance itself.
        if (c->board_buffer != 0 && capture_instance_release_board(slot) == 3)
            mexPrintf("Unrecoverable Error in AtExit: Locking board\n");
        capture_instance_free(slot);
    }
    mp_release_system();
    // If unregistering fails, the state flags are left as they are and only the library is still
    // freed.
    if (link_unregister_host_app() != 0) {
        mexPrintf("%s > Unrecoverable Error in AtExit: Unregistering the host application\n",
                  "Sarnic");
        link_free_library();
        return;
    }
    library_state.host_app_registered = 0;
    library_state.program_locked = 0;
    library_state.board_selected = 0;
    link_clear_cmd_server();
    link_free_library();
}

// Carries out one call: resolves the command name, sets the library up if needed, picks the
// handler for the current mode and passes on the remaining arguments. A call without arguments
// does nothing and is no error. Failures are thrown and end in mexFunction.
void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    error_args_reset();
    if (nrhs == 0)
        return;
    // Registered before set-up, so that the clean-up is in place even if set-up stops halfway.
    if (mexAtExit(at_exit) != 0)
        mexPrintf("Error registering exit-function\n");
    if (!mxIsChar(prhs[0]))
        error_raise(9);
    // At most 78 characters of the name are taken.
    char name[80] = {};
    mxGetString(prhs[0], name, 79);
    std::memcpy(library_state.command_name, name, sizeof name);
    // error_arg1 is a bare pointer, so it is aimed at the copy in library_state and not at the
    // local name, which ends with this frame.
    library_state.error_arg1 = library_state.command_name;
    const int id = command_lookup(library_state.command_name);
    // An unknown name is refused before set-up, so a mistyped first command neither loads the
    // library nor registers the application.
    if (id < 0)
        error_raise(1);
    if (!library_state.host_app_registered)
        first_call_setup();

    const HandlerRow row = handler_for(id);
    CommandHandler handler = row.single_board;
    // For example, "set" has id 21: mode 0 runs cmd_set, a system of type 103 runs svcgrp_set, and
    // another system type runs cmd_set again. "read", id 15, runs cmd_read in mode 0 and
    // cmd_read_mp for both kinds of system.
    switch (dispatch_column(library_state.mp_mode, current_system_type())) {
    case DispatchColumn::SingleBoard:
        break;
    case DispatchColumn::System103:
        handler = row.system103;
        break;
    case DispatchColumn::OtherSystem:
        handler = row.other_system;
        break;
    }
    // Arguments select the system form even in mode 0. nrhs includes the command name, so
    // getapplinfo with one argument arrives with nrhs 2, passes 1 here and replaces
    // cmd_getapplinfo_board.
    if (id == 0 && getapplinfo_system_form(library_state.mp_mode, nrhs - 1))
        handler = cmd_getapplinfo_system;
    if (!handler)
        error_raise_text("    Sarnic > Function not implemented.\n");
    // Handlers do not see the command name: their prhs[0] is the argument after it, and their nrhs
    // is one less.
    handler(nlhs, plhs, nrhs - 1, prhs + 1);
}

} // namespace

// The entry point MATLAB calls. It connects the output and memory functions, lets run do the work,
// and turns a SarnicError or a failed allocation into a MATLAB error.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // The text outlives this frame: MATLAB's error exit does not return.
    static char error_text[1024];
    error_text[0] = '\0';
    sarnic_set_sinks(mex_print, mex_warning);
    // Set before run, because first-call set-up already allocates a capture instance. The two
    // functions belong together: what persistent_calloc returns has to be released with mxFree.
    capture_set_allocator(persistent_calloc, mxFree);
    try {
        run(nlhs, plhs, nrhs, prhs);
        return;
    } catch (const SarnicError& e) {
        // Only the text is copied here, cut to 1023 characters if longer. The exception and its
        // string are destroyed when the catch block ends, which has to happen before mexErrMsgTxt
        // leaves without returning.
        std::snprintf(error_text, sizeof error_text, "%s", e.text.c_str());
    } catch (const std::bad_alloc&) {
        // Uses the same message number that first_call_setup raises when a capture instance cannot
        // be allocated.
        std::snprintf(error_text, sizeof error_text, "%s", error_message(200, "", "").c_str());
    }
    mexErrMsgTxt(error_text);
}
