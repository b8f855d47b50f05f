/*
 * Converts GUIDs to and from their braced registry text. The exported COM functions check pointers
 * and choose error codes, while GuidToString and the wide GuidFromString do the formatting and
 * parsing. Text that does not start with a brace is passed on by CLSIDFromString to the ProgID
 * lookup.
 */
#include "com/guid.h"

#include "com/runtime.h"
#include "win32/textconv.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false when one is not a digit.
bool ReadHex(std::wstring_view text, size_t pos, size_t digits, unsigned long long& value) {
    // The caller must have checked that the text reaches pos + digits. Up to 16 digits fit the
    // value.
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexValue(text[pos + i]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

LPOLESTR CoTaskText(const std::string& text) {
    const std::wstring wide = korvant::ToWide(text);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return nullptr;
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    return copy;
}

} // namespace

namespace korvant {

std::string GuidToString(const GUID& guid) {
    // The text takes 38 characters and a terminator, 39 in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

bool GuidFromString(std::wstring_view text, GUID& guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-')
        return false;
    // Parsing goes into a local, so the caller's GUID stays unchanged when a digit is bad.
    GUID parsed{};
    unsigned long long value = 0;
    if (!ReadHex(text, 1, 8, value))
        return false;
    parsed.Data1 = static_cast<DWORD>(value);
    if (!ReadHex(text, 10, 4, value))
        return false;
    parsed.Data2 = static_cast<WORD>(value);
    if (!ReadHex(text, 15, 4, value))
        return false;
    parsed.Data3 = static_cast<WORD>(value);
    // Offsets of the last eight bytes, two digits each; the step from 22 to 25 passes over the
    // dash at 24.
    const size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePositions[i], 2, value))
            return false;
        parsed.Data4[i] = static_cast<BYTE>(value);
    }
    guid = parsed;
    return true;
}

bool GuidFromString(std::string_view text, GUID& guid) {
    // The widened temporary lives until the call returns, so the view into it stays valid.
    return GuidFromString(std::wstring_view(ToWide(text)), guid);
}

} // namespace korvant

extern "C" {

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    const std::string text = korvant::GuidToString(rguid);
    // The count is in characters and includes the terminator, so 39 is the smallest that succeeds.
    if (!lpsz || cchMax < static_cast<int>(text.size() + 1))
        return 0;
    for (size_t i = 0; i < text.size(); ++i)
        lpsz[i] = static_cast<OLECHAR>(text[i]);
    lpsz[text.size()] = L'\0';
    return static_cast<int>(text.size() + 1);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = CoTaskText(korvant::GuidToString(rclsid));
    return *lplpsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
    return StringFromCLSID(rclsid, lplpsz);
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid)
        return E_INVALIDARG;
    // A null text is valid and yields the null GUID.
    if (!lpsz) {
        *pclsid = GUID_NULL;
        return S_OK;
    }
    if (lpsz[0] != L'{')
        return SUCCEEDED(CLSIDFromProgID(lpsz, pclsid)) ? S_OK : CO_E_CLASSSTRING;
    return korvant::GuidFromString(std::wstring_view(lpsz), *pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (!lpiid)
        return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    // Unlike CLSIDFromString, there is no ProgID lookup here, and bad text is reported as
    // E_INVALIDARG.
    return korvant::GuidFromString(std::wstring_view(lpsz), *lpiid) ? S_OK : E_INVALIDARG;
}

} // extern "C"
