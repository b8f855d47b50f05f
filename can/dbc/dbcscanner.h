// The DBC scanner: turns a byte source into the tokens of the DBC grammar,
// keeps the parse's line counter and reports every line end to a hook (the
// parser's progress callback).
//
// Longest match wins; of two rules matching the same length the keyword wins
// over the identifier. Token texts are views into the scanner's read window
// and stay valid only until the next token is scanned.
//
// Written by hand rather than generated: the rules are few and fixed, and
// each one (the start-of-line rule, the rules that look past their match, the
// line counting, the overflow limit) stays visible in one place, with no
// generator's buffer copies on the per-token path. Input is read in large
// blocks into a window (or scanned in place when it is already in memory);
// a NUL behind the last byte ends every scanning loop without a bounds check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dbcsource.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace netlex {

// Character classes of the scanning rules, shared by the scanner and its
// inline fast paths.
namespace scan {

enum : std::uint8_t {
    kIdentStart = 1,
    kIdentChar = 2,
    kDigit = 4,
    kStringStop = 8,
    kNumberStart = 16,
    // Behind a single blank: a character that starts no multiplex mark and
    // is no blank, so the blank is just a separator.
    kPlainAfterBlank = 32,
    // Taken by a rule without any effect but its token, wherever it stands
    // in a line: no quote, no line end, no character that is echoed. A '.'
    // is quiet only before a digit, which is for the caller to see.
    kQuietInLine = 64
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = kIdentStart | kIdentChar;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = kIdentStart | kIdentChar;
    classes['_'] = kIdentStart | kIdentChar;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = kIdentChar | kDigit | kNumberStart;
    for (int c = '!'; c < 256; ++c) {
        if (c != 'M' && c != 'm')
            classes[c] |= kPlainAfterBlank;
    }
    for (int c = 0; c < 256; ++c) {
        if (classes[c] & kIdentChar)
            classes[c] |= kQuietInLine;
    }
    for (char c : {' ', '\t', ':', '@', '|', '(', ')', '[', ']', ',', ';', '/', '+', '-'})
        classes[static_cast<unsigned char>(c)] |= kQuietInLine;
    classes['-'] |= kNumberStart;
    classes['.'] |= kNumberStart;
    // Inside a string only these need a second look; NUL may be the window's
    // end marker, and a carriage return is dropped from the value before a
    // line feed.
    classes['"'] |= kStringStop;
    classes['\\'] |= kStringStop;
    classes['\n'] |= kStringStop;
    classes['\r'] |= kStringStop;
    classes[0] |= kStringStop;
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, std::uint8_t mask) {
    return (kClasses[static_cast<std::uint8_t>(c)] & mask) != 0;
}

// The runs below are found sixteen bytes at a time where SSE2 is there (every
// x86-64 host); `end` is the NUL that closes the buffer, and no load reaches
// past it. Other hosts take the same runs a byte at a time.
#if defined(__SSE2__)
// Bytes of `v` from `low` to `high` (signed compares, so shifted into range).
inline __m128i InRange(__m128i v, char low, char high) {
    __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (high - low) + 1)));
}
#endif

// End of the run of letters, digits and '_' that starts at `p`.
[[gnu::always_inline]] inline const char* IdentEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i ident =
            _mm_or_si128(_mm_or_si128(InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'),
                                      InRange(v, '0', '9')),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(ident)) & 0xFFFFu;
        if (others != 0)
            return p + __builtin_ctz(others);
        p += 16;
    }
#else
    (void)end;
#endif
    while (Is(*p, kIdentChar))
        ++p;
    return p;
}

// First byte at or after `p` that a string needs to look at: a double
// quote, a backslash, a line feed, a carriage return or a NUL.
[[gnu::always_inline]] inline const char* StringStop(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The quote, the backslash, and every control character (line feed,
        // carriage return and NUL among them; a tab is looked at again).
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                    _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (found == 0) {
            p += 16;
            continue;
        }
        p += __builtin_ctz(found);
        if (Is(*p, kStringStop))
            return p;
        ++p;
    }
#else
    (void)end;
#endif
    while (!Is(*p, kStringStop))
        ++p;
    return p;
}

// Skips an exponent ('E' or 'e', a required sign, digits) if one follows.
inline const char* SkipExponent(const char* q) {
    if ((*q == 'E' || *q == 'e') && (q[1] == '+' || q[1] == '-') && Is(q[2], kDigit)) {
        q += 3;
        while (Is(*q, kDigit))
            ++q;
    }
    return q;
}

