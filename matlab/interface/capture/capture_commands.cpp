/*
 * Carries out the MATLAB commands that set up, start, stop and query captures on a board. Settings
 * gather in up to ten numbered instances in library_state; startcapture turns an instance into a
 * routine and a buffer in board memory, which the state and stop commands then read or take down.
 * Two kinds of board run through most functions: older ones use a service table and word
 * addresses, the others a host service and byte addresses, and APL systems add a processor per
 * variable. Board memory is handled under the board lock, and errors leave through error_raise.
 */
#include "capture_commands.h"

#include "capture_fetch.h"
#include "capture_files.h"
#include "capture_frame.h"
#include "capture_gen.h"
#include "capture_install.h"
#include "capture_instance.h"
#include "capture_mp.h"
#include "commands/library_state.h"
#include "commands/mex_args.h"
#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "multiprocessing/mp_system.h"
#include "multiprocessing/mpcmd.h"
#include "tracecode.h"
#include "variables/data_types.h"
#include "variables/vardesc.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lower-case name is what a command's argument is compared with; the display form becomes the
// field name in the struct that "get" returns.
struct PropertyName {
    const char* name;
    const char* display;
};
// A property's index is its id in apply_property, property_value and the given flags of cmd_set,
// so the order here is fixed by those: "start" is entry 9, and cmd_set asks for given[9].
constexpr PropertyName capture_property_table[20] = {
    {"service", "Service"},
    {"trigger", "Trigger"},
    {"triggervariable", "TriggerVariable"},
    {"triggerlevel", "TriggerLevel"},
    {"triggeredge", "TriggerEdge"},
    {"stepsize", "StepSize"},
    {"downsampling", "Downsampling"},
    {"timestamping", "TimeStamping"},
    {"useabsolutetime", "UseAbsoluteTime"},
    {"start", "Start"},
    {"stop", "Stop"},
    {"delay", "Delay"},
    {"numsamples", "NumSamples"},
    {"tracevars", "TraceVars"},
    {"acquisitionmode", "AcquisitionMode"},
    {"streamtodisk", "StreamToDisk"},
    {"filename", "FileName"},
    {"outputformat", "OutputFormat"},
    {"autoclearbuffer", "AutoClearBuffer"},
    {"timeoutvalue", "TimeOutValue"},
};

// Case is ignored; -1 means that no property has this name.
int property_lookup(const std::string& name) {
    for (int id = 0; id < 20; ++id)
        if (::strcasecmp(capture_property_table[id].name, name.c_str()) == 0)
            return id;
    return -1;
}

std::int32_t board() {
    return library_state.board_index;
}
bool older_board() {
    return library_state.svctable_board != 0;
}

[[noreturn]] void bad_value(const char* display) {
    capture_raise(28, display);
}

// Just the first element counts, so a longer array acts as its first number.
double number_or(const mxArray* v, const char* display) {
    if (!mex_is_number(v))
        bad_value(display);
    return mex_numeric_element(v, 0);
}

// "on" / "off" (and the other keyword pairs): 0 for the first, 1 for the
// second, -1 for anything else.
int keyword_pair(const mxArray* v, const char* first, const char* second) {
    if (!v || !mxIsChar(v))
        return -1;
    const std::string s = mex_string(v);
    if (::strcasecmp(s.c_str(), first) == 0)
        return 0;
    if (::strcasecmp(s.c_str(), second) == 0)
        return 1;
    return -1;
}

// "off" stands first in the pair, which makes the returned 0 or 1 the value to store.
int on_off(const mxArray* v, const char* display) {
    const int k = keyword_pair(v, "off", "on");
    if (k < 0)
        bad_value(display);
    return k;
}

// Frees the old text and keeps a copy owned by the field. If the copy fails, the field is null
// when error 200 is raised, so nothing points to freed memory.
void set_text(char*& field, const std::string& text) {
    capture_free(field);
    field = capture_strdup(text.c_str());
    if (!field)
        error_raise(200);
}

// Instance number from an argument: 0 means 1 on the older boards.
int instance_number(const mxArray* v, int bad_type_code, const char* bad_type_name) {
    // The caller chooses the error for a wrong type, while a number outside 0 to 10 gives error 48
    // everywhere.
    if (!mex_is_number(v))
        capture_raise(bad_type_code, bad_type_name);
    const std::int32_t n = mex_truncated(mex_numeric_element(v, 0));
    if (n < 0 || n > 10)
        error_raise(48);
    if (n == 0) {
        if (!older_board())
            error_raise(48);
        return 1;
    }
    return n;
}

// Settings may be given for an instance that doesn't exist yet; it is allocated on first use.
CaptureInstance* instance_or_create(int i) {
    if (!library_state.capture_instances[i] && !capture_instance_alloc(i))
        error_raise(200);
    return library_state.capture_instances[i];
}

std::string number_text(int n) {
    return std::to_string(n);
}

// --- trigger and trace variables ---

// The processor of an APL descriptor: its 1-based index and board type.
struct TraceProcessor {
    std::int32_t index = 0;
    unsigned type = 0;
    int level = 201;
};

// A missing processor name is looked up as the empty name. The error code comes from the caller,
// so that a trigger variable (106) and a trace variable (109) are reported differently.
TraceProcessor trace_processor(const char* cpu, int missing_code) {
    TraceProcessor t;
    MpProcessorEntry p;
    const std::string name = cpu ? cpu : "";
    if (mp_system_find_processor(library_state.mp_system, name, &t.index, p) != 0)
        capture_raise(missing_code, name.c_str());
    t.type = p.board_type;
    mp_system_get_server_level(t.index, &t.level);
    return t;
}

// The descriptor's type with the generic names resolved by the board type of
// the processor that holds the variable: vardesc_parse resolves them by the
// selected board, and in an APL system a Kestrin's Float64 is an IEEE double
// even while a Jorvan is selected, a Nostig's Float32 a DSP float.
std::int32_t type_on_processor(const mxArray* descriptors, int index, unsigned board_type) {
    const mxArray* t = mxGetField(descriptors, static_cast<mwIndex>(index), "type");
    char name[32] = {};
    std::int32_t code = -1;
    // The length test leaves room for the terminating zero, so names up to 31 characters are
    // looked up. A missing, non-text or longer type keeps code -1 going into the resolution.
    if (t && mxIsChar(t) && mxGetNumberOfElements(t) < sizeof name &&
        mxGetString(t, name, sizeof name) == 0)
        keyword_lookup(data_type_rows, name, &code, data_type_keywords);
    return resolve_generic_type_apl(code, board_type);
}

// APL systems: the trigger variable as parsed and the processor that holds
// it; where the capture reads it is settled at startcapture. Both the
// triggervariable property and settrigger store it here, so the last one
// given holds.
// A trigger variable's descriptor as parsed, its texts copied.
struct TriggerDescriptor {
    std::int32_t type = 0, offset = 0, length = 0;
    std::uint32_t address = 0;
    std::string name, cpu;
};

