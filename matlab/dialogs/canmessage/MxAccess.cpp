/*
 * Turns MATLAB arrays into numbers, text and lines, and writes such values back into struct
 * fields. Apart from MxToCString, which raises a MATLAB error when it fails, the readers test for
 * null and class before they read data, so they can be chained onto a MxField result. The writers
 * all end in SetFieldArray, which takes ownership of the new array whether or not it can store it.
 */
#include "MxAccess.h"

#include <climits>
#include <cmath>
#include <cstdio>

CString MxToCString(const mxArray* array) {
    // Two bytes per character plus a terminator: a 1x5 array gives 11, and mxCalloc reserves twice
    // that, zeroed.
    const size_t length = 2 * mxGetM(array) * mxGetN(array) + 1;
    auto* buffer = static_cast<char*>(mxCalloc(length, 2));
    if (!buffer)
        mexErrMsgTxt("Not enough heap space to hold converted string!");
    if (mxGetString(array, buffer, length) != 0) {
        // Freed before mexErrMsgTxt, which does not return here.
        mxFree(buffer);
        mexErrMsgTxt("Error getting String from mxArray !");
    }
    CString text(buffer);
    mxFree(buffer);
    return text;
}

const mxArray* MxField(const mxArray* structArray, const char* name, size_t index) {
    if (!structArray || !mxIsStruct(structArray) || index >= mxGetNumberOfElements(structArray))
        return nullptr;
    return mxGetField(structArray, index, name);
}

double MxDouble(const mxArray* value, double defaultValue) {
    if (!value || !mxIsDouble(value) || mxIsEmpty(value) || !mxGetPr(value))
        return defaultValue;
    const double number = mxGetPr(value)[0];
    return std::isnan(number) ? 0.0 : number;
}

int MxInt(const mxArray* value, int defaultValue) {
    if (!value || !mxIsDouble(value) || mxIsEmpty(value) || !mxGetPr(value))
        return defaultValue;
    const double number = mxGetPr(value)[0];
    // Tested first, because NaN fails both comparisons below and would reach the cast.
    if (std::isnan(number))
        return 0;
    // Clamped first: converting a double outside the int range is undefined.
    if (number >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (number <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(number);
}

CString MxText(const mxArray* value) {
    if (!value || !mxIsChar(value))
        return CString();
    return MxToCString(value);
}

CanRMLines MxLines(const mxArray* value) {
    CanRMLines lines;
    if (!value)
        return lines;
    const size_t rows = mxGetM(value);
    // The row count sets the number of lines, so a 3x1 cell gives three. Arrays of other classes
    // give none.
    for (size_t r = 0; r < rows; ++r) {
        if (mxIsCell(value)) {
            // Element r in MATLAB's linear order: the first column of a column cell.
            if (r < mxGetNumberOfElements(value))
                lines.push_back(MxText(mxGetCell(value, r)));
        } else if (mxIsChar(value)) {
            lines.push_back(MxToCString(value));
        }
    }
    return lines;
}

void SetFieldArray(mxArray* s, const char* name, mxArray* value, size_t element) {
    // The caller has given value away, so it is destroyed here when it cannot be stored.
    if (!s || !mxIsStruct(s) || element >= mxGetNumberOfElements(s)) {
        mxDestroyArray(value);
        return;
    }
    if (mxGetFieldNumber(s, name) < 0)
        mxAddField(s, name);
    // Fetched before the store, as mxSetField does not free the value it replaces.
    mxArray* old = mxGetField(s, element, name);
    mxSetField(s, element, name, value);
    if (old && old != value)
        mxDestroyArray(old);
}

void SetFieldNumber(mxArray* s, const char* name, double value, size_t element) {
    SetFieldArray(s, name, mxCreateDoubleScalar(value), element);
}

void SetFieldString(mxArray* s, const char* name, const CString& text, size_t element) {
    SetFieldArray(s, name, mxCreateString(text.GetString()), element);
}

void SetFieldStringList(mxArray* s, const char* name, const CanRMLines& lines, size_t element) {
    // The cell is never empty: a list without lines becomes one element holding empty text.
    mxArray* cell = mxCreateCellMatrix(1, lines.empty() ? 1 : lines.size());
    if (lines.empty())
        mxSetCell(cell, 0, mxCreateString(""));
    for (size_t i = 0; i < lines.size(); ++i)
        mxSetCell(cell, i, mxCreateString(lines[i].GetString()));
    SetFieldArray(s, name, cell, element);
}

mxArray* SubStruct(mxArray* s, const char* name) {
    mxArray* sub = const_cast<mxArray*>(MxField(s, name));
    if (sub && mxIsStruct(sub) && mxGetNumberOfElements(sub) >= 1)
        return sub;
    sub = mxCreateStructMatrix(1, 1, 0, nullptr);
    SetFieldArray(s, name, sub);
    // Read back instead of returning sub, because SetFieldArray destroys it when s is not a
    // struct; the result is then null.
    return const_cast<mxArray*>(MxField(s, name));
}

CString IntToText(int value, int radix) {
    if (radix < 2 || radix > 36)
        return CString();
    const bool negative = radix == 10 && value < 0;
    // Unsigned subtraction turns INT_MIN into 2147483648 without signed overflow.
    unsigned magnitude =
        negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[40];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    // Fills the buffer from its end, lowest digit first: 255 in radix 16 gives 'f' twice, hence
    // "ff". The body runs at least once, so 0 gives "0".
    do {
        const unsigned digit = magnitude % static_cast<unsigned>(radix);
        digits[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude);
    if (negative)
        digits[--at] = '-';
    return CString(digits + at);
}

CString RealToText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return CString(text);
}
