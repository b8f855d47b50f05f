// The capture of one processor on its board: its programs with the
// distributed trigger, the version check, arming, reservation, states and
// removal.
#include "svc_capture.h"

#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "svc_io.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Fills a program up to an even word count and stands in operand and trailer words that have no
// value yet.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Drops the low bit, which the builders send separately and which adds an offset word: types 2 and
// 3 are both class 2. A type outside the list, such as 12, raises.
int trigger_class(std::int32_t type) {
    const int t = type & ~1;
    switch (t) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 14:
    case 16:
    case 18:
        return t;
    default:
        svc_raise(33);
    }
}

// Level words L1 L2 and the bound words B1 B2 of a trigger of class t: the
// bound is the previous sample the board starts from, so the first sample
// cannot fire.
void level_words(int t, const CCaptureOptions& o, bool rising, std::uint32_t l[2],
                 std::uint32_t b[2]) {
    // The bound is the extreme value on the far side of the level: the largest for a rising edge,
    // the smallest for a falling one. Class 18 takes its level from trigger_level_uint, the other
    // integer classes from trigger_level_int.
    const std::int32_t li = o.trigger_level_int;
    l[1] = 0;
    b[1] = 0;
    switch (t) {
    case 2: {
        // A double beyond the range of float has no defined conversion, so it is limited first.
        const double lim = std::numeric_limits<float>::max();
        l[0] = std::bit_cast<std::uint32_t>(
            static_cast<float>(std::clamp(o.trigger_level, -lim, lim)));
        b[0] = rising ? 0x7F7FFFFFu : 0xFF7FFFFFu;
        break;
    }
    case 4: {
        const auto v = std::bit_cast<std::uint64_t>(o.trigger_level);
        // High word first, in the same order as the bound words below.
        l[0] = static_cast<std::uint32_t>(v >> 32);
        l[1] = static_cast<std::uint32_t>(v);
        b[0] = rising ? 0x7FEFFFFFu : 0xFFEFFFFFu;
        b[1] = 0xFFFFFFFFu;
        break;
    }
    case 6:
        l[0] = static_cast<std::uint32_t>(li);
        b[0] = rising ? 0x7FFFFFFFu : 0x80000000u;
        break;
    case 8:
        // Signed levels are cut to their width and sign-extended to a word: 200 becomes -56, sent
        // as 0xFFFFFFC8. The unsigned classes mask instead, so for class 14 a level of 300 becomes
        // 44.
        l[0] = static_cast<std::uint32_t>(std::int32_t{static_cast<std::int8_t>(li)});
        b[0] = rising ? 127u : static_cast<std::uint32_t>(-128);
        break;
    case 10:
        l[0] = static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(li)});
        b[0] = rising ? 0x7FFFu : static_cast<std::uint32_t>(-0x8000);
        break;
    case 14:
        l[0] = static_cast<std::uint32_t>(li) & 0xFFu;
        b[0] = rising ? 255u : 0u;
        break;
    case 16:
        l[0] = static_cast<std::uint32_t>(li) & 0xFFFFu;
        b[0] = rising ? 0xFFFFu : 0u;
        break;
    default:
        l[0] = o.trigger_level_uint;
        b[0] = rising ? 0xFFFFFFFFu : 0u;
        break;
    }
}

} // namespace

CServiceCapture::~CServiceCapture() {
    SvcBoardIo& io = svc_io();
    const bool locked = io.Lock(board_) == 0;
    if (!locked)
        sarnic_print("Unrecoverable Error in AtExit: Locking board\n");
    try {
        // The order matters. SettlePending may learn of a table installed late, Remove takes the
        // table out, and FreeBuffer frees the buffer only when instance_ is -1. Release follows
        // the unlock because it takes the lock itself.
        SettlePending();
        Remove(service);
        FreeBuffer();
        if (locked)
            io.Unlock(board_);
        if (IsTriggerProcessor() && mask_ != 0)
            Release(mask_);
    } catch (const SarnicError&) {
        // A destructor never raises; the board keeps what it could not be told.
    }
}