// The parser hands over allocated texts; they are copied and freed here, so callers have nothing
// to release. A null text becomes an empty string.
TriggerDescriptor parse_trigger_descriptor(const mxArray* descriptor) {
    TriggerDescriptor d;
    char* name = nullptr;
    char* cpu = nullptr;
    vardesc_parse(descriptor, 0, &d.type, &d.address, &d.offset, &d.length, &name, &cpu);
    d.name = name ? name : "";
    d.cpu = cpu ? cpu : "";
    mxFree(name);
    mxFree(cpu);
    return d;
}

void store_trigger_variable_apl(CaptureInstance* c, const mxArray* descriptor) {
    const TriggerDescriptor d = parse_trigger_descriptor(descriptor);
    // Looked up before any field is written: an unknown processor raises an error and leaves the
    // instance's trigger as it was.
    const TraceProcessor proc = trace_processor(d.cpu.c_str(), 106);
    const std::int32_t type = type_on_processor(descriptor, 0, proc.type);
    c->trigger_processor = proc.index;
    // Address and offset stay separate and unscaled here, unlike in the branches for a single
    // board.
    c->mp_trigger_address = d.address;
    c->mp_trigger_offset = static_cast<std::uint32_t>(d.offset);
    c->mp_trigger_type = type;
    c->trigger_type = type;
    set_text(c->trigger_name, d.name);
    c->trigger_var_set = 1;
}

void store_trigger_variable(CaptureInstance* c, const mxArray* descriptor) {
    if (!descriptor || !mxIsStruct(descriptor))
        bad_value("TriggerVariable");
    if (capture_apl_mode()) {
        store_trigger_variable_apl(c, descriptor);
        return;
    }
    const TriggerDescriptor d = parse_trigger_descriptor(descriptor);
    const std::int32_t type = d.type, offset = d.offset;
    const std::uint32_t address = d.address;
    const std::string& name_text = d.name;
    // Older boards count in words, and an element is one word, so the offset is added without
    // scaling. For address 0x100 and offset 3 a plain variable is read at 0x103, while a pointer
    // keeps 0x100 and 3 apart for the routine to resolve. Unsigned types are stored as their
    // signed counterparts.
    if (older_board()) {
        switch (type) {
        case FloatDSP32:
        case Int32:
        case UInt32:
            c->trigger_address = address + static_cast<std::uint32_t>(offset);
            c->trigger_offset = 0;
            c->older_trigger_direct = 1;
            c->trigger_type = type == UInt32 ? Int32 : type;
            break;
        case FloatDSP32Ptr:
        case Int32Ptr:
        case UInt32Ptr:
            c->trigger_address = address;
            c->trigger_offset = static_cast<std::uint32_t>(offset);
            c->older_trigger_direct = 0;
            c->trigger_type = type == UInt32Ptr ? Int32Ptr : type;
            break;
        default:
            error_raise(33);
        }
    } else {
        // Size 0 marks a type that can't serve as a trigger.
        const unsigned size = hs_element_size(type);
        if (size == 0)
            error_raise(33);
        // The offset counts elements, the board bytes: offset 3 of a four-byte type becomes 12.
        const std::uint32_t bytes = static_cast<std::uint32_t>(offset) * size;
        // Odd type codes are pointers: their base address must be read on the board first, so the
        // offset can't be added yet.
        if (type & 1) {
            c->trigger_address = address;
            c->trigger_offset = bytes;
        } else {
            c->trigger_address = address + bytes;
            c->trigger_offset = 0;
        }
        c->trigger_type = type;
    }
    set_text(c->trigger_name, name_text);
    c->trigger_var_set = 1;
}

// Kept both as given and truncated to an integer, so that the level is at hand in either form.
void store_trigger_level(CaptureInstance* c, const mxArray* v) {
    const double level = number_or(v, "TriggerLevel");
    c->trigger_level = level;
    c->trigger_level_int = mex_truncated(level);
}

