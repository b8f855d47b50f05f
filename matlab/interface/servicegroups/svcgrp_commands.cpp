/*
 * Implements the MATLAB commands for service-group captures: it checks the arguments, finds the
 * group through the manager, changes its options or runs an operation on it, and builds the MATLAB
 * result. Settings pass from svcgrp_set through apply into the group's shared options or into its
 * per-processor captures; svcgrp_get reads them back through field_value. Wrong input ends in
 * svc_raise, which does not return, so settings applied before the error stay applied. A static
 * object also registers the writer for the experiment information of a capture's MAT file.
 */
#include "svcgrp_commands.h"

#include "capture/capture_gen.h"
#include "commands/mex_args.h"
#include "matlab/mat.h"
#include "svcgrp.h"
#include "variables/vardesc.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every command goes through here, so a call without an open system raises 300 instead of using a
// null manager.
CServiceGroupManager& manager() {
    CServiceGroupManager* m = svcgrp_manager();
    if (!m)
        svc_raise(300);
    return *m;
}

bool same(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

std::string lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Only the first element of an array is used. A non-numeric value raises 28 with the property name
// as its text.
double number(const mxArray* v, const char* property) {
    if (!mex_is_number(v))
        svc_raise(28, property);
    return mex_numeric_element(v, 0);
}

std::string text(const mxArray* v, const char* property) {
    if (!v || !mxIsChar(v))
        svc_raise(28, property);
    return mex_string(v);
}

int on_off(const mxArray* v, const char* property) {
    const std::string t = text(v, property);
    if (same(t, "on"))
        return 1;
    if (same(t, "off"))
        return 0;
    svc_raise(28, property);
}

// Like on_off, it compares without case and raises 28 for any text other than the two given words.
int choice(const mxArray* v, const char* property, const char* one, const char* other,
           int one_value, int other_value) {
    const std::string t = text(v, property);
    if (same(t, one))
        return one_value;
    if (same(t, other))
        return other_value;
    svc_raise(28, property);
}

// A variable-descriptor row: the descriptor reader's MATLAB texts copied.
SvcVarRow read_row(const mxArray* a, int i) {
    SvcVarRow r;
    // vardesc_parse hands back texts in MATLAB memory. They are copied into the row and freed
    // here, so the row owns its strings; a missing text becomes an empty one.
    char* name = nullptr;
    char* cpu = nullptr;
    vardesc_parse(a, i, &r.type, &r.address, &r.offset, &r.length, &name, &cpu);
    r.name = name ? name : "";
    r.cpu = cpu ? cpu : "";
    if (name)
        mxFree(name);
    if (cpu)
        mxFree(cpu);
    return r;
}

void set_trigger_variable(CServiceGroup& g, const mxArray* v) {
    if (!v || !mxIsStruct(v))
        svc_raise(28, "TriggerVariable");
    // The old trigger variable goes first, so an invalid type leaves the group without one. If the
    // trigger is still switched on then, the next Check turns it off and raises 32.
    g.Options().trigger_variable.reset();
    const SvcVarRow r = read_row(v, 0);
    // Accepted types are 2 to 19 without 12 and 13; the branch below relies on odd numbers being
    // the pointer types.
    if (r.type < 2 || r.type > 19 || r.type == 12 || r.type == 13)
        svc_raise(33);
    auto t = std::make_unique<CTraceVar>();
    t->type = r.type;
    t->name = r.name;
    t->cpu = lower(r.cpu);
    const std::int64_t size = hs_element_size(r.type);
    // A pointer's target is known only on the board, so its address stays and the element offset
    // becomes a byte offset. Other types fold the offset into the address. With element size 4 and
    // offset 3, a pointer gets offset 12, while a plain variable at 0x1000 gets address 0x100C.
    if (r.type & 1) {
        t->address = r.address;
        t->offset = static_cast<std::int32_t>(r.offset * size);
    } else {
        t->address = static_cast<std::uint32_t>(r.address + r.offset * size);
        t->offset = r.offset;
    }
    g.SetTriggerVariable(std::move(t));
}

void set_trace_vars(CServiceGroup& g, const mxArray* v) {
    if (!v || !mxIsStruct(v))
        svc_raise(6);
    // All rows are read before the group is touched, so an error while reading leaves its present
    // trace variables as they are.
    std::vector<SvcVarRow> rows;
    const auto n = static_cast<int>(mxGetNumberOfElements(v));
    for (int i = 0; i < n; ++i)
        rows.push_back(read_row(v, i));
    g.SetTraceVars(rows);
}

void set_downsampling(CCaptureOptions& o, const mxArray* v) {
    const double d = number(v, "Downsampling");
    // The frame computations divide by it: below 1 is no downsampling factor.
    if (!(d >= 1))
        svc_raise(28, "Downsampling");
    o.downsampling = mex_truncated(d);
}
void set_delay(CCaptureOptions& o, const mxArray* v) {
    o.delay = mex_truncated(number(v, "Delay"));
    // Marks the frame as given in samples. Setting Start or Stop clears the flag, which marks it
    // as given in times.
    o.frame_by_samples = 1;
}
void set_num_samples(CCaptureOptions& o, const mxArray* v) {
    const double n = number(v, "NumSamples");
    if (!(n > 0))
        svc_raise(28, "NumSamples");
    o.num_samples = mex_truncated(n);
    o.frame_by_samples = 1;
}
void set_step_size(CServiceGroup& g, const mxArray* v, const std::string* cpu) {
    const double s = number(v, "StepSize");
    // Zero is accepted; negative values and NaN are not.
    if (!(s >= 0))
        svc_raise(28, "StepSize");
    // With a processor named, only its capture gets the step size; otherwise every capture of the
    // group does. The same split applies to FileName, MaxSamplesPerSecond and Service.
    if (cpu) {
        g.CaptureFor(*cpu, 1, s)->step_size = s;
        return;
    }
    g.ForEach([s](CServiceCapture& c) { c.step_size = s; });
}

// Applies one property of "set".
void apply(CServiceGroup& g, int id, const mxArray* v, const std::string* cpu) {
    CCaptureOptions& o = g.Options();
    // The case numbers are positions in property_names. Ids 0 and 18, the group and the processor,
    // were already evaluated by svcgrp_set before this call; id 7, "timestamping", is accepted
    // with any value and changes nothing.
    switch (id) {
    case 0:
    case 7:
    case 18:
        break;
    case 1:
        o.trigger_on = on_off(v, "Trigger");
        break;
    case 2:
        set_trigger_variable(g, v);
        break;
    case 3:
        o.SetTriggerLevel(number(v, "TriggerLevel"));
        break;
    case 4:
        o.trigger_edge = choice(v, "TriggerEdge", "rising", "falling", 1, 0);
        break;
    case 5:
        set_step_size(g, v, cpu);
        break;
    case 6:
        set_downsampling(o, v);
        break;
    case 8:
        o.start = number(v, "Start");
        o.frame_by_samples = 0;
        break;
    case 9:
        o.stop = number(v, "Stop");
        o.frame_by_samples = 0;
        break;
    case 10:
        set_delay(o, v);
        break;
    case 11:
        set_num_samples(o, v);
        break;
    case 12:
        set_trace_vars(g, v);
        break;
    case 13:
        o.acquisition_mode = choice(v, "AcquisitionMode", "single_shot", "continuous", 0, 2);
        break;
    case 14:
        o.stream_to_disk = on_off(v, "StreamToDisk");
        break;
    case 15: {
        if (!v || !mxIsChar(v))
            svc_raise(28, "FileName");
        const std::string given = mex_string(v);
        // Only the part after the last dot counts as an extension, and it must be "mat" in any
        // case; another one raises 34. Without a dot the whole text is the base name.
        const std::size_t dot = given.rfind('.');
        std::string base = given;
        if (dot != std::string::npos) {
            if (!same(given.substr(dot + 1), "mat"))
                svc_raise(34);
            base = given.substr(0, dot);
        }
        if (cpu) {
            g.CaptureFor(*cpu, 1, 0)->file_name = base + ".mat";
            break;
        }
        // The processor name keeps the captures of one group from sharing a file: "run.mat"
        // becomes "run_" plus the processor name plus ".mat" for each of them.
        g.ForEach([&base](CServiceCapture& c) { c.file_name = base + "_" + c.processor + ".mat"; });
        break;
    }
    case 16:
        o.output_format = choice(v, "OutputFormat", "matrix", "structure", 0, 1);
        break;
    case 17:
        o.auto_clear_buffer = on_off(v, "AutoClearBuffer");
        break;
    case 19:
        o.interpolate_boundary = on_off(v, "InterpolateBoundaryPoints");
        break;
    case 20: {
        // A stored 0 means that no limit was set; cpu_value then shows one derived from the step
        // size.
        const int m = mex_truncated(number(v, "MaxSamplesPerSecond"));
        if (cpu) {
            if (m < 0)
                svc_raise(28, "MaxSamplesPerSecond");
            g.CaptureFor(*cpu, 1, 0)->max_samples_per_second = m;
            break;
        }
        g.ForEach([m](CServiceCapture& c) { c.max_samples_per_second = m; });
        break;
    }
    case 21:
        o.use_absolute_time = on_off(v, "UseAbsoluteTime");
        break;
    case 22: {
        const double t = number(v, "TimeOutValue");
        if (!(t > 0))
            svc_raise(28, "TimeOutValue");
        o.timeout = mex_truncated(t);
        break;
    }
    case 23: {
        const int s = mex_truncated(number(v, "Service"));
        if (cpu) {
            if (s < 0)
                svc_raise(28, "ServiceNumber");
            // The number both selects the capture, as an argument of CaptureFor, and is stored in
            // it.
            g.CaptureFor(*cpu, s, 0)->service = s;
            break;
        }
        g.ForEach([s](CServiceCapture& c) { c.service = s; });
        break;
    }
    default:
        break;
    }
}

mxArray* string_or_empty(const std::string& s) {
    return mxCreateString(s.c_str());
}

mxArray* trace_vars_value(CServiceGroup& g) {
    const char* f[2] = {"name", "cpu"};
    // The struct array needs its size when it is created, so the rows are collected first. They
    // come out processor by processor, and within one by element class in the order below, not in
    // the order in which the variables were given.
    std::vector<std::pair<std::string, std::string>> rows;
    static constexpr int order[8] = {SVC_64,  SVC_32,  SVC_16,  SVC_8,
                                     SVC_64P, SVC_32P, SVC_16P, SVC_8P};
    g.ForEach([&rows](CServiceCapture& c) {
        for (int k : order)
            for (int i = 0; i < c.Vars().Count(k); ++i)
                rows.emplace_back(c.Vars().Get(k, i)->name, c.processor);
    });
    mxArray* a = mxCreateStructMatrix(rows.size(), 1, 2, f);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        mxSetField(a, i, "name", string_or_empty(rows[i].first));
        mxSetField(a, i, "cpu", string_or_empty(rows[i].second));
    }
    return a;
}