// End of the number that starts at `p` ('-'s, digits with an optional
// fraction or a fraction alone, an optional exponent), or null when no
// number starts there.
inline const char* NumberEnd(const char* p) {
    const char* q = p;
    while (*q == '-')
        ++q;
    if (Is(*q, kDigit)) {
        while (Is(*q, kDigit))
            ++q;
        if (*q == '.' && Is(q[1], kDigit)) {
            q += 2;
            while (Is(*q, kDigit))
                ++q;
        }
    } else if (*q == '.' && Is(q[1], kDigit)) {
        q += 2;
        while (Is(*q, kDigit))
            ++q;
    } else {
        return nullptr;
    }
    return SkipExponent(q);
}

// A word that is not an identifier wherever it stands in a statement (a
// keyword, a new-symbol word, or one that becomes a keyword by what follows
// it). Every one of them ends in '_' but FILTER and VERSION.
bool IsReservedWordSlow(std::string_view word);
[[gnu::always_inline]] inline bool IsReservedWord(std::string_view word) {
    if (word.back() != '_' && word.size() != 6 && word.size() != 7)
        return false;
    return IsReservedWordSlow(word);
}

} // namespace scan

enum class Tok : std::uint8_t {
    End, // end of the input
    Version,
    LoneQuote, // a double quote that starts no complete string
    NsHeader,  // "NS_ :" at the start of a line
    NsSymbol,  // a new-symbol keyword directly followed by the line end
    Bs,        // "BS_:"
    Bu,        // "BU_" or "BU_:"
    Bo,
    Sg,
    Cm,
    BaDefDef,
    BaDef,
    Ba,
    CatDef,
    Cat,
    Ev,
    EnvVarData,
    Val,
    ValTable,
    Filter,
    SigValType,
    SigGroup,
    Number,
    Identifier,
    Multiplexer, // " M "
    Multiplexed, // " m<digits> ", text from the first digit on
    String,      // text between the quotes
    Colon,
    At,
    Bar,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semicolon,
    Slash,
    Sign, // '+' or '-' standing alone
    Newline,
    // The scanner cannot go on; the parse ends (see Scanner::failure()).
    Failed,
};

struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    std::int64_t line = 1; // line on which the token starts
};

// Written when the buffer the scanner reads from cannot be allocated.
inline constexpr char kNoSpaceForScanner[] = "No space for scanner!";

// Where the scanner's diagnostics and the characters no rule matches go.
class ScannerOutput {
public:
    virtual ~ScannerOutput() = default;
    // Written as "<line>: <text>" and a line break; standard error by default.
    virtual void Diagnostic(std::int64_t line, std::string_view text);
    // A character that matches no rule; standard output by default.
    virtual void Echo(char c);
};

enum class ScanFailure : std::uint8_t {
    None,
    TokenOverflow, // a token longer than the token buffer
    Stopped,       // the line-end hook asked to stop
    ReadError,
    NoMemory, // the read window could not be allocated
};

class Scanner {
public:
    // The token buffer of the original scanner: no token may reach this many
    // characters.
    static constexpr std::size_t kTokenBufferSize = 100000;
    static constexpr std::size_t kDefaultWindow = std::size_t{1} << 20;
    // Bytes that must be in the window ahead of a token start: the longest
    // token plus what the rules look at behind it.
    static constexpr std::size_t kLookahead = kTokenBufferSize + 16;
    static constexpr std::size_t kMinimumWindow = kLookahead + 4096;

    // Called for every line end with the line counter just advanced; a false
    // answer stops the scan.
    using LineHook = bool (*)(void* context, std::int64_t line);

    // When the read window cannot be allocated the scanner writes "No space
    // for scanner!", answers failure() NoMemory and scans nothing.
    Scanner(ByteSource& source, ScannerOutput& output, std::size_t window = kDefaultWindow);
    // Scans input already in memory in place, without a read window of its
    // own: `text[size]` must be a NUL that stays there while the scanner
    // lives.
    Scanner(char* text, std::size_t size, ScannerOutput& output);

    void set_line_hook(LineHook hook, void* context) {
        hook_ = hook;
        hook_context_ = context;
    }

    // Scans the next token and returns its kind; its text and line stay
    // readable through text() and token_line() until the next call.
    Tok Scan();
    std::string_view text() const { return std::string_view(text_begin_, text_size_); }
    std::int64_t token_line() const { return token_line_; }

    Token Next() {
        Tok kind = Scan();
        return Token{kind, text(), token_line_};
    }