// Replaces an instance's trace variables. Descriptors are split into single elements, sorted by
// how the board has to read them, and copied into the instance at the end. With apl set, each
// variable is tied to the processor named in its descriptor.
void trace_vars(const mxArray* descriptors, int i, bool apl = false) {
    CaptureInstance* c = instance_or_create(i);
    if (!descriptors || !mxIsStruct(descriptors))
        error_raise(6);
    c->descriptor_count = 0;
    capture_free_trace_vars(i);
    for (auto& n : c->hs_counts)
        n = 0;
    c->older_direct_count = 0;
    c->older_pointer_count = 0;
    // Cleared first and set again in the last line: an error in between leaves the instance marked
    // as having no trace variables, and capture_prepare then refuses to start it.
    c->trace_vars_set = 0;

    std::vector<TraceVarEntry> classes[8];
    std::vector<TraceVarEntry> direct, pointer;
    std::vector<std::string> names;
    // One descriptor per row of the struct array.
    const int rows = static_cast<int>(mxGetM(descriptors));
    // Numbers the elements across all lists in the order given. A variable of length 3 followed by
    // a scalar takes 0 to 2 and 3; this order is how "get" puts the names back together and how
    // names is indexed below.
    int position = 0;
    for (int j = 0; j < rows; ++j) {
        std::int32_t type = 0, offset = 0, length = 0;
        std::uint32_t address = 0;
        char* name = nullptr;
        char* cpu = nullptr;
        vardesc_parse(descriptors, j, &type, &address, &offset, &length, &name, &cpu);
        // Copied before the parser's text is freed, as errors further down still name the
        // variable.
        const std::string name_text = name ? name : "";
        TraceProcessor proc;
        if (apl) {
            proc = trace_processor(cpu, 109);
            type = type_on_processor(descriptors, j, proc.type);
        }
        mxFree(name);
        mxFree(cpu);
        if (apl && proc.type == 3) {
            // A Kestrin's elements all come over by remote reads into
            // result slots of its serving master, read there as words.
            const std::uint32_t size = apl_type_size(type);
            // One- and two-byte elements are accepted just where the processor's level is 201.
            const bool narrow = size == 1 || size == 2;
            if (size == 0 || type == 12 || type == 13 || type > 19 || (narrow && proc.level != 201))
                capture_raise(35, name_text.c_str());
            for (std::int32_t k = 0; k < length; ++k) {
                TraceVarEntry e{};
                e.type = type;
                e.processor = proc.index;
                e.position = position++;
                e.length = length;
                e.element = k;
                e.descriptor = j;
                // Descriptor offset plus element number, in bytes: offset 2, element 1 and size 4
                // give 12.
                const std::uint32_t bytes = static_cast<std::uint32_t>(offset + k) * size;
                if (type & 1) {
                    e.address = address;
                    e.offset = bytes;
                } else {
                    e.address = address + bytes;
                }
                // Checked before the push, so the list holds at most 1024 entries.
                if (direct.size() >= 1024)
                    capture_raise(15, "1024");
                direct.push_back(e);
                names.push_back(name_text);
            }
            c->descriptor_count = j + 1;
            continue;
        }
        // The storage classes belong to the newer boards; on older ones the two type tests below
        // decide alone.
        const int cls = older_board() ? -1 : hs_storage_class(type);
        const bool older_direct = type == FloatDSP32 || type == Int32 || type == UInt32;
        const bool older_pointer = type == FloatDSP32Ptr || type == Int32Ptr || type == UInt32Ptr;
        if (older_board() ? !(older_direct || older_pointer) : cls < 0)
            capture_raise(35, name_text.c_str());
        for (std::int32_t k = 0; k < length; ++k) {
            TraceVarEntry e{};
            e.type = type;
            e.processor = proc.index;
            e.position = position++;
            e.length = length;
            e.element = k;
            e.descriptor = j;
            // The same address rules as for the trigger: older boards add the element number in
            // words, or keep it as a separate offset for pointers.
            if (older_board()) {
                if (older_direct) {
                    if (direct.size() >= 1024)
                        capture_raise(15, "1024");
                    e.address = address + static_cast<std::uint32_t>(offset + k);
                    direct.push_back(e);
                } else {
                    if (pointer.size() >= 1024)
                        capture_raise(16, "1024");
                    e.address = address;
                    e.offset = static_cast<std::uint32_t>(offset + k);
                    pointer.push_back(e);
                }
            } else {
                const std::uint32_t bytes =
                    static_cast<std::uint32_t>(offset + k) * hs_element_size(type);
                // An odd class holds pointers, whose byte offset is applied after the pointer has
                // been read.
                if (cls & 1) {
                    e.address = address;
                    e.offset = bytes;
                } else {
                    e.address = address + bytes;
                }
                classes[cls].push_back(e);
            }
            // Pushed once per element, not per variable, so that names[position] fits each entry.
            names.push_back(name_text);
        }
        c->descriptor_count = j + 1;
    }
    // The names of the entries are the descriptors' names, owned by each entry.
    auto store = [&](std::vector<TraceVarEntry>& from, TraceVarEntry*& to, std::int32_t& count) {
        // Zero before the early return, so that an empty list leaves a count that matches it.
        count = 0;
        if (from.empty())
            return;
        to = static_cast<TraceVarEntry*>(capture_alloc(from.size() * sizeof(TraceVarEntry)));
        if (!to)
            error_raise(200);
        for (auto& e : from) {
            e.name = capture_strdup(names[static_cast<std::size_t>(e.position)].c_str());
            // The count rises after the name is in place, so it covers finished entries if a later
            // step fails.
            to[count++] = e;
        }
    };
    for (int k = 0; k < 8; ++k)
        store(classes[k], c->hs_vars[k], c->hs_counts[k]);
    store(direct, c->older_direct_vars, c->older_direct_count);
    store(pointer, c->older_pointer_vars, c->older_pointer_count);
    // Bare address lists for the board, in the same order as the entries they are taken from.
    for (std::int32_t k = 0; k < c->older_direct_count; ++k)
        c->older_direct_words[k] = c->older_direct_vars[k].address;
    for (std::int32_t k = 0; k < c->older_pointer_count; ++k)
        c->older_pointer_words[k] = {c->older_pointer_vars[k].address,
                                     c->older_pointer_vars[k].offset};
    c->trace_vars_set = 1;
}

// The stored name ends in ".mat" in lower case: "run", "run.mat" and "run.MAT" all become
// "run.mat". Another extension is refused with an error and also drops the name set before.
void set_file_name(CaptureInstance* c, const mxArray* v) {
    if (!v || !mxIsChar(v))
        bad_value("FileName");
    std::string name = mex_string(v);
    if (name.empty())
        bad_value("FileName");
    const std::size_t dot = capture_extension_dot(name);
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot);
        if (::strcasecmp(ext.c_str(), ".mat") == 0) {
            name.resize(dot);
        } else {
            capture_free(c->file_name);
            c->file_name = nullptr;
            error_raise(::strcasecmp(ext.c_str(), ".mif") == 0 ? 39 : 34);
        }
    }
    set_text(c->file_name, name + ".mat");
}

// Stores one value as soon as it passes its own test. Rules that join several properties are left
// to cmd_set, which applies them after the last pair, so the pairs may come in any order.
void apply_property(CaptureInstance* c, int id, const mxArray* v, int i) {
    switch (id) {
    // Nothing to store: instance_from_pairs has already used the number to pick the instance.
    case 0:
        break;
    case 1: {
        const int k = keyword_pair(v, "off", "on");
        if (k < 0)
            error_raise(32);
        c->trigger_on = k;
        break;
    }
    case 2:
        store_trigger_variable(c, v);
        break;
    case 3:
        store_trigger_level(c, v);
        break;
    case 4: {
        const int k = keyword_pair(v, "rising", "falling");
        if (k < 0)
            bad_value("TriggerEdge");
        c->trigger_edge = k;
        break;
    }
    case 5: {
        const double step = number_or(v, "SampleTime");
        // Written as a negated comparison so that NaN is refused too; the other range tests here
        // follow the same form.
        if (!(step > 0))
            bad_value("SampleTime");
        c->step_size = step;
        break;
    }
    case 6: {
        const std::int32_t ds = mex_truncated(number_or(v, "Downsampling"));
        if (ds < 1)
            bad_value("Downsampling");
        c->downsampling = ds;
        break;
    }
    case 7:
        if (on_off(v, "TimeStamping") == 1) {
            // Switching on needs support from the board, switching off doesn't. The error code
            // depends on the kind of board.
            if (!capture_timestamp_support())
                error_raise(older_board() ? 52 : 127);
            c->time_stamping = 1;
        } else {
            c->time_stamping = 0;
        }
        break;
    case 8:
        c->use_absolute_time = on_off(v, "UseAbsoluteTime");
        break;
    case 9:
        c->start_time = number_or(v, "Start");
        break;
    case 10: {
        const double stop = number_or(v, "Stop");
        if (!(stop >= 0))
            bad_value("Stop");
        c->stop_time = stop;
        break;
    }
    case 11:
        c->delay = mex_truncated(number_or(v, "Delay"));
        break;
    case 12: {
        const double n = number_or(v, "NumSamples");
        if (!(n >= 0))
            bad_value("NumSamples");
        c->num_samples = mex_truncated(n);
        break;
    }
    case 13:
        trace_vars(v, i);
        break;
    case 14: {
        const int k = keyword_pair(v, "single_shot", "continuous");
        if (k < 0)
            bad_value("AcquisitionMode");
        // The stored value is 0 or 2, not the keyword's index; the tests elsewhere compare it with
        // 0.
        c->acquisition_mode = k == 0 ? 0 : 2;
        break;
    }
    case 15:
        c->stream_to_disk = on_off(v, "StreamToDisk");
        break;
    case 16:
        set_file_name(c, v);
        break;
    case 17: {
        const int k = keyword_pair(v, "matrix", "structure");
        if (k < 0)
            bad_value("OutputFormat");
        c->output_format = k;
        break;
    }
    case 18:
        c->auto_clear_buffer = on_off(v, "AutoClearBuffer");
        break;
    case 19: {
        const double t = number_or(v, "TimeOutValue");
        if (!(t > 0))
            bad_value("TimeOutValue");
        // Truncated: below one second it is 0, and a fetch then waits for
        // samples only until the clock's next whole second.
        c->timeout = mex_truncated(t);
        break;
    }
    default:
        break;
    }
}

