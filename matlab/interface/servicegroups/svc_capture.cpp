/*
 * Turns a list of traced elements into a word program for one board, writes it behind a 16-word
 * header in a board buffer and has the board's service run it. Variables are split into elements
 * and sorted into eight size classes, and that class order fixes both the record layout and the
 * variable list inside the program. The steps build on each other: options and variables first,
 * then ComputeRecordSize, Generate, Load and Install. Each step leaves state in the object that
 * the next one checks, and Reset drops that state so the sequence has to start again.
 */
#include "svc_capture.h"

#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "svc_io.h"
#include "variables/data_types.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// One writer shared by all captures of the process; null until one is registered.
SvcExperimentInfoWriter experiment_info_writer = nullptr;

} // namespace

void svc_set_experiment_info_writer(SvcExperimentInfoWriter writer) {
    experiment_info_writer = writer;
}

SvcExperimentInfoWriter svc_experiment_info_writer() {
    return experiment_info_writer;
}

// Pointer types map to the odd class numbers and direct types to the even ones. Add and
// EmitVariableList test bit 0 for this, so a new class must keep the pairing.
int svc_class_of(std::int32_t type) {
    switch (type) {
    case FloatIeee64:
        return SVC_64;
    case FloatIeee64Ptr:
        return SVC_64P;
    case FloatIeee32:
    case Int32:
    case UInt32:
        return SVC_32;
    case FloatIeee32Ptr:
    case Int32Ptr:
    case UInt32Ptr:
        return SVC_32P;
    case Int16:
    case UInt16:
        return SVC_16;
    case Int16Ptr:
    case UInt16Ptr:
        return SVC_16P;
    case Int8:
    case UInt8:
        return SVC_8;
    case Int8Ptr:
    case UInt8Ptr:
        return SVC_8P;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- trace list

void CTraceVarList::Add(std::int32_t type, std::uint32_t address, std::int32_t offset, int length,
                        const std::string& name, const std::string& cpu, int& group_variables,
                        int& group_elements) {
    const int cls = svc_class_of(type);
    if (cls < 0)
        svc_raise(35, name);
    const std::int64_t size = hs_element_size(type);
    const bool pointer = (cls & 1) != 0;
    for (int i = 0; i < length; ++i) {
        auto v = std::make_unique<CTraceVar>();
        v->cpu = cpu;
        v->name = name;
        v->type = type;
        v->length = length;
        // Byte distance of this element: with size 4 and offset 2, element 1 lies at (2 + 1) * 4 =
        // 12. A pointer's target is known only on the board, so there the 12 is stored as the
        // offset; a direct address takes it in at once.
        const std::int64_t step = (std::int64_t{offset} + i) * size;
        if (pointer) {
            v->address = address;
            v->offset = static_cast<std::int32_t>(step);
        } else {
            v->address = static_cast<std::uint32_t>(address + step);
            v->offset = offset;
        }
        // The output row counts across the whole group through the caller's counter, while
        // element_number counts within this list only.
        v->output_row = group_elements++;
        v->element_index = i;
        v->variable_number = variable_count_;
        v->element_number = element_count_++;
        classes_[cls].push_back(std::move(v));
    }
    ++variable_count_;
    ++group_variables;
}

// The group's own counters, passed to Add by reference, are not rewound here.
void CTraceVarList::Clear() {
    for (auto& c : classes_)
        c.clear();
    element_count_ = 0;
    variable_count_ = 0;
}

// Null for a class or index out of range. The list keeps ownership, so the pointer dies with
// Clear.
const CTraceVar* CTraceVarList::Get(int cls, int index) const {
    if (cls < 0 || cls > 7 || index < 0 || index >= Count(cls))
        return nullptr;
    return classes_[cls][index].get();
}

std::vector<const CTraceVar*> CTraceVarList::InRecordOrder() const {
    std::vector<const CTraceVar*> out;
    for (const auto& c : classes_)
        for (const auto& v : c)
            out.push_back(v.get());
    return out;
}

// ----------------------------------------------------------- service program

CServiceProgram::~CServiceProgram() {
    Reset();
}

// Dereferences options_ unchecked, so SetOptions must come first. The trigger flag needs both the
// switch and a trigger variable; the trigger's address fields are filled in even when it is off.
CaptureGenParams CServiceProgram::Params(int sample_count, int offset) const {
    CaptureGenParams g;
    const CCaptureOptions& o = *options_;
    g.downsampling = o.downsampling;
    g.delay = offset;
    g.num_samples = sample_count;
    g.acquisition_mode = o.acquisition_mode;
    g.time_stamping = 1;
    g.trigger_flag = o.trigger_on && o.trigger_variable ? 1 : 0;
    g.trigger_level = o.trigger_level;
    g.trigger_level_int = o.trigger_level_int;
    g.edge_sign = o.trigger_edge ? 1 : -1;
    if (o.trigger_variable) {
        g.trigger_type = o.trigger_variable->type;
        g.trigger_address = o.trigger_variable->address;
        g.trigger_offset = static_cast<std::uint32_t>(o.trigger_variable->offset);
    }
    return g;
}

// 8-bit elements take 2 bytes in a record, like 16-bit ones. The payload is rounded up to a
// multiple of 8 and 8 bytes are added: one element each of 64, 32 and 16 bits gives 14, then 16,
// then 24.
int CServiceProgram::ComputeRecordSize() {
    std::int64_t payload = 8 * std::int64_t{vars_.Count(SVC_64) + vars_.Count(SVC_64P)} +
                           4 * std::int64_t{vars_.Count(SVC_32) + vars_.Count(SVC_32P)};
    for (int k = SVC_16; k <= SVC_8P; ++k)
        payload += 2 * std::int64_t{vars_.Count(k)};
    record_size_ = static_cast<int>(((payload + 7) & ~std::int64_t{7}) + 8);
    return record_size_;
}

// All eight counts come first, zeros included, then one address per element, followed by an offset
// word for pointer classes. One SVC_32 and one SVC_32P element make 8 + 1 + 2 = 11 words.
void CServiceProgram::EmitVariableList() {
    for (int k = 0; k < 8; ++k)
        Emit(static_cast<std::uint32_t>(vars_.Count(k)));
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < vars_.Count(k); ++i) {
            const CTraceVar* v = vars_.Get(k, i);
            Emit(v->address);
            if (k & 1)
                Emit(static_cast<std::uint32_t>(v->offset));
        }
    }
}

