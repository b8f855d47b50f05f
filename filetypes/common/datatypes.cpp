/*
 * Converts arrays of items between numeric type codes, with double as the common middle form.
 * Codes come in pairs that differ in the lowest bit and share one item layout, so comparisons mask
 * that bit. The 64-bit integers are handled by hand, and other types go to a routine looked up in
 * the conversion library. ConvertItems picks the route: a plain copy, one step to or from double,
 * or two steps through a temporary vector.
 */
#include "datatypes.h"

#include "zudatcon.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zufiletypes {

namespace {

constexpr long kFloatIeee64 = 4;

bool IsInt64(long type) {
    // Clearing the lowest bit maps 13 to 12, so both codes of the pair match.
    return (type & ~1L) == 12;
}
bool IsUInt64(long type) {
    return (type & ~1L) == 20;
}

// The limits are tested before the cast, since casting a double outside the target's range is
// undefined. The largest 64-bit signed value rounds up to 2^63 as a double, so the comparison must
// include equality. NaN becomes 0.
template <typename T> T Saturate(double v) {
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

bool ToDoubles(double* dst, const void* src, long srcType, std::size_t count) {
    if (IsInt64(srcType) || IsUInt64(srcType)) {
        for (std::size_t i = 0; i < count; ++i)
            dst[i] = ItemAsDouble(src, srcType, i);
        return true;
    }
    ZUDATCON_ConversionRoutine routine = ZUDATCON_GetConversionRoutine(kFloatIeee64, srcType);
    if (routine == nullptr)
        return false;
    routine(dst, src, static_cast<unsigned>(count));
    return true;
}

bool FromDoubles(void* dst, long dstType, const double* src, std::size_t count) {
    if (IsInt64(dstType)) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t v = Saturate<std::int64_t>(src[i]);
            // Copying bytes avoids any demand on the alignment of the target buffer.
            std::memcpy(static_cast<char*>(dst) + i * 8, &v, 8);
        }
        return true;
    }
    if (IsUInt64(dstType)) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t v = Saturate<std::uint64_t>(src[i]);
            std::memcpy(static_cast<char*>(dst) + i * 8, &v, 8);
        }
        return true;
    }
    ZUDATCON_ConversionRoutine routine = ZUDATCON_GetConversionRoutine(dstType, kFloatIeee64);
    if (routine == nullptr)
        return false;
    routine(dst, src, static_cast<unsigned>(count));
    return true;
}

} // namespace

int ItemSizeOf(long type) {
    if (type < 0 || type > 21)
        return 0;
    if (IsInt64(type) || IsUInt64(type))
        return 8;
    return ZUDATCON_GetSizeOf(static_cast<int>(type));
}

bool ConvertItems(void* dst, long dstType, const void* src, long srcType, std::size_t count) {
    if (ItemSizeOf(dstType) == 0 || ItemSizeOf(srcType) == 0)
        return false;
    // Codes 4 and 5, for example, share a layout, so the bytes are copied unchanged. This also
    // keeps 64-bit integers exact, which a trip through double would not above 2^53.
    if ((dstType & ~1L) == (srcType & ~1L)) {
        std::memcpy(dst, src, count * static_cast<std::size_t>(ItemSizeOf(srcType)));
        return true;
    }
    if ((dstType & ~1L) == kFloatIeee64)
        return ToDoubles(static_cast<double*>(dst), src, srcType, count);
    if ((srcType & ~1L) == kFloatIeee64)
        return FromDoubles(dst, dstType, static_cast<const double*>(src), count);
    std::vector<double> between(count);
    return ToDoubles(between.data(), src, srcType, count) &&
           FromDoubles(dst, dstType, between.data(), count);
}

double ItemAsDouble(const void* data, long type, std::size_t index) {
    const int size = ItemSizeOf(type);
    if (size == 0 || data == nullptr)
        return 0;
    const char* item = static_cast<const char*>(data) + index * static_cast<std::size_t>(size);
    if (IsInt64(type)) {
        std::int64_t v;
        std::memcpy(&v, item, 8);
        return static_cast<double>(v);
    }
    if (IsUInt64(type)) {
        std::uint64_t v;
        std::memcpy(&v, item, 8);
        return static_cast<double>(v);
    }
    double value = 0;
    ZUDATCON_ConversionRoutine routine = ZUDATCON_GetConversionRoutine(kFloatIeee64, type);
    if (routine)
        routine(&value, item, 1);
    return value;
}

} // namespace zufiletypes