mxArray* cpu_value(CServiceGroup& g) {
    const char* f[9] = {"name",       "service", "stepSize", "maxSamplesPerSecond", "start", "stop",
                        "numSamples", "delay",   "fileName"};
    mxArray* a = mxCreateStructMatrix(static_cast<mwSize>(g.CaptureCount()), 1, 9, f);
    mwIndex i = 0;
    g.ForEach([&](CServiceCapture& c) {
        double msps = c.max_samples_per_second;
        // Without a set limit, the rate follows from the step size, rounded up: a step of 0.0003
        // gives 3333.3 and so 3334. With a step size of 0 the value stays 0, which avoids the
        // division.
        if (msps == 0 && c.step_size != 0)
            msps = std::ceil(1.0 / c.step_size);
        // The struct array takes ownership of each value set into it, so these arrays are not
        // destroyed here.
        mxSetField(a, i, "name", string_or_empty(c.processor));
        mxSetField(a, i, "service", mxCreateDoubleScalar(c.service));
        mxSetField(a, i, "stepSize", mxCreateDoubleScalar(c.step_size));
        mxSetField(a, i, "maxSamplesPerSecond", mxCreateDoubleScalar(msps));
        mxSetField(a, i, "start", mxCreateDoubleScalar(c.start_time));
        mxSetField(a, i, "stop", mxCreateDoubleScalar(c.stop_time));
        mxSetField(a, i, "numSamples", mxCreateDoubleScalar(c.sample_count));
        mxSetField(a, i, "delay", mxCreateDoubleScalar(c.start_sample));
        mxSetField(a, i, "fileName", string_or_empty(c.file_name));
        ++i;
    });
    return a;
}