namespace {

// `words` must be the program inside `p`: the variable list goes in through p.Emit and has to land
// between the words emitted here.
void capture_tail(CServiceProgram& p, HsWordProgram& words, int downsampling) {
    hs_emit_downsampling(words, downsampling);
    words.emit(71);
    words.mark();
    p.EmitVariableList();
    words.emit(0);
}

} // namespace

void CServiceProgram::BuildUntriggered() {
    CaptureGenParams g = Params(sample_count_, offset_);
    g.trigger_flag = 0;
    g.acquisition_mode = 0;
    hs_emit_prepare(program_, g, 0);
    capture_tail(*this, program_, g.downsampling);
}

void CServiceProgram::BuildPostTrigger() {
    CaptureGenParams g = Params(sample_count_, offset_);
    g.acquisition_mode = 0;
    hs_emit_prepare(program_, g, 0);
    capture_tail(*this, program_, g.downsampling);
}

// The call is virtual, so a derived class's BuildPostTrigger also serves this form.
void CServiceProgram::BuildPreTrigger() {
    BuildPostTrigger(); // the offset below 0 chooses the ring and the pre-trigger form
}

// Unlike the other forms, this one keeps the acquisition mode from the options and passes the
// buffer address on. Byte 60 of the buffer is header word 15.
void CServiceProgram::BuildContinuous(std::uint32_t buffer) {
    CaptureGenParams g = Params(sample_count_, offset_);
    g.trigger_flag = 0;
    hs_emit_prepare(program_, g, buffer);
    pointer_word_ = buffer + 60;
    capture_tail(*this, program_, g.downsampling);
}

