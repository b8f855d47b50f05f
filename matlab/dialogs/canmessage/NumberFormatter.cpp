/*
 * Converts one stored 32-bit value to text and back. The three text methods each record their own
 * mode, so a later Parse reads its input in the radix last used. Parse checks the characters,
 * converts, and only then stores value and text; in hexadecimal the stored text can differ from
 * the input, because the prefix is normalised.
 */
#include "NumberFormatter.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kDecimalDigits[] = "1234567890";
const char kHexDigits[] = "1234567890ABCDEFabcdef";
const char kBinaryDigits[] = "01";

// Empty text passes, and Parse then stores 0. The '\0' test is needed because strchr also finds
// the terminator.
bool OnlyOf(const CString& text, const char* digits) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (!std::strchr(digits, text[i]) || text[i] == '\0')
            return false;
    return true;
}

// Relies on OnlyOf having accepted the character: whatever is neither a digit nor 'a' to 'f' is
// taken as upper case.
unsigned HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// A decimal text as the Windows C runtime reads it: saturating at the 32-bit
// limits (glibc's atoi would wrap "4294967296" to 0).
int DecimalValue(const CString& text) {
    const long long value = std::strtoll(text.GetString(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

CString NumberFormatter::Format(int value, int mode, bool prefix) {
    m_nValue = value;
    // An unknown mode is stored too, so Parse refuses every text until a known one is set.
    m_nMode = mode;
    m_bPrefix = prefix;
    switch (mode) {
    case Decimal:
        return DecimalText();
    case Binary:
        return BinaryText();
    case Hexadecimal:
        return HexadecimalText();
    default:
        return CString();
    }
}

CString NumberFormatter::DecimalText() {
    m_strText.Format("%d", m_nValue);
    m_nMode = Decimal;
    return m_strText;
}

CString NumberFormatter::BinaryText() {
    unsigned bits = static_cast<unsigned>(m_nValue);
    CString text;
    // Prepends the lowest bit each time: 5 grows as "1", "01", "101". Zero still gives one digit.
    do {
        text.Insert(0, (bits & 1u) ? '1' : '0');
        bits >>= 1;
    } while (bits);
    m_strText = text;
    m_nMode = Binary;
    return m_strText;
}

CString NumberFormatter::HexadecimalText() {
    m_strText.Format(m_bPrefix ? "0x%X" : "%X", static_cast<unsigned>(m_nValue));
    m_nMode = Hexadecimal;
    return m_strText;
}

bool NumberFormatter::Parse(const CString& input) {
    CString text = input;
    switch (m_nMode) {
    case Decimal:
        if (!OnlyOf(text, kDecimalDigits))
            return false;
        m_nValue = DecimalValue(text);
        m_strText = text;
        return true;
    case Hexadecimal: {
        if (m_bPrefix) {
            // With the prefix on, "0x1f" is reduced to "1F", stored as "0x1F" and read as 16 + 15
            // = 31.
            text.MakeUpper();
            if (text.Left(2) == "0X")
                text = text.Mid(2);
        }
        if (!OnlyOf(text, kHexDigits))
            return false;
        if (m_bPrefix)
            text = "0x" + text;
        CString digits = text;
        CString upper = digits;
        upper.MakeUpper();
        if (upper.Left(2) == "0X")
            digits = digits.Mid(2);
        unsigned value = 0;
        const int n = digits.GetLength();
        // The shift is taken modulo 32, as shifting by the full width is undefined. A ninth digit
        // wraps round to the low bits, so "100000001" gives 2.
        for (int k = 0; k < n; ++k)
            value += HexDigit(digits[k]) << ((4u * static_cast<unsigned>(n - 1 - k)) % 32u);
        m_nValue = static_cast<int>(value);
        m_strText = text;
        return true;
    }
    case Binary: {
        if (!OnlyOf(text, kBinaryDigits))
            return false;
        unsigned value = 0;
        const int n = text.GetLength();
        // The last character is bit 0, so "101" adds 4 and 1.
        for (int k = 0; k < n; ++k)
            if (text[k] == '1')
                value += 1u << (static_cast<unsigned>(n - 1 - k) % 32u);
        m_nValue = static_cast<int>(value);
        m_strText = text;
        return true;
    }
    default:
        return false;
    }
}
