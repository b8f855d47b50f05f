// MEX commands that find variables (map and TRC look-ups, pattern searches)
// and transfer their data (read, write and the typed forms).
#include "var_commands.h"

#include "Zucoml32.h"
#include "board_commands.h"
#include "library_state.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "mex_args.h"
#include "multiprocessing/mp_system.h"
#include "sarnic_errors.h"
#include "sarnic_print.h"
#include "trc/trc_tree.h"
#include "variables/data_types.h"
#include "variables/lookup_cache.h"
#include "variables/pattern.h"
#include "variables/trc_lookup.h"
#include "variables/vardesc.h"
#include "variables/xfer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Field names of a descriptor struct. The calls that create such structs and the loop in hand_out
// pass the count 8 as a literal, so adding or removing a name here means changing each of those
// places too.
const char* const descriptor_fields[] = {"name",   "cpu",    "type",      "addr",
                                         "offset", "length", "alignment", "accessible"};

// Keeps the low 16 bits of the type word, so 0x00010004 yields 4. A failed query yields 0, which
// dsp_board takes as "not a DSP board".
unsigned selected_board_type() {
    std::uint32_t type = 0;
    if (link_get_board_type(library_state.board_index, &type) != 0)
        return 0;
    return type & 0xFFFF;
}

// Decides two things for the selected board: the default type of a map look-up and, through
// road_for, the transfer road.
bool dsp_board() {
    const unsigned type = selected_board_type();
    return type == 2 || type == 4;
}

std::string selected_board_name() {
    char name[12] = {};
    if (link_get_board_name(library_state.board_index, name) != 0)
        return {};
    return name;
}

// The message depends on whether the board still gives its name: 111 without a name, otherwise 103
// with the name as both arguments.
[[noreturn]] void raise_not_running() {
    const std::string name = selected_board_name();
    if (name.empty())
        error_raise(111);
    const char* text = mex_error_text(0, name);
    library_state.error_arg1 = text;
    library_state.error_arg2 = text;
    error_raise(103);
}

// The path of the application on the selected board; the numbered errors
// when there is no board or no application.
std::string application_path() {
    // The selection is tested first because the later calls work on library_state.board_index. The
    // message for "no board" thus wins over the one for "no application".
    if (!library_state.board_selected)
        error_raise(0);
    if (!board_appl_running())
        raise_not_running();
    char path[256] = {};
    char stamp[16] = {};
    // An empty path counts as a failure, so a caller that gets a result can rely on a non-empty
    // string.
    if (link_get_appl_info(library_state.board_index, path, stamp) != 0 || path[0] == '\0')
        raise_not_running();
    return path;
}

// The variable file of loadvarfile when given (and allowed), else the
// application, without its extension.
std::string base_name(bool var_file_stands_in) {
    std::string path;
    // On this branch a selected board is enough; no application has to be running, because the
    // loaded variable file supplies the path.
    if (var_file_stands_in && library_state.trc_file_loaded) {
        if (!library_state.board_selected)
            error_raise(0);
        path = library_state.var_file_path;
    } else {
        // Called for its checks even when a loaded variable file replaces its result: with
        // var_file_stands_in false the command insists on a running application either way.
        path = application_path();
        if (library_state.trc_file_loaded)
            path = library_state.var_file_path;
    }
    // Cuts at the last dot, so "demo.v2.ppc" becomes "demo.v2". A dot in the first position is
    // left alone, since cutting there would leave an empty base name.
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot != 0)
        path.resize(dot);
    return path;
}

// The application path with its first object extension replaced by ".map".
std::string application_map_path() {
    // Tries the extensions in the listed order. "demo.ppc" passes over the first three, matches
    // ".ppc" and becomes "demo.map"; a path with none of them comes back unchanged. A file from
    // loadvarfile plays no part here, unlike in base_name.
    std::string path = application_path();
    for (const char* ext : {".OBJ", ".PPC", ".obj", ".ppc"}) {
        const std::size_t at = path.find(ext);
        if (at == std::string::npos)
            continue;
        return path.substr(0, at) + ".map";
    }
    return path;
}

// Releases a map table on every way out, including a throw. A table that came from the cache is
// let go by clearing the cache, never by disposing of it directly; a table read for this command
// is disposed of; null needs nothing. So a cached map lasts only until the next guarded use,
// unless cmd_searchmap stores it again. Do not copy a guard, as both copies would release the same
// table.
struct TableGuard {
    VAR_AddrTable* table = nullptr;
    bool cached = false;
    ~TableGuard() {
        if (cached)
            map_cache_clear();
        else if (table)
            VAR_dispose_addr_table(table);
    }
};

// The same ownership rule as TableGuard for a parsed TRC file. There is no test for emptiness
// here: trc_parsed_free also receives a default TrcParsed, for instance after cmd_searchtrc has
// given the contents to the cache.
struct ParsedGuard {
    TrcParsed parsed;
    bool cached = false;
    ~ParsedGuard() {
        if (cached)
            trc_cache_clear();
        else
            trc_parsed_free(parsed);
    }
};

// Owns a MATLAB array until it is handed over, so that an error raised halfway through a command
// destroys the partial result.
struct ArrayGuard {
    mxArray* array = nullptr;
    ~ArrayGuard() {
        if (array)
            mxDestroyArray(array);
    }
    // Gives up ownership: the pointer is cleared first, so the destructor does nothing and the
    // receiver alone is responsible for the array.
    mxArray* release() {
        mxArray* a = array;
        array = nullptr;
        return a;
    }
};

// Fills the guard from the cache or from the file. The cache is asked by the path text, so only
// the same spelling that cmd_searchmap stored can hit.
void load_map_or_raise(const std::string& path, TableGuard& guard) {
    if (VAR_AddrTable* cached = map_cache_lookup(path)) {
        guard.table = cached;
        guard.cached = true;
        return;
    }
    if (VAR_init_addr_table(path.c_str(), &guard.table) != 0) {
        // Resets whatever the failed call may have left in the pointer; otherwise the guard would
        // dispose of it while the error unwinds.
        guard.table = nullptr;
        library_state.error_arg1 = mex_error_text(0, path);
        error_raise(203);
    }
}

// The cache key is the base name plus ".trc", the same text under which cmd_searchtrc stores a
// kept tree; the two must stay in step. The parser writes straight into the guard's fields, so
// parts set before a failure are freed when error_raise_trc throws.
void parse_trc_or_raise(const std::string& base, ParsedGuard& guard) {
    const std::string trc = base + ".trc";
    if (trc_cache_lookup(trc, guard.parsed)) {
        guard.cached = true;
        return;
    }
    const std::string err = base + ".err";
    const std::int32_t code = trc_parse_file(trc.c_str(), err.c_str(), &guard.parsed.map_name,
                                             &guard.parsed.tree, &guard.parsed.services);
    if (code != 0)
        error_raise_trc(code, mex_error_text(0, trc));
}

