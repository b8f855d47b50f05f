// GUIDs: interface and class identifiers.
//
// Stands in for GUID, IID, CLSID, their comparison, DEFINE_GUID and the
// conversions between a GUID and its registry text "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}" (StringFromGUID2, StringFromCLSID, CLSIDFromString,
// IIDFromString). DEFINE_GUID defines a constant, so a header may use it
// without INITGUID. CLSIDFromString also accepts a ProgID, as on Windows.
#pragma once

#include "com/oletypes.h"

#include <cstring>
#include <string>
#include <string_view>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFCATID = const CATID&;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
inline bool operator<(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) < 0;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

// Each library gets its own copy of the constant (GUIDs compare by value): an
// inline variable would become a process-unique symbol, which the loader
// never lets go of, and a server library could then not be unloaded.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                               \
    static constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

extern "C" {

// Writes the braced text and returns its size with the terminator (39), or 0
// when the buffer is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The text in memory from CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// CO_E_CLASSSTRING for a text that is neither a braced GUID nor a known ProgID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// E_INVALIDARG for a text that is not a braced GUID.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

} // extern "C"

namespace korvant {

// "{8303D9B4-3CE0-11D2-B891-0060977727D8}": upper-case hex digits, with braces.
std::string GuidToString(const GUID& guid);
// Accepts the braced form, digits of either case; false for anything else.
bool GuidFromString(std::string_view text, GUID& guid);
bool GuidFromString(std::wstring_view text, GUID& guid);

} // namespace korvant
