/*
 * Converts between UTF-8 and wide text and builds the two Win32 conversion calls on that. Decoding
 * runs through DecodeAll, which takes one sequence at a time from DecodeUtf8 and either stops at a
 * bad byte or keeps it as a character. Encoding sends each wide character through EncodeUtf8. One
 * wchar_t is taken as one whole code point, so surrogate pairs are neither formed nor joined. The
 * CopyOut overloads hand text to a caller's buffer and cut it if needed, whereas the Win32 calls
 * fail when it does not fit.
 */
#include "win32/textconv.h"

#include "win32/winerror.h"

#include <algorithm>

namespace {

// Decodes one UTF-8 sequence at text[i]; returns 0 when it is not valid.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out) {
    // Plain char may be signed, so bytes from 0x80 up are made unsigned before they are compared
    // and shifted.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. It rejects overlong forms: C0 80 decodes to 0,
    // which is below 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // The lead is a continuation byte, 0x80 to 0xBF, or is 0xF8 and above.
        return 0;
    }
    // The sequence is cut off by the end of the text. This check keeps the loop below within
    // bounds.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return length;
}

void EncodeUtf8(char32_t c, std::string& out) {
    // Surrogate values have no valid UTF-8 form, so the replacement character is written instead.
    if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00FC gives 0xC0 | 3 = C3, then 0x80 | 0x3C = BC.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // The nested call ends at once, since 0xFFFD takes the three-byte branch.
        EncodeUtf8(0xFFFD, out);
    }
}

// Returns false only in strict mode, and out then holds the part decoded before the bad byte.
bool DecodeAll(std::string_view text, bool strict, std::wstring& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8(text, i, c);
        if (length == 0) {
            if (strict)
                return false;
            // A byte of a Windows single-byte code page: keep its value.
            out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
            // Only one byte is skipped, so the bytes after it get a fresh chance. E2 followed by
            // "a" gives U+00E2 and then "a".
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return true;
}

// All three code pages are accepted and then handled alike, as UTF-8.
bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8;
}

} // namespace

namespace korvant {

std::wstring ToWide(std::string_view text) {
    std::wstring out;
    DecodeAll(text, false, out);
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        EncodeUtf8(static_cast<char32_t>(c), out);
    return out;
}

// When the text fits, returns its length without the terminator. Otherwise it writes what fits,
// always terminated, and returns the size needed with the terminator: "value" with size 3 leaves
// "va" and returns 6. A null buffer requires size 0.
DWORD CopyOut(std::string_view text, char* buffer, DWORD size) {
    if (text.size() < size) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = '\0';
        return static_cast<DWORD>(text.size());
    }
    if (buffer && size > 0) {
        std::copy_n(text.begin(), size - 1, buffer);
        buffer[size - 1] = '\0';
    }
    return static_cast<DWORD>(text.size() + 1);
}

DWORD CopyOut(std::string_view utf8, wchar_t* buffer, DWORD size) {
    // Converted first because size counts wide characters. A two-byte letter takes one place here,
    // not two.
    const std::wstring wide = ToWide(utf8);
    if (wide.size() < size) {
        std::copy(wide.begin(), wide.end(), buffer);
        buffer[wide.size()] = L'\0';
        return static_cast<DWORD>(wide.size());
    }
    if (buffer && size > 0) {
        std::copy_n(wide.begin(), size - 1, buffer);
        buffer[size - 1] = L'\0';
    }
    return static_cast<DWORD>(wide.size() + 1);
}

} // namespace korvant

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                   int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    if (!KnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length includes the terminator, so the output is terminated too. With an explicit
    // length nothing is added, and the output ends with a terminator only if the input did.
    const size_t length = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                          : static_cast<size_t>(cbMultiByte);
    std::wstring wide;
    if (!DecodeAll(std::string_view(lpMultiByteStr, length), (dwFlags & MB_ERR_INVALID_CHARS) != 0,
                   wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Comes after decoding, so a size query with the strict flag reports invalid text as well.
    if (cchWideChar == 0)
        return static_cast<int>(wide.size());
    // Checked before copying, so a buffer that is too small is left untouched.
    if (wide.size() > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(wide.begin(), wide.end(), lpWideCharStr);
    return static_cast<int>(wide.size());
}

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD, LPCWCH lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCCH,
                                   LPBOOL lpUsedDefaultChar) {
    if (!KnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;
    // As above, a negative length counts the terminator and carries it into the output.
    const size_t length = cchWideChar < 0 ? std::char_traits<wchar_t>::length(lpWideCharStr) + 1
                                          : static_cast<size_t>(cchWideChar);
    const std::string text = korvant::ToUtf8(std::wstring_view(lpWideCharStr, length));
    if (cbMultiByte == 0)
        return static_cast<int>(text.size());
    // The limit is in bytes after encoding, so it can be exceeded even when the count of wide
    // characters is within it.
    if (text.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), lpMultiByteStr);
    return static_cast<int>(text.size());
}