// Names from a text or an n x 1 cell array of texts.
std::vector<std::string> names_argument(const mxArray* a) {
    // The order of the names is the order of the results: element i here becomes row i of the
    // descriptor array. An empty cell array gives an empty list and later a result without rows.
    std::vector<std::string> names;
    if (mxIsChar(a)) {
        names.push_back(mex_string(a, 1024));
        return names;
    }
    if (!mxIsCell(a))
        error_raise(13);
    const std::size_t n = mxGetNumberOfElements(a);
    for (std::size_t i = 0; i < n; ++i) {
        // mxGetCell returns null for a cell that was never assigned, so the pointer is tested
        // before its class is asked for.
        const mxArray* e = mxGetCell(a, static_cast<mwIndex>(i));
        if (!e || !mxIsChar(e))
            error_raise(9);
        names.push_back(mex_string(e, 1024));
    }
    return names;
}

// Returns the caller's own array for name i, to be stored in the descriptor. For a plain text
// there is only one name, so the index is not needed.
const mxArray* name_element(const mxArray* names, std::size_t i) {
    return mxIsCell(names) ? mxGetCell(names, static_cast<mwIndex>(i)) : names;
}

// One descriptor per output when nargout equals n, else the n x 1 array.
void hand_out(int nlhs, mxArray* plhs[], mxArray* array, std::size_t n) {
    // MATLAB provides plhs[0] even when no output was asked for (nlhs 0), so that case shares the
    // single-output branch.
    if (nlhs <= 1) {
        plhs[0] = array;
        return;
    }
    // Writes n outputs, which is within bounds only because check_nargout has already made sure
    // that nlhs equals n here.
    for (std::size_t i = 0; i < n; ++i) {
        mxArray* one = mxCreateStructMatrix(1, 1, 8, const_cast<const char**>(descriptor_fields));
        for (int f = 0; f < 8; ++f) {
            // A struct owns its field values, so each one is duplicated for the new 1 x 1 struct.
            // Sharing them would leave dangling pointers once the array is destroyed below.
            const mxArray* v = mxGetField(array, static_cast<mwIndex>(i), descriptor_fields[f]);
            mxSetField(one, 0, descriptor_fields[f], v ? mxDuplicateArray(v) : nullptr);
        }
        plhs[i] = one;
    }
    mxDestroyArray(array);
}

// Zero or one output fits any number of names, as the whole array is then returned. Three names
// accept nlhs 0, 1 or 3, and 2 raises message 8. It runs before files are opened, so a wrong call
// fails early.
void check_nargout(int nlhs, std::size_t n) {
    if (nlhs > 1 && static_cast<std::size_t>(nlhs) != n)
        error_raise(8);
}

// Map look-up of every name; type of the board's default double or its pointer.
void map_lookup_names(int nlhs, mxArray* plhs[], const mxArray* names_arg, bool pointer, int npairs,
                      const mxArray* pairs[]) {
    // Arguments are checked first, then the running application is asked for its path, then the
    // map is loaded. One unknown name raises message 125 and drops the whole result; there are no
    // partial answers.
    const std::vector<std::string> names = names_argument(names_arg);
    check_nargout(nlhs, names.size());
    const std::string map = application_map_path();
    TableGuard table;
    load_map_or_raise(map, table);
    ArrayGuard result{mxCreateStructMatrix(static_cast<mwSize>(names.size()), 1, 8,
                                           const_cast<const char**>(descriptor_fields))};
    const bool dsp = dsp_board();
    // The look-up below yields only an address, so the type is assumed from the board. When the
    // board type cannot be read, dsp_board is false and the IEEE double is used.
    std::int32_t type = dsp ? FloatDSP32 : FloatIeee64;
    // The pointer form of a type is its code plus one; typed_code depends on the same pairing when
    // it tests the lowest bit.
    if (pointer)
        type += 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint32_t addr = 0;
        if (VAR_get_addr(names[i].c_str(), &addr, table.table) != 0) {
            library_state.error_arg1 = mex_error_text(0, names[i]);
            error_raise(125);
        }
        // Offset 0, length 1 and alignment -1 are the defaults for a single element. The empty
        // processor name and the 1 for accessible mark the single-board form; mp_map_lookup_names
        // fills in real values for both.
        vardesc_fill_mp(result.array, static_cast<int>(i), addr, type, 0, 1, -1,
                        name_element(names_arg, i), "", 1);
    }
    // Applied after all rows are filled, so the caller's properties act on finished descriptors
    // and can replace the defaults above.
    if (npairs > 0)
        vardesc_set_properties(result.array, npairs, pairs);
    hand_out(nlhs, plhs, result.release(), names.size());
}

void trc_lookup_names(int nlhs, mxArray* plhs[], const mxArray* names_arg) {
    const std::vector<std::string> names = names_argument(names_arg);
    check_nargout(nlhs, names.size());
    // A file from loadvarfile may stand in here, so TRC names can be looked up with a board
    // selected but no application running.
    const std::string base = base_name(true);
    ParsedGuard parsed;
    parse_trc_or_raise(base, parsed);
    // A cached tree names its map by the base; a fresh parse by what it read.
    const std::string map =
        parsed.cached || !parsed.parsed.map_name ? base + ".map" : parsed.parsed.map_name;
    // This map is read anew without asking the map cache. The guard's cached flag therefore stays
    // false and the table is disposed of at the end of the command.
    TableGuard table;
    if (VAR_init_addr_table(map.c_str(), &table.table) != 0) {
        table.table = nullptr;
        library_state.error_arg1 = mex_error_text(0, map);
        error_raise(203);
    }
    ArrayGuard result{mxCreateStructMatrix(static_cast<mwSize>(names.size()), 1, 8,
                                           const_cast<const char**>(descriptor_fields))};
    const std::string trc = base + ".trc";
    for (std::size_t i = 0; i < names.size(); ++i) {
        TrcFound found;
        std::string error_name;
        // Both look-ups report success as -1, not 0. The name is first tried as a TRC path; only
        // if that fails is it tried as a block path, and then the code and error_name of the
        // second attempt are the ones reported.
        int code = trc_lookup(names[i].c_str(), parsed.parsed.tree, found, error_name);
        if (code != -1)
            code = blockpath_resolve(names[i], parsed.parsed.tree, parsed.parsed.services, found,
                                     error_name);
        if (code != -1) {
            library_state.error_arg1 = mex_error_text(0, error_name);
            library_state.error_arg2 = mex_error_text(1, trc);
            // Code 10 has a message of its own under the same number; every other failure is shown
            // as 126 with the name and the TRC file.
            error_raise(code == 10 ? 10 : 126);
        }
        std::uint32_t addr = 0;
        // The map is asked for the symbol the TRC entry refers to, not for the name the caller
        // typed. That is why message 125 may show a name the user never entered.
        if (VAR_get_addr(found.symbol.c_str(), &addr, table.table) != 0) {
            library_state.error_arg1 = mex_error_text(0, found.symbol);
            error_raise(125);
        }
        vardesc_fill_mp(result.array, static_cast<int>(i), addr, found.type, found.offset,
                        found.length, found.alignment, name_element(names_arg, i), "", 1);
    }
    hand_out(nlhs, plhs, result.release(), names.size());
}