// The instance named by a "service" pair among property/value pairs; 1 when
// none is given.
int instance_from_pairs(int nrhs, const mxArray* prhs[]) {
    // Runs before any pair is applied, so "service" may stand anywhere among them. The first one
    // found counts.
    for (int p = 0; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]) || ::strcasecmp(mex_string(prhs[p]).c_str(), "service") != 0)
            continue;
        return instance_number(prhs[p + 1], 28, "service");
    }
    return 1;
}

// Instance numbers of startcapture, stopcapture, triggerstate and
// capturestate; missing: error 47 or 49 naming the number.
std::vector<int> instance_list(int nrhs, const mxArray* prhs[], int missing_code) {
    std::vector<int> list;
    if (nrhs == 0) {
        list.push_back(1);
    } else {
        const mxArray* a = prhs[0];
        // A row, a column or a single number will do, a matrix won't.
        if (!mex_is_number(a) || (mxGetM(a) != 1 && mxGetN(a) != 1))
            error_raise(13);
        const std::size_t n = mxGetNumberOfElements(a);
        for (std::size_t k = 0; k < n; ++k) {
            std::int32_t v = mex_truncated(mex_numeric_element(a, k));
            // As in instance_number, 0 means instance 1 on older boards.
            if (v == 0 && older_board())
                v = 1;
            if (v < 1 || v > 10)
                error_raise(48);
            list.push_back(v);
        }
    }
    // Checked when the list is complete, so that the commands touch no instance if one of them is
    // missing.
    for (int i : list)
        if (!library_state.capture_instances[i])
            capture_raise(missing_code, number_text(i).c_str());
    return list;
}

void require_board() {
    if (!library_state.board_selected)
        error_raise(0);
}

std::string board_name() {
    char name[12] = {};
    link_get_board_name(board(), name);
    return name;
}

// --- preparation ---

void free_buffer_locked(CaptureInstance* c) {
    // The caller must hold the board lock. Address 0 stands for no buffer, so a second call frees
    // nothing.
    if (c->board_buffer != 0)
        link_free_board_mem(board(), c->board_buffer);
    c->board_buffer = 0;
    c->capture_started = 0;
}

void uninstall_older(int i) {
    CaptureInstance* c = capture_instance(i);
    // Slot -1 means that no routine is installed, which makes repeated calls do nothing.
    if (c->svc_slot == -1)
        return;
    // Switched off before its entry is removed, so the table doesn't lose a routine that is still
    // active.
    svctable_deactivate(c->svc_number, c->svc_slot, c->svc_struct, board(), c->svc_instance_count,
                        c->svc_service_count);
    const std::int32_t r = svctable_remove(c->svc_number, c->svc_slot, c->svc_struct, board(),
                                           c->svc_instance_count, c->svc_service_count);
    // Cleared before a possible error, so that a later call doesn't remove the same slot again.
    c->svc_slot = -1;
    if (r == 3)
        error_raise(104);
}

// The routine of a stopped or finished acquisition goes off the board, and
// in APL systems the result slots of its remote reads are freed for other
// captures: nothing reads them any more, the buffer alone keeps the data.
void stop_routine(int i) {
    uninstall_older(i);
    if (!capture_apl_mode())
        return;
    capture_remove_mp_trace_vars(i);
    capture_remove_mp_trigger(i);
}

// Builds the host service's program twice. The first build, at address 0, gives the length needed
// to size the buffer; the second uses the address that the allocation returned. The lock is held
// from taking down the old capture to the download.
void prepare_hostsvc(int i) {
    CaptureInstance* c = capture_instance(i);
    const std::int32_t record = capture_record_size(c);
    c->record_size = record;
    capture_load_gen_params(i);
    CaptureLock lock;
    // The routine of an earlier capture comes off before its buffer is freed, or it would go on
    // writing into memory that may belong to something else.
    if (c->board_buffer != 0) {
        if (c->hostsvc_installed && hostsvc_remove(board(), i) != 1)
            sarnic_warning("*** Pelvor > Error while deactivating service table. \n");
        c->hostsvc_installed = 0;
        free_buffer_locked(c);
    }
    // The program's length does not depend on where it is staged.
    if (hsvcgen_build(0, record, i) != 1)
        error_raise(118);
    // A negative size means that the frame doesn't fit, which is reported as a bad NumSamples.
    const std::int64_t bytes =
        capture_buffer_bytes(record, capture_record_count(c), hsvcgen_program().size());
    if (bytes < 0) {
        // The lock is given back by hand before the error is raised, here and on the failures
        // below.
        lock.release();
        capture_raise(28, "NumSamples");
    }
    std::uint32_t buffer = 0;
    if (link_alloc_board_mem(board(), static_cast<std::uint32_t>(bytes), &buffer) != 0 ||
        buffer == 0) {
        lock.release();
        error_raise(201);
    }
    c->board_buffer = buffer;
    if (hsvcgen_build(buffer, record, i) != 1) {
        // From here on a failure also has to return the new buffer, while the lock is still held.
        free_buffer_locked(c);
        lock.release();
        error_raise(118);
    }
    std::uint32_t stream_ptr = 0;
    if (hsvcgen_download(board(), buffer, &stream_ptr, i) != 1) {
        free_buffer_locked(c);
        lock.release();
        error_raise(202);
    }
}

