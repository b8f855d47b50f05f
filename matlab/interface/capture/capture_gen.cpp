/*
 * Builds the word program that makes the board sample variables, sizes its buffer and downloads
 * it. Settings of one instance are copied into capture_gen_params, hsvcgen_build turns them into a
 * program, a trailer and a 16-word header, and hsvcgen_download writes both and checks the program
 * by reading it back. The calls must run in that order for the same instance, because parameters,
 * program and header are held in single shared objects. The buffer starts with the 64-byte header,
 * and the program is staged right behind it, where the sample data begins.
 */
#include "capture_gen.h"

#include "capture_instance.h"
#include "commands/library_state.h"
#include "link/board_link.h"
#include "variables/data_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

CaptureGenParams capture_gen_params;
HsvcDownload hsvc_download[11];

namespace {

// One program at a time: building for another instance replaces it, and a download empties it.
HsWordProgram built;
std::vector<std::uint32_t> header;

} // namespace

void HsWordProgram::emit(std::uint32_t w) {
    words.push_back(w);
}

// Reserves a zero word and remembers its index; relocate fills it in once the final length is
// known.
void HsWordProgram::mark() {
    marks.push_back(words.size());
    emit(0);
}

void HsWordProgram::pad_to_four() {
    while (words.size() % 4 != 0)
        emit(0);
}

// Each marked word receives its distance to the current end of the program. In a 24-word program a
// mark at index 1 becomes 23. Words appended later are not counted, so padding has to come first.
void HsWordProgram::relocate() {
    for (auto m : marks)
        words[m] = static_cast<std::uint32_t>(words.size() - m);
}

void HsWordProgram::clear() {
    words.clear();
    marks.clear();
}

// Encodes the trigger level and a start value in the trigger variable's own format. The start
// value is the type's largest finite value for a rising edge and its lowest for a falling one.
// Returns false, leaving both vectors alone, when the type has no trigger code.
bool hs_trigger_words(const CaptureGenParams& g, std::vector<std::uint32_t>& level,
                      std::vector<std::uint32_t>& start) {
    const std::uint32_t base = hs_trigger_base(g.trigger_type);
    if (base == 0)
        return false;
    const bool rising = g.edge_sign > 0;
    const std::uint32_t li = static_cast<std::uint32_t>(g.trigger_level_int);
    // Bases from 38 up belong to pointer types, whose type number is one above that of the value
    // type. Stepping back by one lets both share a case: base 54 is handled as 22.
    switch (base >= 38 ? hs_trigger_base(g.trigger_type - 1) : base) {
    case 4:
        level = {li}, start = {rising ? 0x7FFFFFFFu : 0x80000000u};
        break;
    case 8: {
        // Levels beyond the single range are clamped rather than becoming infinities.
        const double lim = 3.4028234663852886e38;
        const double v = std::clamp(g.trigger_level, -lim, lim);
        level = {std::bit_cast<std::uint32_t>(static_cast<float>(v))};
        start = {rising ? 0x7F7FFFFFu : 0xFF7FFFFFu};
        break;
    }
    case 12: {
        // Unsigned levels above 2^31 - 1 stay themselves instead of
        // saturating as a signed integer would.
        const double t = std::trunc(g.trigger_level);
        // The negated test sends NaN to 0 as well. A level of 3000000000.7 gives 3000000000.
        const std::uint32_t lu = !(t > 0)            ? 0u
                                 : t >= 4294967295.0 ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(t);
        level = {lu}, start = {rising ? 0xFFFFFFFFu : 0u};
        break;
    }
    case 18: {
        const auto b = std::bit_cast<std::uint64_t>(g.trigger_level);
        // A 64-bit level takes two words, high word first; the start value below uses the same
        // order.
        level = {static_cast<std::uint32_t>(b >> 32), static_cast<std::uint32_t>(b)};
        start = rising ? std::vector<std::uint32_t>{0x7FEFFFFFu, 0xFFFFFFFFu}
                       : std::vector<std::uint32_t>{0xFFEFFFFFu, 0xFFFFFFFFu};
        break;
    }
    case 22:
        // Only the low 16 bits of the level are kept, so -1 is sent as 0xFFFF.
        level = {li & 0xFFFFu}, start = {rising ? 0x7FFFu : static_cast<std::uint32_t>(-32768)};
        break;
    case 26:
        level = {li & 0xFFFFu}, start = {rising ? 0xFFFFu : 0u};
        break;
    case 30:
        level = {li & 0xFFu}, start = {rising ? 127u : static_cast<std::uint32_t>(-128)};
        break;
    default:
        level = {li & 0xFFu}, start = {rising ? 255u : 0u};
        break;
    }
    return true;
}

