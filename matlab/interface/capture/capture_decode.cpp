#include "capture_decode.h"

#include "capture_instance.h"
#include "link/board_link.h"
#include "variables/data_types.h"

#include <algorithm>
#include <bit>

int capture_entry_count(const CaptureInstance* c) {
    int n = c->older_direct_count + c->older_pointer_count;
    for (int k = 0; k < 8; ++k)
        n += c->hs_counts[k];
    return n;
}

namespace {

// How one value of a host-service record becomes a double: where it sits in
// the record and what it is. Worked out once per fetch, then applied to every
// record in one tight loop.
enum class Decode : std::uint8_t { F64, F32, I32, U32, I16, I8, U8, U16 };
struct Step {
    std::uint32_t word; // word of the record (after the time stamp)
    std::uint8_t shift; // 16-bit units: 16 for the high half, 0 for the low one
    Decode kind;
    std::uint32_t row;
};

std::vector<Step> decode_plan(const CaptureInstance* c, std::size_t rows) {
    std::vector<Step> plan;
    std::uint32_t w = 0;
    auto add = [&](const TraceVarEntry& e, std::uint32_t word, std::uint8_t shift, Decode kind) {
        if (e.position >= 0 && static_cast<std::size_t>(e.position) < rows)
            plan.push_back(Step{word, shift, kind, static_cast<std::uint32_t>(e.position)});
    };
    for (int k = 0; k < 2; ++k)
        for (int e = 0; e < c->hs_counts[k]; ++e, w += 2)
            add(c->hs_vars[k][e], w, 0, Decode::F64);
    for (int k = 2; k < 4; ++k)
        for (int e = 0; e < c->hs_counts[k]; ++e, ++w) {
            const TraceVarEntry& v = c->hs_vars[k][e];
            if (v.type == FloatIeee32 || v.type == FloatIeee32Ptr)
                add(v, w, 0, Decode::F32);
            else if (v.type == Int32 || v.type == Int32Ptr)
                add(v, w, 0, Decode::I32);
            else
                add(v, w, 0, Decode::U32);
        }
    // 16-bit units, high half of a word first, running on across classes.
    std::uint32_t unit = 0;
    for (int k = 4; k < 8; ++k)
        for (int e = 0; e < c->hs_counts[k]; ++e, ++unit) {
            const TraceVarEntry& v = c->hs_vars[k][e];
            const std::uint8_t shift = unit % 2 == 0 ? 16 : 0;
            switch (v.type) {
            case Int16:
            case Int16Ptr:
                add(v, w + unit / 2, shift, Decode::I16);
                break;
            case Int8:
            case Int8Ptr:
                add(v, w + unit / 2, shift, Decode::I8);
                break;
            case UInt8:
            case UInt8Ptr:
                add(v, w + unit / 2, shift, Decode::U8);
                break;
            default:
                add(v, w + unit / 2, shift, Decode::U16);
                break;
            }
        }
    return plan;
}

template <typename Value>
void each_record(const std::uint32_t* in, std::size_t n, std::size_t record_words, double* out,
                 std::size_t stride, Value value) {
    for (std::size_t s = 0; s < n; ++s)
        out[s * stride] = value(in + s * record_words);
}

} // namespace