std::uint32_t prepare_older(int i) {
    CaptureInstance* c = capture_instance(i);
    const std::int64_t nd = c->older_direct_count, np = c->older_pointer_count;
    // Words for the addresses (one per direct variable, two per pointer), a fixed 136, and one
    // word per variable and sample. With 2 direct variables, 1 pointer and 100 samples that is 2 +
    // 2 + 136 + 300 = 440 words, or 1760 bytes. The sum is taken in 64 bits, so a large sample
    // count can't wrap before the limit is tested.
    const std::int64_t words = nd + 2 * np + 136 + (nd + np) * std::int64_t{c->num_samples};
    if (words * 4 > 0xFFFFFFF0LL)
        capture_raise(28, "NumSamples");
    if (c->board_buffer != 0) {
        // Called outside the lock's scope; the lock is taken afterwards just for freeing the
        // buffer.
        uninstall_older(i);
        CaptureLock lock;
        free_buffer_locked(c);
    }
    std::uint32_t buffer = 0;
    {
        CaptureLock lock;
        // The buffer counts words, the board-access library allocates bytes.
        const std::int32_t code =
            link_alloc_board_mem(board(), static_cast<std::uint32_t>(words * 4), &buffer);
        if (code != 0 || buffer == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "*** Hexlo_Error_Code = %d ***\n", code);
            sarnic_print(text);
            lock.release();
            error_raise(201);
        }
    }
    c->board_buffer = buffer;
    // Address of the last word, from which the fixed places at the buffer's end are counted
    // downwards. A buffer of 440 words ends at buffer + 439.
    c->older_buffer_last = buffer + static_cast<std::uint32_t>(words) - 1;
    capture_load_gen_params(i);
    std::uint32_t type = 0;
    link_get_board_type(board(), &type);
    const std::uint32_t L = c->older_buffer_last;
    // The code goes below the last 16 words and the address lists: with 2 direct variables and 1
    // pointer that is L - 20.
    const std::uint32_t code_top =
        L - 2 * static_cast<std::uint32_t>(np) - static_cast<std::uint32_t>(nd) - 16;
    std::uint32_t code_start = 0;
    // The order matters: the build sets code_start, and the parameters are then written relative
    // to it. If the build fails, nothing is written.
    if (tracecode_build(L, code_top, c, &code_start, type) != 0 ||
        tracecode_write_params(code_start - 1, i) != 1) {
        CaptureLock lock;
        free_buffer_locked(c);
        lock.release();
        error_raise(202);
    }
    return code_start;
}

// Checks that an instance is complete and builds its buffer. Returns the routine's start address
// for the service table; the host service needs none and gets 0.
std::uint32_t capture_prepare(int i) {
    CaptureInstance* c = capture_instance(i);
    if (!c->trace_vars_set)
        error_raise(36);
    // A trigger without a variable is switched off instead of being refused.
    if (!c->trigger_var_set)
        c->trigger_on = 0;
    if (!c->frame_set)
        error_raise(37);
    if (older_board()) {
        if (capture_apl_mode()) {
            // The processors' variables and trigger are settled first, because prepare_older
            // generates its code from the instance.
            capture_prepare_mp_trace_vars(i);
            capture_prepare_mp_trigger(i);
        }
        return prepare_older(i);
    }
    prepare_hostsvc(i);
    return 0;
}

int capture_trigger_state(int i) {
    require_board();
    CaptureInstance* c = capture_instance(i);
    // Answered without the board: 2 stands for a capture with no trigger, even if it has no
    // buffer.
    if (!c->trigger_on)
        return 2;
    // No buffer: nothing on the board to ask.
    if (c->board_buffer == 0)
        error_raise(46);
    std::uint32_t v = 0;
    {
        CaptureLock lock;
        // The trigger word is the buffer's last word on older boards and lies 20 bytes into the
        // buffer on the others. Values other than 0 and 1 are returned as -1.
        const std::uint32_t at = older_board() ? c->older_buffer_last : c->board_buffer + 20;
        if (link_read_word(board(), at, &v) != 0) {
            lock.release();
            error_raise(202);
        }
    }
    if (v == 0)
        return 0;
    if (v == 1)
        return 1;
    return -1;
}

mxArray* column(const std::vector<double>& values) {
    mxArray* out = mxCreateDoubleMatrix(values.size(), 1, mxREAL);
    for (std::size_t k = 0; k < values.size(); ++k)
        mxGetPr(out)[k] = values[k];
    return out;
}

} // namespace

// --- shared helpers ---

CaptureInstance* capture_instance(int i) {
    // Returns null for an instance that was never created, so callers go through instance_list or
    // instance_or_create first.
    return library_state.capture_instances[i];
}

void capture_raise(int code, const char* arg1, const char* arg2) {
    // Both texts are replaced even when just one is given, so that no argument of an earlier error
    // appears in the message.
    library_state.error_arg1 = mex_error_text(0, arg1 ? arg1 : "");
    library_state.error_arg2 = mex_error_text(1, arg2 ? arg2 : "");
    error_raise(code);
}

CaptureLock::CaptureLock() {
    if (link_lock_board(library_state.board_index) != 0)
        error_raise(104);
    // Set after the lock has been obtained; a refused lock raises error 104 instead.
    held_ = true;
}
CaptureLock::~CaptureLock() {
    release();
}
// May be called early and more than once: the flag keeps the destructor from unlocking a second
// time.
void CaptureLock::release() {
    if (held_)
        link_unlock_board(library_state.board_index);
    held_ = false;
}

// Takes the routine off the board and, if asked, frees the buffer. With free_buffer false the
// recorded samples stay for a later fetch. The routine goes first in both branches, since it
// writes into that buffer.
void capture_uninstall(int i, bool free_buffer) {
    CaptureInstance* c = capture_instance(i);
    if (older_board()) {
        uninstall_older(i);
        if (capture_apl_mode()) {
            capture_remove_mp_trace_vars(i);
            capture_remove_mp_trigger(i);
        }
        if (free_buffer) {
            CaptureLock lock;
            free_buffer_locked(c);
        }
        return;
    }
    CaptureLock lock;
    if (c->hostsvc_installed) {
        hostsvc_remove(board(), i);
        c->hostsvc_installed = 0;
    }
    if (free_buffer)
        free_buffer_locked(c);
}

void capture_end_older_overrun(int i) {
    CaptureInstance* c = capture_instance(i);
    // The acquisition is lost: every step is tried, a failure is only told,
    // so that the buffer still goes and the overrun is what the user sees.
    if (c->svc_slot != -1) {
        if (svctable_deactivate(c->svc_number, c->svc_slot, c->svc_struct, board(),
                                c->svc_instance_count, c->svc_service_count) != 0)
            sarnic_print("Sarnic > Unrecoverable Error: Terminating service\n");
        if (svctable_remove(c->svc_number, c->svc_slot, c->svc_struct, board(),
                            c->svc_instance_count, c->svc_service_count) != 0)
            sarnic_print("Sarnic > Unrecoverable Error: Removing service\n");
        c->svc_slot = -1;
    }
    capture_release_mp(i);
    // Cleared even if the buffer has to stay, so capturestate no longer takes the capture for a
    // running one.
    c->capture_started = 0;
    // Kept when the board cannot be locked, for the next startcapture to free.
    if (c->board_buffer == 0 || link_lock_board(board()) != 0)
        return;
    free_buffer_locked(c);
    link_unlock_board(board());
}

// --- commands ---

