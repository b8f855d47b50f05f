#include "capture_gen.h"

#include "capture_instance.h"
#include "commands/library_state.h"
#include "link/board_link.h"
#include "variables/data_types.h"

#include <algorithm>
#include <bit>
#include <cmath>

CaptureGenParams capture_gen_params;
HsvcDownload hsvc_download[11];

namespace {

std::vector<std::uint32_t> program;
std::vector<std::size_t> marks;
std::vector<std::uint32_t> header;

void emit(std::uint32_t w) {
    program.push_back(w);
}
// The offset word of the instruction just emitted; fixed once the trailer's
// place is known.
void mark() {
    marks.push_back(program.size());
    emit(0);
}

void emit_trigger(bool pre, const CaptureGenParams& g) {
    const std::uint32_t base = hs_trigger_base(g.trigger_type);
    if (base == 0)
        return;
    const bool rising = g.edge_sign > 0;
    const bool pointer = (g.trigger_type & 1) != 0;
    const std::uint32_t li = static_cast<std::uint32_t>(g.trigger_level_int);
    std::vector<std::uint32_t> level, start;
    switch (base >= 38 ? hs_trigger_base(g.trigger_type - 1) : base) {
    case 4:
        level = {li}, start = {rising ? 0x7FFFFFFFu : 0x80000000u};
        break;
    case 8:
        level = {std::bit_cast<std::uint32_t>(static_cast<float>(g.trigger_level))};
        start = {rising ? 0x7F7FFFFFu : 0xFF7FFFFFu};
        break;
    case 12: {
        // Unsigned levels above 2^31 - 1 stay themselves instead of
        // saturating as a signed integer would.
        const double t = std::trunc(g.trigger_level);
        const std::uint32_t lu = !(t > 0)            ? 0u
                                 : t >= 4294967295.0 ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(t);
        level = {lu}, start = {rising ? 0xFFFFFFFFu : 0u};
        break;
    }
    case 18: {
        const auto b = std::bit_cast<std::uint64_t>(g.trigger_level);
        level = {static_cast<std::uint32_t>(b >> 32), static_cast<std::uint32_t>(b)};
        start = rising ? std::vector<std::uint32_t>{0x7FEFFFFFu, 0xFFFFFFFFu}
                       : std::vector<std::uint32_t>{0xFFEFFFFFu, 0xFFFFFFFFu};
        break;
    }
    case 22:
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
    emit(base + (pre ? 0u : 2u) + (rising ? 0u : 1u));
    mark();
    const std::int64_t ds = g.downsampling;
    if (pre) {
        const std::int64_t post = ds * (std::int64_t{g.delay} + g.num_samples);
        emit(static_cast<std::uint32_t>(post < 0 ? 0 : post));
        emit(static_cast<std::uint32_t>(-std::int64_t{g.delay} * ds));
    }
    for (auto w : level)
        emit(w);
    for (auto w : start)
        emit(w);
    emit(g.trigger_address);
    if (pointer)
        emit(g.trigger_offset);
    if (!pre)
        emit(static_cast<std::uint32_t>(std::int64_t{g.delay} * ds));
}

} // namespace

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

unsigned hs_element_size(std::int32_t type) {
    constexpr unsigned size[8] = {8, 8, 4, 4, 2, 2, 1, 1};
    const int c = hs_storage_class(type);
    return c < 0 ? 0 : size[c];
}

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
    g.edge_sign = c->trigger_edge == 0 ? 1 : -1;
    g.trigger_flag = c->trigger_on ? 1 : 0;
    g.acquisition_mode = c->acquisition_mode;
    g.time_stamping = c->time_stamping;
    for (int k = 0; k < 8; ++k)
        g.hs_counts[k] = c->hs_counts[k];
}

