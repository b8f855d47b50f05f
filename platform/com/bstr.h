// BSTR: the length-prefixed wide string of automation.
//
// Stands in for SysAllocString and its family. A BSTR points at the first
// character; the 32-bit byte length sits just before it and a terminator just
// after the last character, so a BSTR may hold embedded zeros and still be
// read as a C string. A null BSTR is a valid empty string.
#pragma once

#include "com/oletypes.h"

#include <string>
#include <string_view>

extern "C" {

BSTR SysAllocString(const OLECHAR* psz);
// With a null text the string holds len zero characters.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// A string of len bytes (an 8-bit text carried in a BSTR).
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

} // extern "C"

namespace korvant {

BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);
inline std::wstring_view ViewOf(BSTR text) {
    return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view();
}

} // namespace korvant