// The index in this list is the field number that field_value switches on and listing_field
// returns. A new field needs the same position in all three, and the struct size in svcgrp_get
// must follow.
const char* kGetFields[16] = {"ServiceGroup",    "Trigger",
                              "TriggerVariable", "TriggerLevel",
                              "TriggerEdge",     "Downsampling",
                              "TimeStamping",    "UseAbsoluteTime",
                              "TraceVars",       "AcquisitionMode",
                              "StreamToDisk",    "OutputFormat",
                              "AutoClearBuffer", "InterpolateBoundaryPoints",
                              "TimeOutValue",    "CPU"};

// The field of the full listing that shows a property; -1 for the
// per-processor properties.
int listing_field(int id) {
    // Indexed by property id: 6, "downsampling", maps to field 5, and 18, "cpu", to field 15. Ids
    // with -1, such as 8 for "start", have no field of their own.
    static constexpr int fields[24] = {0, 1, 2,  3,  4,  -1, 5,  6,  -1, -1, -1, -1,
                                       8, 9, 10, -1, 11, 12, 15, 13, -1, 7,  14, -1};
    return id >= 0 && id < 24 ? fields[id] : -1;
}

// Returns a new array that the caller must place in a struct or an output. Any number beyond 14
// falls to the per-processor listing, which is field 15, "CPU".
mxArray* field_value(CServiceGroup& g, int field) {
    CCaptureOptions& o = g.Options();
    auto on = [](int v) { return mxCreateString(v ? "on" : "off"); };
    switch (field) {
    case 0:
        return mxCreateString(g.Name().c_str());
    case 1:
        return on(o.trigger_on);
    case 2: {
        // Without a trigger variable the field is an empty 0-by-0 matrix rather than a struct with
        // empty texts.
        if (!o.trigger_variable)
            return mxCreateDoubleMatrix(0, 0, mxREAL);
        const char* f[2] = {"name", "cpu"};
        mxArray* t = mxCreateStructMatrix(1, 1, 2, f);
        mxSetField(t, 0, "name", mxCreateString(o.trigger_variable->name.c_str()));
        mxSetField(t, 0, "cpu", mxCreateString(o.trigger_variable->cpu.c_str()));
        return t;
    }
    case 3:
        return mxCreateDoubleScalar(o.trigger_level);
    case 4:
        return mxCreateString(o.trigger_edge ? "rising" : "falling");
    case 5:
        return mxCreateDoubleScalar(o.downsampling);
    case 6:
        return on(o.time_stamping);
    case 7:
        return on(o.use_absolute_time);
    case 8:
        return trace_vars_value(g);
    case 9:
        return mxCreateString(o.Continuous() ? "continuous" : "single_shot");
    case 10:
        return on(o.stream_to_disk);
    case 11:
        return mxCreateString(o.output_format ? "structure" : "matrix");
    case 12:
        return on(o.auto_clear_buffer);
    case 13:
        return on(o.interpolate_boundary);
    case 14:
        return mxCreateDoubleScalar(o.timeout);
    default:
        return cpu_value(g);
    }
}