// 1 for "on", 0 for "off"; the keep property checked by name.
int keep_argument(int nrhs, const mxArray* prhs[], const char* lower_name, const char* shown_name) {
    // Without a property pair the file is not kept, the same as "off".
    if (nrhs == 1)
        return 0;
    if (nrhs != 3)
        error_raise(2);
    if (!mxIsChar(prhs[1]))
        error_raise(29);
    std::string property = mex_string(prhs[1], 64);
    // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
    // values, which a plain char can hold for non-ASCII letters.
    for (char& c : property)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (property != lower_name) {
        // Reads the argument a second time, because property has been lower-cased by now and was
        // read with a smaller limit. The message shows the user's own spelling.
        library_state.error_arg1 = mex_error_text(0, mex_string(prhs[1], 255));
        error_raise(27);
    }
    // A value that is not text becomes an empty string. It then matches neither "on" nor "off" and
    // ends in message 28 like any other wrong value.
    std::string value = mxIsChar(prhs[2]) ? mex_string(prhs[2], 8) : std::string();
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "on")
        return 1;
    if (value == "off")
        return 0;
    library_state.error_arg1 = shown_name;
    error_raise(28);
}

std::string pattern_argument(const mxArray* a) {
    if (!mxIsChar(a))
        error_raise(13);
    return mex_string(a, 4096);
}

void compile_or_raise(NamePattern& compiled, const std::string& pattern) {
    // Compile returns true on failure, so this branch is the error case.
    if (compiled.Compile(pattern))
        error_raise_text(pattern_illegal_text);
}

// No matches give a 0 x 0 cell array, and n matches an n x 1 column. The cell takes ownership of
// each string put into it.
mxArray* cell_of(const std::vector<std::string>& names) {
    if (names.empty())
        return mxCreateCellMatrix(0, 0);
    mxArray* cell = mxCreateCellMatrix(static_cast<mwSize>(names.size()), 1);
    for (std::size_t i = 0; i < names.size(); ++i)
        mxSetCell(cell, static_cast<mwIndex>(i), mxCreateString(names[i].c_str()));
    return cell;
}

// ---------------------------------------------------------------- transfer

XferRoad road_for(bool direct) {
    // The board type outranks the caller's wish: on a DSP board the direct and the normal commands
    // take the same road.
    if (dsp_board())
        return XferRoad::Dsp;
    return direct ? XferRoad::Direct : XferRoad::CommandServer;
}

// The gate in front of all single-board transfers. The multiprocessor commands use
// require_system_running instead and do not need a selected board.
void require_application() {
    if (!library_state.board_selected)
        error_raise(0);
    if (!board_appl_running())
        raise_not_running();
}

// A plain copy of one descriptor element. It owns its name, so it stays valid after the strings
// from vardesc_parse are freed.
struct ParsedDescriptor {
    std::int32_t type = 0;
    std::uint32_t addr = 0;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    std::string name;
};

// vardesc_parse hands back two strings that the caller must release with mxFree. The name is
// copied first; the processor name is dropped, as the single-board commands have no use for it.
ParsedDescriptor parse_descriptor(const mxArray* array, int i) {
    ParsedDescriptor d;
    char* name = nullptr;
    char* cpu = nullptr;
    vardesc_parse(array, i, &d.type, &d.addr, &d.offset, &d.length, &name, &cpu);
    d.name = name ? name : "";
    mxFree(name);
    mxFree(cpu);
    return d;
}

// The target only borrows the name: t.name points into d.name, so the descriptor must outlive the
// transfer. The type is a separate argument because the typed commands transfer with a code other
// than the one in the descriptor.
XferTarget target_of(const ParsedDescriptor& d, std::int32_t type) {
    XferTarget t;
    t.board = library_state.board_index;
    t.type = type;
    t.addr = d.addr;
    t.offset = static_cast<std::uint32_t>(d.offset);
    t.name = d.name.c_str();
    return t;
}

void read_descriptors(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], bool direct) {
    require_application();
    if (nrhs != 1)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    const auto n = mxGetNumberOfElements(prhs[0]);
    if (nlhs > 1 && static_cast<std::size_t>(nlhs) != n)
        error_raise(8);
    // The vector is sized once and must not grow: growing would copy the guards, and the old and
    // new copies would destroy the same arrays.
    std::vector<ArrayGuard> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ParsedDescriptor d = parse_descriptor(prhs[0], static_cast<int>(i));
        // Every element is written by the transfer (or the array is dropped
        // with the error).
        rows[i].array = mex_output_matrix(1, static_cast<std::size_t>(d.length));
        // The descriptor's length sets both the size of the row and the number of elements
        // transferred; the two must stay equal or the transfer would write past the row.
        xfer_read(road_for(direct), target_of(d, d.type), static_cast<std::uint32_t>(d.length),
                  mxGetPr(rows[i].array));
    }
    // The shape of the result follows the call: several outputs get one row each, a single
    // descriptor gives its row directly, and anything else gives an n x 1 cell array. Three
    // descriptors read into one output give a 3 x 1 cell array.
    if (nlhs > 1) {
        for (std::size_t i = 0; i < n; ++i)
            plhs[i] = rows[i].release();
        return;
    }
    if (n == 1) {
        plhs[0] = rows[0].release();
        return;
    }
    mxArray* cell = mxCreateCellMatrix(static_cast<mwSize>(n), 1);
    for (std::size_t i = 0; i < n; ++i)
        mxSetCell(cell, static_cast<mwIndex>(i), rows[i].release());
    plhs[0] = cell;
}

// The numeric values of an array as doubles, whatever its class.
std::vector<double> doubles_of(const mxArray* a) {
    const std::size_t n = mxGetNumberOfElements(a);
    std::vector<double> values(n);
    if (mxIsDouble(a)) {
        // An empty array may have no data at all, so the copy is skipped rather than handing
        // memcpy a null pointer.
        if (n)
            std::memcpy(values.data(), mxGetPr(a), n * sizeof(double));
        return values;
    }
    // Other numeric classes are converted one element at a time, so the transfer code has to deal
    // with doubles only.
    for (std::size_t i = 0; i < n; ++i)
        values[i] = mex_numeric_element(a, i);
    return values;
}

