/*
 * Converts arrays between doubles and the other element types, and tells the size of one element.
 * A type code is first reduced to a kind, and the kind then selects a plain function that the
 * caller runs on its own buffers. One side of a conversion is always the double, so each kind
 * needs just one reader and one writer rather than a routine for each pair. No state is kept
 * between calls.
 */
#include "zudatcon.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The element types behind the codes; pointer codes (odd) share their base.
enum class Kind { None, Dsp32, Ieee32, Ieee64, I32, I8, I16, U8, U16, U32 };

// Codes outside the listed pairs, such as 12, 13, 20 or a negative number, become None, which the
// exported functions turn into size 0 or a null routine.
Kind kind_of(int code) {
    switch (code) {
    case 0:
    case 1:
        return Kind::Dsp32;
    case 2:
    case 3:
        return Kind::Ieee32;
    case 4:
    case 5:
        return Kind::Ieee64;
    case 6:
    case 7:
        return Kind::I32;
    case 8:
    case 9:
        return Kind::I8;
    case 10:
    case 11:
        return Kind::I16;
    case 14:
    case 15:
        return Kind::U8;
    case 16:
    case 17:
        return Kind::U16;
    case 18:
    case 19:
        return Kind::U32;
    default:
        return Kind::None;
    }
}

// The word format of the signal-processor boards: exponent in bits 31..24 as a
// two's complement byte, sign in bit 23, mantissa in two's complement below.
float dsp_to_ieee(std::uint32_t w) {
    // Exponent byte -128 means zero whatever the lower bits hold, so it must be caught before the
    // exponent is rebiased.
    if ((w & 0xFF000000u) == 0x80000000u)
        return 0.0f;
    std::uint32_t m = w & 0x007FFFFFu;
    // Adds the IEEE bias of 127 to the exponent byte and moves it from bits 31..24 to bits 30..23.
    // For 0x01000000 the sum is 0x80000000, and the shift gives 0x40000000, which is 2.0f.
    std::uint32_t e = ((w & 0xFF000000u) + 0x7F000000u) >> 1;
    std::uint32_t bits;
    if ((w & 0x00800000u) == 0) {
        bits = e | m;
    } else {
        std::uint32_t mn = (0u - m) & 0x007FFFFFu;
        // A negative word with mantissa 0 has magnitude 2, not 1, so the exponent goes up by one.
        // 0xFF800000 starts with e = 0x3F000000, gets 0x3F800000, and ends as 0xBF800000, which is
        // -1.0f.
        if (mn == 0)
            e += 0x00800000u;
        bits = mn | e | 0x80000000u;
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t ieee_to_dsp(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    // Both IEEE zeros, plus and minus, map to the one zero word.
    if ((x & 0x7FFFFFFFu) == 0)
        return 0x80000000u;
    std::uint32_t m = x & 0x007FFFFFu;
    // Doubling moves the exponent to bits 31..24, and the subtraction removes the bias: 1.0f gives
    // 0x7F000000 - 0x7F000000 = 0.
    std::uint32_t e = (x & 0x7F800000u) * 2u - 0x7F000000u;
    if ((x & 0x80000000u) == 0)
        return e | m;
    std::uint32_t mn = (0u - m) & 0x007FFFFFu;
    // Reverses the step in dsp_to_ieee: -1.0f has mantissa 0, so its exponent drops from 0 to -1
    // and the word is 0xFF800000.
    if (mn == 0)
        e -= 0x01000000u;
    return mn | e | 0x00800000u;
}

// A double that does not fit the integer type saturates, and NaN becomes 0,
// so that a user's out-of-range value never turns into an arbitrary pattern.
template <typename T> T saturate(double v) {
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    // Only values strictly between the limits get here; the cast cuts toward zero, so 12.9 gives
    // 12.
    return static_cast<T>(v);
}

template <typename T> void to_double(void* dst, const void* src, unsigned count) {
    auto* d = static_cast<double*>(dst);
    for (unsigned i = 0; i < count; ++i) {
        T v;
        // Copying bytes lets src have any alignment, whereas dst is written as doubles and must be
        // aligned for them.
        std::memcpy(&v, static_cast<const char*>(src) + i * sizeof(T), sizeof v);
        d[i] = static_cast<double>(v);
    }
}

template <typename T> void from_double(void* dst, const void* src, unsigned count) {
    const auto* s = static_cast<const double*>(src);
    for (unsigned i = 0; i < count; ++i) {
        T v = saturate<T>(s[i]);
        std::memcpy(static_cast<char*>(dst) + i * sizeof(T), &v, sizeof v);
    }
}

void dsp_to_double(void* dst, const void* src, unsigned count) {
    auto* d = static_cast<double*>(dst);
    for (unsigned i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, static_cast<const char*>(src) + i * 4, 4);
        d[i] = dsp_to_ieee(w);
    }
}

void double_to_dsp(void* dst, const void* src, unsigned count) {
    const auto* s = static_cast<const double*>(src);
    for (unsigned i = 0; i < count; ++i) {
        // The value is narrowed to float first, so precision beyond a float's mantissa is lost.
        std::uint32_t w = ieee_to_dsp(static_cast<float>(s[i]));
        std::memcpy(static_cast<char*>(dst) + i * 4, &w, 4);
    }
}

void float_to_double(void* dst, const void* src, unsigned count) {
    to_double<float>(dst, src, count);
}

void double_to_float(void* dst, const void* src, unsigned count) {
    const auto* s = static_cast<const double*>(src);
    for (unsigned i = 0; i < count; ++i) {
        float v = static_cast<float>(s[i]);
        std::memcpy(static_cast<char*>(dst) + i * 4, &v, 4);
    }
}

void copy_double(void* dst, const void* src, unsigned count) {
    // Widening count first keeps the byte count from wrapping in 32 bits, which would happen from
    // 536870912 elements on.
    std::memmove(dst, src, std::size_t{count} * 8);
}

ZUDATCON_ConversionRoutine read_routine(Kind k) {
    switch (k) {
    case Kind::Dsp32:
        return dsp_to_double;
    case Kind::Ieee32:
        return float_to_double;
    case Kind::Ieee64:
        return copy_double;
    case Kind::I32:
        return to_double<std::int32_t>;
    case Kind::I8:
        return to_double<std::int8_t>;
    case Kind::I16:
        return to_double<std::int16_t>;
    case Kind::U8:
        return to_double<std::uint8_t>;
    case Kind::U16:
        return to_double<std::uint16_t>;
    case Kind::U32:
        return to_double<std::uint32_t>;
    case Kind::None:
        break;
    }
    return nullptr;
}

ZUDATCON_ConversionRoutine write_routine(Kind k) {
    switch (k) {
    case Kind::Dsp32:
        return double_to_dsp;
    case Kind::Ieee32:
        return double_to_float;
    case Kind::Ieee64:
        return copy_double;
    case Kind::I32:
        return from_double<std::int32_t>;
    case Kind::I8:
        return from_double<std::int8_t>;
    case Kind::I16:
        return from_double<std::int16_t>;
    case Kind::U8:
        return from_double<std::uint8_t>;
    case Kind::U16:
        return from_double<std::uint16_t>;
    case Kind::U32:
        return from_double<std::uint32_t>;
    case Kind::None:
        break;
    }
    return nullptr;
}

} // namespace

extern "C" int ZUDATCON_GetSizeOf(int code) {
    switch (kind_of(code)) {
    case Kind::Ieee64:
        return 8;
    case Kind::I16:
    case Kind::U16:
        return 2;
    case Kind::I8:
    case Kind::U8:
        return 1;
    case Kind::None:
        return 0;
    // Covers the four 32-bit kinds; a new kind of another size needs its own case or it is
    // reported as 4.
    default:
        return 4;
    }
}

extern "C" ZUDATCON_ConversionRoutine ZUDATCON_GetConversionRoutine(int dst_code, int src_code) {
    Kind dst = kind_of(dst_code);
    Kind src = kind_of(src_code);
    if (dst == Kind::None || src == Kind::None)
        return nullptr;
    // Double to double also takes this branch and gets copy_double.
    if (dst == Kind::Ieee64)
        return read_routine(src);
    if (src == Kind::Ieee64)
        return write_routine(dst);
    return nullptr;
}