void CServiceCapture::Init(int service_number, double step, CCaptureOptions* options,
                           int processor_id_value, const std::string& processor_name,
                           const std::string& board, VAR_AddrTable* table) {
    service = service_number;
    step_size = step;
    SetOptions(options);
    processor_id = processor_id_value;
    // Lower-cased byte by byte; the cast to unsigned char is needed because tolower is undefined
    // for negative values.
    std::string lower = processor_name;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    processor = lower;
    board_name = board;
    table_ = table;
    SvcBoardIo& io = svc_io();
    // FindBoard fills in board_, which the later board calls use.
    if (io.FindBoard(board, &board_) != 0)
        svc_raise(102, board);
    SvcVersionInfo v;
    if (const std::int32_t code = io.ReadVersions(board, &v))
        svc_raise(code == 104 ? 104 : 202);
    CheckVersions(v);
}

void CServiceCapture::CheckVersions(const SvcVersionInfo& v) {
    if (v.has_hostsvc) {
        // One byte each, from the top: major, minor, sub and type. 0x0201000A reads as 2, 1, 0 and
        // 10 and is refused, while the same version with another type passes.
        const std::uint32_t w = v.hostsvc_version;
        const unsigned major = w >> 24, minor = (w >> 16) & 0xFF, sub = (w >> 8) & 0xFF,
                       type = w & 0xFF;
        if (major < 2 || (major == 2 && minor == 0) ||
            (major == 2 && minor == 1 && sub == 0 && type == 10))
            svc_raise(128);
        if (v.hostsvc_has_extra) {
            // The board counts processors from 0 and the host from 1. The sum is made in 64 bits
            // so that it cannot overflow.
            if (static_cast<std::int64_t>(v.hostsvc_extra0) + 1 != processor_id)
                svc_raise(129);
            // Reserve raises while this address is 0, so a board that reports no data address
            // cannot lend trigger entries.
            if (v.hostsvc_data_address >= 0)
                reservation_table_ = static_cast<std::uint32_t>(v.hostsvc_data_address + 16);
        }
    }
    if (!v.has_timestamps)
        svc_raise(128);
    const auto& x = v.timestamp_extra;
    // This version gives the factors as two 32-bit floats; the others give two doubles, each split
    // with the high word first. A list that is too short leaves factors_known as it was.
    if (::strcasecmp(v.timestamp_version_text.c_str(), "1.0b1") == 0) {
        if (x.size() >= 3) {
            factor_first = std::bit_cast<float>(x[1]);
            factor_second = std::bit_cast<float>(x[2]);
            factors_known = true;
        }
    } else if (x.size() >= 6) {
        factor_first = std::bit_cast<double>((std::uint64_t{x[2]} << 32) | x[3]);
        factor_second = std::bit_cast<double>((std::uint64_t{x[4]} << 32) | x[5]);
        factors_known = true;
    }
}

// ------------------------------------------------------------------ programs

int CServiceCapture::Generate(std::uint32_t buffer, int count, int offset) {
    // From here on comes the program of a processor that waits for another one's trigger. It
    // returns 1 on success and 0 when there is nothing to record, which Arm reports as an error.
    if (IsTriggerProcessor() || Options().Continuous())
        return CServiceProgram::Generate(buffer, count, offset);
    sample_count_ = count;
    offset_ = offset;
    if (record_size_ == 0)
        return 0;
    program_.clear();
    program_.words.reserve(128);
    end_address_ = 0;
    pointer_word_ = 0;
    const std::int64_t d = Options().downsampling;
    // Trigger processor ids count from 1 on the host and from 0 in the program.
    const auto cpu = static_cast<std::uint32_t>(trigger_processor_id_ - 1);
    auto pad = [this] {
        if (program_.words.size() % 2 != 0)
            Emit(kNone);
    };
    if (offset >= 0) {
        Emit(1), program_.mark(), pad();
        Emit(78), program_.mark(), Emit(0), Emit(mask_), Emit(static_cast<std::uint32_t>(offset)),
            Emit(0), Emit(kNone), Emit(kNone), Emit(cpu);
    } else {
        Emit(2), program_.mark(), pad();
        // The first count covers the records from the trigger to the window's end, in steps before
        // downsampling: offset -12, count 112 and d = 2 give 200.
        Emit(77), program_.mark(), Emit(0),
            Emit(static_cast<std::uint32_t>(d * (std::int64_t{offset} + count))),
            Emit(static_cast<std::uint32_t>(-std::int64_t{offset})), Emit(0), Emit(cpu),
            Emit(mask_), Emit(kNone), Emit(kNone);
    }
    hs_emit_downsampling(program_, Options().downsampling);
    Emit(71), program_.mark();
    EmitVariableList();
    Emit(0);
    PadToFourWords();
    Relocate();
    AppendTrailer(buffer);
    return 1;
}

