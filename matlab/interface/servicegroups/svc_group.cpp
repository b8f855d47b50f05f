/*
 * Holds one capture per processor, keyed by processor name, and drives them as a group. Captures
 * come from the system's service lists or on demand; trace variables and a trigger processor are
 * then assigned, and sample or time options become a frame per capture. Outside continuous mode,
 * arming and fetching centre on a reference capture: it supplies the reservation mask, the time
 * origin and the window that the others are fetched against. The fetched words are decoded to
 * doubles and placed in one matrix or in per-processor structures. Errors leave through svc_raise,
 * and the code after each call relies on it not returning.
 */
#include "svc_group.h"

#include "capture/capture_frame.h"
#include "commands/sarnic_errors.h"
#include "multiprocessing/mp_sdf.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

std::string lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace

// The map holds raw pointers that the group owns, so each capture is deleted here before the
// entries are dropped.
CServiceGroup::~CServiceGroup() {
    POSITION pos = captures_.GetStartPosition();
    while (pos) {
        CStringA key;
        CServiceCapture* c = nullptr;
        captures_.GetNextAssoc(pos, key, c);
        delete c;
    }
    captures_.RemoveAll();
}

// A null system is allowed: the processor count becomes 0 and the fill methods then do nothing.
// Captures already stored are left as they are.
void CServiceGroup::SetSystem(CMpSystem* system) {
    system_ = system;
    options_.processor_count = system ? system->GetProcessorCount() : 0;
}

// Takes ownership of the capture. Find looks up lower-cased names, so the capture's processor name
// must be lower case to be found again.
void CServiceGroup::Store(CServiceCapture* capture) {
    CServiceCapture* old = nullptr;
    // Another capture under the same key is deleted before its pointer is overwritten; the
    // comparison keeps a capture that is stored twice from being deleted while still in use.
    if (captures_.Lookup(capture->processor.c_str(), old) && old != capture)
        delete old;
    captures_.SetAt(capture->processor.c_str(), capture);
}

namespace {

CServiceCapture* make_capture(int service, double step, CCaptureOptions* o,
                              const MpProcessorInfo& p) {
    // The unique_ptr frees the capture if Init throws; after release the caller owns it and hands
    // it to Store.
    auto c = std::make_unique<CServiceCapture>();
    c->Init(service, step, o, p.service_id, p.name, p.board_name, p.table);
    return c.release();
}

} // namespace

void CServiceGroup::FillFromSystem() {
    if (!system_)
        return;
    system_->ForEach([&](MpProcessorInfo& p) {
        const TrcServiceList* list = p.services;
        if (!list)
            return;
        // Service numbers count from 1 while the list counts from 0, so a match at entries[2]
        // gives service 3. If several entries of one processor carry the group's name, the last
        // one stays, because Store replaces the earlier capture.
        for (std::int32_t k = 0; k < list->entry_count; ++k) {
            const TrcServiceEntry* e = list->entries[k];
            if (!e || !e->alias || name_ != e->alias)
                continue;
            Store(make_capture(k + 1, e->period, &options_, p));
        }
    });
}

void CServiceGroup::FillDefault() {
    if (!system_)
        return;
    // Every processor gets service 1 with a step of 0, which stands for an unknown period. A step
    // size of 0 is passed over when FindReference looks for the fastest capture.
    system_->ForEach([&](MpProcessorInfo& p) { Store(make_capture(1, 0, &options_, p)); });
}

CServiceCapture* CServiceGroup::Find(const std::string& cpu) const {
    CServiceCapture* c = nullptr;
    if (!captures_.Lookup(lower(cpu).c_str(), c))
        return nullptr;
    return c;
}

CServiceCapture* CServiceGroup::CaptureFor(const std::string& cpu, int service, double step) {
    // An existing capture is returned unchanged; service and step count only when a new one is
    // made.
    if (CServiceCapture* c = Find(cpu))
        return c;
    MpProcessorInfo* info = nullptr;
    if (!system_ || system_->FindProcessor(lower(cpu), &info) != 0 || !info)
        svc_raise(106, cpu);
    CServiceCapture* c = make_capture(service, step, &options_, *info);
    Store(c);
    // A new capture follows the trigger processor the group already has.
    if (options_.trigger_variable) {
        if (CServiceCapture* t = Find(options_.trigger_variable->cpu))
            c->SetTriggerProcessor(t->processor_id);
    }
    return c;
}

