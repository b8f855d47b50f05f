// CString of the Windows class library, for the ANSI and the Unicode build.
//
// Stands in for the class library's string class: one template over the
// character type, CStringA (char) and CStringW (wchar_t), and CString by the
// TCHAR of the build. The storage is a std::basic_string, so copies are plain
// value copies (no shared buffers). Narrow text is UTF-8 on Linux; converting
// between CStringA and CStringW goes through UTF-8, and a byte that is not
// part of a valid UTF-8 sequence is taken as the Latin-1 character of the
// same value, so no text is dropped.
//
// Format keeps the Windows meaning of the conversions (%s is the string type
// of the format itself, %S the other one, %hs/%ls fixed narrow/wide, %I64
// size prefixes) and bounds its output; %ld and %lu take this platform's
// long, so pass LONG and DWORD with %d and %u. Index errors throw
// std::out_of_range, as the class library throws on an invalid argument.
// Left out: resources (LoadString), the string manager, OEM conversions.
#pragma once

#include "win32/wintypes.h"

#include <algorithm>
#include <cstdarg>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Conversions and formatting, compiled once into KorvantMfc.
std::wstring KorvantNarrowToWide(std::string_view text);
std::string KorvantWideToNarrow(std::wstring_view text);
// Formats with Windows printf conversions; false when the result would exceed
// the bound or the format cannot be rendered.
bool KorvantFormatV(std::string& out, const char* format, va_list args);
bool KorvantFormatV(std::wstring& out, const wchar_t* format, va_list args);
bool KorvantIsSpace(char c);
bool KorvantIsSpace(wchar_t c);
char KorvantToUpper(char c);
wchar_t KorvantToUpper(wchar_t c);
char KorvantToLower(char c);
wchar_t KorvantToLower(wchar_t c);