void CServiceCapture::AppendTrailer(std::uint32_t buffer) {
    if (IsTriggerProcessor() || Options().Continuous()) {
        CServiceProgram::AppendTrailer(buffer);
        return;
    }
    // The data follows sixteen header words of 4 bytes; RefreshHeader insists on exactly this
    // start.
    const std::uint32_t start = buffer + 64;
    trailer_records_ = sample_count_;
    end_address_ = static_cast<std::uint32_t>(start + std::int64_t{sample_count_} * record_size_);
    // The words have the places RefreshHeader reads: write position at the start, end flag 0, no
    // trigger record. Word 5 starts as 2 for a window before the trigger and as 1 otherwise;
    // TriggerState reports these as -1 and 1 until the word becomes 0.
    trailer_ = {start,
                end_address_,
                start,
                end_address_,
                0,
                offset_ < 0 ? 2u : 1u,
                static_cast<std::uint32_t>(record_size_),
                0,
                Options().downsampling != 1 ? 1u : 0u,
                buffer,
                16,
                0,
                kNone,
                kNone,
                kNone,
                kNone};
    program_.words.insert(program_.words.end(), trailer_.begin(), trailer_.end());
}

void CServiceCapture::BuildUntriggered() {
    Emit(72), program_.mark(), Emit(0), Emit(mask_);
    Emit(1), program_.mark();
    // The filler brings the program to an even word count before the next operation; the other
    // builders do the same.
    if (program_.words.size() % 2 != 0)
        Emit(kNone);
    hs_emit_downsampling(program_, Options().downsampling);
    Emit(71), program_.mark();
    EmitVariableList();
    Emit(0);
}

// The trigger variable must be set. The delay counts steps before downsampling, so offset 50 with
// d = 4 is sent as 200. The edge word is the reverse of the option: 0 for rising, 1 for falling.
void CServiceCapture::BuildPostTrigger() {
    const CCaptureOptions& o = Options();
    const CTraceVar& tv = *o.trigger_variable;
    const int t = trigger_class(tv.type);
    const bool rising = o.trigger_edge != 0;
    std::uint32_t l[2], b[2];
    level_words(t, o, rising, l, b);
    const std::int64_t d = o.downsampling;
    Emit(1), program_.mark();
    if (program_.words.size() % 2 != 0)
        Emit(kNone);
    Emit(75), program_.mark(), Emit(0), Emit(mask_), Emit(static_cast<std::uint32_t>(d * offset_)),
        Emit(0), Emit(l[0]), Emit(l[1]), Emit(rising ? 0 : 1), Emit(static_cast<std::uint32_t>(t)),
        Emit(b[0]), Emit(b[1]), Emit(kNone), Emit(kNone), Emit(tv.type & 1), Emit(tv.address);
    if (tv.type & 1)
        Emit(static_cast<std::uint32_t>(tv.offset));
    hs_emit_downsampling(program_, o.downsampling);
    Emit(71), program_.mark();
    EmitVariableList();
    Emit(0);
}

