/*
 * Carries out the commands that select a board, query it, lock its program, interrupt, reset or
 * start it, and load a variable file. The commands share library_state, which holds the selected
 * board, the program lock flag, the capture instances and the texts for the next error. A typical
 * command checks its arguments and the selection, takes the board lock, makes one link call and
 * gives the lock back. Errors leave through error_raise, which does not return, so locks and
 * tables must be released before it. Selecting a board or loading a variable file first drops the
 * captures and lookup caches of the earlier state.
 */
#include "board_commands.h"

#include "TvInfo.h"
#include "Zucoml32.h"
#include "arg_helpers.h"
#include "capture/capture_gen.h"
#include "capture/capture_install.h"
#include "capture/capture_instance.h"
#include "library_state.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "mex_args.h"
#include "mp_commands.h"
#include "sarnic_errors.h"
#include "sarnic_print.h"
#include "variables/lookup_cache.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string selected_board_name() {
    char name[12] = {};
    if (link_get_board_name(library_state.board_index, name) != 0)
        return {};
    return name;
}

// The type is the low 16 bits of the word, so 0x00030002 gives 2. A failed query gives 0, which
// require_signal_processor_board rejects like any other unsuitable type.
unsigned selected_board_type() {
    std::uint32_t type = 0;
    if (link_get_board_type(library_state.board_index, &type) != 0)
        return 0;
    return type & 0xFFFF;
}

// The text is used after the temporary name string is gone, so it has to come from mex_error_text
// and not from the string itself.
[[noreturn]] void raise_with_board_name(int code) {
    const char* name = mex_error_text(0, selected_board_name());
    library_state.error_arg1 = name;
    library_state.error_arg2 = name;
    error_raise(code);
}

[[noreturn]] void raise_with_index(int code, int index) {
    library_state.error_arg1 = mex_error_text(0, std::to_string(index));
    error_raise(code);
}

void require_board_selected() {
    if (!library_state.board_selected)
        error_raise(0);
}

void require_no_arguments(int nrhs) {
    if (nrhs != 0)
        error_raise(2);
}

// Callers check the selection first, because the type query uses board_index. Multiprocessing mode
// is refused with the same code 3, even on boards of type 2 or 4.
void require_signal_processor_board() {
    unsigned type = selected_board_type();
    if (type != 2 && type != 4)
        error_raise(3);
    if (library_state.mp_mode)
        error_raise(3);
}

// Once this returns, the caller holds the board lock and must call link_unlock_board on every way
// out, also ahead of an error_raise.
void lock_board_or_raise() {
    if (link_lock_board(library_state.board_index) != 0)
        error_raise(104);
}

// Goes from the board's application path to its map file, from there to an address table, and with
// that finds the command server. cmd_selectboard must set board_index and board_selected
// beforehand, since board_appl_running raises without a selection. Each failure clears
// board_selected before raising, so a board without its server does not stay selected.
void board_attach_cmd_server() {
    char path[256] = {};
    char stamp[16] = {};
    const bool running = board_appl_running() == 1;
    // An empty path counts as no running application, because no map file name could be derived
    // from it.
    if (!running || link_get_appl_info(library_state.board_index, path, stamp) != 0 ||
        path[0] == '\0') {
        library_state.board_selected = 0;
        std::string name = selected_board_name();
        if (name.empty())
            error_raise(111);
        const char* text = mex_error_text(0, name);
        library_state.error_arg1 = text;
        library_state.error_arg2 = text;
        error_raise(103);
    }
    const std::string map = map_path_from_application(path);
    VAR_AddrTable* table = nullptr;
    if (const int code = VAR_init_addr_table(map.c_str(), &table); code != 0) {
        library_state.board_selected = 0;
        // A map file that exists but cannot be read says where it went wrong.
        if (code != VAR_ERR_OPEN) {
            const std::string detail = std::string("Sarnic > ") + VAR_get_last_error();
            sarnic_warning(detail.c_str());
        }
        library_state.error_arg1 = mex_error_text(0, selected_board_name());
        library_state.error_arg2 = mex_error_text(1, map);
        error_raise(108);
    }
    if (link_find_cmd_server(table) != 0) {
        library_state.board_selected = 0;
        // The table serves only this lookup, so it is disposed of on both outcomes, here before
        // error_raise leaves the function.
        VAR_dispose_addr_table(table);
        error_raise(115);
    }
    VAR_dispose_addr_table(table);
}

