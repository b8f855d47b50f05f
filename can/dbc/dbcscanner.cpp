#include "dbcscanner.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace netlex {
namespace {

using namespace scan;

// The tokens of one character; Tok::End for every other character.
constexpr std::array<Tok, 256> MakeSingles() {
    std::array<Tok, 256> singles{};
    singles[':'] = Tok::Colon;
    singles['@'] = Tok::At;
    singles['|'] = Tok::Bar;
    singles['('] = Tok::LParen;
    singles[')'] = Tok::RParen;
    singles['['] = Tok::LBracket;
    singles[']'] = Tok::RBracket;
    singles[','] = Tok::Comma;
    singles[';'] = Tok::Semicolon;
    singles['/'] = Tok::Slash;
    singles['+'] = Tok::Sign;
    return singles;
}

constexpr std::array<Tok, 256> kSingles = MakeSingles();

// Compares with a literal of known length; the loop unrolls into a few
// compares where a library call would cost more than the compare itself.
template <std::size_t N> inline bool Eq(std::string_view word, const char (&literal)[N]) {
    if (word.size() != N - 1)
        return false;
    for (std::size_t i = 0; i < N - 1; ++i) {
        if (word[i] != literal[i])
            return false;
    }
    return true;
}

// The words that form a new-symbol line of the NS_ section when they stand
// directly before the line end.
bool IsNsSymbol(std::string_view w) {
    switch (w.size()) {
    case 3:
        return Eq(w, "CM_") || Eq(w, "BA_");
    case 4:
        return Eq(w, "VAL_") || Eq(w, "CAT_");
    case 6:
        return Eq(w, "FILTER");
    case 7:
        return Eq(w, "BA_DEF_") || Eq(w, "SGTYPE_");
    case 8:
        return Eq(w, "NS_DESC_") || Eq(w, "CAT_DEF_") || Eq(w, "EV_DATA_");
    case 10:
        return Eq(w, "VAL_TABLE_") || Eq(w, "BA_SGTYPE_") || Eq(w, "SIG_GROUP_");
    case 11:
        return Eq(w, "BA_DEF_DEF_") || Eq(w, "SGTYPE_VAL_");
    case 12:
        return Eq(w, "ENVVAR_DATA_") || Eq(w, "SIG_VALTYPE_");
    case 13:
        return Eq(w, "SIG_TYPE_REF_");
    case 14:
        return Eq(w, "BA_DEF_SGTYPE_");
    case 16:
        return Eq(w, "SIGTYPE_VALTYPE_");
    default:
        return false;
    }
}

Tok KeywordKind(std::string_view w) {
    switch (w.size()) {
    case 3:
        if (Eq(w, "BU_"))
            return Tok::Bu;
        if (Eq(w, "BO_"))
            return Tok::Bo;
        if (Eq(w, "SG_"))
            return Tok::Sg;
        if (Eq(w, "CM_"))
            return Tok::Cm;
        if (Eq(w, "BA_"))
            return Tok::Ba;
        if (Eq(w, "EV_"))
            return Tok::Ev;
        break;
    case 4:
        if (Eq(w, "CAT_"))
            return Tok::Cat;
        if (Eq(w, "VAL_"))
            return Tok::Val;
        break;
    case 6:
        if (Eq(w, "FILTER"))
            return Tok::Filter;
        break;
    case 7:
        if (Eq(w, "BA_DEF_"))
            return Tok::BaDef;
        if (Eq(w, "VERSION"))
            return Tok::Version;
        break;
    case 8:
        if (Eq(w, "CAT_DEF_"))
            return Tok::CatDef;
        break;
    case 10:
        if (Eq(w, "VAL_TABLE_"))
            return Tok::ValTable;
        if (Eq(w, "SIG_GROUP_"))
            return Tok::SigGroup;
        break;
    case 11:
        if (Eq(w, "BA_DEF_DEF_"))
            return Tok::BaDefDef;
        break;
    case 12:
        if (Eq(w, "ENVVAR_DATA_"))
            return Tok::EnvVarData;
        if (Eq(w, "SIG_VALTYPE_"))
            return Tok::SigValType;
        break;
    default:
        break;
    }
    return Tok::Identifier;
}

} // namespace