// Without arguments the current group is meant. A text gives one name and a cell vector gives
// several; the cell flag tells each_group whether to return a scalar or a column.
std::vector<std::string> group_names(int nrhs, const mxArray* prhs[], bool* cell) {
    *cell = false;
    if (nrhs > 1)
        svc_raise(2);
    if (nrhs == 0)
        return {manager().Current()};
    const mxArray* a = prhs[0];
    if (mxIsChar(a))
        return {mex_string(a)};
    if (!mxIsCell(a))
        svc_raise(13);
    // One dimension must be 1, so a 0-by-0 cell raises 13, while a 1-by-0 cell passes and gives no
    // names.
    if (mxGetM(a) != 1 && mxGetN(a) != 1)
        svc_raise(13);
    *cell = true;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
        const mxArray* e = mxGetCell(a, i);
        if (!e || !mxIsChar(e))
            svc_raise(13);
        names.push_back(mex_string(e));
    }
    return names;
}

void each_group(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                const std::function<double(CServiceGroup&)>& op, bool returns) {
    bool cell = false;
    const std::vector<std::string> names = group_names(nrhs, prhs, &cell);
    std::vector<double> results;
    // Each name is looked up just before its operation. If the second name is unknown, error 47
    // comes after the first group has already been started or stopped. Groups are not created
    // here.
    for (const std::string& n : names) {
        CServiceGroup* g = manager().Lookup(n, false);
        results.push_back(op(*g));
    }
    if (!returns)
        return;
    (void)nlhs;
    // A cell argument gives a column with one value per name, in the given order, even if it holds
    // a single name; otherwise the result is a scalar.
    mxArray* out = mxCreateDoubleMatrix(cell ? results.size() : 1, 1, mxREAL);
    double* d = mxGetPr(out);
    for (std::size_t i = 0; i < results.size() && (cell || i < 1); ++i)
        d[i] = results[i];
    plhs[0] = out;
}