// Replaces the variables of the whole group: all lists are emptied and both counters restart
// before the first row is added. A row whose processor has no capture in the group raises 132.
void CServiceGroup::SetTraceVars(const std::vector<SvcVarRow>& rows) {
    ForEach([](CServiceCapture& c) { c.Vars().Clear(); });
    variable_count_ = 0;
    element_count_ = 0;
    for (const SvcVarRow& r : rows) {
        CServiceCapture* c = Find(r.cpu);
        if (!c)
            svc_raise(132, r.name, name_);
        // The two group-wide counters go into each Add, so numbering runs on across processors;
        // Start later refuses a group whose variable count is still 0.
        c->Vars().Add(r.type, r.address, r.offset, r.length, r.name, lower(r.cpu), variable_count_,
                      element_count_);
    }
}

// Passing null removes the trigger variable; the check then returns at once and the captures keep
// the trigger processor they had.
void CServiceGroup::SetTriggerVariable(std::unique_ptr<CTraceVar> var) {
    options_.trigger_variable = std::move(var);
    CheckTriggerProcessor();
}

void CServiceGroup::CheckTriggerProcessor() {
    if (!options_.trigger_variable)
        return;
    CServiceCapture* t = Find(options_.trigger_variable->cpu);
    if (!t) {
        // The variable is dropped before raising, so the group does not keep a trigger on a
        // processor it has no capture for.
        options_.trigger_variable.reset();
        svc_raise(131, name_);
    }
    const int id = t->processor_id;
    ForEach([id](CServiceCapture& c) { c.SetTriggerProcessor(id); });
}

void CServiceGroup::RecomputeFramesFromSamples() {
    const CCaptureOptions& o = options_;
    ForEach([&o](CServiceCapture& c) {
        c.start_sample = o.delay;
        c.sample_count = o.num_samples;
        // With delay -10, 100 samples, downsampling 2 and a step of 0.001, the frame runs from 2 *
        // -10 * 0.001 = -0.02 to 2 * 0.001 * 89 = 0.178. The stop is the time of the last sample,
        // hence the - 1.
        c.start_time = o.downsampling * double(o.delay) * c.step_size;
        c.stop_time = o.downsampling * c.step_size * (double(o.delay) + o.num_samples - 1);
    });
}

void CServiceGroup::RecomputeFramesFromTimes() {
    CCaptureOptions& o = options_;
    ForEach([&o](CServiceCapture& c) {
        const bool trigger = c.IsTriggerProcessor();
        // The trigger processor must have a step size; another processor may fall back on its
        // maximum sample rate. This also keeps the period below from dividing by zero.
        if (trigger ? c.step_size == 0 : c.step_size == 0 && c.max_samples_per_second == 0) {
            char text[300];
            std::snprintf(text, sizeof text, "for processor %s. \n", c.processor.c_str());
            svc_raise(43, text);
        }
        const double period = c.step_size != 0 ? c.step_size : 1.0 / c.max_samples_per_second;
        // Time between two kept samples. With start 0.002, stop 0.0105 and a unit of 0.001, first
        // is 2 and last is 10, which gives 9 samples: both ends are rounded inwards and both are
        // counted.
        const double unit = o.downsampling * period;
        // A hair of tolerance keeps 0.0031 / 0.001 from becoming 3.0000000001.
        const double first = std::ceil(o.start / unit - 1e-9);
        const double last = std::floor(o.stop / unit + 1e-9);
        // A frame whose samples a capture cannot count (beyond 32 bits, not
        // finite) is refused as a start after the stop is: both reset.
        if (const char* end = capture_frame_refused_end(first, last)) {
            o.start = 0;
            o.stop = 0;
            svc_raise(28, end);
        }
        // These casts must stay behind the check above, since converting a double that does not
        // fit an int is undefined.
        c.start_sample = static_cast<int>(first);
        c.sample_count = static_cast<int>(last - first + 1);
        // The requested times are kept as given, not rounded to the sample grid.
        c.start_time = o.start;
        c.stop_time = o.stop;
    });
}

// With the trigger on, the reference is the first trigger processor in map order, or null, which
// callers turn into error 300. Otherwise only captures with variables count: the smallest nonzero
// step wins, then processor 1, then the last one visited. Steps of 0.001, 0.0001 and 0 select
// 0.0001.
CServiceCapture* CServiceGroup::FindReference() {
    if (options_.trigger_on) {
        CServiceCapture* ref = nullptr;
        ForEach([&ref](CServiceCapture& c) {
            if (!ref && c.IsTriggerProcessor())
                ref = &c;
        });
        return ref;
    }
    CServiceCapture* best = nullptr;
    CServiceCapture* last_one = nullptr;
    CServiceCapture* last = nullptr;
    double smallest = DBL_MAX;
    ForEach([&](CServiceCapture& c) {
        if (c.Vars().VariableCount() == 0)
            return;
        // The strict comparison keeps the first of several captures with equal steps.
        if (c.step_size != 0 && c.step_size < smallest) {
            smallest = c.step_size;
            best = &c;
        }
        if (c.processor_id == 1)
            last_one = &c;
        last = &c;
    });
    if (!last)
        svc_raise(36);
    return best ? best : last_one ? last_one : last;
}