namespace scan {

bool IsReservedWordSlow(std::string_view word) {
    if (KeywordKind(word) != Tok::Identifier || IsNsSymbol(word))
        return true;
    // "NS_ :" at a line start and "BS_:" are keywords by what follows.
    return Eq(word, "NS_") || Eq(word, "BS_");
}

} // namespace scan

void ScannerOutput::Diagnostic(std::int64_t line, std::string_view text) {
    std::fprintf(stderr, "%lld: %.*s\n", static_cast<long long>(line),
                 static_cast<int>(text.size()), text.data());
}

void ScannerOutput::Echo(char c) {
    std::fputc(static_cast<unsigned char>(c), stdout);
}

Scanner::Scanner(ByteSource& source, ScannerOutput& output, std::size_t window)
    : source_(&source), output_(output),
      capacity_(window < kMinimumWindow ? kMinimumWindow : window) {
    // One byte more for the NUL that marks the window's end, so the scanning
    // loops need no bounds check of their own.
    window_.reset(new (std::nothrow) char[capacity_ + 1]);
    if (window_ == nullptr) {
        // Nothing to scan: the input ends here, at a NUL of its own.
        static char nothing = '\0';
        capacity_ = 0;
        cur_ = &nothing;
        end_ = &nothing;
        eof_ = true;
        failure_ = ScanFailure::NoMemory;
        output_.Diagnostic(line_, kNoSpaceForScanner);
        return;
    }
    cur_ = window_.get();
    end_ = window_.get();
    *end_ = '\0';
}

Scanner::Scanner(char* text, std::size_t size, ScannerOutput& output)
    : source_(nullptr), output_(output), capacity_(size), cur_(text), end_(text + size),
      eof_(true) {}

void Scanner::Refill() {
    char* start = window_.get();
    std::size_t keep = static_cast<std::size_t>(end_ - cur_);
    std::memmove(start, cur_, keep);
    base_ += cur_ - start;
    cur_ = start;
    end_ = start + keep;
    while (!eof_ && end_ < start + capacity_) {
        std::ptrdiff_t got =
            source_->Read(end_, capacity_ - static_cast<std::size_t>(end_ - start));
        if (got < 0) {
            failure_ = ScanFailure::ReadError;
            break;
        }
        if (got == 0) {
            eof_ = true;
            break;
        }
        end_ += got;
    }
    *end_ = '\0';
}

Tok Scanner::Fail(ScanFailure failure) {
    failure_ = failure;
    if (failure == ScanFailure::TokenOverflow)
        output_.Diagnostic(line_, "Token buffer overflow");
    if (failure == ScanFailure::ReadError)
        output_.Diagnostic(line_, "Read error");
    return Bare(Tok::Failed);
}

Tok Scanner::Make(Tok kind, const char* begin, const char* end, const char* next) {
    if (static_cast<std::size_t>(next - cur_) >= kTokenBufferSize)
        return Fail(ScanFailure::TokenOverflow);
    text_begin_ = begin;
    text_size_ = static_cast<std::size_t>(end - begin);
    token_line_ = line_;
    cur_ = next;
    line_start_ = false;
    return kind;
}

Tok Scanner::TakeNewline(const char* p) {
    // A Windows line end (CR LF) is one line end, as the text-mode reads of
    // the original hosts delivered it.
    Tok kind = Bare(Tok::Newline);
    cur_ = p + (*p == '\r' ? 2 : 1);
    line_start_ = true;
    ++line_;
    if (hook_ != nullptr && !hook_(hook_context_, line_)) {
        failure_ = ScanFailure::Stopped;
        return Bare(Tok::Failed);
    }
    return kind;
}

Tok Scanner::ScanWord() {
    const char* p = cur_;
    const char* q = IdentEnd(p + 1, end_);
    std::string_view word(p, static_cast<std::size_t>(q - p));
    if (word.size() == 3) {
        if (Eq(word, "NS_") && line_start_ && q[0] == ' ' && q[1] == ':') {
            static constexpr char kHeaderValue[] = "N";
            Tok kind = Make(Tok::NsHeader, p, q + 2, q + 2);
            text_begin_ = kHeaderValue;
            text_size_ = 1;
            return kind;
        }
        if (*q == ':' && (Eq(word, "BS_") || Eq(word, "BU_"))) {
            return Make(word[1] == 'S' ? Tok::Bs : Tok::Bu, p, q + 1, q + 1);
        }
    }
    bool before_line_end = *q == '\n' || (*q == '\r' && q[1] == '\n');
    if (before_line_end && IsNsSymbol(word))
        return Make(Tok::NsSymbol, p, q, q);
    return Make(KeywordKind(word), p, q, q);
}