mxArray* fetch_result(const SvcFetchResult& r) {
    // MATLAB stores matrices column by column and the values are copied unchanged, so r.matrix
    // must already be in that order and hold no more than rows times columns values.
    if (r.is_matrix) {
        mxArray* m = mxCreateDoubleMatrix(static_cast<mwSize>(r.rows),
                                          static_cast<mwSize>(r.columns), mxREAL);
        if (!r.matrix.empty())
            std::copy(r.matrix.begin(), r.matrix.end(), mxGetPr(m));
        return m;
    }
    const char* f[3] = {"name", "time", "signals"};
    const char* sf[2] = {"values", "name"};
    mxArray* a = mxCreateStructMatrix(r.elements.size(), 1, 3, f);
    for (std::size_t k = 0; k < r.elements.size(); ++k) {
        const SvcProcessorData& p = r.elements[k];
        mxSetField(a, k, "name", mxCreateString(p.name.c_str()));
        mxArray* t = mxCreateDoubleMatrix(p.time.size(), 1, mxREAL);
        std::copy(p.time.begin(), p.time.end(), mxGetPr(t));
        mxSetField(a, k, "time", t);
        mxArray* s = mxCreateStructMatrix(1, p.signals.size(), 2, sf);
        for (std::size_t v = 0; v < p.signals.size(); ++v) {
            const SvcSignalData& sig = p.signals[v];
            // The rows are the time points and the columns the elements of the signal. With 200
            // times and length 3, the first 200 entries of sig.values form the first column, and
            // the vector may hold at most 600.
            mxArray* vals =
                mxCreateDoubleMatrix(p.time.size(), static_cast<mwSize>(sig.length), mxREAL);
            std::copy(sig.values.begin(), sig.values.end(), mxGetPr(vals));
            mxSetField(s, v, "values", vals);
            mxSetField(s, v, "name", mxCreateString(sig.name.c_str()));
        }
        mxSetField(a, k, "signals", s);
    }
    return a;
}