// Arms the captures and returns the sum of what their Arm calls report. Outside continuous mode
// the order is fixed: release old reservations, reserve on the reference, pass its mask and
// processor id to the others, arm them, then arm the reference.
int CServiceGroup::Start() {
    armed_count_ = 0;
    if (variable_count_ == 0)
        svc_raise(36);
    if (options_.Continuous()) {
        ForEach([this](CServiceCapture& c) { armed_count_ += c.Arm(); });
    } else {
        CServiceCapture* ref = FindReference();
        if (!ref)
            svc_raise(300);
        // A reservation left from an earlier arming goes back first.
        ForEach([](CServiceCapture& c) {
            if (c.Mask() != 0 && c.IsTriggerProcessor())
                c.Release(c.Mask());
        });
        // The mask reserved on the reference is shared by the whole group, so it must exist before
        // any other capture is armed.
        const std::uint32_t mask = ref->Reserve(1);
        ForEach([&](CServiceCapture& c) {
            if (&c == ref)
                return;
            c.SetMask(mask);
            c.SetTriggerProcessor(ref->processor_id);
            armed_count_ += c.Arm();
        });
        // The reference goes last, so the other captures have already been armed when it starts.
        armed_count_ += ref->Arm();
    }
    time_origin_ = 0;
    // Makes the next structure fetch open its window at its own first record rather than at the
    // end of a window from an earlier run.
    first_fetch_ = true;
    return armed_count_;
}

void CServiceGroup::StopAll() {
    ForEach([](CServiceCapture& c) { c.Stop(); });
}

int CServiceGroup::TriggerState() {
    CServiceCapture* ref = FindReference();
    if (!ref)
        svc_raise(300);
    return ref->TriggerState();
}

// With a frame given in times, the reference speaks for the group. With a frame given in samples,
// the highest state among the captures that take part is returned, or 0 if none does.
int CServiceGroup::CaptureState() {
    if (!options_.frame_by_samples) {
        CServiceCapture* ref = FindReference();
        if (!ref)
            svc_raise(300);
        return ref->CaptureState();
    }
    int state = 0;
    ForEach([&state](CServiceCapture& c) {
        if (c.TakesPart())
            state = std::max(state, c.CaptureState());
    });
    return state;
}

// ------------------------------------------------------------------ decoding

void svc_decode_record(const CTraceVarList& vars, const std::uint32_t* w,
                       std::vector<double>& values) {
    values.clear();
    // The values start at word 2; the two words before them are not decoded here. The order of the
    // lists below must match InRecordOrder, because the decoders pair values[e] with order[e].
    std::size_t at = 2;
    for (int k : {SVC_64, SVC_64P}) {
        // The high word comes first: 0x3FF00000 followed by 0 gives 1.0.
        for (int i = 0; i < vars.Count(k); ++i, at += 2)
            values.push_back(std::bit_cast<double>((std::uint64_t{w[at]} << 32) | w[at + 1]));
    }
    for (int k : {SVC_32, SVC_32P}) {
        for (int i = 0; i < vars.Count(k); ++i, ++at) {
            const std::int32_t type = vars.Get(k, i)->type;
            // Masking the lowest bit makes types 2 and 3 decode alike as float, and 6 and 7 as
            // signed; other types are taken as unsigned.
            if ((type & ~1) == 2)
                values.push_back(std::bit_cast<float>(w[at]));
            else if ((type & ~1) == 6)
                values.push_back(static_cast<std::int32_t>(w[at]));
            else
                values.push_back(w[at]);
        }
    }
    // Counts half-words across all four lists, so 16-bit and 8-bit values can share a word, upper
    // half first. Two 16-bit values and one 8-bit value take both halves of w[at] and the upper
    // half of w[at + 1].
    std::size_t half = 0;
    for (int k : {SVC_16, SVC_16P, SVC_8, SVC_8P}) {
        for (int i = 0; i < vars.Count(k); ++i, ++half) {
            const std::uint32_t word = w[at + half / 2];
            const auto h = static_cast<std::uint16_t>(half % 2 == 0 ? word >> 16 : word);
            switch (vars.Get(k, i)->type & ~1) {
            case 10:
                values.push_back(static_cast<std::int16_t>(h));
                break;
            case 16:
                values.push_back(h);
                break;
            // An 8-bit value occupies a whole half-word and sits in its low byte: 0x00FF gives -1
            // here and 255 in the default case.
            case 8:
                values.push_back(static_cast<std::int8_t>(h & 0xFF));
                break;
            default:
                values.push_back(h & 0xFF);
                break;
            }
        }
    }
}

