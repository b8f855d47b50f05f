/*
 * Writes and reads the MAT files of captured data, in which an information structure comes first
 * and numbered data matrices follow. matfile_write_experiment_info creates the file with that
 * structure and resets the stream header and fetch state for the data to come. cmd_loadfile reads
 * such a file back, using the structure to turn variable names into data rows and time limits into
 * sample numbers. Two obsolete commands copy a MAT file's arrays to another file or return its
 * information structure.
 */
#include "capture_commands.h"
#include "capture_decode.h"
#include "capture_fetch.h"
#include "capture_files.h"
#include "capture_instance.h"
#include "capture_mp.h"
#include "capture_stream.h"
#include "commands/library_state.h"
#include "commands/mex_args.h"
#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "matlab/mat.h"
#include "multiprocessing/mpcmd.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A MAT file closed on every way out, errors included.
struct MatHandle {
    MATFile* f = nullptr;
    explicit MatHandle(MATFile* file) : f(file) {}
    ~MatHandle() { close(); }
    // Called directly where the result of matClose matters. The pointer is cleared, so the
    // destructor's later call does nothing.
    int close() {
        int r = 0;
        if (f)
            r = matClose(f);
        f = nullptr;
        return r;
    }
};

// Owns one array. Pointers obtained from inside it, such as fields or data, end with the handle.
struct ArrayHandle {
    mxArray* a = nullptr;
    explicit ArrayHandle(mxArray* array) : a(array) {}
    ~ArrayHandle() {
        if (a)
            mxDestroyArray(a);
    }
};

std::string file_argument(const mxArray* v) {
    std::string name;
    if (!capture_file_name(mex_string(v), name))
        error_raise(34);
    return name;
}

// Asks MATLAB's dir for the file's date and returns it as a new array that the caller owns.
mxArray* file_date(const std::string& file) {
    mxArray* in = mxCreateString(file.c_str());
    mxArray* out = nullptr;
    // With the trap flag set, a failing dir returns here with an error code instead of ending the
    // MEX call, so the input can be freed first.
    mexSetTrapFlag(1);
    const int r = mexCallMATLAB(1, &out, 1, &in, "dir");
    mexSetTrapFlag(0);
    mxDestroyArray(in);
    if (r != 0)
        error_raise_text("Unknown error while trying to call MATLAB function 'dir'");
    // dir gives an empty result for a file that does not exist, which becomes error 204.
    if (!out || mxIsEmpty(out) || !mxIsStruct(out)) {
        if (out)
            mxDestroyArray(out);
        capture_raise(204, file.c_str());
    }
    const mxArray* date = mxGetField(out, 0, "date");
    // The field belongs to the dir result and would vanish with it, hence the copy.
    mxArray* copy = date ? mxDuplicateArray(date) : mxCreateString("");
    mxDestroyArray(out);
    return copy;
}

// Collects pointers into the instance's own arrays, grouped by how the entries are stored. The
// group order is not the order of the data rows; each entry's position gives that.
std::vector<const TraceVarEntry*> all_entries(const CaptureInstance* c) {
    std::vector<const TraceVarEntry*> all;
    if (library_state.svctable_board) {
        for (int e = 0; e < c->older_direct_count; ++e)
            all.push_back(&c->older_direct_vars[e]);
        for (int e = 0; e < c->older_pointer_count; ++e)
            all.push_back(&c->older_pointer_vars[e]);
        return all;
    }
    for (int k = 0; k < 8; ++k)
        for (int e = 0; e < c->hs_counts[k]; ++e)
            all.push_back(&c->hs_vars[k][e]);
    return all;
}