void write_descriptors(int nrhs, const mxArray* prhs[], bool direct) {
    require_application();
    if (nrhs != 3)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    if (!mxIsChar(prhs[1]))
        error_raise(29);
    std::string key = mex_string(prhs[1], 255);
    std::string lower = key;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The property name is compared without regard to case, but the message below shows it as
    // typed.
    if (lower != "data") {
        library_state.error_arg1 = mex_error_text(0, key);
        error_raise(27);
    }
    const mxArray* data = prhs[2];
    if (!mxIsCell(data) && !mxIsNumeric(data)) {
        library_state.error_arg1 = "Data";
        error_raise(28);
    }
    const auto n = mxGetNumberOfElements(prhs[0]);
    // A plain numeric array can serve one descriptor only; for several, the values must come in a
    // cell array so that each has its own.
    if (n > 1 && !mxIsCell(data)) {
        library_state.error_arg1 = "Data";
        error_raise(28);
    }
    // Compares the rows of the cell array, not its element count. MATLAB stores cells by column,
    // so the index i used below runs down the first column.
    if (mxIsCell(data) && mxGetM(data) != n)
        error_raise(26);
    // Checking and writing alternate. If the third descriptor has bad data, the first two have
    // already been written when the error is raised.
    for (std::size_t i = 0; i < n; ++i) {
        const ParsedDescriptor d = parse_descriptor(prhs[0], static_cast<int>(i));
        const mxArray* values = mxIsCell(data) ? mxGetCell(data, static_cast<mwIndex>(i)) : data;
        if (!values || !mxIsNumeric(values)) {
            library_state.error_arg1 = "Data";
            error_raise(28);
        }
        // The values must match the descriptor's length exactly. The typed write commands differ:
        // there the number of values alone sets the count.
        if (mxGetNumberOfElements(values) != static_cast<std::size_t>(d.length))
            error_raise(26);
        const std::vector<double> v = doubles_of(values);
        xfer_write(road_for(direct), target_of(d, d.type), static_cast<std::uint32_t>(v.size()),
                   v.data());
    }
}

// The requested type made specific to the board, with the warning when the
// variable is of another type.
std::int32_t typed_code(std::int32_t requested, std::int32_t variable, bool reading) {
    // Turns the requested type into the one for this board and warns when it differs from the
    // variable's. A pointer to the type (its code plus one) counts as matching. The difference is
    // no error; the transfer goes on with the requested type.
    const std::int32_t t = resolve_generic_type(requested, selected_board_type());
    if (t != variable && variable != t + 1) {
        char text[200];
        const char* format =
            reading ? "Sarnic >  Attempt to read a(n) %s value from a(n) %s variable. \n"
                    : "Sarnic >  Attempt to write a(n) %s value to a(n) %s variable. \n";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Both formats take the same two texts in the same order, requested type first, so one
        // call serves reading and writing. The buffer bounds the text, and a longer one would be
        // cut.
        std::snprintf(text, sizeof text, format,
                      type_code_to_name(data_type_rows, t, data_type_display),
                      type_code_to_name(data_type_rows, variable, data_type_display));
#pragma GCC diagnostic pop
        sarnic_warning(text);
    }
    // Carries the variable's pointer bit over to the requested type. If t were 8, a variable of
    // type 9 would give 9 without a warning, type 5 would give 9 with a warning, and type 4 would
    // give 8 with a warning. This relies on plain types having even codes.
    return (variable & 1) ? (t | 1) : t;
}

