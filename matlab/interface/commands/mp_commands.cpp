/*
 * Opens, describes and closes multiprocessor systems for MEX callers. Opening releases the current
 * system first, loads an SDF and then follows the system's type: an APL system gets a
 * command-library handle, while an SDF system works with handle -1. The handle and the mode go
 * into library_state only after loading has succeeded, and the two query commands read them from
 * there. The information command can also open a system just for its own answer, pushed over the
 * current one and popped again on the way out. Errors leave as exceptions thrown through
 * error_raise.
 */
#include "mp_commands.h"

#include "arg_helpers.h"
#include "library_state.h"
#include "link/board_link.h"
#include "mex_args.h"
#include "multiprocessing/mp_system.h"
#include "multiprocessing/mpcmd.h"
#include "sarnic_errors.h"
#include "sarnic_print.h"
#include "servicegroups/svcgrp.h"
#include "variables/data_types.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The APL file is made from the SDF by the M-function; its answer is not
// looked at, a missing APL file shows up when it is opened.
void convert_sdf(const std::string& sdf) {
    mxArray* in = mxCreateString(sdf.c_str());
    mxArray* out = nullptr;
    mexCallMATLAB(1, &out, 1, &in, "sarnic_sdf2apl");
    mxDestroyArray(in);
    // out starts as null, so a call that hands back no array skips the destroy.
    if (out)
        mxDestroyArray(out);
}

// Puts the text into the first %s of the slot for code. error_raise throws, so control does not
// come back and callers need no return after it.
[[noreturn]] void raise_named(int code, const std::string& text) {
    library_state.error_arg1 = mex_error_text(0, text);
    error_raise(code);
}

void open_apl_system(const std::string& apl) {
    std::int32_t h = -1;
    if (const std::int32_t code = mpcmd_open_system(apl.c_str(), &h)) {
        char text[700];
        std::snprintf(text, sizeof text,
                      "\nThe file '%s' caused an error. CMD_SERVER_ERR_CODE = %d \n",
                      mpcmd_get_error_file(), code);
        sarnic_print(text);
        raise_named(203, apl);
    }
    // From here on h is open, so each failure path closes it before raising.
    if (mp_system_check_running(h) != 0) {
        mpcmd_close_system(h);
        error_raise(110);
    }
    mp_system_create_apl(h);
    const std::int32_t code = mp_system_load_trc();
    // Code 2 means that the trace file does not exist. The system is still usable then, so only
    // the other non-zero codes stop the opening.
    if (code != 0 && code != 2) {
        // The file name is fetched before the release, while the system that reports it still
        // exists.
        const std::string file = mp_system_get_error_file();
        mp_system_release_all();
        mpcmd_close_system(h);
        error_raise_trc(code, mex_error_text(0, file));
    }
    // Set last, so that a failure above never leaves the mode on with a handle that was closed.
    library_state.mp_system = h;
    library_state.mp_mode = 1;
}

void open_sdf_system() {
    // An SDF system has no command-library handle; -1 takes its place here and in library_state.
    if (mp_system_check_running(-1) != 0) {
        mp_system_close();
        error_raise(110);
    }
    const std::int32_t code = mp_system_load_trc();
    if (code != 0 && code != 2) {
        const std::string file = mp_system_get_error_file();
        mp_system_release_all();
        error_raise_trc(code, mex_error_text(0, file));
    }
    library_state.mp_system = -1;
    library_state.mp_mode = 1;
    svcgrp_create_manager();
}

std::string date_of(const std::string& file) {
    mxArray* in = mxCreateString(file.c_str());
    mxArray* out = nullptr;
    mexCallMATLAB(1, &out, 1, &in, "dir");
    mxDestroyArray(in);
    std::string date;
    bool found = false;
    if (out && mxIsStruct(out) && mxGetNumberOfElements(out) > 0) {
        if (const mxArray* d = mxGetField(out, 0, "date"); d && mxIsChar(d)) {
            date = mex_string(d, 64);
            found = true;
        }
    }
    if (out)
        mxDestroyArray(out);
    // The marker "\x01" tells the caller that dir gave no entry with a text date. No real date
    // looks like this, so it cannot be mistaken for one.
    if (!found)
        date = "\x01";
    return date;
}

// A system opened by getapplinfo for its own answer, closed again after it.
struct OpenedSystem {
    bool opened = false;
    // Stays -1 for an SDF system, and Release then closes nothing in the command library.
    std::int32_t handle = -1;
    // Undoes one mp_system_push. The fields are reset at the end, so a second call, such as the
    // destructor's after an explicit release, does nothing and cannot pop the caller's own system.
    void Release() {
        if (!opened)
            return;
        mp_system_pop();
        if (handle >= 0)
            mpcmd_close_system(handle);
        opened = false;
        handle = -1;
    }
    // Covers the exits by exception, since error_raise unwinds through the command.
    ~OpenedSystem() { Release(); }
};