// The experiment information of a capture's MAT file, written at arming.
void write_experiment_info(CServiceCapture& c) {
    const char* fields[6] = {"date",         "step_size",    "downsampling",
                             "timestamping", "applications", "variables"};
    mxArray* info = mxCreateStructMatrix(1, 1, 6, fields);
    // Destroys info on every way out, including the raises below. Arrays already set as its fields
    // go with it, so they must not be destroyed separately.
    struct Destroy {
        mxArray* a;
        ~Destroy() { mxDestroyArray(a); }
    } guard{info};
    const CCaptureOptions& o = c.Options();
    const std::time_t now = std::time(nullptr);
    char date[32] = {};
    ctime_r(&now, date);
    mxSetField(info, 0, "date", mxCreateString(date));
    // A step size of 0 is written as an empty 1-by-0 matrix.
    mxSetField(info, 0, "step_size",
               o.step_size != 0 ? mxCreateDoubleScalar(o.step_size)
                                : mxCreateDoubleMatrix(1, 0, mxREAL));
    mxSetField(info, 0, "downsampling", mxCreateDoubleScalar(o.downsampling));
    mxSetField(info, 0, "timestamping", mxCreateString(o.time_stamping ? "ON" : "OFF"));
    std::string path;
    svc_io().ApplicationPath(c.BoardIndex(), &path);
    struct stat st {};
    // This is tested before matOpen, whose "w" mode discards an existing file: when the
    // application file cannot be found, earlier capture data is still intact.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        svc_raise(204, path);
    char mdate[32] = {};
    ctime_r(&st.st_mtime, mdate);
    const char* af[2] = {"name", "date"};
    mxArray* app = mxCreateStructMatrix(1, 1, 2, af);
    mxSetField(app, 0, "name", mxCreateString(path.c_str()));
    mxSetField(app, 0, "date", mxCreateString(mdate));
    mxSetField(info, 0, "applications", app);
    // Names are placed by element_number, whatever order the record walk has. The range test skips
    // elements that still have the initial -1, and slots that no element fills remain empty texts.
    std::vector<std::string> names(static_cast<std::size_t>(c.Vars().ElementCount()));
    for (const CTraceVar* v : c.Vars().InRecordOrder())
        if (v->element_number >= 0 && static_cast<std::size_t>(v->element_number) < names.size())
            names[static_cast<std::size_t>(v->element_number)] = v->name;
    mxArray* vars = nullptr;
    // A single name is stored as plain text, any other count as a cell column.
    if (names.size() == 1) {
        vars = mxCreateString(names[0].c_str());
    } else {
        vars = mxCreateCellMatrix(names.size(), 1);
        for (std::size_t i = 0; i < names.size(); ++i)
            mxSetCell(vars, i, mxCreateString(names[i].c_str()));
    }
    mxSetField(info, 0, "variables", vars);
    // The array name becomes the variable name in the MAT file, so it carries the processor name
    // in front.
    mxSetName(info, (c.processor + "_experiment_info").c_str());
    MATFile* f = matOpen(c.file_name.c_str(), "w");
    if (!f)
        svc_raise(203, c.file_name);
    const int put = matPutArray(f, info);
    // matClose stands first in the condition so that the file is closed even when the write
    // failed; either failure raises 206.
    if (matClose(f) != 0 || put != 0)
        svc_raise(206, c.file_name);
}

// The constructor runs during static initialisation and registers the writer, so the capture code
// can call it without depending on this file.
struct WriterInstall {
    WriterInstall() { svc_set_experiment_info_writer(write_experiment_info); }
} writer_install;

} // namespace

void svcgrp_showservices(int, mxArray* plhs[], int nrhs, const mxArray*[]) {
    if (nrhs != 0)
        svc_raise(2);
    const std::vector<SvcServiceInfo> list = manager().ShowServices();
    const char* f[2] = {"serviceName", "cpuList"};
    const char* cf[3] = {"cpuName", "serviceNumber", "stepSize"};
    mxArray* a = mxCreateStructMatrix(list.size(), 1, 2, f);
    for (std::size_t i = 0; i < list.size(); ++i) {
        mxSetField(a, i, "serviceName", mxCreateString(list[i].name.c_str()));
        mxArray* cpus = mxCreateStructMatrix(list[i].cpus.size(), 1, 3, cf);
        // Each service holds its own struct array of processors, whose length may differ from
        // service to service.
        for (std::size_t k = 0; k < list[i].cpus.size(); ++k) {
            mxSetField(cpus, k, "cpuName", mxCreateString(list[i].cpus[k].cpu.c_str()));
            mxSetField(cpus, k, "serviceNumber", mxCreateDoubleScalar(list[i].cpus[k].number));
            mxSetField(cpus, k, "stepSize", mxCreateDoubleScalar(list[i].cpus[k].step));
        }
        mxSetField(a, i, "cpuList", cpus);
    }
    plhs[0] = a;
}

