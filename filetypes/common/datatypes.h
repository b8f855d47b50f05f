// Data type codes of the value stores and conversions between them.
//
// Sizes and conversions come from the data-conversion library (zudatcon);
// what it lacks is filled in here: the 64-bit integer codes (12, 13, 20, 21)
// and conversions between two types other than FloatIeee64, which go through
// FloatIeee64 (integers that do not fit their target saturate there).
#pragma once

#include <cstddef>

namespace zufiletypes {

// Bytes of one item (pointer codes as their base type), 0 for an unknown code.
int ItemSizeOf(long type);

// Converts count items; false when the pair has no conversion. The buffers
// must not overlap.
bool ConvertItems(void* dst, long dstType, const void* src, long srcType, std::size_t count);

// One item read as a double (0 for an unknown type).
double ItemAsDouble(const void* data, long type, std::size_t index);

} // namespace zufiletypes