void typed_read(int, mxArray* plhs[], int nrhs, const mxArray* prhs[], std::int32_t requested) {
    require_application();
    if (nrhs < 1 || nrhs > 2)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    // Only the first element of a descriptor array is used by the typed commands.
    const ParsedDescriptor d = parse_descriptor(prhs[0], 0);
    // The descriptor's length is the default; a second argument replaces it and may be smaller or
    // larger.
    std::uint32_t count = static_cast<std::uint32_t>(d.length);
    if (nrhs == 2) {
        if (!mxIsNumeric(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1 || mxGetM(prhs[1]) != 1)
            error_raise(7);
        const double c = mex_numeric_element(prhs[1], 0);
        // Written as a negated comparison so that NaN is refused as well. 0.5 is refused, 2.7 is
        // accepted and cut to 2 by the cast, and the upper bound keeps the value within a signed
        // 32-bit integer.
        if (!(c >= 1) || c > 2147483647.0)
            error_raise(13);
        count = static_cast<std::uint32_t>(c);
    }
    const std::int32_t code = typed_code(requested, d.type, true);
    ArrayGuard row{mxCreateDoubleMatrix(1, count, mxREAL)};
    // The typed commands have no direct form, so the flag is false here; the road is the DSP one
    // or the command server.
    xfer_read(road_for(false), target_of(d, code), count, mxGetPr(row.array));
    plhs[0] = row.release();
}

void typed_write(int nrhs, const mxArray* prhs[], std::int32_t requested) {
    require_application();
    if (nrhs != 2)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    // Empty data is refused here because the number of values is also the number of elements
    // written; no length check follows.
    if (!mxIsNumeric(prhs[1]) || mxIsEmpty(prhs[1]))
        error_raise(13);
    const ParsedDescriptor d = parse_descriptor(prhs[0], 0);
    const std::int32_t code = typed_code(requested, d.type, false);
    const std::vector<double> v = doubles_of(prhs[1]);
    xfer_write(road_for(false), target_of(d, code), static_cast<std::uint32_t>(v.size()), v.data());
}

// ------------------------------------------------------- multiprocessor forms

std::string lower_text(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The default type of a processor: IEEE doubles on processor boards.
std::int32_t processor_default_type(const std::string& cpu) {
    // The type stays 0 when the processor cannot be found, and the result is then the DSP float.
    // This is the reverse of map_lookup_names, where an unknown board type leads to the IEEE
    // double.
    unsigned type = 0;
    mp_system_get_processor_type(cpu, &type);
    return type == 3 || type == 10 ? FloatIeee64 : FloatDSP32;
}

// The returned table is borrowed from the multiprocessor system. The callers do not dispose of it,
// which is why no TableGuard appears in the multiprocessor look-ups.
VAR_AddrTable* processor_table_or_raise(const std::string& cpu) {
    VAR_AddrTable* table = nullptr;
    if (mp_system_get_addr_table(cpu, &table) != 0 || !table) {
        library_state.error_arg1 = mex_error_text(0, cpu);
        error_raise(106);
    }
    return table;
}

void processor_tree_or_raise(const std::string& cpu, TrcGroupNode** tree, TrcServiceList** services,
                             std::string& trc) {
    // The services are asked for only when the tree was found, so code holds the first failure of
    // the two. As with the address table, the callers do not free the results.
    std::int32_t code = mp_system_get_trc_tree(cpu, tree, &trc);
    if (code == 0)
        code = mp_system_get_trc_services(cpu, services, &trc);
    // A TRC file that could not be parsed is reported as a TRC error naming the error file; other
    // failures become message 106 with the processor's name.
    if (code == MP_NOT_PARSED)
        error_raise_trc(2, mex_error_text(0, mp_system_get_error_file()));
    if (code != 0) {
        library_state.error_arg1 = mex_error_text(0, cpu);
        error_raise(106);
    }
}

void mp_map_lookup_names(int nlhs, mxArray* plhs[], const mxArray* names_arg, bool pointer,
                         const std::string& cpu, int npairs, const mxArray* pairs[]) {
    const std::vector<std::string> names = names_argument(names_arg);
    check_nargout(nlhs, names.size());
    VAR_AddrTable* table = processor_table_or_raise(cpu);
    // Stays 0 if the query fails, so the descriptors are then marked as not accessible instead of
    // the look-up being refused. mp_trc_lookup_names raises an error in that case.
    int enabled = 0;
    mp_system_is_processor_enabled(cpu, &enabled);
    std::int32_t type = processor_default_type(cpu);
    if (pointer)
        type += 1;
    ArrayGuard result{mxCreateStructMatrix(static_cast<mwSize>(names.size()), 1, 8,
                                           const_cast<const char**>(descriptor_fields))};
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint32_t addr = 0;
        if (VAR_get_addr(names[i].c_str(), &addr, table) != 0) {
            library_state.error_arg1 = mex_error_text(0, names[i]);
            error_raise(125);
        }
        vardesc_fill_mp(result.array, static_cast<int>(i), addr, type, 0, 1, -1,
                        name_element(names_arg, i), cpu.c_str(), enabled);
    }
    if (npairs > 0)
        vardesc_set_properties(result.array, npairs, pairs);
    hand_out(nlhs, plhs, result.release(), names.size());
}

void mp_trc_lookup_names(int nlhs, mxArray* plhs[], const mxArray* names_arg,
                         const std::string& cpu) {
    const std::vector<std::string> names = names_argument(names_arg);
    check_nargout(nlhs, names.size());
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    std::string trc;
    // Must come before the name loop: it supplies the tree and services, and also the TRC file
    // name shown in message 126.
    processor_tree_or_raise(cpu, &tree, &services, trc);
    VAR_AddrTable* table = nullptr;
    if (mp_system_get_addr_table(cpu, &table) != 0 || !table)
        error_raise_text("Sarnic  > Cannot get address table !\n");
    int enabled = 0;
    if (mp_system_is_processor_enabled(cpu, &enabled) != 0)
        error_raise_text("Sarnic  > Cannot get processor enabled info!\n");
    ArrayGuard result{mxCreateStructMatrix(static_cast<mwSize>(names.size()), 1, 8,
                                           const_cast<const char**>(descriptor_fields))};
    for (std::size_t i = 0; i < names.size(); ++i) {
        TrcFound found;
        std::string error_name;
        // The same two attempts as in trc_lookup_names, with -1 for success, but on the tree of
        // the named processor.
        int code = trc_lookup(names[i].c_str(), tree, found, error_name);
        if (code != -1)
            code = blockpath_resolve(names[i], tree, services, found, error_name);
        if (code != -1) {
            library_state.error_arg1 = mex_error_text(0, error_name);
            library_state.error_arg2 = mex_error_text(1, trc);
            error_raise(code == 10 ? 10 : 126);
        }
        std::uint32_t addr = 0;
        if (VAR_get_addr(found.symbol.c_str(), &addr, table) != 0) {
            library_state.error_arg1 = mex_error_text(0, found.symbol);
            error_raise(125);
        }
        vardesc_fill_mp(result.array, static_cast<int>(i), addr, found.type, found.offset,
                        found.length, found.alignment, name_element(names_arg, i), cpu.c_str(),
                        enabled);
    }
    hand_out(nlhs, plhs, result.release(), names.size());
}

// The value of the 'cpu' pair, searched from the second argument on.
std::string cpu_argument(int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs < 3)
        error_raise(18);
    // Steps through single arguments, not pairs. With (name, 'length', 4, 'cpu', 'node1') it
    // passes 'length', skips the number because it is no text, finds 'cpu' at index 3 and returns
    // 'node1'. The first match wins.
    for (int i = 1; i < nrhs; ++i) {
        if (!mxIsChar(prhs[i]) || lower_text(mex_string(prhs[i], 64)) != "cpu")
            continue;
        if (i + 1 >= nrhs || !mxIsChar(prhs[i + 1])) {
            library_state.error_arg1 = "cpu";
            error_raise(28);
        }
        return mex_string(prhs[i + 1], 255);
    }
    // Reached when no argument reads "cpu". error_raise does not return, so the function needs no
    // value here.
    error_raise(18);
}

void require_system_running() {
    if (mp_system_check_running(library_state.mp_system) != 0)
        error_raise(110);
}

// Board, processor type and name of a descriptor element's processor.
struct ProcessorRoad {
    std::int32_t board = -1;
    unsigned type = 0;
    std::string cpu;
};

// Finds the processor by name and then turns its board's name into a link index. For type 10 it
// also changes the current command-server queues, a state shared with the single-board commands;
// callers must therefore hold a CmdServerScope before calling it.
ProcessorRoad processor_road(const std::string& cpu) {
    ProcessorRoad r;
    r.cpu = cpu;
    MpProcessorEntry p;
    std::int32_t index = 0;
    if (const std::int32_t code = mp_system_find_processor(library_state.mp_system, cpu, &index, p))
        error_raise_mpcmd(code, 302, mex_error_text(1, cpu));
    r.type = p.board_type;
    // A processor whose board has no link index is reported with the result code 12, through the
    // same message 302 as a processor that was not found.
    if (link_find_board(p.board.c_str(), &r.board) != 0)
        error_raise_mpcmd(12, 302, mex_error_text(1, cpu));
    if (r.type == 10) {
        // The command-server road of this processor's board: its own queues,
        // or none, never those of the board used before.
        VAR_AddrTable* table = nullptr;
        if (mp_system_get_addr_table(cpu, &table) == 0 && table)
            link_find_cmd_server(table);
        else
            link_clear_cmd_server();
    }
    return r;
}

// A descriptor together with the processor it belongs to, which selects the road of a
// multiprocessor transfer.
struct ParsedMpDescriptor {
    ParsedDescriptor d;
    std::string cpu;
};

ParsedMpDescriptor parse_mp_descriptor(const mxArray* array, int i) {
    ParsedMpDescriptor m;
    char* name = nullptr;
    char* cpu = nullptr;
    vardesc_parse(array, i, &m.d.type, &m.d.addr, &m.d.offset, &m.d.length, &name, &cpu);
    m.d.name = name ? name : "";
    m.cpu = cpu ? cpu : "";
    mxFree(name);
    mxFree(cpu);
    return m;
}