void CServiceCapture::BuildPreTrigger() {
    const CCaptureOptions& o = Options();
    const CTraceVar& tv = *o.trigger_variable;
    const int t = trigger_class(tv.type);
    const bool rising = o.trigger_edge != 0;
    std::uint32_t l[2], b[2];
    level_words(t, o, rising, l, b);
    const std::int64_t d = o.downsampling;
    // Steps still to record after the trigger: offset -20, count 100 and d = 2 give 160, with 40
    // before it. A window that ends before the trigger, such as offset -100 with count 60, would
    // give a negative number and gets 0.
    const std::int64_t post =
        std::max<std::int64_t>(0, d * (std::int64_t{offset_} + sample_count_));
    Emit(2), program_.mark();
    if (program_.words.size() % 2 != 0)
        Emit(kNone);
    Emit(74), program_.mark(), Emit(0), Emit(static_cast<std::uint32_t>(post)),
        Emit(static_cast<std::uint32_t>(-(d * offset_))), Emit(0), Emit(l[0]), Emit(l[1]),
        Emit(mask_), Emit(rising ? 0 : 1), Emit(b[0]), Emit(b[1]), Emit(kNone), Emit(kNone),
        Emit(static_cast<std::uint32_t>(t)), Emit(tv.type & 1), Emit(tv.address);
    if (tv.type & 1)
        Emit(static_cast<std::uint32_t>(tv.offset));
    hs_emit_downsampling(program_, o.downsampling);
    Emit(71), program_.mark();
    EmitVariableList();
    Emit(0);
}

// Returns 0 when installed, 1 when refused or nothing is loaded, 2 when the commands failed and 3
// when the board answers -4. A processor that depends on another's trigger sends command 31 with
// that processor and the mask ahead of the install.
int CServiceCapture::Install(int service_number) {
    if (loaded_address_ == 0)
        return 1;
    std::vector<ZuCmdRec> recs;
    if (!IsTriggerProcessor())
        recs.push_back(
            ZuCmdRec{31, 0, trigger_processor_id_ - 1, static_cast<std::int32_t>(mask_), 0, 0});
    recs.push_back(ZuCmdRec{17, 0, static_cast<std::int32_t>(loaded_address_),
                            static_cast<std::int32_t>(loaded_words_ * 4), svc_io().HostHandle(),
                            service_number});
    std::int32_t v = 0;
    std::int32_t code = 0;
    if (SendCommands(recs, &v, &code) != 0) {
        instance_ = -1;
        // After a timeout the board may still install the table, so the buffer must not be freed
        // until SettlePending has the answer.
        pending_install_unanswered_ = code == CMDQ_TIMEOUT;
        return 2;
    }
    if (v >= 0) {
        instance_ = v;
        return 0;
    }
    instance_ = -1;
    return v == -4 ? 3 : 1;
}

// ------------------------------------------------------------------- arming

void CServiceCapture::ArmingWindow(bool trigger_processor, bool trigger_on, int processors, int d,
                                   int n, int* offset, int* count) {
    // The trigger processor records just what was asked. The others start one record earlier per
    // processor, which gives AlignBySamples room to find the common origin. With 2 processors, n =
    // 100 and d = 10, offset and count are -2 and 112; with d = -10 they are -12 and 102; without
    // a trigger, -2 and 102.
    if (trigger_processor) {
        *count = n;
        *offset = trigger_on ? d : 0;
        return;
    }
    *offset = -processors;
    *count = processors + n;
    if (trigger_on && d < 0)
        *offset = d - processors;
    else if (trigger_on)
        *count = processors + d + n;
}

std::int64_t CServiceCapture::BufferBytesFor(std::int64_t record_size, std::int64_t records,
                                             std::size_t program_words) {
    if (record_size < 0 || records < 0)
        return -1;
    const std::int64_t data = record_size * records;
    const std::int64_t staged = static_cast<std::int64_t>(program_words) * 4;
    // The program is staged in the same buffer before the records come, so the larger of the two
    // decides. 112 records of 20 bytes and a program of 150 words give 64 + 2240 = 2304 bytes.
    // Returns -1 for sizes that cannot be had.
    const std::int64_t bytes = std::max<std::int64_t>(64 + std::max(data, staged), 128);
    // The buffer and every address in it must stay below 2^32.
    if (bytes > 0x7FFFFF80LL)
        return -1;
    return bytes;
}

void CServiceCapture::FreeBuffer() {
    if (buffer_ == 0)
        return;
    // Freeing now would let the board write into memory that may belong to someone else. buffer_
    // becomes 0 either way, so the other methods see no capture.
    if (instance_ != -1) {
        // The board still runs a table writing into this buffer: keep it.
        pending_buffer_ = buffer_;
        pending_instance_ = instance_;
        instance_ = -1;
        buffer_ = 0;
        return;
    }
    svc_io().Free(board_, buffer_);
    buffer_ = 0;
}