// A leading part of the name is allowed and handed back: "runA_experiment_info" gives "runA_",
// which cmd_loadfile puts before "rt_data". The length test keeps the subtraction from wrapping on
// short names.
bool ends_with_info(const char* name, std::string& prefix) {
    const std::string n = name ? name : "";
    const std::string tail = "experiment_info";
    if (n.size() < tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    prefix = n.substr(0, n.size() - tail.size());
    return true;
}

// Reads the first element of a field the file must have; a missing, empty or non-numeric one
// raises error 43.
double info_number(const mxArray* info, const char* field, const std::string& file) {
    const mxArray* v = mxGetField(info, 0, field);
    if (!v || !mxIsNumeric(v) || mxIsEmpty(v))
        capture_raise(43, file.c_str());
    return mex_numeric_element(v, 0);
}

// Accepts one text or a cell array of texts, so a single name needs no cell. Other values,
// including a cell with one non-text element, raise error 28 under the display name.
std::vector<std::string> text_list(const mxArray* v, const char* display) {
    std::vector<std::string> out;
    if (v && mxIsChar(v)) {
        out.push_back(mex_string(v));
        return out;
    }
    if (!v || !mxIsCell(v))
        capture_raise(28, display);
    const std::size_t n = mxGetNumberOfElements(v);
    for (std::size_t k = 0; k < n; ++k) {
        const mxArray* e = mxGetCell(v, static_cast<mwIndex>(k));
        if (!e || !mxIsChar(e))
            capture_raise(28, display);
        out.push_back(mex_string(e));
    }
    return out;
}

// One traced element as experiment_info lists it: a name, or in files of
// APL systems a struct {name, cpu}.
struct FileVariable {
    std::string name;
    std::string cpu;
    // Separates a file that lists no processors from one whose processor name is empty.
    bool has_cpu = false;
};

std::string text_field(const mxArray* s, std::size_t k, const char* field) {
    const mxArray* v = mxGetField(s, static_cast<mwIndex>(k), field);
    return v && mxIsChar(v) ? mex_string(v) : std::string();
}

// A struct array adds one variable per element. Anything else adds exactly one, with an empty name
// if it is not text, so that later variables keep their row numbers.
void add_file_variables(const mxArray* e, std::vector<FileVariable>& out) {
    if (e && mxIsStruct(e)) {
        const bool with_cpu = mxGetFieldNumber(e, "cpu") >= 0;
        for (std::size_t k = 0; k < mxGetNumberOfElements(e); ++k)
            out.push_back({text_field(e, k, "name"), text_field(e, k, "cpu"), with_cpu});
        return;
    }
    out.push_back({e && mxIsChar(e) ? mex_string(e) : std::string(), std::string(), false});
}

std::vector<FileVariable> file_variables(const mxArray* vars) {
    std::vector<FileVariable> out;
    // matfile_write_experiment_info stores a single variable without a cell around it, so both
    // shapes are read.
    if (!mxIsCell(vars)) {
        add_file_variables(vars, out);
        return out;
    }
    for (std::size_t k = 0; k < mxGetNumberOfElements(vars); ++k)
        add_file_variables(mxGetCell(vars, static_cast<mwIndex>(k)), out);
    return out;
}

} // namespace

