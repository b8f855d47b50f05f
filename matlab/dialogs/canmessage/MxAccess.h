// Reading and writing the block's MATLAB structs.
//
// Every value the dialog takes from MATLAB goes through the checked readers
// below: a missing field, a null, empty or wrong-class array gives the
// default (0, empty text, no lines), NaN gives 0 and a double is clamped to
// the 32-bit range before it is truncated toward zero. The M-function that
// supplies the structs lies outside this system, so nothing it returns may
// crash the dialog. Built against MATLAB's (Octave's) mex.h or KorvantMex.
#pragma once

#include "mex.h"
#include "mfc/mfcstring.h"

#include <vector>

using CanRMLines = std::vector<CString>;

// The text of a character array; frees its conversion buffer.
CString MxToCString(const mxArray* array);

// The field of element `index` of a struct, null when there is none.
const mxArray* MxField(const mxArray* structArray, const char* name, size_t index = 0);
// The first element of a double array, or the default.
double MxDouble(const mxArray* value, double defaultValue = 0.0);
int MxInt(const mxArray* value, int defaultValue = 0);
CString MxText(const mxArray* value);
// Lines: one per row; a cell contributes its element r, a character array
// its whole text.
CanRMLines MxLines(const mxArray* value);

// Field readers: MxField, then the value reader.
inline int FieldInt(const mxArray* s, const char* name, int defaultValue = 0, size_t index = 0) {
    return MxInt(MxField(s, name, index), defaultValue);
}
inline double FieldDouble(const mxArray* s, const char* name, size_t index = 0) {
    return MxDouble(MxField(s, name, index));
}
inline CString FieldText(const mxArray* s, const char* name, size_t index = 0) {
    return MxText(MxField(s, name, index));
}
inline CanRMLines FieldLines(const mxArray* s, const char* name, size_t index = 0) {
    return MxLines(MxField(s, name, index));
}

// Writers: store a new value under the field (added when missing) and
// destroy the one it replaces.
void SetFieldNumber(mxArray* s, const char* name, double value, size_t element = 0);
void SetFieldString(mxArray* s, const char* name, const CString& text, size_t element = 0);
void SetFieldStringList(mxArray* s, const char* name, const CanRMLines& lines, size_t element = 0);
void SetFieldArray(mxArray* s, const char* name, mxArray* value, size_t element = 0);
// The 1x1 struct under a field, made (replacing anything else) when needed.
mxArray* SubStruct(mxArray* s, const char* name);

// The value's digits in the radix, as the C runtime's integer-to-text
// conversion gives them (negative only in decimal; other radices show the
// 32-bit pattern).
CString IntToText(int value, int radix);
// "%g".
CString RealToText(double value);