// A buffer kept after an unconfirmed removal or an unanswered install: asks
// the board again and hands the buffer back once no table can write into it.
void CServiceCapture::SettlePending() {
    if (pending_install_unanswered_) {
        std::int32_t v = 0;
        if (svc_io().WaitAcknowledge(board_, table_, &v) != 0)
            return; // still in doubt: the buffer stays the board's
        pending_install_unanswered_ = false;
        // The number goes to whichever field belongs to the table's buffer.
        if (v >= 0) {
            // Installed late: taken out below, before its buffer goes.
            if (pending_buffer_ != 0)
                pending_instance_ = v;
            else
                instance_ = v;
        }
    }
    if (pending_buffer_ == 0)
        return;
    // Remove works on instance_, so the pending number is swapped in for the call and the current
    // one put back. If the removal fails, the buffer stays pending for the next attempt.
    const int keep = instance_;
    instance_ = pending_instance_;
    const int removed = Remove(service);
    pending_instance_ = instance_;
    instance_ = keep;
    if (!removed)
        return;
    svc_io().Free(board_, pending_buffer_);
    pending_buffer_ = 0;
    pending_instance_ = -1;
}

// Returns 1 when there are variables to fetch and 0 otherwise. A trigger processor without
// variables is still armed, since others depend on its trigger.
int CServiceCapture::Arm() {
    if (vars_.ElementCount() == 0 && !IsTriggerProcessor())
        return 0;
    header_.fill(0);
    ComputeRecordSize();
    const CCaptureOptions& o = Options();
    ArmingWindow(IsTriggerProcessor(), o.trigger_on != 0, o.processor_count, start_sample,
                 sample_count, &arming_offset_, &arming_count_);
    if (o.stream_to_disk) {
        if (file_name.empty())
            svc_raise(56);
        if (SvcExperimentInfoWriter w = svc_experiment_info_writer())
            w(*this);
        InitStream();
    }
    SvcBoardIo& io = svc_io();
    {
        Locked lock(board_);
        // The previous capture goes first: late answers are settled, its table is taken out and
        // then its buffer freed.
        SettlePending();
        Remove(service);
        FreeBuffer();
        // The program's size and the records its trailer describes decide the
        // buffer; the build does not depend on where the buffer lies.
        if (Generate(0, arming_count_, arming_offset_) != 1)
            svc_raise(118);
        const std::int64_t bytes =
            BufferBytesFor(record_size_, trailer_records_, program_.words.size());
        std::uint32_t address = 0;
        if (bytes < 0 || io.Alloc(board_, static_cast<std::uint32_t>(bytes), &address) != 0 ||
            address == 0)
            svc_raise(201);
        buffer_ = address;
        buffer_bytes_ = static_cast<std::uint32_t>(bytes);
        // Used before a table is installed, so the buffer can go back at once.
        auto fail = [&](int code, const std::string& arg = "") {
            program_.clear();
            loaded_address_ = 0;
            FreeBuffer();
            svc_raise(code, arg);
        };
        if (Generate(buffer_, arming_count_, arming_offset_) != 1)
            fail(118);
        if (Load(buffer_) != 1)
            fail(202);
        if (const int r = Install(service)) {
            if (r == 2 && pending_install_unanswered_) {
                // No answer yet: the table may still be installed later.
                SettlePending();
                // Still no answer: the buffer is handed to the pending fields, where a later
                // SettlePending can match it with the late table. Freeing it here would leave that
                // table writing into freed memory.
                if (pending_install_unanswered_) {
                    pending_buffer_ = buffer_;
                    pending_instance_ = -1;
                    buffer_ = 0;
                    loaded_address_ = 0;
                    svc_raise(116);
                }
            }
            loaded_address_ = 0;
            // The late answer may have been an installed table, which must be out before its
            // buffer is freed.
            if (instance_ != -1)
                Remove(service);
            FreeBuffer();
            svc_raise(r == 1 ? 120 : r == 3 ? 119 : 116, r == 1 ? std::to_string(service) : "");
        }
    }
    // remaining_ counts the records the board takes, including the leading ones for alignment;
    // to_deliver_ counts what the caller asked for.
    remaining_ = arming_count_;
    to_deliver_ = sample_count;
    read_ = 0;
    first_fetch_ = true;
    return vars_.ElementCount() > 0 ? 1 : 0;
}