// Fills plhs[0] whatever the output count: MATLAB lets a MEX function return one value even when
// none was requested, and shows it as ans.
void return_double(int, mxArray* plhs[], double value) {
    plhs[0] = mxCreateDoubleScalar(value);
}

} // namespace

// A failed query counts as not running. With no board selected this raises error 0, which also
// covers callers that make no check of their own, such as cmd_getapplinfo_board.
int board_appl_running() {
    require_board_selected();
    std::uint32_t running = 0;
    if (link_is_appl_running(library_state.board_index, &running) != 0)
        return 0;
    return running ? 1 : 0;
}

void release_captures() {
    char warning[160];
    for (int slot = 0; slot <= 10; ++slot) {
        CaptureInstance* c = library_state.capture_instances[slot];
        if (!c)
            continue;
        // An instance without a buffer on the board skips the warning and the board release and
        // goes straight to capture_instance_free.
        if (c->board_buffer != 0) {
            if (c->svc_slot >= 0 || c->hostsvc_installed) {
                std::snprintf(warning, sizeof warning,
                              "Sarnic > The data acquisition carried out by the capture service "
                              "number %d has been "
                              "stopped and the trace buffer has been freed!",
                              slot);
                sarnic_warning(warning);
            }
            // The trace entry or host-service table leaves the board before
            // its buffer, so that the board never runs a freed routine.
            if (capture_instance_release_board(slot) == 3)
                error_raise(104);
        }
        capture_instance_free(slot);
    }
}

// Must run while board_index still names the old board, because the program unlock acts on it.
// When the board lock cannot be taken it returns 1 before caches, captures or the multiprocessing
// system are touched. A failed program unlock is only printed, program_locked stays set and the
// rest of the cleanup goes on.
int board_change_cleanup() {
    if (library_state.program_locked) {
        if (link_lock_board(library_state.board_index) != 0)
            return 1;
        if (link_unlock_program(library_state.board_index) != 0)
            sarnic_print("Unrecoverable Error: Unlocking DSP program\n");
        else
            library_state.program_locked = 0;
        link_unlock_board(library_state.board_index);
    }
    lookup_caches_clear();
    library_state.trc_file_loaded = 0;
    release_captures();
    mp_release_system();
    return 0;
}

// The working board, a string and an index are all reduced to a name, which link_find_board then
// resolves. Cleanup comes before that lookup, so a selection that fails with 102 has already
// released the captures and caches.
void cmd_selectboard(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs > 1)
        error_raise(2);
    std::string name;
    if (nrhs == 0) {
        name = GetWorkingBoardName();
        if (name.empty())
            error_raise(107);
        char notice[64];
        std::snprintf(notice, sizeof notice, "     Sarnic > WorkingBoard = '%s'.\n", name.c_str());
        sarnic_print(notice);
    } else if (mxIsChar(prhs[0])) {
        name = mex_string(prhs[0]);
    } else if (mex_is_number(prhs[0])) {
        const std::int32_t index = mex_truncated(mxGetScalar(prhs[0]));
        char buf[12] = {};
        if (link_get_board_name(index, buf) != 0)
            raise_with_index(101, index);
        name = buf;
    } else {
        error_raise(13);
    }

    if (board_change_cleanup() == 1)
        error_raise(104);
    // Slot 1 must hold an instance after a board change; one that is still there is kept.
    if (!library_state.capture_instances[1] && !capture_instance_alloc(1))
        error_raise(200);

    std::int32_t index = -1;
    if (link_find_board(name.c_str(), &index) != 0) {
        library_state.error_arg1 = mex_error_text(0, name);
        error_raise(102);
    }
    std::uint32_t type = 0;
    link_get_board_type(index, &type);
    // Both fields are set before the type is examined, because board_attach_cmd_server reads them.
    library_state.board_index = index;
    library_state.board_selected = 1;
    type &= 0xFFFF;
    if (type == 2 || type == 4) {
        // These boards have no command server; queue addresses of an earlier
        // board must not lead a transfer into this board's memory.
        link_clear_cmd_server();
        library_state.svctable_board = 1;
        return;
    }
    if (type >= 8 && type <= 11) {
        board_attach_cmd_server();
        library_state.svctable_board = 0;
        return;
    }
    link_clear_cmd_server();
    library_state.error_arg1 =
        "different from ZuJorvan, ZuAlvor, ZuLomeda, ZuBremic, ZuMurrel and ZuCendra";
    error_raise(4);
}