// Appends one trigger block, or nothing when the type cannot trigger. The operand order differs:
// with pre set, two sample counts precede the level, otherwise the delay comes last.
void hs_emit_trigger(HsWordProgram& p, bool pre, const CaptureGenParams& g) {
    std::vector<std::uint32_t> level, start;
    if (!hs_trigger_words(g, level, start))
        return;
    const bool rising = g.edge_sign > 0;
    const bool pointer = (g.trigger_type & 1) != 0;
    // Each base covers four codes: +0 and +1 for pre-trigger rising and falling, +2 and +3 for the
    // others. An Int32 falling edge without pre-trigger is 4 + 2 + 1 = 7.
    p.emit(hs_trigger_base(g.trigger_type) + (pre ? 0u : 2u) + (rising ? 0u : 1u));
    p.mark();
    const std::int64_t ds = g.downsampling;
    if (pre) {
        // Counts are in undecimated samples. Delay -100, 500 samples and downsampling 2 give 800
        // after the trigger and 200 before it. If the frame ends before the trigger, the first
        // count is held at 0.
        const std::int64_t post = ds * (std::int64_t{g.delay} + g.num_samples);
        p.emit(static_cast<std::uint32_t>(post < 0 ? 0 : post));
        p.emit(static_cast<std::uint32_t>(-std::int64_t{g.delay} * ds));
    }
    for (auto w : level)
        p.emit(w);
    for (auto w : start)
        p.emit(w);
    p.emit(g.trigger_address);
    if (pointer)
        p.emit(g.trigger_offset);
    if (!pre)
        p.emit(static_cast<std::uint32_t>(std::int64_t{g.delay} * ds));
}

// Chooses the opening of the program. Acquisition mode 2 comes first and so ignores the trigger; a
// negative delay selects the pre-trigger form.
void hs_emit_prepare(HsWordProgram& p, const CaptureGenParams& g, std::uint32_t buffer) {
    if (g.acquisition_mode == 2) {
        // The host's read limit comes from header word 15 on every run.
        p.emit(70), p.mark(), p.emit(3), p.emit(buffer + 60);
        p.emit(3), p.mark();
    } else if (g.trigger_flag == 0) {
        p.emit(1), p.mark();
    } else if (g.delay < 0) {
        p.emit(2), p.mark();
        hs_emit_trigger(p, true, g);
    } else {
        p.emit(1), p.mark();
        hs_emit_trigger(p, false, g);
    }
}

// A factor of 1 needs no block, so nothing is emitted.
void hs_emit_downsampling(HsWordProgram& p, std::int32_t downsampling) {
    if (downsampling != 1)
        p.emit(17), p.mark(), p.emit(static_cast<std::uint32_t>(downsampling)), p.emit(1);
}

// A pre-trigger stretch longer than the frame decides the room needed: delay -100 with 50 samples
// gives 100 records.
std::int64_t hs_trailer_records(const CaptureGenParams& g) {
    std::int64_t n = g.num_samples;
    if (g.trigger_flag == 1 && -std::int64_t{g.delay} > n)
        n = -std::int64_t{g.delay};
    return n;
}

std::array<std::uint32_t, 16> hs_trailer(const CaptureGenParams& g, std::uint32_t buffer,
                                         std::int32_t record_size, std::uint32_t copy_words) {
    const bool continuous = g.acquisition_mode == 2;
    const bool triggered = g.trigger_flag == 1 && !continuous;
    const std::uint32_t start = buffer + 64;
    // Data follows the 64-byte header. With buffer 0x1000 and 100 records of 8 bytes, start is
    // 0x1040 and end 0x1360.
    const std::uint32_t end =
        static_cast<std::uint32_t>(start + hs_trailer_records(g) * record_size);
    std::uint32_t state = 0;
    if (triggered)
        state = g.delay < 0 ? 2 : 1;
    const std::uint32_t flags = g.trigger_flag == 1 && g.delay < 0 && g.downsampling != 1;
    return {start,
            end,
            start,
            end,
            0,
            state,
            static_cast<std::uint32_t>(record_size),
            0,
            flags,
            buffer,
            copy_words,
            0xFFFFFFFFu,
            0xFFFFFFFFu,
            0xFFFFFFFFu,
            0xFFFFFFFFu,
            0xFFFFFFFFu};
}