void CServiceGroup::DecodeMatrix(CServiceCapture& c, const std::vector<std::uint32_t>& block,
                                 int count, SvcFetchResult& out, double origin) const {
    // RecordSize is in bytes and the block is in 32-bit words.
    const std::size_t per = static_cast<std::size_t>(c.RecordSize()) / 4;
    const auto order = c.Vars().InRecordOrder();
    std::vector<double> values;
    // Records beyond the reference's column count are dropped; if this capture delivered fewer,
    // the remaining columns keep their zeros.
    const int columns = std::min(count, out.columns);
    for (int r = 0; r < columns; ++r) {
        const std::uint32_t* rec = block.data() + r * per;
        double* col = out.matrix.data() + static_cast<std::size_t>(r) * out.rows;
        // Row 1 is the reference's time axis; the other processors fill only their rows.
        if (&c == reference_)
            col[0] = c.RecordTime(rec) - origin;
        svc_decode_record(c.Vars(), rec, values);
        for (std::size_t e = 0; e < order.size(); ++e) {
            // Row 0 holds time, so output_row 2 lands in row 3. An output_row of -1 gives row 0
            // and is skipped, which protects the time axis.
            const int row = order[e]->output_row + 1;
            if (row > 0 && row < out.rows)
                col[row] = values[e];
        }
    }
}

void CServiceGroup::DecodeStruct(CServiceCapture& c, const std::vector<std::uint32_t>& block,
                                 int count, SvcProcessorData& out, double origin) {
    const std::size_t per = static_cast<std::size_t>(c.RecordSize()) / 4;
    const auto order = c.Vars().InRecordOrder();
    out.name = c.processor;
    out.time.assign(static_cast<std::size_t>(count), 0.0);
    out.signals.assign(static_cast<std::size_t>(c.Vars().VariableCount()), SvcSignalData{});
    // This pass sizes every signal before any sample is written; an entry that belongs to a
    // variable already seen just repeats the same assignment.
    for (const CTraceVar* v : order) {
        SvcSignalData& s = out.signals[static_cast<std::size_t>(v->variable_number)];
        s.name = v->name;
        s.length = v->length;
        s.values.assign(static_cast<std::size_t>(count) * v->length, 0.0);
    }
    const int rows = c.Vars().ElementCount() + 1;
    std::vector<double> stream;
    if (options_.stream_to_disk)
        stream.assign(static_cast<std::size_t>(rows) * count, 0.0);
    std::vector<double> values;
    for (int r = 0; r < count; ++r) {
        const std::uint32_t* rec = block.data() + r * per;
        out.time[r] = c.RecordTime(rec) - origin;
        svc_decode_record(c.Vars(), rec, values);
        for (std::size_t e = 0; e < order.size(); ++e) {
            SvcSignalData& s = out.signals[static_cast<std::size_t>(order[e]->variable_number)];
            // Column-major, one column per element: with 100 samples, sample 5 of element 2 goes
            // to index 205.
            s.values[static_cast<std::size_t>(order[e]->element_index) * count + r] = values[e];
            if (!stream.empty())
                stream[static_cast<std::size_t>(r) * rows + order[e]->element_number + 1] =
                    values[e];
        }
        if (!stream.empty())
            stream[static_cast<std::size_t>(r) * rows] = out.time[r];
    }
    // Moves boundary samples onto the window edges by linear interpolation: result 2 means both
    // ends, 3 the first, 4 the last. With times 0.9 and 1.1, values 10 and 20 and a window start
    // of 1.0, the first value becomes 15. The stream was filled earlier and keeps the samples as
    // recorded.
    if (options_.interpolate_boundary && count >= 2) {
        const int result = options_.boundary_result;
        // The window is kept in absolute time, so it is shifted like out.time before the two are
        // compared.
        const double ws = window_start_ - (options_.use_absolute_time ? 0 : time_origin_);
        const double we = window_end_ - (options_.use_absolute_time ? 0 : time_origin_);
        const double t1 = out.time[0], t2 = out.time[1];
        const double tb = out.time[count - 2], tl = out.time[count - 1];
        for (SvcSignalData& s : out.signals) {
            for (int e = 0; e < s.length; ++e) {
                double* v = s.values.data() + static_cast<std::size_t>(e) * count;
                // Equal times would divide by zero, so that end is then left alone.
                if ((result == 2 || result == 3) && t1 != t2)
                    v[0] = v[0] + (v[1] - v[0]) * (ws - t1) / (t2 - t1);
                if ((result == 2 || result == 4) && tb != tl)
                    v[count - 1] =
                        v[count - 2] + (v[count - 1] - v[count - 2]) * (we - tb) / (tl - tb);
            }
        }
        if ((result == 2 || result == 3) && t1 != t2)
            out.time[0] = ws;
        if ((result == 2 || result == 4) && tb != tl)
            out.time[count - 1] = we;
    }
    if (!stream.empty())
        c.AppendStream(stream.data(), count, rows);
}