int hsvcgen_build(std::uint32_t buffer, std::int32_t record_size, int i) {
    program.clear();
    marks.clear();
    header.clear();
    const CaptureInstance* c = library_state.capture_instances[i];
    const CaptureGenParams& g = capture_gen_params;
    if (record_size <= 0 || !c)
        return 0;
    const bool continuous = g.acquisition_mode == 2;
    if (continuous) {
        emit(70), mark(), emit(3), emit(buffer + 60);
        emit(3), mark();
    } else if (g.trigger_flag == 0) {
        emit(1), mark();
    } else if (g.delay < 0) {
        emit(2), mark();
        emit_trigger(true, g);
    } else {
        emit(1), mark();
        emit_trigger(false, g);
    }
    if (g.downsampling != 1)
        emit(17), mark(), emit(static_cast<std::uint32_t>(g.downsampling)), emit(1);
    emit(g.time_stamping ? 71 : 16), mark();
    for (int k = 0; k < 8; ++k)
        emit(static_cast<std::uint32_t>(c->hs_counts[k]));
    for (int k = 0; k < 8; ++k) {
        for (int e = 0; e < c->hs_counts[k]; ++e) {
            emit(c->hs_vars[k][e].address);
            if (k & 1)
                emit(c->hs_vars[k][e].offset);
        }
    }
    emit(0);
    while (program.size() % 4 != 0)
        emit(0);
    for (auto m : marks)
        program[m] = static_cast<std::uint32_t>(program.size() - m);

    const bool triggered = g.trigger_flag == 1 && !continuous;
    std::int64_t n = g.num_samples;
    if (g.trigger_flag == 1 && -std::int64_t{g.delay} > n)
        n = -std::int64_t{g.delay};
    const std::uint32_t start = buffer + 64;
    const std::uint32_t end = static_cast<std::uint32_t>(start + n * record_size);
    std::uint32_t state = 0;
    if (triggered)
        state = g.delay < 0 ? 2 : 1;
    const std::uint32_t flags = g.trigger_flag == 1 && g.delay < 0 && g.downsampling != 1;
    const std::uint32_t trailer[16] = {start,
                                       end,
                                       start,
                                       end,
                                       0,
                                       state,
                                       static_cast<std::uint32_t>(record_size),
                                       0,
                                       flags,
                                       buffer,
                                       8,
                                       0xFFFFFFFFu,
                                       0xFFFFFFFFu,
                                       0xFFFFFFFFu,
                                       0xFFFFFFFFu,
                                       0xFFFFFFFFu};
    header.assign(16, 0);
    std::copy(trailer, trailer + 8, header.begin());
    header[15] = end;
    program.insert(program.end(), trailer, trailer + 16);
    return program.size() > 16 ? 1 : 0;
}

const std::vector<std::uint32_t>& hsvcgen_program() {
    return program;
}

std::vector<std::uint32_t> hsvcgen_header() {
    return header;
}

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

int hsvcgen_download(std::int32_t board, std::uint32_t buffer, std::uint32_t* stream_ptr, int i) {
    int ok = 0;
    if (!program.empty() && header.size() == 16) {
        ok = link_write_block(board, buffer, 16, header.data()) == 0 &&
             link_write_block(board, buffer + 64, static_cast<std::uint32_t>(program.size()),
                              program.data()) == 0;
        if (ok) {
            std::vector<std::uint32_t> back(program.size());
            ok = link_read_block(board, buffer + 64, static_cast<std::uint32_t>(back.size()),
                                 back.data()) == 0 &&
                 back == program;
        }
    }
    if (ok) {
        hsvc_download[i].table_address = buffer + 64;
        hsvc_download[i].table_words = static_cast<std::uint32_t>(program.size());
    } else {
        hsvc_download[i].table_address = 0;
        hsvc_download[i].table_words = 0;
    }
    if (stream_ptr)
        *stream_ptr = capture_gen_params.acquisition_mode == 2 ? buffer + 60 : 0;
    program.clear();
    marks.clear();
    return ok;
}