template <typename CharT> class CStringT {
public:
    using XCHAR = CharT;
    using YCHAR = std::conditional_t<std::is_same_v<CharT, char>, wchar_t, char>;
    using PXSTR = CharT*;
    using PCXSTR = const CharT*;
    using PCYSTR = const YCHAR*;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    CStringT(PCXSTR text) {
        if (text)
            m_str = text;
    }
    CStringT(PCYSTR text) {
        if (text)
            m_str = Convert(std::basic_string_view<YCHAR>(text));
    }
    CStringT(PCXSTR text, int length) {
        if (text && length > 0)
            m_str.assign(text, static_cast<std::size_t>(length));
    }
    CStringT(CharT ch, int repeat = 1) {
        if (repeat > 0)
            m_str.assign(static_cast<std::size_t>(repeat), ch);
    }
    CStringT(const CStringT<YCHAR>& other) : m_str(Convert(other.View())) {}
    explicit CStringT(std::basic_string_view<CharT> text) : m_str(text) {}
    explicit CStringT(std::basic_string<CharT> text) : m_str(std::move(text)) {}

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR text) {
        if (!text) {
            m_str.clear();
            return *this;
        }
        m_str = std::basic_string<CharT>(text); // text may point into m_str
        return *this;
    }
    CStringT& operator=(PCYSTR text) {
        m_str = text ? Convert(std::basic_string_view<YCHAR>(text)) : std::basic_string<CharT>();
        return *this;
    }
    CStringT& operator=(CharT ch) {
        m_str.assign(1, ch);
        return *this;
    }
    CStringT& operator=(const CStringT<YCHAR>& other) {
        m_str = Convert(other.View());
        return *this;
    }

    // Size and access
    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    CharT GetAt(int index) const {
        if (index < 0 || index >= GetLength())
            throw std::out_of_range("CString::GetAt: index out of range");
        return m_str[static_cast<std::size_t>(index)];
    }
    void SetAt(int index, CharT ch) {
        if (index < 0 || index >= GetLength())
            throw std::out_of_range("CString::SetAt: index out of range");
        m_str[static_cast<std::size_t>(index)] = ch;
    }
    // The terminating character may be read, as with the class library.
    CharT operator[](int index) const {
        if (index < 0 || index > GetLength())
            throw std::out_of_range("CString::operator[]: index out of range");
        return m_str.c_str()[index];
    }
    operator PCXSTR() const { return m_str.c_str(); }
    PCXSTR GetString() const { return m_str.c_str(); }
    std::basic_string_view<CharT> View() const { return m_str; }
    const std::basic_string<CharT>& Str() const { return m_str; }

    // Comparison
    int Compare(PCXSTR other) const { return Sign(View().compare(Safe(other))); }
    int CompareNoCase(PCXSTR other) const {
        std::basic_string_view<CharT> a = View(), b = Safe(other);
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            CharT ca = KorvantToLower(a[i]), cb = KorvantToLower(b[i]);
            if (ca != cb)
                return Unsigned(ca) < Unsigned(cb) ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.View() == Safe(b); }
    friend bool operator==(PCXSTR a, const CStringT& b) { return Safe(a) == b.View(); }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator<(PCXSTR a, const CStringT& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator>(PCXSTR a, const CStringT& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const CStringT& a, PCXSTR b) { return a.Compare(b) <= 0; }
    friend bool operator<=(PCXSTR a, const CStringT& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const CStringT& a, PCXSTR b) { return a.Compare(b) >= 0; }
    friend bool operator>=(PCXSTR a, const CStringT& b) { return b.Compare(a) <= 0; }

    // Concatenation
    friend CStringT operator+(const CStringT& a, const CStringT& b) {
        return CStringT(a.m_str + b.m_str);
    }
    friend CStringT operator+(const CStringT& a, PCXSTR b) {
        return CStringT(a.m_str + std::basic_string<CharT>(Safe(b)));
    }
    friend CStringT operator+(PCXSTR a, const CStringT& b) {
        return CStringT(std::basic_string<CharT>(Safe(a)) + b.m_str);
    }
    friend CStringT operator+(const CStringT& a, CharT b) { return CStringT(a.m_str + b); }
    friend CStringT operator+(CharT a, const CStringT& b) { return CStringT(a + b.m_str); }
    CStringT& operator+=(const CStringT& other) {
        m_str += other.m_str;
        return *this;
    }
    CStringT& operator+=(PCXSTR text) {
        m_str += std::basic_string<CharT>(Safe(text));
        return *this;
    }
    CStringT& operator+=(CharT ch) {
        m_str += ch;
        return *this;
    }
    void Append(PCXSTR text) { *this += text; }
    void Append(PCXSTR text, int length) {
        if (text && length > 0)
            m_str.append(text, static_cast<std::size_t>(length));
    }
    void AppendChar(CharT ch) { m_str += ch; }

    // Extraction: counts and positions out of range are clamped, as the class
    // library does.
    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    CStringT Mid(int first, int count) const {
        first = std::clamp(first, 0, GetLength());
        count = std::clamp(count, 0, GetLength() - first);
        return CStringT(
            m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
    }
    CStringT Left(int count) const { return Mid(0, count); }
    CStringT Right(int count) const {
        count = std::clamp(count, 0, GetLength());
        return Mid(GetLength() - count, count);
    }
    CStringT SpanIncluding(PCXSTR set) const {
        std::size_t n = m_str.find_first_not_of(Safe(set));
        return Left(n == std::basic_string<CharT>::npos ? GetLength() : static_cast<int>(n));
    }
    CStringT SpanExcluding(PCXSTR set) const {
        std::size_t n = m_str.find_first_of(Safe(set));
        return Left(n == std::basic_string<CharT>::npos ? GetLength() : static_cast<int>(n));
    }
    // Next token at or after start; start moves past it, and becomes -1 once
    // no token is left.
    CStringT Tokenize(PCXSTR tokens, int& start) const {
        if (start < 0 || start >= GetLength()) {
            start = -1;
            return CStringT();
        }
        std::basic_string_view<CharT> delimiters = Safe(tokens);
        if (delimiters.empty()) {
            // Without delimiters the rest is one token; moving start past the
            // end keeps a caller's loop from returning it forever.
            CStringT rest = Mid(start);
            start = GetLength() + 1;
            return rest;
        }
        std::size_t from = m_str.find_first_not_of(delimiters, static_cast<std::size_t>(start));
        if (from == std::basic_string<CharT>::npos) {
            start = -1;
            return CStringT();
        }
        std::size_t to = m_str.find_first_of(delimiters, from);
        if (to == std::basic_string<CharT>::npos)
            to = m_str.size();
        start = static_cast<int>(to) + 1;
        return CStringT(m_str.substr(from, to - from));
    }

    // Searching
    int Find(CharT ch, int start = 0) const {
        if (start < 0 || start >= GetLength())
            return -1;
        return Position(m_str.find(ch, static_cast<std::size_t>(start)));
    }
    int Find(PCXSTR sub, int start = 0) const {
        if (!sub || start < 0 || start > GetLength())
            return -1;
        return Position(m_str.find(sub, static_cast<std::size_t>(start)));
    }
    int ReverseFind(CharT ch) const { return Position(m_str.rfind(ch)); }
    int FindOneOf(PCXSTR set) const {
        std::basic_string_view<CharT> chars = Safe(set);
        if (chars.empty())
            return -1;
        return Position(m_str.find_first_of(chars));
    }

    // Editing
    int Replace(CharT oldCh, CharT newCh) {
        int count = 0;
        for (CharT& c : m_str) {
            if (c != oldCh)
                continue;
            c = newCh;
            ++count;
        }
        return count;
    }
    int Replace(PCXSTR oldText, PCXSTR newText) {
        std::basic_string<CharT> from(Safe(oldText)), to(Safe(newText));
        if (from.empty())
            return 0;
        std::basic_string<CharT> result;
        int count = 0;
        std::size_t pos = 0;
        for (std::size_t hit; (hit = m_str.find(from, pos)) != std::basic_string<CharT>::npos;
             pos = hit + from.size()) {
            result.append(m_str, pos, hit - pos);
            result += to;
            ++count;
        }
        result.append(m_str, pos, std::basic_string<CharT>::npos);
        m_str.swap(result);
        return count;
    }
    int Remove(CharT ch) {
        std::size_t before = m_str.size();
        m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
        return static_cast<int>(before - m_str.size());
    }
    int Insert(int index, CharT ch) { return Insert(index, CStringT(ch).GetString()); }
    int Insert(int index, PCXSTR text) {
        index = std::clamp(index, 0, GetLength());
        m_str.insert(static_cast<std::size_t>(index), std::basic_string<CharT>(Safe(text)));
        return GetLength();
    }
    int Delete(int index, int count = 1) {
        index = std::max(index, 0);
        if (count <= 0 || index >= GetLength())
            return GetLength();
        count = std::min(count, GetLength() - index);
        m_str.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
        return GetLength();
    }
    CStringT& MakeUpper() {
        for (CharT& c : m_str)
            c = KorvantToUpper(c);
        return *this;
    }
    CStringT& MakeLower() {
        for (CharT& c : m_str)
            c = KorvantToLower(c);
        return *this;
    }
    CStringT& MakeReverse() {
        std::reverse(m_str.begin(), m_str.end());
        return *this;
    }
    CStringT& TrimLeft() {
        std::size_t n = 0;
        while (n < m_str.size() && KorvantIsSpace(m_str[n]))
            ++n;
        m_str.erase(0, n);
        return *this;
    }
    CStringT& TrimLeft(CharT ch) { return TrimLeftOf(std::basic_string_view<CharT>(&ch, 1)); }
    CStringT& TrimLeft(PCXSTR set) { return TrimLeftOf(Safe(set)); }
    CStringT& TrimRight() {
        std::size_t n = m_str.size();
        while (n > 0 && KorvantIsSpace(m_str[n - 1]))
            --n;
        m_str.resize(n);
        return *this;
    }
    CStringT& TrimRight(CharT ch) { return TrimRightOf(std::basic_string_view<CharT>(&ch, 1)); }
    CStringT& TrimRight(PCXSTR set) { return TrimRightOf(Safe(set)); }
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(CharT ch) { return TrimRight(ch).TrimLeft(ch); }
    CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }

    // Formatting: a format that cannot be rendered within the bound leaves
    // the string empty rather than truncated text that looks complete.
    void Format(PCXSTR format, ...) {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    void FormatV(PCXSTR format, va_list args) {
        std::basic_string<CharT> out;
        if (!format || !KorvantFormatV(out, format, args))
            out.clear();
        m_str.swap(out);
    }
    void AppendFormat(PCXSTR format, ...) {
        va_list args;
        va_start(args, format);
        std::basic_string<CharT> out;
        if (format && KorvantFormatV(out, format, args))
            m_str += out;
        va_end(args);
    }

    // Direct buffer access: the buffer holds at least minLength characters
    // plus the terminator until ReleaseBuffer. Unlike the class library,
    // GetLength counts the whole buffer until then.
    PXSTR GetBuffer() { return m_str.data(); }
    PXSTR GetBuffer(int minLength) {
        if (minLength > GetLength())
            m_str.resize(static_cast<std::size_t>(minLength));
        return m_str.data();
    }
    PXSTR GetBufferSetLength(int length) {
        m_str.resize(static_cast<std::size_t>(std::max(length, 0)));
        return m_str.data();
    }
    void ReleaseBuffer(int newLength = -1) {
        if (newLength < 0) {
            std::size_t end = m_str.find(CharT());
            if (end != std::basic_string<CharT>::npos)
                m_str.resize(end);
            return;
        }
        if (newLength < GetLength())
            m_str.resize(static_cast<std::size_t>(newLength));
    }
    void ReleaseBufferSetLength(int length) { ReleaseBuffer(length); }

private:
    static std::basic_string<CharT> Convert(std::basic_string_view<YCHAR> text) {
        if constexpr (std::is_same_v<CharT, char>)
            return KorvantWideToNarrow(text);
        else
            return KorvantNarrowToWide(text);
    }
    static std::basic_string_view<CharT> Safe(PCXSTR text) {
        return text ? std::basic_string_view<CharT>(text) : std::basic_string_view<CharT>();
    }
    static int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }
    static auto Unsigned(CharT c) { return static_cast<std::make_unsigned_t<CharT>>(c); }
    static int Position(std::size_t pos) {
        return pos == std::basic_string<CharT>::npos ? -1 : static_cast<int>(pos);
    }
    CStringT& TrimLeftOf(std::basic_string_view<CharT> set) {
        std::size_t n = m_str.find_first_not_of(set);
        m_str.erase(0, n == std::basic_string<CharT>::npos ? m_str.size() : n);
        return *this;
    }
    CStringT& TrimRightOf(std::basic_string_view<CharT> set) {
        std::size_t n = m_str.find_last_not_of(set);
        m_str.resize(n == std::basic_string<CharT>::npos ? 0 : n + 1);
        return *this;
    }

    std::basic_string<CharT> m_str;
};

using CStringA = CStringT<char>;
using CStringW = CStringT<wchar_t>;
using CString = CStringT<TCHAR>;