// Builds the whole structure in memory before it touches the file, then writes it as the first
// array. The instance's step size, downsampling and time stamping are recorded because
// cmd_loadfile needs them to interpret the data.
void matfile_write_experiment_info(int i) {
    CaptureInstance* c = capture_instance(i);
    const std::string file = c->file_name ? c->file_name : "";
    char path[256] = {};
    char stamp[16] = {};
    link_get_appl_info(library_state.board_index, path, stamp);

    const char* fields[6] = {"date",         "step_size",    "downsampling",
                             "timestamping", "applications", "variables"};
    // Arrays set as fields or cells belong to this structure from then on, so the one handle frees
    // them all, also when an error is raised halfway.
    ArrayHandle info(mxCreateStructMatrix(1, 1, 6, fields));
    const std::time_t now = std::time(nullptr);
    char date[32] = {};
    // ctime_r needs at least 26 bytes and ends its text with a line break, which stays in the date
    // field.
    ctime_r(&now, date);
    mxSetField(info.a, 0, "date", mxCreateString(date));
    mxSetField(info.a, 0, "step_size", mxCreateDoubleScalar(c->step_size));
    mxSetField(info.a, 0, "downsampling", mxCreateDoubleScalar(c->downsampling));
    mxSetField(info.a, 0, "timestamping", mxCreateString(c->time_stamping ? "ON" : "OFF"));
    const char* app_fields[2] = {"name", "date"};
    const bool apl = capture_apl_mode();
    if (apl) {
        // One application per processor, in the command library's order.
        std::int32_t count = 0;
        mpcmd_get_processor_count(library_state.mp_system, &count);
        mxArray* apps = mxCreateCellMatrix(static_cast<mwSize>(count), 1);
        // Attached before it is filled, so that the handle covers it if file_date raises an error
        // in the loop.
        mxSetField(info.a, 0, "applications", apps);
        for (std::int32_t k = 0; k < count; ++k) {
            std::string stem;
            std::int32_t type = 0;
            mpcmd_get_processor_file(library_state.mp_system, k, &stem);
            mpcmd_get_processor_info(library_state.mp_system, k, nullptr, &type, nullptr);
            // Processor type 3 has its object file under ".axp", all other types under ".obj".
            const std::string object = stem + (type == 3 ? ".axp" : ".obj");
            mxArray* app = mxCreateStructMatrix(1, 1, 2, app_fields);
            mxSetCell(apps, static_cast<mwIndex>(k), app);
            mxSetField(app, 0, "name", mxCreateString(object.c_str()));
            mxSetField(app, 0, "date", file_date(object));
        }
    } else {
        mxArray* app = mxCreateStructMatrix(1, 1, 2, app_fields);
        mxSetField(info.a, 0, "applications", app);
        mxSetField(app, 0, "name", mxCreateString(path));
        mxSetField(app, 0, "date", file_date(path));
    }
    // A traced element: its name, in APL systems with its processor's name.
    auto entry_value = [apl](const TraceVarEntry* e) -> mxArray* {
        if (!apl)
            return mxCreateString(e->name ? e->name : "");
        std::string cpu;
        // Entries count processors from 1, the command library from 0.
        mpcmd_get_processor_info(library_state.mp_system, e->processor - 1, &cpu, nullptr, nullptr);
        const char* f[2] = {"name", "cpu"};
        mxArray* v = mxCreateStructMatrix(1, 1, 2, f);
        mxSetField(v, 0, "name", mxCreateString(e->name ? e->name : ""));
        mxSetField(v, 0, "cpu", mxCreateString(cpu.c_str()));
        return v;
    };
    const auto entries = all_entries(c);
    mxArray* vars = nullptr;
    // Three shapes are written: an empty cell for no variables, the bare value for one, and a cell
    // column for more. file_variables reads them all back.
    if (entries.empty()) {
        vars = mxCreateCellMatrix(0, 1);
    } else if (entries.size() == 1) {
        vars = entry_value(entries[0]);
    } else {
        vars = mxCreateCellMatrix(entries.size(), 1);
        // Puts the entries back into position order. cmd_loadfile takes a variable's place in this
        // list as its data row, so the order matters. Entries at positions 2, 0 and 1 go to the
        // third, first and second cell.
        for (const TraceVarEntry* e : entries)
            if (e->position >= 0 && static_cast<std::size_t>(e->position) < entries.size())
                mxSetCell(vars, static_cast<mwIndex>(e->position), entry_value(e));
    }
    mxSetField(info.a, 0, "variables", vars);

    // Mode "w" discards an existing file, so it is opened only now, when the steps above that can
    // raise an error are done.
    MatHandle mat(matOpen(file.c_str(), "w"));
    if (!mat.f)
        capture_raise(203, file.c_str());
    mxSetName(info.a, "experiment_info");
    // Buffered data may fail to reach the disk only at closing, so that result is checked as well.
    if (matPutArray(mat.f, info.a) != 0 || mat.close() != 0)
        capture_raise(206, file.c_str());
    // The time stamps take a row of their own: three entries with stamping on give four rows.
    const int rows = capture_entry_count(c) + (c->time_stamping ? 1 : 0);
    stream_header_init(c->stream_header, rows);
    capture_fetch_reset(i);
}