void mp_read_one(const ParsedMpDescriptor& m, std::int32_t type, std::uint32_t n, bool direct,
                 double* out) {
    // Must be created before processor_road, which may switch or clear the command-server queues,
    // and must live until the transfer is over. As a local object it also ends correctly when an
    // error is thrown.
    const CmdServerScope selected_board_queues;
    const ProcessorRoad r = processor_road(m.cpu);
    XferTarget t = target_of(m.d, type);
    // target_of fills in the selected board, which may be a different one, so the board of this
    // processor has to replace it.
    t.board = r.board;
    if (r.type == 2) {
        xfer_read(XferRoad::Dsp, t, n, out);
        return;
    }
    if (r.type == 10) {
        xfer_read(direct ? XferRoad::Direct : XferRoad::CommandServer, t, n, out);
        return;
    }
    if (r.type == 3) {
        // Processors of type 3 have no direct road. The test comes before the one for zero
        // elements, so even an empty direct read raises message 19.
        if (direct) {
            library_state.error_arg1 = mex_error_text(0, m.d.name);
            error_raise(19);
        }
        if (n == 0)
            return;
        // Type 3 is addressed by processor name through the multiprocessor system; the target
        // built above is not used on this road.
        const std::int32_t code = mp_system_read_var(type, out, n, m.d.addr,
                                                     static_cast<std::uint32_t>(m.d.offset), m.cpu);
        if (code)
            error_raise_mpvar(code, mex_error_text(1, m.cpu));
    }
}

void mp_write_one(const ParsedMpDescriptor& m, std::int32_t type, const std::vector<double>& v,
                  bool direct) {
    // The same order as in mp_read_one: scope first, then the processor's road, then the transfer.
    const CmdServerScope selected_board_queues;
    const ProcessorRoad r = processor_road(m.cpu);
    XferTarget t = target_of(m.d, type);
    t.board = r.board;
    // The number of values decides how much is written. mp_write_descriptors has compared it with
    // the descriptor's length before; mp_typed_write has not.
    const auto n = static_cast<std::uint32_t>(v.size());
    if (r.type == 2) {
        xfer_write(XferRoad::Dsp, t, n, v.data());
        return;
    }
    if (r.type == 10) {
        xfer_write(direct ? XferRoad::Direct : XferRoad::CommandServer, t, n, v.data());
        return;
    }
    if (r.type == 3) {
        if (direct) {
            library_state.error_arg1 = mex_error_text(0, m.d.name);
            error_raise(19);
        }
        if (n == 0)
            return;
        const std::int32_t code = mp_system_write_var(
            type, v.data(), n, m.d.addr, static_cast<std::uint32_t>(m.d.offset), m.cpu);
        if (code)
            error_raise_mpvar(code, mex_error_text(1, m.cpu));
    }
}

void mp_read_descriptors(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], bool direct) {
    require_system_running();
    if (nrhs != 1)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    const auto n = mxGetNumberOfElements(prhs[0]);
    if (nlhs > 1 && static_cast<std::size_t>(nlhs) != n)
        error_raise(8);
    std::vector<ArrayGuard> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The processor is resolved again for each element, so one descriptor array may mix
        // variables of several processors.
        const ParsedMpDescriptor m = parse_mp_descriptor(prhs[0], static_cast<int>(i));
        // This call returns a row of zeros, so the elements have a defined value even on a way
        // through mp_read_one that leaves the buffer untouched.
        rows[i].array = mxCreateDoubleMatrix(1, static_cast<mwSize>(m.d.length), mxREAL);
        mp_read_one(m, m.d.type, static_cast<std::uint32_t>(m.d.length), direct,
                    mxGetPr(rows[i].array));
    }
    if (nlhs > 1) {
        for (std::size_t i = 0; i < n; ++i)
            plhs[i] = rows[i].release();
        return;
    }
    if (n == 1) {
        plhs[0] = rows[0].release();
        return;
    }
    mxArray* cell = mxCreateCellMatrix(static_cast<mwSize>(n), 1);
    for (std::size_t i = 0; i < n; ++i)
        mxSetCell(cell, static_cast<mwIndex>(i), rows[i].release());
    plhs[0] = cell;
}

void mp_write_descriptors(int nrhs, const mxArray* prhs[], bool direct) {
    require_system_running();
    if (nrhs != 3)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    if (!mxIsChar(prhs[1]))
        error_raise(29);
    const std::string key = mex_string(prhs[1], 255);
    if (lower_text(key) != "data") {
        library_state.error_arg1 = mex_error_text(0, key);
        error_raise(27);
    }
    const mxArray* data = prhs[2];
    const auto n = mxGetNumberOfElements(prhs[0]);
    // Joins two refusals under one message: data that is neither cell array nor numeric, and a
    // plain numeric array for more than one descriptor.
    if ((!mxIsCell(data) && !mxIsNumeric(data)) || (n > 1 && !mxIsCell(data))) {
        library_state.error_arg1 = "Data";
        error_raise(28);
    }
    if (mxIsCell(data) && mxGetM(data) != n)
        error_raise(26);
    // As in write_descriptors, each element is checked just before it is written, so earlier
    // elements have already reached their processors when a later one fails.
    for (std::size_t i = 0; i < n; ++i) {
        const ParsedMpDescriptor m = parse_mp_descriptor(prhs[0], static_cast<int>(i));
        const mxArray* values = mxIsCell(data) ? mxGetCell(data, static_cast<mwIndex>(i)) : data;
        if (!values || !mxIsNumeric(values)) {
            library_state.error_arg1 = "Data";
            error_raise(28);
        }
        if (mxGetNumberOfElements(values) != static_cast<std::size_t>(m.d.length))
            error_raise(26);
        mp_write_one(m, m.d.type, doubles_of(values), direct);
    }
}

// The requested type made specific to the processor, with the warning. The
// typed transfers take the DSP floats on processor type 2 only, as they
// always have; captures on an application system resolve by each processor's
// board (resolve_generic_type_apl), so a type-5 processor reads IEEE here.
std::int32_t mp_typed_code(std::int32_t requested, const ParsedMpDescriptor& m, bool reading) {
    // The processor's type takes the place that the selected board's type has in typed_code. It
    // stays 0 if the processor is unknown.
    unsigned type = 0;
    mp_system_get_processor_type(m.cpu, &type);
    const std::int32_t t = resolve_generic_type(requested, type);
    const std::int32_t variable = m.d.type;
    // A pointer to the requested type also counts as matching, so no warning is given for it.
    if (t != variable && variable != t + 1) {
        char text[200];
        const char* format =
            reading ? "Sarnic >  Attempt to read a(n) %s value from a(n) %s variable. \n"
                    : "Sarnic >  Attempt to write a(n) %s value to a(n) %s variable. \n";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(text, sizeof text, format,
                      type_code_to_name(data_type_rows, t, data_type_display),
                      type_code_to_name(data_type_rows, variable, data_type_display));
#pragma GCC diagnostic pop
        sarnic_warning(text);
    }
    return (variable & 1) ? (t | 1) : t;
}