Tok Scanner::ScanString() {
    const char* p = cur_;
    std::int64_t offset = base_ + (p - window_.get());
    const char* q = p + 1;
    std::int64_t newlines = 0;
    bool closed = false;
    if (unclosed_from_ < 0 || offset < unclosed_from_) {
        for (;;) {
            q = StringStop(q, end_);
            if (static_cast<std::size_t>(q - p) >= kTokenBufferSize)
                return Fail(ScanFailure::TokenOverflow);
            char c = *q;
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\n') {
                ++newlines;
                ++q;
                continue;
            }
            if (c == '\\') {
                if (q + 1 >= end_)
                    break; // the input ends inside the escape
                if (q[1] == '\n')
                    ++newlines;
                q += 2;
                continue;
            }
            if (c == '\0' && q >= end_)
                break; // the NUL is the window's end: no closing quote
            ++q;       // a NUL or carriage return inside the string
        }
    }
    if (!closed) {
        // Every quote behind this one is escaped in this quote's reading, so
        // none of them can start a complete string either.
        if (unclosed_from_ < 0 || offset < unclosed_from_)
            unclosed_from_ = offset;
        return Make(Tok::LoneQuote, p, p + 1, p + 1);
    }
    Tok kind = Make(Tok::String, p + 1, q, q + 1);
    if (kind == Tok::String)
        line_ += newlines;
    return kind;
}

Tok Scanner::Scan() {
    if (failure_ != ScanFailure::None)
        return Bare(Tok::Failed);
    for (;;) {
        // A run of blanks is skipped here rather than dispatched; only a run
        // that starts with a blank before 'M' or 'm' may be a multiplex mark and
        // goes on to the dispatch below.
        const char* p = SkipPlainBlanks();
        if (!eof_ && static_cast<std::size_t>(end_ - p) < kLookahead) {
            Refill();
            if (failure_ != ScanFailure::None)
                return Fail(failure_);
            continue;
        }
        if (p == end_)
            return Bare(Tok::End);
        char c = *p;
        // Tested in the order of their frequency in DBC files, with tables
        // rather than one jump on the character, which the processor
        // mispredicts more often.
        if (Is(c, kIdentStart))
            return ScanWord();
        Tok single = kSingles[static_cast<std::uint8_t>(c)];
        if (single != Tok::End) {
            text_begin_ = p;
            text_size_ = 1;
            token_line_ = line_;
            cur_ = p + 1;
            line_start_ = false;
            return single;
        }
        if (Is(c, kNumberStart)) {
            const char* q = NumberEnd(p);
            if (q != nullptr)
                return Make(Tok::Number, p, q, q);
            if (c == '-')
                return Make(Tok::Sign, p, p + 1, p + 1);
            output_.Echo(c); // a '.' that starts no number
            cur_ = p + 1;
            line_start_ = false;
            continue;
        }
        if (c == '\n' || (c == '\r' && p[1] == '\n'))
            return TakeNewline(p);
        if (c == '"')
            return ScanString();
        if (c == ' ') {
            // Only a blank run that starts with " M " or " m<digits> " gets
            // here: a multiplex mark, or else an ordinary run of blanks.
            if (p[1] == 'M' && p[2] == ' ')
                return Make(Tok::Multiplexer, p, p + 3, p + 3);
            const char* q = p + 2;
            while (*q == '-')
                ++q;
            if (p[1] == 'm' && Is(*q, kDigit)) {
                const char* digits = q;
                while (Is(*q, kDigit))
                    ++q;
                q = SkipExponent(q);
                if (*q == ' ')
                    return Make(Tok::Multiplexed, digits, q + 1, q + 1);
            }
            q = p + 1;
            while (*q == ' ' || *q == '\t')
                ++q;
            cur_ = q;
            line_start_ = false;
            continue;
        }
        // No rule matches this character: copied to the output and skipped.
        output_.Echo(c);
        cur_ = p + 1;
        line_start_ = false;
    }
}

} // namespace netlex
