/*
 * Converts between UTF-8 and wide text, renders printf formats with Windows conversions, and
 * supplies the character rules that CStringT uses. KorvantFormatV enters FormatImpl, which copies
 * literal text and has ParseSpec read each conversion into a Spec. FormatText then handles strings
 * and characters, and FormatNumber hands the rest to snprintf. These steps share one va_list by
 * reference, so arguments must be taken exactly in format order. Text of the other character type
 * passes through the two conversion functions, which replace what they cannot convert instead of
 * failing.
 */
#include "mfc/mfcstring.h"

#include <cstdio>
#include <cwctype>

namespace {

// Longest text Format produces; a longer result is refused, not truncated.
constexpr std::size_t kFormatLimit = std::size_t(1) << 24;

// Expects a code point that UTF-8 can encode; KorvantWideToNarrow replaces the others first. The
// lead byte holds the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Rejects a stray continuation byte as well as a sequence cut off by the end of the text,
    // before any further byte is read.
    if (length == 0 || i + length > text.size())
        return 0;
    if (length == 1) {
        cp = lead;
        return 1;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // A value below the smallest for its length is an overlong form: C0 80 decodes to 0, under
    // 0x80, and is refused. Surrogates and values past U+10FFFF are refused too.
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

template <typename CharT>
void AppendConverted(std::basic_string<CharT>& out, const char* text, std::size_t maxChars) {
    std::basic_string<CharT> converted;
    if constexpr (std::is_same_v<CharT, char>)
        converted = text;
    else
        converted = KorvantNarrowToWide(text);
    // The limit applies after conversion, so it counts characters of the output type, which are
    // bytes when the output is narrow.
    out.append(converted, 0, maxChars);
}

template <typename CharT>
void AppendConverted(std::basic_string<CharT>& out, const wchar_t* text, std::size_t maxChars) {
    std::basic_string<CharT> converted;
    if constexpr (std::is_same_v<CharT, char>)
        converted = KorvantWideToNarrow(text);
    else
        converted = text;
    out.append(converted, 0, maxChars);
}

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;        // as glibc spells it
    bool narrowPrefix = false; // h on a string or character
    bool widePrefix = false;   // l or w on a string or character
    char conversion = 0;
};

// Starts with p just after the percent sign and, on success, leaves it just after the conversion
// letter. A star takes its int from args here, ahead of the value to be printed.
template <typename CharT> bool ParseSpec(const CharT*& p, Spec& spec, va_list& args) {
    auto at = [&](char c) { return *p == static_cast<CharT>(c); };
    while (at('-') || at('+') || at(' ') || at('#') || at('0'))
        spec.flags += static_cast<char>(*p++);
    auto number = [&](int& value) {
        if (at('*')) {
            ++p;
            value = va_arg(args, int);
            return;
        }
        if (!(*p >= '0' && *p <= '9'))
            return;
        long long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Holding v at one past the limit keeps a long run of digits from overflowing, and the
            // value is still refused below.
            if (v > static_cast<long long>(kFormatLimit))
                v = static_cast<long long>(kFormatLimit) + 1;
        }
        value = static_cast<int>(v);
    };
    number(spec.width);
    if (spec.width < -1) {
        // A negative width from the argument list means left-justified.
        spec.flags += '-';
        // INT32_MIN has no positive counterpart in int, so it is mapped to a width that the limit
        // check refuses. A width argument of -8 becomes 8 with the '-' flag.
        spec.width = spec.width == INT32_MIN ? static_cast<int>(kFormatLimit) + 1 : -spec.width;
    }
    if (at('.')) {
        ++p;
        // A dot without digits means precision 0, while a negative precision from a star counts as
        // none given.
        spec.precision = 0;
        number(spec.precision);
        if (spec.precision < 0)
            spec.precision = -1;
    }
    if (spec.width > static_cast<int>(kFormatLimit) ||
        spec.precision > static_cast<int>(kFormatLimit))
        return false;
    for (;;) {
        if (at('h')) {
            ++p;
            spec.narrowPrefix = true;
            spec.length += 'h';
        } else if (at('l')) {
            ++p;
            spec.widePrefix = true;
            spec.length += 'l';
        } else if (at('w')) {
            ++p;
            spec.widePrefix = true;
        } else if (at('L') || at('z') || at('j') || at('t')) {
            spec.length += static_cast<char>(*p++);
        } else if (at('I')) {
            ++p;
            // p[1] is read only after p[0] has matched, so the look-ahead stops at the terminator.
            // %I64d ends up with length "ll", and %I32d with no length at all.
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                spec.length += "ll";
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
            } else {
                spec.length += 'z'; // pointer-sized
            }
        } else {
            break;
        }
    }
    // Fails when the format ends inside a conversion. A negative char becomes a huge unsigned
    // long, so bytes above 0x7F fail here as well.
    if (*p == 0 || static_cast<unsigned long>(*p) > 0x7F)
        return false;
    spec.conversion = static_cast<char>(*p++);
    return true;
}