// Works in stages: parse the option pairs, check the information structure, map names to rows,
// turn the range into sample numbers, gather those columns from the data matrices and pick the
// wanted rows. Samples are numbered from 1 across all matrices of the file.
void cmd_loadfile(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(2);
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    const std::string file = file_argument(prhs[0]);
    std::vector<std::string> cpus, variables;
    bool has_cpus = false, has_vars = false;
    int range = 0; // 0 whole file, 2 samples, 3 interval
    double first_v = 0, last_v = 0;
    for (int p = 1; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]))
            error_raise(29);
        const std::string name = mex_string(prhs[p]);
        const mxArray* v = prhs[p + 1];
        // The two lists run in parallel, and their index is the case label below. Names are
        // compared without regard to case; the display form goes into error texts.
        const char* names[5] = {"cpus", "variables", "samples", "interval", "rows"};
        const char* display[5] = {"CPUs", "Variables", "Samples", "Interval", "Rows"};
        int id = -1;
        for (int k = 0; k < 5; ++k)
            if (::strcasecmp(names[k], name.c_str()) == 0)
                id = k;
        if (id < 0)
            capture_raise(27, name.c_str());
        switch (id) {
        case 0:
            cpus = text_list(v, display[id]);
            has_cpus = true;
            break;
        case 1:
            variables = text_list(v, display[id]);
            has_vars = true;
            break;
        case 2:
        case 3: {
            // Limits must be a column of two numbers: [1; 10] passes, the row [1 10] does not.
            if (!v || !mxIsNumeric(v) || mxGetM(v) != 2 || mxGetNumberOfElements(v) != 2)
                capture_raise(28, display[id]);
            double a = mex_numeric_element(v, 0), b = mex_numeric_element(v, 1);
            // Fractions are cut off, so 2.7 means sample 2 and 0.5 becomes 0 and is refused. The
            // negated comparisons also refuse NaN, which a plain a <= 0 would let through. An
            // interval keeps its fractions and may start at 0.
            if (id == 2) {
                a = std::trunc(a);
                b = std::trunc(b);
                if (!(a > 0) || !(b > 0) || b < a)
                    capture_raise(28, display[id]);
            } else if (!(a >= 0) || !(b >= 0) || a > b) {
                capture_raise(28, display[id]);
            }
            range = id;
            first_v = a;
            last_v = b;
            break;
        }
        default:
            capture_raise(28, display[id]);
        }
    }
    // CPUs and variables are paired by index, so the lists must have equal length when both are
    // given.
    if (has_cpus && has_vars && cpus.size() != variables.size())
        capture_raise(28, "'CPUs'.\n\t\t    The size of the 'CPUs' cell array must match the size "
                          "of the 'Variables' cell array.");

    MatHandle mat(matOpen(file.c_str(), "r"));
    if (!mat.f)
        capture_raise(207, file.c_str());
    // The information structure must be the first array in the file; its name also supplies the
    // prefix of the data names.
    ArrayHandle info(matGetNextArray(mat.f));
    std::string prefix;
    if (!info.a || !ends_with_info(mxGetName(info.a), prefix) || !mxIsStruct(info.a))
        capture_raise(135, file.c_str());
    const std::string data_name = prefix + "rt_data";

    // Rows of the data: time first when stamped, then the listed variables.
    const mxArray* ts = mxGetField(info.a, 0, "timestamping");
    const bool stamped = ts && mxIsChar(ts) && ::strcasecmp(mex_string(ts).c_str(), "on") == 0;
    const mxArray* vars = mxGetField(info.a, 0, "variables");
    if (!vars)
        capture_raise(135, file.c_str());
    const std::vector<FileVariable> file_vars = file_variables(vars);
    // One entry per output row: the row of the data, counted from 0, that it is copied from.
    std::vector<std::size_t> row_list;
    if (has_vars) {
        // The time row is included even though the caller did not name it.
        if (stamped)
            row_list.push_back(0);
        for (std::size_t r = 0; r < variables.size(); ++r) {
            const std::string& v = variables[r];
            const std::string* cpu = has_cpus ? &cpus[r] : nullptr;
            std::size_t found = file_vars.size();
            // The first match wins. A processor name counts only if both the caller and the file
            // give one, so files without processors match on the variable name alone.
            for (std::size_t k = 0; k < file_vars.size() && found == file_vars.size(); ++k) {
                const FileVariable& f = file_vars[k];
                if (f.name == v &&
                    (!cpu || !f.has_cpu || ::strcasecmp(f.cpu.c_str(), cpu->c_str()) == 0))
                    found = k;
            }
            if (found == file_vars.size()) {
                // Files of APL systems name each variable with its processor.
                bool apl_file = false;
                // The processor is named in the error only if the file lists processors at all.
                for (const FileVariable& f : file_vars)
                    apl_file = apl_file || f.has_cpu;
                const std::string what = cpu && apl_file ? v + "' on CPU '" + *cpu : v;
                capture_raise(126, what.c_str(), file.c_str());
            }
            // Stamped data has time in row 0, so the variable at index 2 is found in row 3.
            row_list.push_back(found + (stamped ? 1 : 0));
        }
    }

    std::int64_t first = 0, last = 0;
    if (range == 3) {
        // The time between stored samples is the step size times the downsampling. With 0.25 and 2
        // it is 0.5, so the interval from 1 to 2.2 gives floor(2) + 1 = 3 and floor(4.4) + 1 = 5,
        // samples 3 to 5. Time 0 is sample 1.
        const double step = info_number(info.a, "step_size", file);
        const double ds = std::trunc(info_number(info.a, "downsampling", file));
        const double d = step * ds;
        // Refuses zero and also NaN, as both would spoil the divisions below.
        if (!(d != 0))
            capture_raise(43, file.c_str());
        first = static_cast<std::int64_t>(std::floor(first_v / d)) + 1;
        last = static_cast<std::int64_t>(std::floor(last_v / d)) + 1;
    } else if (range == 2) {
        first = static_cast<std::int64_t>(first_v);
        last = static_cast<std::int64_t>(last_v);
    }

    // The data variables in order, by their headers.
    struct Chunk {
        std::string name;
        std::size_t rows, cols;
    };
    std::vector<Chunk> chunks;
    // Reads headers alone, so the sizes are known before any data is loaded. The first missing
    // name ends the list, so the numbering must have no gaps.
    for (int k = 0;; ++k) {
        const std::string name = stream_chunk_name(data_name, k);
        ArrayHandle h(matGetArrayHeader(mat.f, name.c_str()));
        if (!h.a)
            break;
        chunks.push_back({name, mxGetM(h.a), mxGetN(h.a)});
    }
    // The first matrix sets the row count; each one loaded later is checked against it.
    std::size_t rows = chunks.empty() ? 0 : chunks[0].rows;
    std::uint64_t total = 0;
    for (const Chunk& ch : chunks)
        total += ch.cols;
    const std::size_t out_rows = has_vars ? row_list.size() : rows;
    // A range on a file without data is beyond its last sample (error 28
    // below); only the whole file is an empty matrix.
    if (chunks.empty() && range == 0) {
        plhs[0] = mxCreateDoubleMatrix(0, 0, mxREAL);
        return;
    }
    if (range == 0) {
        first = 1;
        last = static_cast<std::int64_t>(total);
        // If the size is not confirmed, the result has the right number of rows but no columns.
        if (!loadfile_confirm_size(file, rows, total)) {
            plhs[0] = mxCreateDoubleMatrix(out_rows, 0, mxREAL);
            return;
        }
    } else if (static_cast<std::uint64_t>(first) > total) {
        char text[200];
        // For an interval the collected time is estimated from the requested end: end 10 falling
        // on sample 21, with 11 samples stored, gives 10 / 21 * 11, about 5.24.
        if (range == 2)
            std::snprintf(text, sizeof text,
                          "'Samples'.\n                    The maximal sample number = %u.",
                          static_cast<unsigned>(total));
        else
            std::snprintf(
                text, sizeof text,
                "'Interval'.\n\t\t    The data was collected ca. %f units of the step_size.",
                last_v / static_cast<double>(last) * static_cast<double>(total));
        capture_raise(28, text);
    }
    // Asking for samples 5 to 20 of 12 gives a warning and returns 5 to 12.
    if (static_cast<std::uint64_t>(last) > total) {
        char line[200];
        if (range == 2)
            std::snprintf(line, sizeof line, "         The maximal sample number = %u.",
                          static_cast<unsigned>(total));
        else
            std::snprintf(line, sizeof line,
                          "         The data was collected ca. %f units of the step_size.",
                          last_v / static_cast<double>(last) * static_cast<double>(total));
        char text[600];
        std::snprintf(text, sizeof text,
                      "There is not enough data stored in the given mat file.\n%s\n%s", line,
                      "                                                        ");
        sarnic_warning(text);
        last = static_cast<std::int64_t>(total);
    }
    // Both ends are included, so samples 3 to 5 make three columns.
    const std::size_t cols = static_cast<std::size_t>(last - first + 1);
    // Holds full columns with all rows; the choice of rows follows after the copy.
    std::vector<double> all(rows * cols);
    std::uint64_t seen = 0;
    std::size_t filled = 0;
    for (const Chunk& ch : chunks) {
        // The file-wide sample numbers this matrix covers. With matrices of 100 and 50 columns and
        // a range of 90 to 120, the first covers 1 to 100 and gives 11 columns, the second covers
        // 101 to 150 and gives 20.
        const std::uint64_t lo = seen + 1, hi = seen + ch.cols;
        seen = hi;
        // Matrices outside the range are passed over without loading their data, but still count
        // in seen.
        if (hi < static_cast<std::uint64_t>(first) || lo > static_cast<std::uint64_t>(last))
            continue;
        ArrayHandle a(matGetArray(mat.f, ch.name.c_str()));
        // The copy below reads doubles in steps of rows, so another type or row count must be
        // refused first.
        if (!a.a || !mxIsDouble(a.a) || mxGetM(a.a) != rows)
            capture_raise(135, file.c_str());
        const double* src = mxGetPr(a.a);
        for (std::uint64_t col = std::max<std::uint64_t>(lo, first);
             col <= std::min<std::uint64_t>(hi, last); ++col) {
            // MATLAB stores matrices column by column, so one sample is a single unbroken run of
            // values.
            const std::size_t from = static_cast<std::size_t>(col - lo) * rows;
            std::copy(src + from, src + from + rows,
                      all.begin() + static_cast<std::ptrdiff_t>(filled * rows));
            ++filled;
        }
    }
    mat.close();
    mxArray* out = mxCreateDoubleMatrix(out_rows, filled, mxREAL);
    double* o = mxGetPr(out);
    for (std::size_t col = 0; col < filled; ++col)
        for (std::size_t r = 0; r < out_rows; ++r) {
            const std::size_t src_row = has_vars ? row_list[r] : r;
            // A listed variable whose row is missing from the data reads as zeros instead of
            // running into the next column.
            o[col * out_rows + r] = src_row < rows ? all[col * rows + src_row] : 0.0;
        }
    plhs[0] = out;
}