void hs_decode_into(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                    double* out, std::size_t stride, std::size_t row0, std::uint32_t* stamps) {
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    const std::size_t record_words = static_cast<std::size_t>(c->record_size) / 4;
    const std::size_t skip = c->time_stamping ? 2 : 0;
    if (stamps && c->time_stamping)
        for (std::size_t s = 0; s < n; ++s) {
            stamps[2 * s] = words[s * record_words];
            stamps[2 * s + 1] = words[s * record_words + 1];
        }
    const std::vector<Step> plan = decode_plan(c, rows);
    // Rows that no entry names stay 0; normally every row has its entry.
    std::vector<bool> named(rows, false);
    for (const Step& p : plan)
        named[p.row] = true;
    for (std::size_t r = 0; r < rows; ++r)
        if (!named[r])
            for (std::size_t s = 0; s < n; ++s)
                out[s * stride + row0 + r] = 0.0;
    // One value of every record of a block at a time: the kind is decided
    // once per step, and each loop is a plain strided conversion. The
    // blocks keep the records' output lines in the first-level cache from
    // the first step to the last; over a whole piece each step would bring
    // every output line back from further out (twice as slow).
    constexpr std::size_t block = 32;
    for (std::size_t b = 0; b < n; b += block) {
        const std::size_t k = std::min(block, n - b);
        const std::uint32_t* first = words + b * record_words + skip;
        double* base = out + b * stride + row0;
        // The output lines of the fourth block ahead are asked for now, so
        // that their first stores do not wait for memory (15% of a fetch of
        // 100,000 records of 8 values here).
        constexpr std::size_t line_values = 64 / sizeof(double);
        if (b + 4 * block < n) {
            const double* ahead = base + 4 * block * stride;
            const std::size_t ahead_values = std::min(block, n - b - 4 * block) * stride;
            for (std::size_t v = 0; v < ahead_values; v += line_values)
                __builtin_prefetch(ahead + v, 1, 3);
        }
        for (const Step& p : plan) {
            const std::uint32_t* in = first + p.word;
            double* o = base + p.row;
            const unsigned shift = p.shift;
            switch (p.kind) {
            case Decode::F64:
                each_record(in, k, record_words, o, stride, [](const std::uint32_t* w) {
                    return std::bit_cast<double>((std::uint64_t{w[0]} << 32) | w[1]);
                });
                break;
            case Decode::F32:
                each_record(in, k, record_words, o, stride, [](const std::uint32_t* w) {
                    return double{std::bit_cast<float>(w[0])};
                });
                break;
            case Decode::I32:
                each_record(in, k, record_words, o, stride, [](const std::uint32_t* w) {
                    return double(static_cast<std::int32_t>(w[0]));
                });
                break;
            case Decode::U32:
                each_record(in, k, record_words, o, stride,
                            [](const std::uint32_t* w) { return double(w[0]); });
                break;
            case Decode::I16:
                each_record(in, k, record_words, o, stride, [shift](const std::uint32_t* w) {
                    return double(
                        static_cast<std::int16_t>(static_cast<std::uint16_t>(w[0] >> shift)));
                });
                break;
            case Decode::I8:
                each_record(in, k, record_words, o, stride, [shift](const std::uint32_t* w) {
                    return double(
                        static_cast<std::int8_t>(static_cast<std::uint8_t>(w[0] >> shift)));
                });
                break;
            case Decode::U8:
                each_record(in, k, record_words, o, stride, [shift](const std::uint32_t* w) {
                    return double((w[0] >> shift) & 0xFFu);
                });
                break;
            case Decode::U16:
                each_record(in, k, record_words, o, stride, [shift](const std::uint32_t* w) {
                    return double((w[0] >> shift) & 0xFFFFu);
                });
                break;
            }
        }
    }
}

void hs_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                       std::vector<double>& out, std::vector<std::uint32_t>* stamps) {
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    out.assign(rows * n, 0.0);
    if (stamps) {
        stamps->clear();
        if (c->time_stamping)
            stamps->resize(2 * n);
    }
    hs_decode_into(c, words, n, out.data(), rows, 0,
                   stamps && c->time_stamping ? stamps->data() : nullptr);
}

void older_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                          std::vector<double>& out) {
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    const std::size_t per =
        static_cast<std::size_t>(c->older_direct_count + c->older_pointer_count);
    out.assign(rows * n, 0.0);
    // Words of the signal-processor boards, and in APL systems the result
    // slots through which the serving master brings a Kestrin's variables:
    // IEEE singles (doubles arrive as singles), and 8- and 16-bit values at
    // the top of the word read at their address.
    auto value = [](const TraceVarEntry& e, std::uint32_t w) -> double {
        switch (e.type) {
        case FloatDSP32:
        case FloatDSP32Ptr:
            return link_dsp_to_ieee_float(w);
        case FloatIeee32:
        case FloatIeee32Ptr:
        case FloatIeee64:
        case FloatIeee64Ptr:
            return std::bit_cast<float>(w);
        case UInt32:
        case UInt32Ptr:
            return w;
        case Int16:
        case Int16Ptr:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 16));
        case UInt16:
        case UInt16Ptr:
            return w >> 16;
        case Int8:
        case Int8Ptr:
            return static_cast<std::int8_t>(static_cast<std::uint8_t>(w >> 24));
        case UInt8:
        case UInt8Ptr:
            return w >> 24;
        default:
            return static_cast<std::int32_t>(w);
        }
    };
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint32_t* w = words + s * per;
        double* col = out.data() + s * rows;
        for (int e = 0; e < c->older_direct_count; ++e) {
            const TraceVarEntry& v = c->older_direct_vars[e];
            if (static_cast<std::size_t>(v.position) < rows)
                col[v.position] = value(v, w[e]);
        }
        for (int e = 0; e < c->older_pointer_count; ++e) {
            const TraceVarEntry& v = c->older_pointer_vars[e];
            if (static_cast<std::size_t>(v.position) < rows)
                col[v.position] = value(v, w[c->older_direct_count + e]);
        }
    }
}