// Rebuilds the conversion as a narrow format string with glibc's length spelling and lets snprintf
// do the work. A length and letter that match no case leave ok false, which fails the whole
// format.
template <typename CharT>
bool FormatNumber(std::basic_string<CharT>& out, const Spec& spec, va_list& args) {
    // Built by appending: GCC 12 warns falsely on "." + std::string at -O2.
    std::string format = "%";
    format += spec.flags;
    if (spec.width >= 0)
        format += std::to_string(spec.width);
    if (spec.precision >= 0) {
        format += '.';
        format += std::to_string(spec.precision);
    }
    const std::string& len = spec.length;
    char conv = spec.conversion;
    std::string text;
    // Runs snprintf twice, first to measure and then to write, so the bound is checked before
    // memory is taken. The extra byte is for the terminator and is cut off again. The value is a
    // parameter because va_arg may fetch it only once.
    auto render = [&](const std::string& lengthUsed, auto value) {
        std::string f = format;
        f += lengthUsed;
        f += conv;
        int n = std::snprintf(nullptr, 0, f.c_str(), value);
        if (n < 0 || static_cast<std::size_t>(n) > kFormatLimit)
            return false;
        text.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(text.data(), text.size(), f.c_str(), value);
        text.resize(static_cast<std::size_t>(n));
        return true;
    };
    bool ok = false;
    switch (conv) {
    case 'd':
    case 'i':
        // z and t are read as long, which has their size on 64-bit Linux. Types shorter than int
        // arrive promoted, so h and hh still fetch an int.
        if (len == "ll")
            ok = render(len, va_arg(args, long long));
        else if (len == "l" || len == "z" || len == "t")
            ok = render("l", va_arg(args, long));
        else if (len == "j")
            ok = render(len, va_arg(args, intmax_t));
        else if (len.empty() || len == "h" || len == "hh")
            ok = render(len, va_arg(args, int));
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (len == "ll")
            ok = render(len, va_arg(args, unsigned long long));
        else if (len == "l" || len == "z" || len == "t")
            ok = render("l", va_arg(args, unsigned long));
        else if (len == "j")
            ok = render(len, va_arg(args, uintmax_t));
        else if (len.empty() || len == "h" || len == "hh")
            ok = render(len, va_arg(args, unsigned int));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (len == "L")
            ok = render(len, va_arg(args, long double));
        else if (len.empty() || len == "l")
            ok = render("", va_arg(args, double)); // %lf is %f
        break;
    case 'p':
        if (len.empty())
            ok = render(len, va_arg(args, void*));
        break;
    default:
        break;
    }
    if (!ok)
        return false;
    // Widens byte by byte; the step through unsigned char keeps a byte above 0x7F from turning
    // into a negative character.
    for (char c : text)
        out += static_cast<CharT>(static_cast<unsigned char>(c));
    return true;
}

