// Conversion between 8-bit and wide text.
//
// Stands in for MultiByteToWideChar and WideCharToMultiByte. On Linux the
// "ANSI" code page of the host libraries is UTF-8: CP_ACP, CP_OEMCP and CP_UTF8
// all mean UTF-8, and wide text is UTF-32 (wchar_t). Decoding is lenient so
// that text written on Windows in a single-byte code page still reads: a byte
// that does not start a valid UTF-8 sequence becomes the Latin-1 character of
// the same value. Other code pages, the MB_/WC_ flags other than
// MB_ERR_INVALID_CHARS and the default-character arguments are left out.
#pragma once

#include "win32/wintypes.h"

#include <string>
#include <string_view>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008

// cbMultiByte / cchWideChar of -1 means "up to and including the terminator".
// A zero output size asks for the size needed; a too small buffer fails with
// ERROR_INSUFFICIENT_BUFFER.
extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                   int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                   int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                   LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);

namespace korvant {

std::wstring ToWide(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// The same text as UTF-8 whatever the character type, for code that is
// written once for char and wchar_t.
inline std::string ToUtf8(std::string_view text) {
    return std::string(text);
}

// The text of a possibly null C string; null reads as empty.
inline std::string_view TextOf(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}
inline std::wstring_view TextOf(const wchar_t* text) {
    return text ? std::wstring_view(text) : std::wstring_view();
}

// Copies text into a caller's buffer of `size` characters the Win32 way:
// returns the length copied without the terminator when it fits, otherwise the
// size needed including the terminator (the buffer then holds as much as fits,
// terminated, when size > 0).
DWORD CopyOut(std::string_view text, char* buffer, DWORD size);
DWORD CopyOut(std::string_view utf8, wchar_t* buffer, DWORD size);

} // namespace korvant