// ------------------------------------------------------------------- fetch

SvcFetchResult CServiceGroup::Fetch(int s, int n) {
    SvcFetchResult res;
    const CCaptureOptions& o = options_;
    if (o.Continuous()) {
        res.is_matrix = false;
        bool first = true;
        ForEach([&](CServiceCapture& c) {
            if (!c.TakesPart())
                return;
            int count = n;
            const std::vector<std::uint32_t> block = c.Fetch(s, n, count);
            // The first capture that takes part sets the origin for all, which keeps their time
            // axes comparable.
            if (first) {
                time_origin_ = c.time_origin;
                first = false;
            }
            const double sub = o.use_absolute_time ? 0 : time_origin_;
            res.elements.emplace_back();
            DecodeStruct(c, block, count, res.elements.back(), sub);
        });
        return res;
    }
    CServiceCapture* ref = FindReference();
    if (!ref)
        svc_raise(300);
    // DecodeMatrix compares against this pointer to decide who writes the time row.
    reference_ = ref;
    options_.boundary_result = 1;
    int c = n;
    const std::vector<std::uint32_t> block = ref->Fetch(s, n, c);
    time_origin_ = ref->time_origin;
    const double sub = o.use_absolute_time ? 0 : time_origin_;
    res.rows = element_count_ + 1;
    // Must come before the window is computed, as there is no first or last record to read. The
    // empty result is marked as a matrix whatever the output format.
    if (c == 0) {
        res.is_matrix = true;
        res.columns = 0;
        return res;
    }
    const std::size_t per = static_cast<std::size_t>(ref->RecordSize()) / 4;
    const bool matrix = o.output_format == 0;
    // In structure format, successive windows join: if the last one ended at 0.99 and this block
    // starts at 1.00, the window still opens at 0.99. A matrix fetch uses its own first record.
    window_start_ = (!first_fetch_ && !matrix) ? window_end_ : ref->RecordTime(block.data());
    window_end_ = ref->RecordTime(block.data() + (c - 1) * per);
    res.is_matrix = matrix;
    if (matrix) {
        // As many columns as the reference delivered, also when more were
        // asked for than the frame holds: zero-filled columns after them
        // would read as samples at time 0.
        res.columns = c;
        res.matrix.assign(static_cast<std::size_t>(res.rows) * c, 0.0);
        DecodeMatrix(*ref, block, c, res, sub);
    } else if (ref->Vars().VariableCount() > 0) {
        res.elements.emplace_back();
        DecodeStruct(*ref, block, c, res.elements.back(), sub);
    }
    int previous = c;
    ForEach([&](CServiceCapture& cap) {
        if (&cap == ref || !cap.TakesPart())
            return;
        // The origin and window must be set before the capture's Fetch, so that it works against
        // the reference's time range.
        cap.time_origin = time_origin_;
        cap.window_start = window_start_;
        cap.window_end = window_end_;
        // Each capture starts from the count the one before it delivered, beginning with the
        // reference's.
        int count = previous;
        const std::vector<std::uint32_t> b = cap.Fetch(s, n, count);
        // A matrix cannot leave out a processor's rows, so an empty delivery is an error there;
        // structure output accepts it.
        if (count == 0 && matrix)
            svc_raise(136);
        previous = count;
        if (matrix) {
            DecodeMatrix(cap, b, count, res, sub);
        } else {
            res.elements.emplace_back();
            DecodeStruct(cap, b, count, res.elements.back(), sub);
        }
    });
    first_fetch_ = false;
    return res;
}