// All names are collected before an output is created, so a bad index raises 109 with nothing half
// filled. Three indices give three strings for three outputs, or a 3-by-1 cell for a single
// output; one index gives a plain string.
void cmd_getboard(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1)
        error_raise(2);
    if (!mxIsNumeric(prhs[0]))
        error_raise(13);
    const std::size_t n = mxGetNumberOfElements(prhs[0]);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t index = mex_truncated(mex_numeric_element(prhs[0], i));
        char name[12] = {};
        if (link_get_board_name(index, name) != 0)
            raise_with_index(109, index);
        names.emplace_back(name);
    }
    if (nlhs >= 2) {
        if (static_cast<std::size_t>(nlhs) != n)
            error_raise(8);
        for (std::size_t i = 0; i < n; ++i)
            plhs[i] = mxCreateString(names[i].c_str());
        return;
    }
    if (n == 1) {
        plhs[0] = mxCreateString(names[0].c_str());
        return;
    }
    mxArray* cell = mxCreateCellMatrix(static_cast<mwSize>(n), 1);
    for (std::size_t i = 0; i < n; ++i)
        mxSetCell(cell, static_cast<mwIndex>(i), mxCreateString(names[i].c_str()));
    plhs[0] = cell;
}

void cmd_getboardinfo(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    struct Found {
        std::string name;
        std::string type;
        int index;
    };
    std::vector<Found> boards;
    // Indices without a board are skipped, so the position in the result may differ from the board
    // index: boards at 0 and 3 become elements 1 and 2 in MATLAB, with index fields 0 and 3.
    for (int index = 0; index < 20; ++index) {
        char name[12] = {};
        if (link_get_board_name(index, name) != 0)
            continue;
        std::uint32_t type = 0;
        link_get_board_type(index, &type);
        boards.push_back({name, board_type_name(type & 0xFFFF), index});
    }
    const char* fields[] = {"name", "type", "index"};
    // With no boards found the struct still has one element, whose fields stay empty.
    mxArray* s =
        mxCreateStructMatrix(1, boards.empty() ? 1 : static_cast<mwSize>(boards.size()), 3, fields);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        mxSetField(s, static_cast<mwIndex>(i), "name", mxCreateString(boards[i].name.c_str()));
        mxSetField(s, static_cast<mwIndex>(i), "type", mxCreateString(boards[i].type.c_str()));
        mxSetField(s, static_cast<mwIndex>(i), "index", mxCreateDoubleScalar(boards[i].index));
    }
    plhs[0] = s;
}

void cmd_getapplinfo_board(int, mxArray* plhs[], int, const mxArray*[]) {
    if (!board_appl_running())
        raise_with_board_name(103);
    char path[256] = {};
    char stamp[16] = {};
    if (link_get_appl_info(library_state.board_index, path, stamp) != 0)
        raise_with_board_name(103);
    mxArray* dir_out = nullptr;
    mxArray* dir_in = mxCreateString(path);
    mexCallMATLAB(1, &dir_out, 1, &dir_in, "dir");
    mxDestroyArray(dir_in);
    mxArray* date = nullptr;
    // For a missing file dir returns an empty struct array, so the element count is tested before
    // a field is read.
    if (dir_out && mxIsStruct(dir_out) && mxGetNumberOfElements(dir_out) > 0)
        date = mxGetField(dir_out, 0, "date");
    if (!date) {
        if (dir_out)
            mxDestroyArray(dir_out);
        library_state.error_arg1 = mex_error_text(0, path);
        error_raise(204);
    }
    const char* fields[] = {"name", "date", "board", "type", "enabled"};
    mxArray* s = mxCreateStructMatrix(1, 1, 5, fields);
    mxSetField(s, 0, "name", mxCreateString(path));
    // The date belongs to dir_out, which is destroyed next; the result needs its own copy.
    mxSetField(s, 0, "date", mxDuplicateArray(date));
    mxDestroyArray(dir_out);
    mxSetField(s, 0, "board", mxCreateString(selected_board_name().c_str()));
    mxSetField(s, 0, "type", mxCreateString(board_type_name(selected_board_type())));
    mxSetField(s, 0, "enabled", mxCreateDoubleScalar(1));
    plhs[0] = s;
}

void cmd_isapplrunning(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    return_double(nlhs, plhs, board_appl_running());
}