// Warns that the command is obsolete and, given three arguments, copies each array of the source
// MAT file to the target. A call with one argument ends after the warning.
void cmd_convertfile(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    char text[600];
    std::snprintf(
        text, sizeof text,
        "The function 'ConvertFile' is obsolete and supported only \n%s\n%s\n%s\n",
        "         for backward compatibility with the Ver.3.1 of Pelvor software.",
        "         It will be removed in the future releases.",
        "         In the current software version the data is stored directly into MAT file.");
    sarnic_warning(text);
    if (nrhs == 1)
        return;
    if (nrhs != 3)
        error_raise(2);
    if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[2]))
        error_raise(29);
    const std::string kind = mex_string(prhs[1]);
    if (!mxIsChar(prhs[1]) || ::strcasecmp(kind.c_str(), "matfile") != 0)
        capture_raise(27, kind.c_str());
    const std::string source = file_argument(prhs[0]);
    const std::string target = file_argument(prhs[2]);
    // The source is opened before the target, so that a source that cannot be read does not cost
    // an existing target its contents.
    MatHandle in(matOpen(source.c_str(), "r"));
    if (!in.f)
        capture_raise(203, source.c_str());
    MatHandle out(matOpen(target.c_str(), "w"));
    if (!out.f) {
        in.close();
        capture_raise(209, target.c_str());
    }
    // One array is held at a time and freed before the next is read; a null array ends the copy.
    for (;;) {
        ArrayHandle a(matGetNextArray(in.f));
        if (!a.a)
            break;
        if (matPutArray(out.f, a.a) != 0)
            capture_raise(206, target.c_str());
    }
    in.close();
    // Closing can still report a failed write, so the copy counts as done only after it.
    if (out.close() != 0)
        capture_raise(206, target.c_str());
}