// Maps a type to the index used for hs_counts and hs_vars. Odd classes are pointers and carry an
// offset besides the address; hsvcgen_build relies on that parity. Unsupported types give -1.
int hs_storage_class(std::int32_t type) {
    switch (type) {
    case FloatIeee64:
        return 0;
    case FloatIeee64Ptr:
        return 1;
    case FloatIeee32:
    case Int32:
    case UInt32:
        return 2;
    case FloatIeee32Ptr:
    case Int32Ptr:
    case UInt32Ptr:
        return 3;
    case Int16:
    case UInt16:
        return 4;
    case Int16Ptr:
    case UInt16Ptr:
        return 5;
    case Int8:
    case UInt8:
        return 6;
    case Int8Ptr:
    case UInt8Ptr:
        return 7;
    default:
        return -1;
    }
}

// Size of the variable itself, 0 for an unsupported type. One-byte types stay 1 here, although
// capture_record_size reserves 2 for them.
unsigned hs_element_size(std::int32_t type) {
    constexpr unsigned size[8] = {8, 8, 4, 4, 2, 2, 1, 1};
    const int c = hs_storage_class(type);
    return c < 0 ? 0 : size[c];
}

// Gives the first of the four trigger codes of a type; 0 means that it cannot trigger.
std::uint32_t hs_trigger_base(std::int32_t type) {
    switch (type) {
    case Int32:
        return 4;
    case FloatIeee32:
        return 8;
    case UInt32:
        return 12;
    case FloatIeee64:
        return 18;
    case Int16:
        return 22;
    case UInt16:
        return 26;
    case Int8:
        return 30;
    case UInt8:
        return 34;
    case Int32Ptr:
        return 38;
    case FloatIeee32Ptr:
        return 42;
    case UInt32Ptr:
        return 46;
    case FloatIeee64Ptr:
        return 50;
    case Int16Ptr:
        return 54;
    case UInt16Ptr:
        return 58;
    case Int8Ptr:
        return 62;
    case UInt8Ptr:
        return 66;
    default:
        return 0;
    }
}

std::int32_t capture_record_size(const CaptureInstance* c) {
    // A one-byte value takes a 16-bit unit on the board.
    constexpr std::int64_t bytes[8] = {8, 8, 4, 4, 2, 2, 2, 2};
    std::int64_t n = 0;
    for (int k = 0; k < 8; ++k)
        n += bytes[k] * c->hs_counts[k];
    // Rounds up to a multiple of 8 before the time stamp is added. Three 16-bit values take 6
    // bytes, become 8, and with a time stamp 16.
    n = (n + 7) & ~std::int64_t{7};
    if (c->time_stamping == 1)
        n += 8;
    return static_cast<std::int32_t>(n);
}

std::int64_t capture_record_count(const CaptureInstance* c) {
    std::int64_t n = c->num_samples;
    // The same rule as the trailer's data end, so the buffer always holds it.
    if (c->trigger_on && -std::int64_t{c->delay} > n)
        n = -std::int64_t{c->delay};
    return n;
}

// Instance i must exist. Later changes to the instance do not reach the copied parameters until
// this runs again.
void capture_load_gen_params(int i) {
    const CaptureInstance* c = library_state.capture_instances[i];
    CaptureGenParams& g = capture_gen_params;
    g = CaptureGenParams{};
    g.downsampling = c->downsampling;
    g.delay = c->delay;
    g.num_samples = c->num_samples;
    g.trigger_type = c->trigger_type;
    g.trigger_level = c->trigger_level;
    g.trigger_level_int = c->trigger_level_int;
    g.trigger_address = c->trigger_address;
    g.trigger_offset = c->trigger_offset;
    // Edge 0 means rising and becomes +1; any other value becomes -1.
    g.edge_sign = c->trigger_edge == 0 ? 1 : -1;
    g.trigger_flag = c->trigger_on ? 1 : 0;
    g.acquisition_mode = c->acquisition_mode;
    g.time_stamping = c->time_stamping;
    for (int k = 0; k < 8; ++k)
        g.hs_counts[k] = c->hs_counts[k];
}