// Release stays outside the locked block because it takes the lock itself. It also zeroes mask_,
// so a second Stop releases nothing.
void CServiceCapture::Stop() {
    {
        Locked lock(board_);
        SettlePending();
        Remove(service);
        FreeBuffer();
    }
    read_ = 0;
    if (IsTriggerProcessor() && mask_ != 0)
        Release(mask_);
}

// Claims count free entries or none. A zero word is a free entry, the host's handle marks it
// taken, and bit i of the mask stands for entry i: with 0 and 2 occupied, two entries give bits 1
// and 3, mask 10.
std::uint32_t CServiceCapture::Reserve(int count) {
    if (reservation_table_ == 0)
        svc_raise(130);
    SvcBoardIo& io = svc_io();
    const std::int32_t handle = io.HostHandle();
    std::uint32_t words[32] = {};
    std::uint32_t mask = 0;
    {
        Locked lock(board_);
        if (io.Read(board_, reservation_table_, 32, words) != 0)
            svc_raise(202);
        int taken = 0;
        for (int i = 0; i < 32 && taken < count; ++i) {
            if (words[i] != 0)
                continue;
            const auto h = static_cast<std::uint32_t>(handle);
            if (io.Write(board_, reservation_table_ + 4 * i, 1, &h) != 0)
                break;
            mask |= 1u << i;
            ++taken;
        }
        // Too few free entries or a failed write: the ones already claimed are zeroed again and
        // the mask stays empty, which raises below.
        if (taken < count) {
            const std::uint32_t zero = 0;
            for (int i = 0; i < 32; ++i)
                if (mask & (1u << i))
                    io.Write(board_, reservation_table_ + 4 * i, 1, &zero);
            mask = 0;
        }
    }
    if (mask == 0)
        svc_raise(130);
    mask_ = mask;
    trigger_processor_id_ = processor_id;
    return mask;
}

void CServiceCapture::Release(std::uint32_t mask) {
    if (reservation_table_ != 0 && mask != 0) {
        SvcBoardIo& io = svc_io();
        const auto handle = static_cast<std::uint32_t>(io.HostHandle());
        Locked lock(board_);
        std::uint32_t words[32] = {};
        if (io.Read(board_, reservation_table_, 32, words) == 0) {
            const std::uint32_t zero = 0;
            // Entries another host application holds by now stay its own.
            for (int i = 0; i < 32; ++i)
                if ((mask & (1u << i)) && words[i] == handle)
                    io.Write(board_, reservation_table_ + 4 * i, 1, &zero);
        }
    }
    // Forgotten even if the table could not be read, so the mask is not released twice.
    mask_ = 0;
}

int CServiceCapture::TriggerState() {
    if (buffer_ == 0)
        svc_raise(46);
    if (IsTriggerProcessor() && !Options().trigger_on)
        return 2;
    // Word 5 of the header. The result is 0 once the word is 0, 1 while it is 1 and -1 for other
    // values, such as the 2 a window before the trigger starts with; 2 means that no trigger is
    // used.
    const std::uint32_t w = ReadWord(buffer_ + 20);
    return w == 0 ? 0 : w == 1 ? 1 : -1;
}

// Returns 2 without a buffer or before the trigger, 1 while recording and 0 when finished.
int CServiceCapture::CaptureState() {
    if (buffer_ == 0)
        return 2;
    const std::uint32_t done = ReadWord(buffer_ + 16);
    const int t = TriggerState();
    if (t == 1 || t == -1)
        return 2;
    if (done == 0)
        return 1;
    // The finished table is taken out but the buffer stays, so its records can still be fetched.
    Locked lock(board_);
    Remove(service);
    return 0;
}
