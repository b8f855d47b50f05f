/*
 * Turns name specifications into descriptor structs with their addresses, and creates or edits
 * such descriptors by property. cmd_getaddr and cmd_getaddr_mp differ in where tables come from:
 * the first opens the map and TRC files beside a base name, the second asks the multiprocessor
 * system for those of a named processor. Both cut their arguments into rows and pass them to
 * getaddr_rows, which resolves each row to a symbol, asks the map table for its address and fills
 * one struct element. cmd_setvarproperty needs no map.
 */
#include "varrow.h"

#include "Zucoml32.h"
#include "commands/library_state.h"
#include "commands/mex_args.h"
#include "commands/sarnic_errors.h"
#include "commands/var_commands.h"
#include "link/board_link.h"
#include "multiprocessing/mp_system.h"
#include "variables/data_types.h"
#include "variables/lookup_cache.h"
#include "variables/trc_lookup.h"
#include "variables/vardesc.h"
#include "variables/varrow_parse.h"

#include <string>
#include <vector>

namespace {

// The struct creations below pass a count of 7, which must change together with this list.
const char* const spec_fields[] = {"name", "cpu", "type", "addr", "offset", "length", "alignment"};

// The rows of every argument, top to bottom, argument after argument.
std::vector<std::string> spec_rows(int nargs, const mxArray* args[]) {
    std::vector<std::string> rows;
    for (int a = 0; a < nargs; ++a) {
        if (!mxIsChar(args[a]))
            error_raise(9);
        const std::size_t m = mxGetM(args[a]);
        const std::size_t n = mxGetN(args[a]);
        // The width limit applies to the whole matrix, trailing blanks included.
        if (n > 255)
            error_raise(13);
        // MATLAB keeps a character matrix by columns.
        const mxChar* data = mxGetChars(args[a]);
        // Element (r, c) lies at r + c * m: with two rows, row 1 and column 2 is entry 5. Rows
        // keep the blanks that pad them to the matrix width.
        for (std::size_t r = 0; r < m; ++r) {
            std::string row(n, ' ');
            for (std::size_t c = 0; c < n; ++c)
                row[c] = static_cast<char>(data[r + c * m]);
            rows.push_back(row);
        }
    }
    return rows;
}

// Frees on any way out, exceptions included, what getaddr_rows opened itself. Tables and trees
// from the multiprocessor system leave the flags false and are not freed here.
struct Tables {
    VAR_AddrTable* table = nullptr;
    bool owned = false;
    TrcParsed parsed;
    bool parsed_owned = false;
    ~Tables() {
        if (owned && table)
            VAR_dispose_addr_table(table);
        if (parsed_owned)
            trc_parsed_free(parsed);
    }
};

void getaddr_rows(int nlhs, mxArray* plhs[], const std::vector<std::string>& rows, bool dsp,
                  const std::string& cpu, bool mp, const std::string& base) {
    const std::size_t n = rows.size();
    // Several outputs must match the rows one to one: three rows with two outputs raise 8, while
    // one output or none receives the whole array. The multiprocessor form returns a single array,
    // so it skips the test.
    if (!mp && nlhs > 1 && static_cast<std::size_t>(nlhs) != n)
        error_raise(8);
    Tables t;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    std::string trc_name;
    mxArray* result =
        mxCreateStructMatrix(static_cast<mwSize>(n), 1, 7, const_cast<const char**>(spec_fields));
    // Holds result by reference, so setting result to null further down disarms the guard once the
    // array is handed on.
    struct ResultGuard {
        mxArray*& a;
        ~ResultGuard() {
            if (a)
                mxDestroyArray(a);
        }
    } guard{result};
    for (std::size_t i = 0; i < n; ++i) {
        VarRow row;
        if (varrow_type_keyword(rows[i], dsp, row) != 0)
            error_raise(10);
        // The table is fetched once, after the first row's type keyword has been accepted; a
        // malformed first row is thus reported before the map is opened. Without rows no table is
        // needed.
        if (!t.table && i == 0) {
            if (mp) {
                if (mp_system_get_addr_table(cpu, &t.table) != 0 || !t.table)
                    error_raise_text("Sarnic  > Cannot get address table !\n");
            } else {
                const std::string map = base + ".map";
                const int code = VAR_init_addr_table(map.c_str(), &t.table);
                if (code != 0) {
                    // owned is still false here, so the destructor does not dispose a table that
                    // failed to open.
                    t.table = nullptr;
                    library_state.error_arg1 = mex_error_text(0, map);
                    error_raise(code == 1 ? 203 : 200);
                }
                t.owned = true;
            }
        }
        std::string symbol;
        std::uint32_t offset = 0, length = 1;
        std::int32_t type = row.type;
        int alignment = -1;
        if (row.trc) {
            // The tree is obtained at the first row that needs it and serves the later ones; calls
            // without TRC rows do not touch the TRC file.
            if (!tree) {
                if (mp) {
                    std::int32_t code = mp_system_get_trc_tree(cpu, &tree, &trc_name);
                    // The services are asked for only once the tree was delivered, so code holds
                    // the first failure of the two.
                    if (code == 0)
                        code = mp_system_get_trc_services(cpu, &services, &trc_name);
                    if (code == MP_NOT_PARSED)
                        error_raise_trc(2, mex_error_text(0, mp_system_get_error_file()));
                    if (code != 0) {
                        library_state.error_arg1 = mex_error_text(0, cpu);
                        error_raise(106);
                    }
                } else {
                    trc_name = base + ".trc";
                    const std::string err = base + ".err";
                    const std::int32_t code =
                        trc_parse_file(trc_name.c_str(), err.c_str(), &t.parsed.map_name,
                                       &t.parsed.tree, &t.parsed.services);
                    if (code != 0)
                        error_raise_trc(code, mex_error_text(0, trc_name));
                    t.parsed_owned = true;
                    tree = t.parsed.tree;
                    services = t.parsed.services;
                }
            }
            TrcFound found;
            std::string error_name;
            // The name is tried as a tree path first and as a block path second. When both fail,
            // the code and name left by the second attempt decide the error.
            int code = trc_lookup(row.name.c_str(), tree, found, error_name);
            if (code != -1)
                code = blockpath_resolve(row.name, tree, services, found, error_name);
            if (code != -1) {
                library_state.error_arg1 = mex_error_text(0, error_name);
                library_state.error_arg2 = mex_error_text(1, trc_name);
                error_raise(code == 10 ? 10 : 126);
            }
            symbol = found.symbol;
            offset = found.offset;
            length = found.length;
            // The type comes from the TRC entry and replaces the one taken from the row's keyword.
            type = found.type;
            alignment = found.alignment;
        } else if (varrow_parse_name(row.name, symbol, offset, length) != 0) {
            error_raise(10);
        }
        std::uint32_t addr = 0;
        // addr is the symbol's own address; the offset is not added but stored in its own field.
        if (VAR_get_addr(symbol.c_str(), &addr, t.table) != 0) {
            library_state.error_arg1 = mex_error_text(0, symbol);
            error_raise(125);
        }
        // vardesc_fill stores a duplicate, so this array is destroyed right after.
        mxArray* name = mxCreateString(row.name.c_str());
        vardesc_fill(result, static_cast<int>(i), addr, type, offset, length, alignment, name,
                     cpu.c_str());
        mxDestroyArray(name);
    }
    mxArray* out = result;
    result = nullptr;
    if (mp || nlhs <= 1) {
        plhs[0] = out;
        return;
    }
    // The check at the top made nlhs equal to n, so plhs has room for each row. Fields are
    // duplicated because the combined array is destroyed afterwards.
    for (std::size_t i = 0; i < n; ++i) {
        mxArray* one = mxCreateStructMatrix(1, 1, 7, const_cast<const char**>(spec_fields));
        for (const char* f : spec_fields) {
            const mxArray* v = mxGetField(out, static_cast<mwIndex>(i), f);
            mxSetField(one, 0, f, v ? mxDuplicateArray(v) : nullptr);
        }
        plhs[i] = one;
    }
    mxDestroyArray(out);
}

unsigned selected_type() {
    std::uint32_t type = 0;
    // A failed query gives 0, which matches none of the board types the callers compare with.
    if (link_get_board_type(library_state.board_index, &type) != 0)
        return 0;
    return type & 0xFFFF;
}

} // namespace