void cmd_set(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(2);
    const int i = instance_from_pairs(nrhs, prhs);
    CaptureInstance* c = instance_or_create(i);
    // Kept to put the frame and trigger switch back when the checks after the loop refuse them.
    const std::int32_t old_delay = c->delay, old_samples = c->num_samples;
    const double old_start = c->start_time, old_stop = c->stop_time;
    const std::int32_t old_trigger_on = c->trigger_on;
    bool given[20] = {};
    for (int p = 0; p + 1 < nrhs; p += 2) {
        if (!mxIsChar(prhs[p]))
            error_raise(29);
        const std::string name = mex_string(prhs[p]);
        const int id = property_lookup(name);
        if (id < 0)
            capture_raise(27, name.c_str());
        apply_property(c, id, prhs[p + 1], i);
        given[id] = true;
    }
    if (c->trigger_on && (!c->trigger_name || !c->trigger_name[0])) {
        // A refused trigger must not stay switched on: every later "set"
        // would fail on it.
        c->trigger_on = old_trigger_on;
        error_raise(32);
    }
    // Tested just when the call itself names StreamToDisk. A request that can't be met is
    // withdrawn with a warning, and the rest of the call goes on.
    if (given[15] && c->stream_to_disk == 1) {
        if (c->acquisition_mode == 0) {
            c->stream_to_disk = 0;
            sarnic_warning("Stream to disk option cannot be activated in the 'single_shot' mode !");
        } else if (!c->file_name || !c->file_name[0]) {
            c->stream_to_disk = 0;
            sarnic_warning("Stream to disk option cannot be activated! File name not set!");
        }
    }
    // Going to single_shot ends streaming without a word. Continuous mode and a trigger exclude
    // each other, so the mode falls back to single_shot before error 41.
    if (given[14]) {
        if (c->acquisition_mode == 0)
            c->stream_to_disk = 0;
        else if (c->trigger_on == 1) {
            c->acquisition_mode = 0;
            error_raise(41);
        }
    }
    const bool time_frame = given[9] || given[10];
    const bool sample_frame = given[11] || given[12];
    std::int32_t new_delay = 0, new_samples = 0;
    if (time_frame) {
        if (c->stop_time < c->start_time) {
            c->start_time = old_start;
            c->stop_time = old_stop;
            capture_raise(28, "Start");
        }
        if (c->step_size == 0)
            capture_raise(43, "");
        // Turns times into sample numbers, rounding outwards so that the frame covers the whole
        // span. With a step of 0.5, downsampling 2, start -2.5 and stop 3.2, d is 1, first is -3
        // and last is 4.
        const double d = c->downsampling * c->step_size;
        const double first = std::floor(c->start_time / d), last = std::ceil(c->stop_time / d);
        // Times that give no sample number are refused here, not clamped
        // into a frame that startcapture would refuse later.
        if (const char* end = capture_frame_refused_end(first, last)) {
            c->start_time = old_start;
            c->stop_time = old_stop;
            capture_raise(28, end);
        }
        new_delay = static_cast<std::int32_t>(first);
        // Both ends belong to the frame, hence the 1: from -3 to 4 there are 8 samples.
        new_samples = static_cast<std::int32_t>(last - first + 1);
    }
    if (sample_frame) {
        // A negative delay is the part before the trigger and must leave at least one sample after
        // it: -3 goes with 4 samples, not with 3. The 64-bit negation keeps the smallest delay
        // from overflowing.
        if (-std::int64_t{c->delay} >= c->num_samples) {
            c->delay = old_delay;
            c->num_samples = old_samples;
            capture_raise(28, "Delay");
        }
        c->frame_set = 1;
    }
    if (time_frame) {
        // If times and samples are both given, they must describe the same frame; otherwise the
        // old delay and count return and error 42 is raised.
        if (sample_frame) {
            if (c->num_samples != new_samples || c->delay != new_delay) {
                c->delay = old_delay;
                c->num_samples = old_samples;
                error_raise(42);
            }
        } else {
            c->num_samples = new_samples;
            c->delay = new_delay;
            c->frame_set = 1;
        }
    }
    // Continuous captures clear their buffer themselves, whatever AutoClearBuffer was set to.
    if (c->acquisition_mode != 0)
        c->auto_clear_buffer = 1;
}

namespace {

// A name with its processor, as APL systems show trace and trigger variables.
mxArray* name_and_cpu(const char* name, std::int32_t processor) {
    std::string cpu;
    // The instance counts processors from 1, the lookup from 0.
    mpcmd_get_processor_info(library_state.mp_system, processor - 1, &cpu, nullptr, nullptr);
    const char* fields[] = {"name", "cpu"};
    mxArray* s = mxCreateStructMatrix(1, 1, 2, fields);
    mxSetField(s, 0, "name", mxCreateString(name ? name : ""));
    mxSetField(s, 0, "cpu", mxCreateString(cpu.c_str()));
    return s;
}

mxArray* on_off_text(int v) {
    return mxCreateString(v ? "on" : "off");
}

// Null stands for a value not set yet, which leaves the struct's field empty.
mxArray* property_value(const CaptureInstance* c, int id, int i) {
    switch (id) {
    case 0:
        return mxCreateDoubleScalar(i);
    case 1:
        return on_off_text(c->trigger_on);
    case 2:
        if (!c->trigger_var_set || !c->trigger_name)
            return nullptr;
        if (capture_apl_mode())
            return name_and_cpu(c->trigger_name, c->trigger_processor);
        return mxCreateString(c->trigger_name);
    case 3:
        return mxCreateDoubleScalar(c->trigger_level);
    case 4:
        return mxCreateString(c->trigger_edge ? "falling" : "rising");
    case 5:
        return c->step_size != 0 ? mxCreateDoubleScalar(c->step_size) : nullptr;
    case 6:
        return mxCreateDoubleScalar(c->downsampling);
    case 7:
        return on_off_text(c->time_stamping);
    case 8:
        return on_off_text(c->use_absolute_time);
    case 9:
        return c->step_size != 0 && c->num_samples != 0 ? mxCreateDoubleScalar(c->start_time)
                                                        : nullptr;
    case 10:
        return c->step_size != 0 && c->num_samples != 0 ? mxCreateDoubleScalar(c->stop_time)
                                                        : nullptr;
    case 11:
        return mxCreateDoubleScalar(c->delay);
    case 12:
        return mxCreateDoubleScalar(c->num_samples);
    case 13: {
        if (!c->trace_vars_set)
            return nullptr;
        // The elements lie in up to ten lists sorted by storage; they are gathered here and put
        // back into the order the user gave by their position.
        std::vector<const TraceVarEntry*> all;
        for (int k = 0; k < 8; ++k)
            for (int e = 0; e < c->hs_counts[k]; ++e)
                all.push_back(&c->hs_vars[k][e]);
        for (int e = 0; e < c->older_direct_count; ++e)
            all.push_back(&c->older_direct_vars[e]);
        for (int e = 0; e < c->older_pointer_count; ++e)
            all.push_back(&c->older_pointer_vars[e]);
        mxArray* cell = mxCreateCellMatrix(all.size(), 1);
        for (const TraceVarEntry* e : all)
            if (e->position >= 0 && static_cast<std::size_t>(e->position) < all.size())
                mxSetCell(cell, static_cast<mwIndex>(e->position),
                          capture_apl_mode() ? name_and_cpu(e->name, e->processor)
                                             : mxCreateString(e->name ? e->name : ""));
        return cell;
    }
    case 14:
        return mxCreateString(c->acquisition_mode ? "continuous" : "single_shot");
    case 15:
        return on_off_text(c->stream_to_disk);
    case 16:
        return c->file_name ? mxCreateString(c->file_name) : nullptr;
    case 17:
        return mxCreateString(c->output_format ? "structure" : "matrix");
    case 18:
        return on_off_text(c->auto_clear_buffer);
    case 19:
        return mxCreateDoubleScalar(c->timeout);
    default:
        return nullptr;
    }
}

} // namespace

