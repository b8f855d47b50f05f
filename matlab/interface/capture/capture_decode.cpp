#include "capture_decode.h"

#include "capture_instance.h"
#include "link/board_link.h"
#include "variables/data_types.h"

#include <bit>

int capture_entry_count(const CaptureInstance* c) {
    int n = c->older_direct_count + c->older_pointer_count;
    for (int k = 0; k < 8; ++k)
        n += c->hs_counts[k];
    return n;
}

void hs_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                       std::vector<double>& out, std::vector<std::uint32_t>* stamps) {
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    const std::size_t record_words = static_cast<std::size_t>(c->record_size) / 4;
    out.assign(rows * n, 0.0);
    if (stamps)
        stamps->clear();
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint32_t* w = words + s * record_words;
        double* col = out.data() + s * rows;
        if (c->time_stamping) {
            if (stamps) {
                stamps->push_back(w[0]);
                stamps->push_back(w[1]);
            }
            w += 2;
        }
        auto put = [&](const TraceVarEntry& e, double v) {
            if (e.position >= 0 && static_cast<std::size_t>(e.position) < rows)
                col[e.position] = v;
        };
        for (int k = 0; k < 2; ++k)
            for (int e = 0; e < c->hs_counts[k]; ++e, w += 2)
                put(c->hs_vars[k][e], std::bit_cast<double>((std::uint64_t{w[0]} << 32) | w[1]));
        for (int k = 2; k < 4; ++k)
            for (int e = 0; e < c->hs_counts[k]; ++e, ++w) {
                const TraceVarEntry& v = c->hs_vars[k][e];
                if (v.type == FloatIeee32 || v.type == FloatIeee32Ptr)
                    put(v, std::bit_cast<float>(*w));
                else if (v.type == Int32 || v.type == Int32Ptr)
                    put(v, static_cast<std::int32_t>(*w));
                else
                    put(v, *w);
            }
        // 16-bit units, high half of a word first, running on across classes.
        std::size_t unit = 0;
        for (int k = 4; k < 8; ++k)
            for (int e = 0; e < c->hs_counts[k]; ++e, ++unit) {
                const std::uint32_t word = w[unit / 2];
                const std::uint16_t u =
                    static_cast<std::uint16_t>(unit % 2 == 0 ? word >> 16 : word & 0xFFFFu);
                const TraceVarEntry& v = c->hs_vars[k][e];
                switch (v.type) {
                case Int16:
                case Int16Ptr:
                    put(v, static_cast<std::int16_t>(u));
                    break;
                case Int8:
                case Int8Ptr:
                    put(v, static_cast<std::int8_t>(u & 0xFFu));
                    break;
                case UInt8:
                case UInt8Ptr:
                    put(v, u & 0xFFu);
                    break;
                default:
                    put(v, u);
                    break;
                }
            }
    }
}

void older_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                          std::vector<double>& out) {
    const std::size_t rows = static_cast<std::size_t>(capture_entry_count(c));
    const std::size_t per =
        static_cast<std::size_t>(c->older_direct_count + c->older_pointer_count);
    out.assign(rows * n, 0.0);
    auto value = [](const TraceVarEntry& e, std::uint32_t w) -> double {
        switch (e.type) {
        case FloatDSP32:
        case FloatDSP32Ptr:
            return link_dsp_to_ieee_float(w);
        case UInt32:
        case UInt32Ptr:
            return w;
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