void svcgrp_set(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        svc_raise(2);
    std::string group, cpu;
    bool has_group = false, has_cpu = false;
    // A first pass finds the group and the processor wherever they stand in the list, because
    // every other property needs them as its target. It ends as soon as both are known.
    for (int p = 0; p + 1 < nrhs && !(has_group && has_cpu); p += 2) {
        if (!mxIsChar(prhs[p]))
            svc_raise(29);
        const std::string name = mex_string(prhs[p]);
        if (same(name, "servicegroup")) {
            if (!mxIsChar(prhs[p + 1]))
                svc_raise(28, "ServiceGroup");
            group = mex_string(prhs[p + 1]);
            has_group = true;
        } else if (same(name, "cpu")) {
            if (!mxIsChar(prhs[p + 1]))
                svc_raise(28, "cpu");
            cpu = mex_string(prhs[p + 1]);
            has_cpu = true;
        }
    }
    // An empty name means the current group, and an unknown one is created. Its captures are
    // stopped before any option changes, and they stay stopped if a later property fails.
    CServiceGroup& g = *manager().Group(group, true);
    g.StopAll();
    bool times = false, samples = false, step = false;
    for (int p = 0; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]))
            svc_raise(29);
        const std::string name = mex_string(prhs[p]);
        const int id = svc_property_id(name);
        if (id < 0)
            svc_raise(27, name);
        // A frame is given either by times or by samples, not by both in one call: "Start"
        // followed by "Delay" raises 55, and so does the reverse order. Properties before the
        // conflict have been applied by then.
        if (id == 8 || id == 9) {
            if (samples)
                svc_raise(55);
            times = true;
        } else if (id == 10 || id == 11) {
            if (times)
                svc_raise(55);
            samples = true;
        } else if (id == 5) {
            step = true;
        }
        apply(g, id, prhs[p + 1], has_cpu ? &cpu : nullptr);
    }
    // Must come before the frames are computed: a conflict raises here, so no frame is derived
    // from a combination that Check rejects.
    g.Options().Check();
    if (samples)
        g.RecomputeFramesFromSamples();
    else if (times)
        g.RecomputeFramesFromTimes();
    else if (step)
        g.RecomputeFramesFromSamples();
}

void svcgrp_get(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs > 3)
        svc_raise(2);
    std::string group;
    int property = -1;
    if (nrhs >= 2) {
        // Tests whether the group name pair begins at argument k and, if so, stores the name in
        // group. It reads argument k + 1, so the caller must make sure that one exists.
        auto pair_at = [&](int k) {
            if (!mxIsChar(prhs[k]) || !same(mex_string(prhs[k]), "servicegroup"))
                return false;
            if (!mxIsChar(prhs[k + 1]))
                svc_raise(28, "ServiceGroup");
            group = mex_string(prhs[k + 1]);
            return true;
        };
        // With three arguments the property name may follow the pair, at index 2, or precede it,
        // at index 0. With two arguments they must be the pair, and the full listing is returned.
        if (pair_at(0))
            property = nrhs == 3 ? 2 : -1;
        else if (nrhs == 3 && pair_at(1))
            property = 0;
        else
            svc_raise(29);
    }
    CServiceGroup& g = *manager().Group(group, true);
    if (property >= 0) {
        if (!mxIsChar(prhs[property]))
            svc_raise(9);
        const std::string name = mex_string(prhs[property]);
        const int id = svc_property_id(name);
        if (id < 0)
            svc_raise(27, name);
        // The result field takes the spelling of kGetFields, so "DOWNSAMPLING" comes back as
        // "Downsampling". A property without a listing field keeps the caller's spelling, and its
        // field gets no value.
        const int field = listing_field(id);
        const char* fname = field >= 0 ? kGetFields[field] : name.c_str();
        mxArray* s = mxCreateStructMatrix(1, 1, 1, &fname);
        if (field >= 0)
            mxSetField(s, 0, fname, field_value(g, field));
        plhs[0] = s;
        return;
    }
    mxArray* s = mxCreateStructMatrix(1, 1, 16, kGetFields);
    for (int f = 0; f < 16; ++f)
        mxSetField(s, 0, kGetFields[f], field_value(g, f));
    plhs[0] = s;
}

void svcgrp_startcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // The value of Start is dropped, since the last argument asks for no output.
    each_group(
        nlhs, plhs, nrhs, prhs, [](CServiceGroup& g) { return double(g.Start()); }, false);
}

void svcgrp_stopcapture(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    each_group(
        nlhs, plhs, nrhs, prhs,
        [](CServiceGroup& g) {
            // The 0.0 only satisfies the common signature of each_group and is not returned to
            // MATLAB.
            g.StopAll();
            return 0.0;
        },
        false);
}