void cmd_getaddr(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(2);
    if (!library_state.board_selected)
        error_raise(0);
    const std::string base = lookup_base_name();
    const std::vector<std::string> rows = spec_rows(nrhs, prhs);
    const unsigned type = selected_type();
    getaddr_rows(nlhs, plhs, rows, type == 2 || type == 4, "", false, base);
}

void cmd_getaddr_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // At least one name argument and the processor name are needed; the processor comes last and
    // is kept out of the rows below.
    if (nrhs < 2)
        error_raise(18);
    if (!mxIsChar(prhs[nrhs - 1]))
        error_raise(9);
    const std::string cpu = mex_string(prhs[nrhs - 1], 255);
    MpProcessorEntry p;
    std::int32_t index = 0;
    if (mp_system_find_processor(library_state.mp_system, cpu, &index, p) != 0) {
        library_state.error_arg1 = mex_error_text(0, cpu);
        error_raise(106);
    }
    const std::vector<std::string> rows = spec_rows(nrhs - 1, prhs);
    getaddr_rows(nlhs, plhs, rows, p.board_type == 2 || p.board_type == 4, cpu, true, "");
}

void cmd_setvarproperty(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1)
        error_raise(2);
    mxArray* desc = nullptr;
    // An empty first argument asks for a new descriptor. The pairs are scanned here to see that
    // the required properties are present, and are applied in full by vardesc_set_properties at
    // the end.
    if (mxIsEmpty(prhs[0])) {
        std::string name, cpu;
        bool have_name = false, have_cpu = false, have_addr = false, have_type = false;
        double addr = 0;
        for (int i = 1; i + 1 < nrhs; i += 2) {
            if (!mxIsChar(prhs[i]))
                error_raise(29);
            const std::string property = mex_string(prhs[i], 255);
            const int id = vardesc_property_lookup(vardesc_property_rows, property.c_str());
            const mxArray* v = prhs[i + 1];
            switch (id) {
            case 0:
                if (!mxIsChar(v)) {
                    library_state.error_arg1 = "name";
                    error_raise(28);
                }
                name = mex_string(v, 255);
                have_name = true;
                break;
            case 1:
                if (!mxIsChar(v)) {
                    library_state.error_arg1 = "cpu";
                    error_raise(28);
                }
                cpu = mex_string(v, 255);
                have_cpu = true;
                break;
            case 2:
                // A new descriptor needs an address above zero; the negated comparison refuses NaN
                // too. Fractions pass here and are refused when the pairs are applied.
                if (!mxIsNumeric(v) || mxIsEmpty(v) || !(mex_numeric_element(v, 0) > 0) ||
                    mex_numeric_element(v, 0) > 4294967295.0) {
                    library_state.error_arg1 = "addr";
                    error_raise(28);
                }
                addr = mex_numeric_element(v, 0);
                have_addr = true;
                break;
            // Noting the presence is enough, since the text is checked and stored when the pairs
            // are applied.
            case 3:
                have_type = true;
                break;
            case -1:
                library_state.error_arg1 = mex_error_text(0, property);
                error_raise(27);
            default:
                break;
            }
        }
        // The first missing property is the one reported, in the order cpu, addr, name and type;
        // cpu is required in multiprocessor mode only.
        if (library_state.mp_mode && !have_cpu) {
            library_state.error_arg1 = "cpu";
            error_raise(31);
        }
        if (!have_addr) {
            library_state.error_arg1 = "addr";
            error_raise(31);
        }
        if (!have_name) {
            library_state.error_arg1 = "name";
            error_raise(31);
        }
        // Without a type property the default depends on the selected board: FloatDSP32 for types
        // 2, 4 and 5, otherwise FloatIeee64. With one, this value is a placeholder that the pairs
        // overwrite.
        std::int32_t type = FloatIeee64;
        if (!have_type) {
            if (!library_state.board_selected) {
                library_state.error_arg1 = "type";
                error_raise(31);
            }
            const unsigned board = selected_type();
            if (board == 2 || board == 4 || board == 5)
                type = FloatDSP32;
        }
        desc = mxCreateStructMatrix(1, 1, 7, const_cast<const char**>(spec_fields));
        mxArray* name_text = mxCreateString(name.c_str());
        vardesc_fill(desc, 0, static_cast<std::uint32_t>(addr), type, 0, 1, -1, name_text,
                     cpu.c_str());
        mxDestroyArray(name_text);
    } else {
        if (!mxIsStruct(prhs[0]))
            error_raise(6);
        // Input arguments must not be modified, so the properties are applied to a copy.
        desc = mxDuplicateArray(prhs[0]);
    }
    if (nrhs > 1) {
        // desc is not yet an output, so it is destroyed before the error travels on.
        try {
            vardesc_set_properties(desc, nrhs - 1, prhs + 1);
        } catch (...) {
            mxDestroyArray(desc);
            throw;
        }
    }
    plhs[0] = desc;
}