// Both file properties share id 0 because only the base name of their value is used. The row count
// is passed to keyword_lookup as a literal 3 and must follow this table.
const KeywordRow applinfo_properties[] = {{"aplfile", 0}, {"sdffile", 0}, {"cpu", 1}};

} // namespace

void mp_release_system() {
    mp_release_mode();
}

void cmd_multiprocessing(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (!library_state.board_selected)
        error_raise(0);
    if (nrhs != 1)
        error_raise(2);
    // Comes before the argument's type is checked, so a call that fails further down has already
    // ended the previous system. For "off" this release is the whole job.
    mp_release_system();
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    const std::string name = mex_string(prhs[0], 1024);
    if (name.size() > 255)
        error_raise(13);
    if (lower(name) == "off")
        return;
    std::size_t dot = std::string::npos;
    // Searches backwards from the last character and stops at index 1, so a leading dot does not
    // start an extension. For "a.sdf" i runs 4, 3, 2, 1 and dot becomes 1; for ".sdf" nothing is
    // found and the whole name is the base.
    for (std::size_t i = name.size(); i-- > 1;)
        if (name[i] == '.') {
            dot = i;
            break;
        }
    // Only a name given with .apl turns this off; the paths then stay as typed and no APL file is
    // made.
    bool convert = true;
    std::string base = name;
    if (dot != std::string::npos) {
        const std::string ext = lower(name.substr(dot));
        if (ext == ".apl")
            convert = false;
        else if (ext != ".sdf")
            raise_named(34, name.substr(dot));
        base = name.substr(0, dot);
    }
    std::string apl = base + ".apl";
    std::string sdf = base + ".sdf";
    if (convert) {
        std::string full;
        // full serves both calls, so apl must take its value before the second call overwrites it;
        // the comma expression keeps that order.
        if (!make_full_path(apl, full) || (apl = full, !make_full_path(sdf, full)))
            error_raise(13);
        sdf = full;
        if (!file_exists(apl))
            convert_sdf(sdf);
    }
    if (const std::int32_t code = mp_system_load_sdf(sdf))
        error_raise_sdf(code, mex_error_text(0, sdf));
    const std::int32_t type = mp_system_get_type();
    if (type == MP_SYSTEM_APL) {
        open_apl_system(apl);
        return;
    }
    if (type == MP_SYSTEM_SDF) {
        open_sdf_system();
        return;
    }
    mp_system_close();
    raise_named(100, sdf);
}