void cmd_lockprogram(int, mxArray*[], int, const mxArray*[]) {
    if (library_state.program_locked)
        return;
    require_board_selected();
    if (!board_appl_running())
        raise_with_board_name(103);
    lock_board_or_raise();
    // The flag follows only a successful link call, because board_change_cleanup uses it to decide
    // whether a program unlock is due.
    if (link_lock_program(library_state.board_index) == 0)
        library_state.program_locked = 1;
    link_unlock_board(library_state.board_index);
}

// Unlike cmd_lockprogram, this does not require a running application, so the lock can be given
// back after the program has stopped.
void cmd_unlockprogram(int, mxArray*[], int, const mxArray*[]) {
    if (!library_state.program_locked)
        return;
    require_board_selected();
    lock_board_or_raise();
    if (link_unlock_program(library_state.board_index) == 0)
        library_state.program_locked = 0;
    link_unlock_board(library_state.board_index);
}

void cmd_intrpt(int, mxArray*[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    require_board_selected();
    if (!board_appl_running())
        raise_with_board_name(103);
    lock_board_or_raise();
    link_interrupt_board(library_state.board_index);
    link_unlock_board(library_state.board_index);
}

void cmd_intrptstate(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    require_board_selected();
    require_signal_processor_board();
    lock_board_or_raise();
    std::uint32_t state = 0;
    // The link's code is printed, not raised, and the state is returned whatever the code was.
    const std::int32_t code = link_get_interrupt_state(library_state.board_index, &state);
    char text[40];
    std::snprintf(text, sizeof text, "ErrorCode = %d\n", code);
    sarnic_print(text);
    link_unlock_board(library_state.board_index);
    return_double(nlhs, plhs, state);
}

void cmd_resetdsp(int, mxArray*[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    require_board_selected();
    // This test precedes the type test, so a board with no running application gets error 103 even
    // if its type would be refused.
    if (!board_appl_running())
        raise_with_board_name(103);
    require_signal_processor_board();
    lock_board_or_raise();
    if (link_reset_board(library_state.board_index) != 0) {
        link_unlock_board(library_state.board_index);
        library_state.error_arg1 = "reset";
        error_raise(105);
    }
    link_unlock_board(library_state.board_index);
}

void cmd_isreset(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    require_board_selected();
    require_signal_processor_board();
    std::uint32_t state = 0;
    link_is_board_reset(library_state.board_index, &state);
    return_double(nlhs, plhs, state);
}

// Needs no running application, in contrast to cmd_resetdsp.
void cmd_startdsp(int, mxArray*[], int nrhs, const mxArray*[]) {
    require_no_arguments(nrhs);
    require_board_selected();
    require_signal_processor_board();
    lock_board_or_raise();
    if (link_start_board(library_state.board_index) != 0) {
        link_unlock_board(library_state.board_index);
        library_state.error_arg1 = "start";
        error_raise(105);
    }
    link_unlock_board(library_state.board_index);
}

void cmd_loadvarfile(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    require_board_selected();
    if (nrhs != 1)
        error_raise(2);
    if (!mxIsChar(prhs[0]))
        error_raise(9);
    lookup_caches_clear();
    library_state.trc_file_loaded = 0;
    release_captures();
    mp_release_system();
    const std::string name = mex_string(prhs[0], 1024);
    if (name.size() > 255)
        error_raise(13);
    std::snprintf(library_state.var_file_path, sizeof library_state.var_file_path, "%s",
                  name.c_str());
    // The last dot counts, so "model.v2.trc" gives ".trc". A name whose only dot comes first, such
    // as ".trc", raises 25, and "/a.b/file" yields ".b/file" and raises 34.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        error_raise(25);
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".sdf")
        cmd_multiprocessing(0, nullptr, nrhs, prhs);
    else if (ext != ".trc")
        error_raise(34);
    else
        library_state.trc_file_loaded = 1;
    std::string full;
    // A relative name can pass the earlier length test and still fail here: 250 characters behind
    // the 6 of "/home/" make 256, which raises 13.
    if (!make_full_path(name, full))
        error_raise(13);
    std::snprintf(library_state.var_file_path, sizeof library_state.var_file_path, "%s",
                  full.c_str());
}

// Gives a 1-by-0 matrix without looking at arguments or state, so it works with no board selected.
void cmd_showservices_empty(int, mxArray* plhs[], int, const mxArray*[]) {
    plhs[0] = mxCreateDoubleMatrix(1, 0, mxREAL);
}