void mp_typed_read(mxArray* plhs[], int nrhs, const mxArray* prhs[], std::int32_t requested) {
    require_system_running();
    if (nrhs < 1 || nrhs > 2)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    const ParsedMpDescriptor m = parse_mp_descriptor(prhs[0], 0);
    std::uint32_t count = static_cast<std::uint32_t>(m.d.length);
    if (nrhs == 2) {
        if (!mxIsNumeric(prhs[1]) || mxGetNumberOfElements(prhs[1]) != 1 || mxGetM(prhs[1]) != 1)
            error_raise(7);
        const double c = mex_numeric_element(prhs[1], 0);
        if (!(c >= 1) || c > 2147483647.0)
            error_raise(13);
        count = static_cast<std::uint32_t>(c);
    }
    const std::int32_t code = mp_typed_code(requested, m, true);
    ArrayGuard row{mxCreateDoubleMatrix(1, count, mxREAL)};
    // Not direct, so a typed read on a type 3 processor does not run into message 19.
    mp_read_one(m, code, count, false, mxGetPr(row.array));
    plhs[0] = row.release();
}

void mp_typed_write(int nrhs, const mxArray* prhs[], std::int32_t requested) {
    require_system_running();
    if (nrhs != 2)
        error_raise(2);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    // With empty data refused here, the early return for zero elements in mp_write_one is not
    // taken by the typed commands.
    if (!mxIsNumeric(prhs[1]) || mxIsEmpty(prhs[1]))
        error_raise(13);
    const ParsedMpDescriptor m = parse_mp_descriptor(prhs[0], 0);
    const std::int32_t code = mp_typed_code(requested, m, false);
    mp_write_one(m, code, doubles_of(prhs[1]), false);
}

// The pattern commands: pattern, then 'cpu' and an optional keep pair.
std::string mp_search_arguments(int nrhs, const mxArray* prhs[], std::string& pattern) {
    // One or two arguments cannot hold a 'cpu' pair, so the message names the missing processor
    // (18) rather than a wrong argument count (2). No arguments at all fall to the second test.
    if (nrhs == 1 || nrhs == 2)
        error_raise(18);
    if (nrhs != 3 && nrhs != 5)
        error_raise(2);
    pattern = pattern_argument(prhs[0]);
    std::string cpu;
    bool have_cpu = false;
    // Walks name and value pairs. For ('x', 'KeepMapFile', 'on', 'cpu', 'node1') index 1 only
    // gives the warning and index 3 sets the processor. If 'cpu' appears twice, the later one
    // wins.
    for (int i = 1; i + 1 < nrhs; i += 2) {
        if (!mxIsChar(prhs[i]))
            error_raise(29);
        if (!mxIsChar(prhs[i + 1]))
            error_raise(2);
        const std::string property = lower_text(mex_string(prhs[i], 255));
        // Both property names are accepted by either search command, and the value is not looked
        // at beyond being text.
        if (property == "keepmapfile" || property == "keeptrcfile") {
            sarnic_warning(
                "The property 'KeepMapFile/KeepTrcFile' is not necessary!\t\t\t\t\t\t "
                "\nThe matching .map/.trc file is kept loaded as long as Sarnic\t\t\t\t\t\t "
                "\nremains loaded in MATLAB workspace.\t\t\t\t\t\t \nThe corresponding "
                "property value has not effect.");
            continue;
        }
        if (property == "cpu") {
            cpu = mex_string(prhs[i + 1], 255);
            have_cpu = true;
            continue;
        }
        library_state.error_arg1 = mex_error_text(0, mex_string(prhs[i], 255));
        error_raise(27);
    }
    // Reached without a processor when only keep properties were given; the argument count alone
    // cannot rule that out.
    if (!have_cpu)
        error_raise(18);
    return cpu;
}
} // namespace

void cmd_getmapvar(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    // The count passed on is the number of remaining arguments, not of pairs: (name, 'length', 4)
    // passes 2. The type of the first argument is checked in names_argument.
    map_lookup_names(nlhs, plhs, prhs[0], false, nrhs - 1, prhs + 1);
}

void cmd_getvaraddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs > 1)
        error_raise(2);
    // Takes a single text only, whereas getmapvar also takes a cell array of names.
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    map_lookup_names(nlhs, plhs, prhs[0], false, 0, nullptr);
}

void cmd_getptraddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs > 1)
        error_raise(2);
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    // The true flag is the sole difference from getvaraddr: the address is found the same way and
    // the type becomes the pointer form.
    map_lookup_names(nlhs, plhs, prhs[0], true, 0, nullptr);
}

void cmd_gettrcvar(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs > 1)
        error_raise(2);
    if (!mxIsChar(prhs[0]) && !mxIsCell(prhs[0]))
        error_raise(13);
    trc_lookup_names(nlhs, plhs, prhs[0]);
}

void cmd_getsimaddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs > 1)
        error_raise(2);
    // A wrong argument raises message 9 here, while gettrcvar, which also accepts a cell array,
    // raises 13.
    if (!mxIsChar(prhs[0]))
        error_raise(9);
    trc_lookup_names(nlhs, plhs, prhs[0]);
}

void cmd_searchmap(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1 && nrhs != 3)
        error_raise(2);
    const std::string pattern = pattern_argument(prhs[0]);
    const int keep = keep_argument(nrhs, prhs, "keepmapfile", "KeepMapFile");
    // With false, a running application is required even when a loaded variable file supplies the
    // name.
    const std::string map = base_name(false) + ".map";
    TableGuard table;
    load_map_or_raise(map, table);
    NamePattern compiled;
    // An illegal pattern raises while the guard still holds the map, so the map is released, and a
    // cached one is dropped with it.
    compile_or_raise(compiled, pattern);
    std::vector<std::string> found;
    const std::uint32_t count = VAR_get_symbol_count(table.table);
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* name = VAR_get_symbol_name(table.table, i);
        if (name && compiled.Finds(name))
            found.emplace_back(name);
    }
    // Keeping hands the table to the cache, and the guard has to be disarmed by both assignments.
    // Otherwise its destructor would dispose of the stored table or, with cached still set, clear
    // the cache. Without keep, a map found in the cache is unloaded at the end of this command.
    if (keep) {
        map_cache_store(map, table.table);
        table.cached = false;
        table.table = nullptr;
    }
    plhs[0] = cell_of(found);
}