void cmd_getapplinfo_system(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 0 && nrhs != 2 && nrhs != 4)
        error_raise(2);
    // Without an active mode the stored handle must not be used, so it is put back to -1.
    if (!library_state.mp_mode)
        library_state.mp_system = -1;
    OpenedSystem opened;
    std::int32_t handle = library_state.mp_system;
    std::string cpu;
    bool cpu_given = false;
    for (int i = 0; i + 1 < nrhs; i += 2) {
        if (!mxIsChar(prhs[i]))
            error_raise(29);
        const std::string property = mex_string(prhs[i], 255);
        std::int32_t id = -1;
        if (keyword_lookup(3, property.c_str(), &id, applinfo_properties) < 0 || id < 0)
            raise_named(27, property);
        if (id == 1) {
            if (!mxIsChar(prhs[i + 1])) {
                opened.Release();
                raise_named(28, property);
            }
            cpu = mex_string(prhs[i + 1], 255);
            // The lookup waits until the loop is over, so the cpu pair may stand before or after
            // the file pair.
            cpu_given = true;
            continue;
        }
        if (!mxIsChar(prhs[i + 1]))
            raise_named(28, property);
        const std::string file = mex_string(prhs[i + 1], 255);
        const std::size_t dot = file.rfind('.');
        const std::string base = dot != std::string::npos && dot > 0 ? file.substr(0, dot) : file;
        // A second file pair replaces the system opened by the first, which keeps pushes and pops
        // in balance.
        opened.Release();
        const std::string sdf = base + ".sdf";
        mp_system_push();
        // Set directly after the push, before anything can fail, so that each later exit pops
        // exactly once.
        opened.opened = true;
        if (const std::int32_t code = mp_system_load_sdf(sdf)) {
            opened.Release();
            error_raise_sdf(code, mex_error_text(0, sdf));
        }
        if (mp_system_get_type() == MP_SYSTEM_APL) {
            std::string apl, full_sdf;
            make_full_path(base + ".apl", apl);
            make_full_path(sdf, full_sdf);
            if (!file_exists(apl))
                convert_sdf(full_sdf);
            std::int32_t h = -1;
            if (mpcmd_open_system(apl.c_str(), &h) != 0) {
                opened.Release();
                raise_named(203, apl);
            }
            opened.handle = h;
        }
        handle = opened.handle;
    }
    if (!opened.opened && !library_state.mp_mode)
        error_raise(30);
    const std::int32_t type = mp_system_current_type();
    std::vector<MpProcessorEntry> processors;
    std::vector<std::int32_t> indexes;
    if (cpu_given) {
        MpProcessorEntry p;
        std::int32_t index = 0;
        if (mp_system_find_processor(handle, cpu, &index, p) != 0) {
            opened.Release();
            raise_named(106, cpu);
        }
        processors.push_back(p);
        // Brings the index to the same zero-based form as n - 1 in the other branch: 1 becomes 0.
        // An SDF system never reads it, hence -1.
        indexes.push_back(type == MP_SYSTEM_APL ? index - 1 : -1);
    } else {
        const std::int32_t count = mp_system_get_processor_count(handle);
        for (std::int32_t n = 1; n <= count; ++n) {
            MpProcessorEntry p;
            if (mp_system_get_processor(handle, n, p) != 0)
                break;
            processors.push_back(p);
            indexes.push_back(n - 1);
        }
    }
    const char* fields[] = {"name",       "date",         "board",     "type",   "cpu",
                            "master_cpu", "master_board", "reachable", "enabled"};
    mxArray* s = mxCreateStructMatrix(1, static_cast<mwSize>(processors.size()), 9, fields);
    for (std::size_t i = 0; i < processors.size(); ++i) {
        const MpProcessorEntry& p = processors[i];
        const std::string date = date_of(p.application);
        if (date == "\x01") {
            // The struct owns the arrays set so far, so destroying it frees them too.
            mxDestroyArray(s);
            opened.Release();
            raise_named(204, p.application);
        }
        const auto k = static_cast<mwIndex>(i);
        mxSetField(s, k, "name", mxCreateString(p.application.c_str()));
        mxSetField(s, k, "date", mxCreateString(date.c_str()));
        mxSetField(s, k, "board", mxCreateString(p.board.c_str()));
        mxSetField(s, k, "type", mxCreateString(board_type_name(p.board_type)));
        mxSetField(s, k, "cpu", mxCreateString(p.name.c_str()));
        // In an SDF system each processor counts as its own master and as reachable; the APL
        // branch below replaces these defaults.
        std::string master_cpu = p.name;
        std::string master_board = p.board;
        int reachable = 1;
        if (type == MP_SYSTEM_APL) {
            std::int32_t role = 0, master = -1;
            mpcmd_get_cmd_server_role(handle, indexes[i], &role);
            // role starts at 0, so a query that leaves it untouched reports the processor as not
            // reachable.
            reachable = role >= 1 && role <= 3 ? 1 : 0;
            // Emptied so that a processor whose master cannot be found shows no master instead of
            // itself.
            master_cpu.clear();
            master_board.clear();
            if (mpcmd_get_master_processor(handle, indexes[i], &master) == 0)
                mpcmd_get_processor_info(handle, master, &master_cpu, nullptr, &master_board);
        }
        mxSetField(s, k, "master_cpu", mxCreateString(master_cpu.c_str()));
        mxSetField(s, k, "master_board", mxCreateString(master_board.c_str()));
        mxSetField(s, k, "reachable", mxCreateDoubleScalar(reachable));
        mxSetField(s, k, "enabled", mxCreateDoubleScalar(p.enabled));
    }
    plhs[0] = s;
}

void cmd_isapplrunning_mp(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
    if (nrhs != 0)
        error_raise(2);
    const std::int32_t handle = library_state.mp_system;
    const std::int32_t count = mp_system_get_processor_count(handle);
    std::vector<MpProcessorEntry> processors;
    for (std::int32_t n = 1; n <= count; ++n) {
        MpProcessorEntry p;
        if (mp_system_get_processor(handle, n, p) != 0)
            break;
        processors.push_back(p);
    }
    const char* fields[] = {"board", "cpu", "appl_state", "appl_name"};
    mxArray* s = mxCreateStructMatrix(1, static_cast<mwSize>(processors.size()), 4, fields);
    for (std::size_t i = 0; i < processors.size(); ++i) {
        const MpProcessorEntry& p = processors[i];
        std::int32_t board = -1;
        std::uint32_t running = 0;
        // The application named by the system is the fallback; it gives way to the path the board
        // link reports, if there is one. A board that is not found keeps it and state 0.
        std::string name = p.application;
        if (link_find_board(p.board.c_str(), &board) == 0) {
            if (link_is_appl_running(board, &running) != 0)
                running = 0;
            char path[256] = {};
            char stamp[16] = {};
            if (link_get_appl_info(board, path, stamp) == 0)
                name = path;
        }
        const auto k = static_cast<mwIndex>(i);
        mxSetField(s, k, "board", mxCreateString(p.board.c_str()));
        mxSetField(s, k, "cpu", mxCreateString(p.name.c_str()));
        // Any non-zero running value is reported as 1.
        mxSetField(s, k, "appl_state", mxCreateDoubleScalar(running ? 1 : 0));
        mxSetField(s, k, "appl_name", mxCreateString(name.c_str()));
    }
    plhs[0] = s;
}