template <typename CharT>
bool FormatText(std::basic_string<CharT>& out, const Spec& spec, va_list& args) {
    // In a narrow format %s gives wide = (false != false), so narrow, and %S gives (false !=
    // true), so wide; in a wide format both results flip.
    bool upper = spec.conversion == 'S' || spec.conversion == 'C';
    bool isString = spec.conversion == 's' || spec.conversion == 'S';
    // Windows meaning: the plain form is the format's own character type,
    // the capital form the other one; h and l/w fix narrow and wide.
    bool wide = std::is_same_v<CharT, wchar_t> != upper;
    if (spec.narrowPrefix)
        wide = false;
    // Tested last, so the wide prefix wins when both kinds are present.
    if (spec.widePrefix)
        wide = true;

    std::basic_string<CharT> piece;
    // Precision shortens strings only; for characters it is ignored.
    std::size_t maxChars =
        spec.precision >= 0 && isString ? static_cast<std::size_t>(spec.precision) : kFormatLimit;
    if (isString) {
        if (wide) {
            const wchar_t* text = va_arg(args, const wchar_t*);
            AppendConverted(piece, text ? text : L"(null)", maxChars);
        } else {
            const char* text = va_arg(args, const char*);
            AppendConverted(piece, text ? text : "(null)", maxChars);
        }
    } else {
        if (wide) {
            wchar_t ch[2] = {static_cast<wchar_t>(va_arg(args, wint_t)), 0};
            AppendConverted(piece, ch, kFormatLimit);
        } else {
            // A char passed through "..." is promoted to int, so it has to be fetched as int.
            char ch[2] = {static_cast<char>(va_arg(args, int)), 0};
            AppendConverted(piece, ch, kFormatLimit);
        }
    }
    // Width is measured after conversion and precision, and the padding is spaces whatever the
    // other flags say. %-5.2s with "abc" gives "ab" and three spaces.
    std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    bool left = spec.flags.find('-') != std::string::npos;
    std::size_t pad = width > piece.size() ? width - piece.size() : 0;
    if (!left)
        out.append(pad, static_cast<CharT>(' '));
    out += piece;
    if (left)
        out.append(pad, static_cast<CharT>(' '));
    return true;
}

// Clears out first, so an empty format succeeds with empty text. On failure out may hold the part
// rendered so far, which callers must discard, as FormatV and AppendFormat do.
template <typename CharT>
bool FormatImpl(std::basic_string<CharT>& out, const CharT* format, va_list outerArgs) {
    va_list args;
    // The copy leaves the caller's list where it was. It is also needed for the va_list
    // references: where va_list is an array type, the parameter has decayed to a pointer and could
    // not bind to them.
    va_copy(args, outerArgs);
    bool ok = true;
    out.clear();
    for (const CharT* p = format; *p && ok;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        Spec spec;
        ok = ParseSpec(p, spec, args);
        if (!ok)
            break;
        switch (spec.conversion) {
        case 's':
        case 'S':
        case 'c':
        case 'C':
            ok = FormatText(out, spec, args);
            break;
        case 'n':
            // Writing through an argument is never what a format should do.
            ok = false;
            break;
        default:
            ok = FormatNumber(out, spec, args);
            break;
        }
        // Each piece is bounded on its own, but several together can pass the limit, so the total
        // is checked after each conversion.
        if (out.size() > kFormatLimit)
            ok = false;
    }
    // Failures leave the loop rather than return, so the copied list is ended on those paths too.
    va_end(args);
    return ok;
}

} // namespace

// Both the bytes C3 A9 and a lone E9 yield U+00E9, so converting back does not always restore the
// original bytes.
std::wstring KorvantNarrowToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t length = DecodeUtf8(text, i, cp);
        if (length == 0) {
            // Not UTF-8: keep the byte as the Latin-1 character of that value.
            out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
            // Steps over just the one bad byte, so a valid sequence right after it is still
            // decoded.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += length;
    }
    return out;
}

// Each wchar_t is taken as a whole code point. Surrogates are not paired up: each half becomes its
// own question mark.
std::string KorvantWideToNarrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        auto cp = static_cast<char32_t>(ch);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = U'?';
        AppendUtf8(out, cp);
    }
    return out;
}

bool KorvantFormatV(std::string& out, const char* format, va_list args) {
    return FormatImpl(out, format, args);
}

bool KorvantFormatV(std::wstring& out, const wchar_t* format, va_list args) {
    return FormatImpl(out, format, args);
}

// Case and space follow the "C" rules for narrow text (bytes of UTF-8
// sequences stay as they are) and the wide-character rules for wide text.
bool KorvantIsSpace(char c) {
    // The range from '\t' to '\r' is 9 to 13, which covers tab, newline, vertical tab, form feed
    // and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool KorvantIsSpace(wchar_t c) {
    // Follows the LC_CTYPE category of the current C locale, so trimming wide text can depend on
    // the program's setlocale call.
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

char KorvantToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

wchar_t KorvantToUpper(wchar_t c) {
    // Maps one character to one character, so MakeUpper can work in place and keep the length.
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

char KorvantToLower(char c) {
    // CompareNoCase folds with this, which settles the order of characters between the two cases:
    // '_' (95) sorts before 'A', because 'A' is compared as 'a' (97).
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

wchar_t KorvantToLower(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
