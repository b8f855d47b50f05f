/*
 * Implements the BSTR functions on the C heap, each block holding a four-byte length, the
 * characters and a zeroed terminator. A BSTR points at the characters, so BlockOf steps back to
 * the start of the block for freeing and for reading the length. The reallocating calls build the
 * new string before they free the old one.
 */
#include "com/bstr.h"

#include "win32/textconv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The byte length is stored in the four bytes before the characters; wchar_t
// needs no stricter alignment than that on Linux.
constexpr size_t kPrefix = sizeof(std::uint32_t);
static_assert(alignof(OLECHAR) <= kPrefix);

BSTR Allocate(const void* data, size_t bytes) {
    // Keeps the byte count within what the 32-bit length field can hold.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - 2 * sizeof(OLECHAR))
        return nullptr;
    // Room for a whole wide terminator after an odd byte count too.
    auto* block =
        static_cast<unsigned char*>(std::calloc(1, kPrefix + bytes + 2 * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    // Without data the characters stay zero from calloc, so a caller can reserve a length and fill
    // it later.
    if (data)
        std::memcpy(block + kPrefix, data, bytes);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR text) {
    return reinterpret_cast<unsigned char*>(text) - kPrefix;
}

} // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    return Allocate(psz, std::char_traits<OLECHAR>::length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return Allocate(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return Allocate(psz, len);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr)
        return FALSE;
    // Allocating first lets psz point into the old string and leaves *pbstr intact on failure. A
    // null psz is no failure: it stores null.
    BSTR fresh = SysAllocString(psz);
    if (psz && !fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr)
        return FALSE;
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString)
        std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr)
        return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, BlockOf(bstr), kPrefix);
    return length;
}

UINT SysStringLen(BSTR pbstr) {
    // A partial character is dropped: 10 bytes of four-byte characters count as 2.
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

} // extern "C"

namespace korvant {

BSTR BstrFromUtf8(std::string_view text) {
    const std::wstring wide = ToWide(text);
    // Passing the length keeps embedded zeros, and empty text yields an allocated empty string,
    // not null.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
    return ToUtf8(ViewOf(text));
}

} // namespace korvant