int CServiceProgram::Generate(std::uint32_t buffer, int sample_count, int offset) {
    sample_count_ = sample_count;
    offset_ = offset;
    // Zero means ComputeRecordSize has not run since construction or the last Reset; even an empty
    // variable list gives 8.
    if (record_size_ == 0)
        return 0;
    program_.clear();
    program_.words.reserve(128);
    program_.marks.reserve(128);
    end_address_ = 0;
    pointer_word_ = 0;
    // Continuous mode wins over any trigger setting; after that, a negative offset selects the
    // pre-trigger form.
    const CCaptureOptions& o = *options_;
    if (o.Continuous())
        BuildContinuous(buffer);
    else if (!o.trigger_on)
        BuildUntriggered();
    else if (offset < 0)
        BuildPreTrigger();
    else
        BuildPostTrigger();
    if (program_.words.empty())
        return 0;
    // The trailer goes on last, so neither padding nor relocation touches its words.
    PadToFourWords();
    Relocate();
    AppendTrailer(buffer);
    return 1;
}

void CServiceProgram::AppendTrailer(std::uint32_t buffer) {
    const CaptureGenParams g = Params(sample_count_, offset_);
    // Continuous programs leave header words 14 and 15 to the host: word 15
    // carries its read limit, which a 16-word copy would overwrite.
    trailer_ = hs_trailer(g, buffer, record_size_, options_->Continuous() ? 14 : 16);
    trailer_records_ = hs_trailer_records(g);
    // Load copies this end address into the header, so it must come from the same build as the
    // program being loaded.
    end_address_ = trailer_[1];
    program_.words.insert(program_.words.end(), trailer_.begin(), trailer_.end());
}

// Returns 1 only if the program reads back word for word. A failed write returns before the
// program is cleared, so Load can be repeated; after a read-back a new Generate is needed.
int CServiceProgram::Load(std::uint32_t buffer) {
    if (program_.words.empty())
        return 0;
    // The header starts as the board's first copy will leave it, so that it
    // never reads as triggered, nor a count as available, before that copy.
    std::uint32_t header[16] = {};
    std::copy(trailer_.begin(), trailer_.begin() + 14, header);
    header[3] = end_address_;
    header[15] = end_address_;
    SvcBoardIo& io = svc_io();
    // The program starts 64 bytes into the buffer, just past the 16 header words of 4 bytes.
    const auto n = static_cast<std::uint32_t>(program_.words.size());
    if (io.Write(board_, buffer, 16, header) != 0 ||
        io.Write(board_, buffer + 64, n, program_.words.data()) != 0)
        return 0;
    std::vector<std::uint32_t> back(n);
    const bool same = io.Read(board_, buffer + 64, n, back.data()) == 0 && back == program_.words;
    loaded_address_ = buffer + 64;
    loaded_words_ = n;
    program_.clear();
    return same ? 1 : 0;
}

// The return value tells whether the exchange worked; the board's own answer arrives separately in
// `result`.
std::int32_t CServiceProgram::SendCommands(const std::vector<ZuCmdRec>& records,
                                           std::int32_t* result, std::int32_t* send_code) {
    const std::int32_t code = svc_io().Send(board_, table_, records, result);
    if (send_code)
        *send_code = code;
    return code;
}

int CServiceProgram::Install(int service) {
    if (loaded_address_ == 0)
        return 1;
    std::int32_t v = 0;
    const std::vector<ZuCmdRec> recs = {ZuCmdRec{17, 0, static_cast<std::int32_t>(loaded_address_),
                                                 static_cast<std::int32_t>(loaded_words_ * 4),
                                                 svc_io().HostHandle(), service}};
    if (SendCommands(recs, &v) != 0) {
        instance_ = -1;
        return 2;
    }
    // Zero or more is the instance number, which Remove needs later. Of the negative answers only
    // -4 has its own code; the others count as refused.
    if (v >= 0) {
        instance_ = v;
        return 0;
    }
    instance_ = -1;
    return v == -4 ? 3 : 1;
}

int CServiceProgram::Remove(int service) {
    if (instance_ == -1)
        return 1;
    std::int32_t v = 0;
    const std::vector<ZuCmdRec> recs = {
        ZuCmdRec{18, 0, instance_, 0, svc_io().HostHandle(), service}};
    // The instance number is kept on failure, so the removal can be tried again.
    if (SendCommands(recs, &v) != 0 || v != 0)
        return 0;
    instance_ = -1;
    return 1;
}

// Clears local state only and sends nothing to the board: an installed instance must go through
// Remove first, or its number is lost. Variables and options stay.
void CServiceProgram::Reset() {
    program_.clear();
    record_size_ = 0;
    loaded_address_ = 0;
    loaded_words_ = 0;
    instance_ = -1;
}
