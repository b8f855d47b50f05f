// Texts the formats write and read: dates, round-trip numbers, 8-bit texts.
#pragma once

#include "com/oletypes.h"

#include <string>

namespace zufiletypes {

// "%m/%d/%Y %H:%M:%S", or "%H:%M:%S" when the date part is 30 December 1899
// (a pure time), as the desk shows a date.
std::string FormatDate(DATE date);

// The fixed form FormatDate writes first; the user's locale ("%x %X", "%x",
// "%X" of LC_TIME) only as a fallback. False when neither reads the text.
bool ParseDate(const std::string& text, DATE& date);

// The shortest "%.<n>g" form (n up to 17) that reads back as the same double.
std::string FormatRoundTrip(double value);

// File contents and MAT names are 8-bit texts of the system's code page
// (UTF-8 here); the trees hold wide texts.
std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// The date of a file's last modification in local time.
DATE DateFromTime(long long secondsSinceEpoch);

} // namespace zufiletypes