void cmd_get(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Accepts nothing, a property name, a "service" pair, or such a pair with a name before or
    // behind it.
    if (nrhs > 3)
        error_raise(2);
    int i = 1;
    int name_arg = -1;
    if (nrhs >= 2) {
        int service_at = -1;
        for (int p = 0; p + 1 < nrhs; ++p)
            if (mxIsChar(prhs[p]) && ::strcasecmp(mex_string(prhs[p]).c_str(), "service") == 0) {
                service_at = p;
                break;
            }
        if (service_at < 0)
            error_raise(29);
        i = instance_number(prhs[service_at + 1], 28, "service");
        // With the pair at 0 and 1 the name is argument 2; with the pair at 1 and 2 it is argument
        // 0.
        if (nrhs == 3)
            name_arg = service_at == 0 ? 2 : 0;
    } else if (nrhs == 1) {
        name_arg = 0;
    }
    CaptureInstance* c = library_state.capture_instances[i];
    if (!c)
        capture_raise(47, number_text(i).c_str());
    if (c->step_size != 0 && c->num_samples != 0) {
        c->start_time = c->step_size * c->delay;
        c->stop_time = (c->num_samples + c->delay - 1) * c->step_size;
    }
    if (name_arg >= 0) {
        if (!mxIsChar(prhs[name_arg]))
            error_raise(9);
        const std::string name = mex_string(prhs[name_arg]);
        const int id = property_lookup(name);
        if (id < 0)
            capture_raise(27, name.c_str());
        const char* field = capture_property_table[id].display;
        mxArray* s = mxCreateStructMatrix(1, 1, 1, &field);
        mxSetField(s, 0, field, property_value(c, id, i));
        plhs[0] = s;
        return;
    }
    const char* fields[20];
    for (int id = 0; id < 20; ++id)
        fields[id] = capture_property_table[id].display;
    mxArray* s = mxCreateStructMatrix(1, 1, 20, fields);
    for (int id = 0; id < 20; ++id)
        mxSetField(s, 0, fields[id], property_value(c, id, i));
    plhs[0] = s;
}

void cmd_tracevars(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(2);
    int i = 1;
    if (nrhs == 2)
        i = instance_number(prhs[1], 13, "");
    trace_vars(prhs[0], i);
}

void cmd_settrigger(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    // The command has no way to name an instance and works on number 1.
    CaptureInstance* c = instance_or_create(1);
    if (nrhs == 1) {
        if (!mxIsChar(prhs[0]))
            error_raise(9);
        if (::strcasecmp(mex_string(prhs[0]).c_str(), "off") != 0)
            error_raise(21);
        c->trigger_on = 0;
        return;
    }
    if (nrhs != 3)
        error_raise(2);
    if (!mxIsStruct(prhs[0]) || mxGetNumberOfFields(prhs[0]) != 7)
        error_raise(6);
    store_trigger_variable(c, prhs[0]);
    store_trigger_level(c, prhs[1]);
    if (!mex_is_number(prhs[2])) {
        // Both arguments set, so that no text of an earlier call shows.
        library_state.error_arg1 = "TriggerEdge";
        library_state.error_arg2 = "TriggerEdge";
        error_raise(22);
    }
    // Truncated before the sign is tested: -1 means falling, while 0, positive numbers and a
    // fraction such as -0.5 mean rising.
    c->trigger_edge = mex_truncated(mex_numeric_element(prhs[2], 0)) < 0 ? 1 : 0;
    // Switched on after the checks have passed, so a refused call doesn't turn the trigger on.
    c->trigger_on = 1;
    c->trigger_var_set = 1;
}

void cmd_setframe(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4)
        error_raise(2);
    CaptureInstance* c = instance_or_create(1);
    for (int k = 1; k < 4; ++k)
        if (!mex_is_number(prhs[k]))
            error_raise(13);
    const std::int32_t ds = mex_truncated(mex_numeric_element(prhs[1], 0));
    // A factor below 1 would divide by zero or turn the frame around.
    if (ds < 1)
        capture_raise(28, "Downsampling");
    const double a3 = mex_numeric_element(prhs[2], 0);
    const double a4 = mex_numeric_element(prhs[3], 0);
    double samples = 0, delay = 0;
    // With an empty first argument the last two are counts of steps: 100 at downsampling 10 gives
    // 10 samples. Otherwise they are times, and the extra sample covers both ends: 3 seconds at
    // step 0.5 and downsampling 2 give 3 + 1 = 4.
    if (mxIsEmpty(prhs[0])) {
        samples = std::ceil(a4 / ds);
        delay = std::ceil(a3 / ds);
    } else {
        if (!mxIsNumeric(prhs[0]))
            error_raise(13);
        const double step = mex_numeric_element(prhs[0], 0);
        if (!(step > 0))
            capture_raise(28, "SampleTime");
        samples = std::ceil(a4 / (ds * step)) + 1;
        delay = std::ceil(a3 / (ds * step));
    }
    // Refuses NaN as well as numbers that wouldn't fit 32 bits, before the conversion below.
    if (!(samples >= 0) || samples > 2147483647.0)
        capture_raise(28, "NumSamples");
    const std::int32_t n = mex_truncated(samples), d = mex_truncated(delay);
    // The frame must leave a sample after the pre-trigger part, as "set"
    // demands, or the program's data end would lie outside the buffer.
    if (-std::int64_t{d} >= n)
        capture_raise(28, "Delay");
    // Written together after the last check, so an error leaves the previous frame whole.
    c->downsampling = ds;
    c->num_samples = n;
    c->delay = d;
    c->frame_set = 1;
}

