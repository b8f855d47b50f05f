// Stand-in for the maker's closed data-type library (zudatcon): the size of one
// element of each data-type code and routines that convert arrays of elements
// between two codes.
//
// Elements are packed at their natural size in host byte order (8-bit types one
// byte each, 16-bit types one 16-bit unit each, 32-bit types one 32-bit word,
// IEEE doubles one 64-bit value). FloatDSP32 words carry the floating-point
// format of the older signal-processor boards. A pointer code stands for the
// type it points to. Only conversions from and to FloatIeee64 (the MATLAB
// double) exist, which is all the MATLAB interface asks for.
#pragma once

#include <cstdint>

extern "C" {

// Converts count elements from src to dst; the buffers must not overlap.
using ZUDATCON_ConversionRoutine = void (*)(void* dst, const void* src, unsigned count);

// Bytes of one element of the type (for a pointer code, of the element pointed
// to); 0 for a code that names no type.
int ZUDATCON_GetSizeOf(int code);

// The routine converting source-code elements into destination-code elements,
// or null when the pair is not supported.
ZUDATCON_ConversionRoutine ZUDATCON_GetConversionRoutine(int dst_code, int src_code);
}