// Returns the file's first array as it stands, provided its name ends in "experiment_info", after
// a warning that shows the plain load command to use instead.
void cmd_fileinfo(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1)
        error_raise(2);
    if (!mxIsChar(prhs[0]))
        error_raise(13);
    const std::string file = file_argument(prhs[0]);
    MatHandle mat(matOpen(file.c_str(), "r"));
    if (!mat.f)
        capture_raise(203, file.c_str());
    // Held without an ArrayHandle because it becomes the command's result and must outlive this
    // function; the error path below therefore frees it by hand.
    mxArray* info = matGetNextArray(mat.f);
    std::string prefix;
    if (!info || !ends_with_info(mxGetName(info), prefix)) {
        if (info)
            mxDestroyArray(info);
        capture_raise(135, file.c_str());
    }
    const std::string variable = mxGetName(info);
    char line[400];
    std::snprintf(line, sizeof line, "         Please use MATLAB command: load %s %s.",
                  file.c_str(), variable.c_str());
    char text[800];
    std::snprintf(text, sizeof text,
                  "The function 'FileInfo' is obsolete and supported only \n%s\n%s\n%s\n",
                  "         for backward compatibility with the Ver.3.1 of Pelvor software.",
                  "         It will be removed in the future releases.", line);
    sarnic_warning(text);
    plhs[0] = info;
}