void cmd_startcapture(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    require_board();
    std::uint32_t running = 0;
    // A query that fails counts the same as an application that isn't running.
    if (link_is_appl_running(board(), &running) != 0 || !running) {
        const std::string name = board_name();
        capture_raise(103, name.c_str(), name.c_str());
    }
    const std::vector<int> list = instance_list(nrhs, prhs, 47);
    std::vector<std::uint32_t> code(list.size());
    // Prepares every instance before the next loop installs any, so a setup error is raised while
    // none of the new routines runs yet.
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int i = list[k];
        CaptureInstance* c = capture_instance(i);
        // Older boards number their services from 0, so instance 1 becomes service 0.
        c->service_number = older_board() ? i - 1 : i;
        capture_fetch_reset(i);
        code[k] = capture_prepare(i);
        if (c->stream_to_disk == 1)
            matfile_write_experiment_info(i);
    }
    for (std::size_t k = 0; k < list.size(); ++k) {
        const int i = list[k];
        CaptureInstance* c = capture_instance(i);
        if (older_board()) {
            std::int32_t slot = -1;
            const std::int32_t r =
                svctable_install(c->service_number, code[k], &slot, &c->svc_struct, board(),
                                 &c->svc_instance_count, &c->svc_service_count);
            // -1 after a failure keeps uninstall_older from removing a slot that was never filled.
            c->svc_slot = r == 0 ? slot : -1;
            // Nothing runs the routine now: its buffer goes back before the
            // error (kept for the release when the board cannot be locked).
            if (r != 0 && link_lock_board(board()) == 0) {
                free_buffer_locked(c);
                link_unlock_board(board());
            }
            switch (r) {
            case 0:
                break;
            case 1:
                capture_raise(120, number_text(i).c_str());
            case 2:
                capture_raise(119, number_text(i).c_str());
            case 3:
                error_raise(104);
            default:
                error_raise(121);
            }
            c->svc_number = c->service_number;
        } else {
            // Held over the install and the wait for a late answer, until the buffer has been
            // dealt with.
            CaptureLock lock;
            const std::int32_t r = hostsvc_install(board(), i);
            if (r != 0) {
                // A command that timed out may still be carried out: the
                // buffer goes only once the board has answered.
                const bool settled = r != 2 || hostsvc_settle_late_install(board(), i);
                if (settled)
                    link_free_board_mem(board(), c->board_buffer);
                // Forgotten in either case: if the board hasn't answered, a late install may still
                // use the memory, and no later call must free it.
                c->board_buffer = 0;
                lock.release();
                switch (r) {
                case 1:
                    capture_raise(120, number_text(i).c_str());
                case 2:
                    error_raise(116);
                case 5:
                    error_raise(201);
                default:
                    capture_raise(119, number_text(i).c_str());
                }
            }
            c->hostsvc_installed = 1;
        }
        // Set per instance after its install succeeded, so instances started before a failing one
        // stay marked as running.
        c->fetch_started = 1;
        c->capture_started = 1;
    }
}

void cmd_stopcapture(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    require_board();
    const std::vector<int> list = instance_list(nrhs, prhs, 49);
    for (int i : list) {
        CaptureInstance* c = capture_instance(i);
        // Without a buffer there is nothing on the board to stop.
        if (c->board_buffer == 0)
            continue;
        if (older_board()) {
            stop_routine(i);
            // A continuous capture gives up its buffer here; a single_shot one keeps it, so that
            // its samples can still be fetched.
            if (c->acquisition_mode != 0) {
                CaptureLock lock;
                free_buffer_locked(c);
            }
            continue;
        }
        CaptureLock lock;
        if (c->hostsvc_installed && hostsvc_remove(board(), i) != 1)
            sarnic_warning("*** Pelvor > Error while deactivating service table. \n");
        if (c->acquisition_mode != 0)
            free_buffer_locked(c);
        c->hostsvc_installed = 0;
    }
}

void cmd_triggerstate(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    require_board();
    const std::vector<int> list = instance_list(nrhs, prhs, 49);
    std::vector<double> states;
    // The states are collected in the order of the instance list. An error for one instance ends
    // the whole command without a result.
    for (int i : list)
        states.push_back(capture_trigger_state(i));
    plhs[0] = column(states);
}

void cmd_capturestate(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    require_board();
    const std::vector<int> list = instance_list(nrhs, prhs, 49);
    std::vector<double> states;
    for (int i : list) {
        CaptureInstance* c = capture_instance(i);
        // 2 is the answer for a capture that wasn't started or has lost its buffer, and also for
        // the trigger states 1 and -1 below.
        if (!c->capture_started || c->board_buffer == 0) {
            states.push_back(2);
            continue;
        }
        // Reads under a lock of its own, which is released before the block below takes it again.
        const int t = capture_trigger_state(i);
        std::uint32_t running = 0;
        {
            CaptureLock lock;
            const std::uint32_t at =
                older_board() ? c->older_buffer_last - 5 : c->board_buffer + 16;
            link_read_word(board(), at, &running);
        }
        if (t == 1 || t == -1) {
            states.push_back(2);
            continue;
        }
        double state = 1;
        // The two kinds of board report a finished capture with opposite values in this word: 0 on
        // older boards, 1 on the others. In both cases the routine is taken off while the buffer
        // keeps the data.
        if (older_board() && running == 0) {
            state = 0;
            stop_routine(i);
        } else if (!older_board() && running == 1) {
            state = 0;
            CaptureLock lock;
            if (c->hostsvc_installed)
                hostsvc_remove(board(), i);
            c->hostsvc_installed = 0;
        }
        states.push_back(state);
    }
    plhs[0] = column(states);
}

void cmd_tracevars_mp(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0)
        error_raise(2);
    int i = 1;
    if (nrhs == 2)
        i = instance_number(prhs[1], 13, "");
    // The flag makes trace_vars look up the processor of each descriptor; otherwise the command
    // works like cmd_tracevars.
    trace_vars(prhs[0], i, true);
}

void cmd_settrigger_mp(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // Just the form with three arguments needs a processor; "off" and wrong counts are left to
    // cmd_settrigger.
    if (nrhs != 3) {
        cmd_settrigger(nlhs, plhs, nrhs, prhs);
        return;
    }
    CaptureInstance* c = instance_or_create(1);
    if (!mxIsStruct(prhs[0]))
        error_raise(6);
    // Goes straight to the APL form, so the processor is looked up whatever capture_apl_mode says.
    store_trigger_variable_apl(c, prhs[0]);
    store_trigger_level(c, prhs[1]);
    if (!mex_is_number(prhs[2])) {
        library_state.error_arg1 = "TriggerEdge";
        library_state.error_arg2 = "TriggerEdge";
        error_raise(22);
    }
    c->trigger_edge = mex_truncated(mex_numeric_element(prhs[2], 0)) < 0 ? 1 : 0;
    c->trigger_on = 1;
    c->trigger_var_set = 1;
}