void cmd_searchtrc(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1 && nrhs != 3)
        error_raise(2);
    const std::string pattern = pattern_argument(prhs[0]);
    const int keep = keep_argument(nrhs, prhs, "keeptrcfile", "KeepTrcFile");
    // Unlike searchmap, a loaded variable file is enough here; the application need not be
    // running.
    const std::string base = base_name(true);
    ParsedGuard parsed;
    parse_trc_or_raise(base, parsed);
    NamePattern compiled;
    compile_or_raise(compiled, pattern);
    std::vector<std::string> found;
    trc_walk_search(parsed.parsed.tree, compiled, found);
    if (keep) {
        // The key must be spelled as parse_trc_or_raise builds it, or later look-ups would miss
        // the kept tree.
        trc_cache_store(base + ".trc", parsed.parsed);
        parsed.cached = false;
        // An empty TrcParsed leaves the guard nothing to free, since the cache now holds the
        // contents.
        parsed.parsed = TrcParsed{};
    }
    plhs[0] = cell_of(found);
}

void cmd_read(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    read_descriptors(nlhs, plhs, nrhs, prhs, false);
}
// Asks for the direct road instead of the command server; on a DSP board road_for ignores the
// difference.
void cmd_readdirect(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    read_descriptors(nlhs, plhs, nrhs, prhs, true);
}
void cmd_write(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    write_descriptors(nrhs, prhs, false);
}
void cmd_writedirect(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    write_descriptors(nrhs, prhs, true);
}
void cmd_readi(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    typed_read(nlhs, plhs, nrhs, prhs, Int32);
}
void cmd_readui(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    typed_read(nlhs, plhs, nrhs, prhs, UInt32);
}
// The generic float is made specific to the board in typed_code, whereas readieee32 names the IEEE
// format itself.
void cmd_readf(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    typed_read(nlhs, plhs, nrhs, prhs, Float32);
}
void cmd_readd(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    typed_read(nlhs, plhs, nrhs, prhs, Float64);
}
void cmd_readieee32(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    typed_read(nlhs, plhs, nrhs, prhs, FloatIeee32);
}
void cmd_writei(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    typed_write(nrhs, prhs, Int32);
}
void cmd_writef(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    typed_write(nrhs, prhs, Float32);
}
void cmd_writed(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    typed_write(nrhs, prhs, Float64);
}
void cmd_writeieee32(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    typed_write(nrhs, prhs, FloatIeee32);
}

// ------------------------------------------------------- multiprocessor forms

void cmd_getmapvar_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Runs before prhs[0] is touched, because it also raises message 17 when there are no
    // arguments at all.
    const std::string cpu = cpu_argument(nrhs, prhs);
    if (!mxIsChar(prhs[0]) && !mxIsCell(prhs[0]))
        error_raise(13);
    // Everything after the name is passed on as properties, and that includes the 'cpu' pair
    // already evaluated above.
    mp_map_lookup_names(nlhs, plhs, prhs[0], false, cpu, nrhs - 1, prhs + 1);
}

void cmd_gettrcvar_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string cpu = cpu_argument(nrhs, prhs);
    if (!mxIsChar(prhs[0]) && !mxIsCell(prhs[0]))
        error_raise(13);
    // Only the processor name is passed on; other properties in the call have no effect on a TRC
    // look-up.
    mp_trc_lookup_names(nlhs, plhs, prhs[0], cpu);
}

namespace {
// For the commands that take the processor by position: the second argument is the name itself,
// without a 'cpu' keyword before it.
std::string name_and_processor(int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs == 1)
        error_raise(18);
    if (nrhs > 2)
        error_raise(2);
    if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1]))
        error_raise(9);
    return mex_string(prhs[1], 255);
}
} // namespace

void cmd_getvaraddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string cpu = name_and_processor(nrhs, prhs);
    mp_map_lookup_names(nlhs, plhs, prhs[0], false, cpu, 0, nullptr);
}

void cmd_getptraddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::string cpu = name_and_processor(nrhs, prhs);
    mp_map_lookup_names(nlhs, plhs, prhs[0], true, cpu, 0, nullptr);
}

void cmd_getsimaddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(17);
    if (nrhs == 1)
        error_raise(18);
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    // The processor is given by position as in name_and_processor, but this command has its own
    // messages: 13 for the variable name and 28 for the processor.
    if (!mxIsChar(prhs[1])) {
        library_state.error_arg1 = "cpu";
        error_raise(28);
    }
    mp_trc_lookup_names(nlhs, plhs, prhs[0], mex_string(prhs[1], 255));
}

void cmd_searchmap_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    std::string pattern;
    const std::string cpu = mp_search_arguments(nrhs, prhs, pattern);
    // The table stays with the multiprocessor system, so there is no guard and no keep handling as
    // in cmd_searchmap.
    VAR_AddrTable* table = processor_table_or_raise(cpu);
    NamePattern compiled;
    compile_or_raise(compiled, pattern);
    std::vector<std::string> found;
    const std::uint32_t count = VAR_get_symbol_count(table);
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* name = VAR_get_symbol_name(table, i);
        if (name && compiled.Finds(name))
            found.emplace_back(name);
    }
    plhs[0] = cell_of(found);
}

void cmd_searchtrc_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    std::string pattern;
    const std::string cpu = mp_search_arguments(nrhs, prhs, pattern);
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    std::string trc;
    // The services and the file name are needed only to satisfy the call; the search walks the
    // tree alone.
    processor_tree_or_raise(cpu, &tree, &services, trc);
    NamePattern compiled;
    compile_or_raise(compiled, pattern);
    std::vector<std::string> found;
    trc_walk_search(tree, compiled, found);
    plhs[0] = cell_of(found);
}

void cmd_read_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_read_descriptors(nlhs, plhs, nrhs, prhs, false);
}
// Every processor addressed must support the direct road; one of type 3 raises message 19.
void cmd_readdirect_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_read_descriptors(nlhs, plhs, nrhs, prhs, true);
}
void cmd_write_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_write_descriptors(nrhs, prhs, false);
}
void cmd_writedirect_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_write_descriptors(nrhs, prhs, true);
}
// The output count is dropped in the typed forms, because they read the first descriptor only and
// return one row.
void cmd_readi_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_typed_read(plhs, nrhs, prhs, Int32);
}
void cmd_readui_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_typed_read(plhs, nrhs, prhs, UInt32);
}
void cmd_readf_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_typed_read(plhs, nrhs, prhs, Float32);
}
void cmd_readd_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_typed_read(plhs, nrhs, prhs, Float64);
}
void cmd_readieee32_mp(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mp_typed_read(plhs, nrhs, prhs, FloatIeee32);
}
void cmd_writei_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_typed_write(nrhs, prhs, Int32);
}
void cmd_writef_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_typed_write(nrhs, prhs, Float32);
}
void cmd_writed_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_typed_write(nrhs, prhs, Float64);
}
void cmd_writeieee32_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    mp_typed_write(nrhs, prhs, FloatIeee32);
}

// Makes base_name available outside this file with the same rule as the TRC look-ups, including
// the numbered errors it raises when there is no board or no application.
std::string lookup_base_name() {
    return base_name(true);
}