    // Fast paths for a parser that knows which token should come next: each
    // takes that token, after any blanks, and answers false (or Tok::End)
    // without taking anything when something else comes. They apply only
    // while the rest of the input is all in memory; the general Scan() covers
    // every other case, and reports what these leave alone.
    bool TrySingle(char c) {
        if (!eof_ || failure_ != ScanFailure::None)
            return false;
        const char* p = SkipPlainBlanks();
        if (*p != c || p == end_)
            return false;
        text_begin_ = p;
        text_size_ = 1;
        token_line_ = line_;
        cur_ = p + 1;
        line_start_ = false;
        return true;
    }

    bool TryNumber() {
        if (!eof_ || failure_ != ScanFailure::None)
            return false;
        const char* p = SkipPlainBlanks();
        if (!scan::Is(*p, scan::kNumberStart))
            return false;
        const char* q = scan::NumberEnd(p);
        if (q == nullptr || static_cast<std::size_t>(q - p) >= kTokenBufferSize)
            return false;
        text_begin_ = p;
        text_size_ = static_cast<std::size_t>(q - p);
        token_line_ = line_;
        cur_ = q;
        line_start_ = false;
        return true;
    }

    // Scans a name or keyword if one comes next and returns its kind.
    Tok TryWord() {
        if (!eof_ || failure_ != ScanFailure::None)
            return Tok::End;
        const char* p = SkipPlainBlanks();
        if (!scan::Is(*p, scan::kIdentStart))
            return Tok::End;
        return ScanWord();
    }

    std::int64_t line() const { return line_; }
    ScanFailure failure() const { return failure_; }

    // For a parser that reads a common statement line straight from the
    // buffer: where the unread input starts (null after a failure) and the
    // NUL that ends what is in memory. The parser either takes a whole
    // statement this way, through Resume() or TakeNewline(), or nothing.
    const char* rest() const { return failure_ == ScanFailure::None ? cur_ : nullptr; }
    const char* limit() const { return end_; }
    // Once a quote has found no partner, quotes behind it are lone quotes:
    // only the token-by-token reading knows which.
    bool may_have_lone_quotes() const { return unclosed_from_ >= 0; }
    // Takes the word at the cursor (after blanks) as a token of `kind`.
    Tok TakeWord(Tok kind, std::string_view word) {
        text_begin_ = word.data();
        text_size_ = word.size();
        token_line_ = line_;
        cur_ = word.data() + word.size();
        line_start_ = false;
        return kind;
    }
    // Goes on at `next`, in the middle of a line.
    void Resume(const char* next) {
        cur_ = next;
        line_start_ = false;
    }
    // Takes the line end at `p` (a line feed, or a carriage return before
    // one) as Scan() does: Tok::Newline, or Tok::Failed when the line-end
    // hook stops the scan.
    Tok TakeNewline(const char* p);

private:
    void Refill();
    Tok Fail(ScanFailure failure);
    Tok Make(Tok kind, const char* begin, const char* end, const char* next);
    // A token without text, on the current line.
    Tok Bare(Tok kind) {
        text_size_ = 0;
        token_line_ = line_;
        return kind;
    }
    Tok ScanWord();
    Tok ScanString();

    // Skips a run of blanks, unless it starts with a blank before 'M' or 'm'
    // (which may be a multiplex mark); returns where the next token starts.
    const char* SkipPlainBlanks() {
        const char* p = cur_;
        if ((*p == ' ' && p[1] != 'M' && p[1] != 'm') || *p == '\t') {
            do
                ++p;
            while (*p == ' ' || *p == '\t');
            cur_ = p;
            line_start_ = false;
        }
        return p;
    }

    ByteSource* source_; // null for input scanned in place
    ScannerOutput& output_;
    std::unique_ptr<char[]> window_;
    std::size_t capacity_;
    const char* cur_;
    char* end_;
    std::int64_t base_ = 0; // input offset of window_[0]
    bool eof_ = false;
    bool line_start_ = true;
    std::int64_t line_ = 1;
    // Input offset from which every double quote is known to start no complete
    // string (a quote that finds no partner proves it for all quotes behind it).
    std::int64_t unclosed_from_ = -1;
    ScanFailure failure_ = ScanFailure::None;
    // The last token's text and line. Kept here rather than returned in one
    // record: the parser reads them field by field, which the processor
    // forwards from the stores at once.
    const char* text_begin_ = nullptr;
    std::size_t text_size_ = 0;
    std::int64_t token_line_ = 1;
    LineHook hook_ = nullptr;
    void* hook_context_ = nullptr;
};

} // namespace netlex