void svcgrp_triggerstate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    each_group(
        nlhs, plhs, nrhs, prhs, [](CServiceGroup& g) { return double(g.TriggerState()); }, true);
}

void svcgrp_capturestate(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    each_group(
        nlhs, plhs, nrhs, prhs, [](CServiceGroup& g) { return double(g.CaptureState()); }, true);
}

void svcgrp_fetchdata(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs > 5)
        svc_raise(2);
    int count = -1;
    int first = 0;
    // Name and value come in pairs, so an odd number of arguments means that a leading sample
    // count is present: with three, the count is at 0 and the pair at 1 and 2. Without it, count
    // stays -1 and goes to Fetch like that.
    if (nrhs % 2 == 1) {
        if (!mex_is_number(prhs[0]))
            svc_raise(7);
        count = mex_truncated(mex_numeric_element(prhs[0], 0));
        first = 1;
    }
    std::string group;
    bool has_start = false;
    int start = 0;
    for (int p = first; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]))
            svc_raise(29);
        const std::string name = mex_string(prhs[p]);
        if (same(name, "servicegroup")) {
            if (!mxIsChar(prhs[p + 1]))
                svc_raise(28, "ServiceGroup");
            group = mex_string(prhs[p + 1]);
            // Called only for its check: an unknown group raises 47 here, before the remaining
            // pairs are read.
            manager().Lookup(group, false);
        } else if (same(name, "startsample")) {
            const mxArray* v = prhs[p + 1];
            // The negated comparison also refuses NaN. Valid start samples begin at 1, so the
            // initial 0 stands for none given.
            if (!mex_is_number(v) || !(mex_numeric_element(v, 0) >= 1))
                svc_raise(28, "StartSample");
            start = mex_truncated(mex_numeric_element(v, 0));
            has_start = true;
        } else {
            svc_raise(27, name);
        }
    }
    CServiceGroup& g = *manager().Group(group, false);
    // This can be tested only after the loop, because the pair naming the group may follow the
    // start sample.
    if (has_start && g.Options().Continuous())
        svc_raise(27, "StartSample");
    plhs[0] = fetch_result(g.Fetch(start, count));
}

void svcgrp_tracevars(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1)
        svc_raise(2);
    if (!mxIsStruct(prhs[0]))
        svc_raise(6);
    // The empty name selects the current group; this command has no argument for another one.
    CServiceGroup& g = *manager().Group("", true);
    set_trace_vars(g, prhs[0]);
}

void svcgrp_settrigger(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3)
        svc_raise(2);
    CServiceGroup& g = *manager().Group("", true);
    // The new variable is set before trigger_on, since Check refuses a trigger without a variable.
    set_trigger_variable(g, prhs[0]);
    g.Options().SetTriggerLevel(number(prhs[1], "TriggerLevel"));
    const double edge = number(prhs[2], "TriggerEdge");
    // Zero and positive numbers mean the rising edge, negative ones the falling edge.
    g.Options().trigger_edge = edge >= 0 ? 1 : 0;
    g.Options().trigger_on = 1;
    // If the group is in continuous mode, this puts it back to single-shot and raises 41; the new
    // trigger stays set.
    g.Options().Check();
}

void svcgrp_setframe(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4)
        svc_raise(2);
    CServiceGroup& g = *manager().Group("", true);
    CCaptureOptions& o = g.Options();
    // The first argument is the step size. When it is empty, the other three are downsampling,
    // delay and number of samples; otherwise the last two are a start time and a duration.
    if (mxIsEmpty(prhs[0])) {
        set_downsampling(o, prhs[1]);
        set_delay(o, prhs[2]);
        set_num_samples(o, prhs[3]);
        g.RecomputeFramesFromSamples();
    } else {
        // Both numbers are read before anything is stored, so a wrong type in either leaves the
        // options unchanged.
        const double start = number(prhs[2], "delay");
        const double interval = number(prhs[3], "interval");
        set_step_size(g, prhs[0], nullptr);
        set_downsampling(o, prhs[1]);
        o.start = start;
        // The stop time is absolute: a start of 0.5 with an interval of 2 gives 2.5.
        o.stop = start + interval;
        o.frame_by_samples = 0;
        g.RecomputeFramesFromTimes();
    }
    o.Check();
}