// Needs capture_load_gen_params to have run for the same i, since counts and addresses come from
// the instance but the rest from the shared copy. On a return of 0 for a bad record size or
// missing instance, program and header stay empty.
int hsvcgen_build(std::uint32_t buffer, std::int32_t record_size, int i) {
    built.clear();
    header.clear();
    const CaptureInstance* c = library_state.capture_instances[i];
    const CaptureGenParams& g = capture_gen_params;
    if (record_size <= 0 || !c)
        return 0;
    HsWordProgram& p = built;
    hs_emit_prepare(p, g, buffer);
    hs_emit_downsampling(p, g.downsampling);
    p.emit(g.time_stamping ? 71 : 16), p.mark();
    for (int k = 0; k < 8; ++k)
        p.emit(static_cast<std::uint32_t>(c->hs_counts[k]));
    // Addresses follow in class order, matching the eight counts just emitted, and a zero word
    // closes the list.
    for (int k = 0; k < 8; ++k) {
        for (int e = 0; e < c->hs_counts[k]; ++e) {
            p.emit(c->hs_vars[k][e].address);
            if (k & 1)
                p.emit(c->hs_vars[k][e].offset);
        }
    }
    p.emit(0);
    p.pad_to_four();
    // Must run after padding and before the trailer is appended, so that every mark leads to the
    // trailer's first word.
    p.relocate();
    const auto trailer = hs_trailer(g, buffer, record_size, 8);
    header.assign(16, 0);
    std::copy(trailer.begin(), trailer.begin() + 8, header.begin());
    // Word 15 lies at buffer + 60, the address that hs_emit_prepare puts into a mode 2 program; it
    // starts out as the data end.
    header[15] = trailer[1];
    p.words.insert(p.words.end(), trailer.begin(), trailer.end());
    return p.words.size() > 16 ? 1 : 0;
}

const std::vector<std::uint32_t>& hsvcgen_program() {
    return built.words;
}

std::vector<std::uint32_t> hsvcgen_header() {
    return header;
}

// Header plus the larger of sample data and staged program, as both occupy the same area. 100
// records of 8 bytes with a 40-word program need 64 + 800 = 864 bytes. Negative input or a total
// above 0xFFFFFFF0 gives -1.
std::int64_t capture_buffer_bytes(std::int32_t record_size, std::int64_t records,
                                  std::size_t program_words) {
    if (record_size < 0 || records < 0)
        return -1;
    std::int64_t data = std::int64_t{record_size} * records;
    const std::int64_t staged = static_cast<std::int64_t>(program_words) * 4;
    std::int64_t bytes = 64 + std::max(data, staged);
    bytes = std::max<std::int64_t>(bytes, 140);
    if (bytes > 0xFFFFFFF0LL)
        return -1;
    return bytes;
}

// Returns 1 only if both writes succeed and the program reads back unchanged. Without a fresh
// build it returns 0, because every call empties the program.
int hsvcgen_download(std::int32_t board, std::uint32_t buffer, std::uint32_t* stream_ptr, int i) {
    int ok = 0;
    if (!built.words.empty() && header.size() == 16) {
        ok = link_write_block(board, buffer, 16, header.data()) == 0 &&
             link_write_block(board, buffer + 64, static_cast<std::uint32_t>(built.words.size()),
                              built.words.data()) == 0;
        if (ok) {
            std::vector<std::uint32_t> back(built.words.size());
            ok = link_read_block(board, buffer + 64, static_cast<std::uint32_t>(back.size()),
                                 back.data()) == 0 &&
                 back == built.words;
        }
    }
    if (ok) {
        hsvc_download[i].table_address = buffer + 64;
        hsvc_download[i].table_words = static_cast<std::uint32_t>(built.words.size());
    } else {
        hsvc_download[i].table_address = 0;
        hsvc_download[i].table_words = 0;
    }
    // Set on failure too, so the return value has to be checked first.
    if (stream_ptr)
        *stream_ptr = capture_gen_params.acquisition_mode == 2 ? buffer + 60 : 0;
    built.clear();
    return ok;
}
