#include "dbcparser.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace netlex {
namespace {

enum class ParseEnd { Accepted = 0, Failed = 1, OutOfMemory = 3, ReadError = 4, Stopped = 5 };

// Statements in the order of their error texts.
enum Statement : int {
    kVersion,
    kNs,
    kBs,
    kBu,
    kBo,
    kSg,
    kCm,
    kCmBu,
    kCmBo,
    kCmSg,
    kCmEv,
    kBa,
    kBaDef,
    kBaDefDef,
    kCatDef,
    kCat,
    kEv,
    kEnvVarData,
    kVal,
    kValTable,
    kFilter,
    kSigValType,
    kSigGroup,
};

constexpr const char* kErrorTexts[] = {
    "Error in VERSION statement! (syntax error)",
    "Error in NS statement! (syntax error)",
    "Error in BS statement! (syntax error)",
    "Error in BU statement! (syntax error)",
    "Error in BO statement! (syntax error)",
    "Error in SG statement! (syntax error)",
    "Error in CM statement! (syntax error)",
    "Error in CM BU statement! (syntax error)",
    "Error in CM BO statement! (syntax error)",
    "Error in CM SG statement! (syntax error)",
    "Error in CM EV statement! (syntax error)",
    "Error in BA statement! (syntax error)",
    "Error in BA_DEF statement! (syntax error)",
    "Error in BA_DEF_DEF statement! (syntax error)",
    "Error in CAT_DEF statement! (syntax error)",
    "Error in CAT statement! (syntax error)",
    "Error in EV statement! (syntax error)",
    "Error in ENVVAR_DATA statement! (syntax error)",
    "Error in VAL statement! (syntax error)",
    "Error in VAL_TABLE statement! (syntax error)",
    "Error in FILTER statement! (syntax error)",
    "Error in SIG_VALTYPE statement! (syntax error)",
    "Error in SIG_GROUP statement! (syntax error)",
};

constexpr const char kUnknownKeyword[] = "Warning: Unknown-Keyword or EOF without CR&LF!";
constexpr const char kIncompleteVal[] = "Warning: VAL statement may be incomplete!";
constexpr const char kBsText[] = "BS-Keyword!  Set Status = 3";
constexpr const char kTokenOverflow[] = "Token buffer overflow";
constexpr const char kStackOverflow[] = "Parser stack overflow";
constexpr const char kNoSpaceForStacks[] = "Not enough space for parser stacks";

// Decimal digits with wrap-around modulo 2^32; a leading '-' negates.
std::int32_t ToInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    while (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(s[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// As the C library converts decimal text to double.
double ToReal(std::string_view s) {
    // Most numbers of a DBC file are short decimals: with at most 15 digits
    // the digits form an exact integer, and dividing it by an exact power of
    // ten rounds once, correctly, to the same double the full conversion gives.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    std::uint64_t mantissa = 0; // wraps harmlessly past 19 digits: used only up to 15
    int digits = 0;
    int fraction = -1; // digits after the '.', -1 without one
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    if (i == s.size() && digits > 0 && digits <= 15) {
        double value = static_cast<double>(mantissa);
        if (fraction > 0)
            value /= kPowers[fraction];
        return s[0] == '-' ? -value : value;
    }
    double value = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        std::string text(s);
        return std::strtod(text.c_str(), nullptr);
    }
    if (result.ec != std::errc())
        return 0;
    return value;
}

// The texts of one statement, each NUL-terminated, one after another. Kept
// by offset, since the block moves when it grows.
class TextArena {
public:
    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }
    void clear() { size_ = 0; }
    void Reserve(std::size_t more) {
        if (capacity_ - size_ < more)
            Grow(more);
    }
    // Adds the text and its NUL; returns its offset.
    std::size_t Add(const char* text, std::size_t size) {
        Reserve(size + 1);
        std::size_t offset = size_;
        if (size > 0)
            std::memcpy(data_.get() + size_, text, size);
        size_ += size;
        data_[size_++] = '\0';
        return offset;
    }
    // Adds a text that lies in a buffer readable up to `readable_end`: a
    // short one is moved in one fixed-size copy, bytes behind it included
    // (they are overwritten later or never read).
    std::size_t AddLine(const char* text, std::size_t size, const char* readable_end) {
        constexpr std::size_t kChunk = 64;
        if (size >= kChunk || readable_end - text < static_cast<std::ptrdiff_t>(kChunk))
            return Add(text, size);
        Reserve(kChunk + 1);
        std::size_t offset = size_;
        std::memcpy(data_.get() + size_, text, kChunk);
        size_ += size;
        data_[size_++] = '\0';
        return offset;
    }
    // Adds one character; room for it must have been reserved.
    void PushReserved(char c) { data_[size_++] = c; }
    // Ends a text inside what was added, at `offset`.
    void TerminateAt(std::size_t offset) { data_[offset] = '\0'; }

private:
    void Grow(std::size_t more) {
        std::size_t capacity = capacity_ == 0 ? 4096 : capacity_;
        while (capacity - size_ < more)
            capacity *= 2;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a statement line in its common form straight from the scanner's
// buffer. Each step answers false where the line departs from that form in
// any way (a multiplex mark where none belongs, a keyword in a name's place,
// an escape, a line end or a carriage return inside a string, a character no
// rule takes, the end of what is in memory); the caller then leaves the
// whole statement to the token-by-token reading, which decides what it is.
// The steps follow the scanner's rules exactly where they accept.
// Its steps are inlined into each statement's reading, where the cursor
// stays in a register.
struct LineReader {
    const char* p;
    const char* end; // the NUL behind what is in memory
    const char* start;

    // Whether the blank at `q` starts a multiplex mark: " M " or
    // " m<digits> " (minus signs and an exponent allowed, as the scanner
    // reads it).
    static bool MarkAt(const char* q) {
        if (q[1] == 'M')
            return q[2] == ' ';
        if (q[1] != 'm')
            return false;
        q += 2;
        while (*q == '-')
            ++q;
        if (!scan::Is(*q, scan::kDigit))
            return false;
        while (scan::Is(*q, scan::kDigit))
            ++q;
        return *scan::SkipExponent(q) == ' ';
    }

    // Blanks and tabs are the only blanks, and lie below every printable
    // character.
    static bool AboveBlank(char c) { return static_cast<unsigned char>(c) > ' '; }

    [[gnu::always_inline]] bool Blanks() {
        if (AboveBlank(*p))
            return true;
        if (*p == ' ' && scan::Is(p[1], scan::kPlainAfterBlank)) {
            ++p; // the one blank between two tokens
            return true;
        }
        if (*p != ' ' && *p != '\t')
            return true;
        const char* next = SkipSomeBlanks(p);
        if (next == nullptr)
            return false;
        p = next;
        return true;
    }

    // The rarer runs of blanks, out of line (and off the cursor's register):
    // where they continue behind the run, or null where they begin a
    // multiplex mark.
    [[gnu::noinline]] static const char* SkipSomeBlanks(const char* q) {
        if (*q == ' ' && (q[1] == 'M' || q[1] == 'm'))
            return MarkAt(q) ? nullptr : q + 1;
        do
            ++q;
        while (*q == ' ' || *q == '\t');
        return q;
    }

    [[gnu::always_inline]] bool Char(char c) {
        if (*p == c) {
            ++p;
            return true;
        }
        if (!Blanks() || *p != c)
            return false;
        ++p;
        return true;
    }

    [[gnu::always_inline]] bool Number(std::string_view& text) {
        if (!Blanks())
            return false;
        const char* q = scan::NumberEnd(p);
        if (q == nullptr)
            return false;
        text = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q;
        return true;
    }

    // Integers and reals are converted as they are read, where the number
    // is plain ([-]digits, and for reals an optional fraction, 15 digits at
    // most): with the same arithmetic as ToInt() and ToReal(). Every other
    // form takes the text and the general conversion.
    [[gnu::always_inline]] bool Int(std::int32_t& value) {
        if (!Blanks())
            return false;
        const char* q = p + (*p == '-');
        const char* digits = q;
        std::uint32_t magnitude = 0;
        while (scan::Is(*q, scan::kDigit)) {
            magnitude = magnitude * 10u + static_cast<std::uint32_t>(*q - '0');
            ++q;
        }
        if (q == digits || *q == '.' || *q == 'E' || *q == 'e')
            return Take(SlowInt(p, value));
        value = static_cast<std::int32_t>(*p == '-' ? 0u - magnitude : magnitude);
        p = q;
        return true;
    }

    [[gnu::always_inline]] bool Real(double& value) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        if (!Blanks())
            return false;
        const char* q = p + (*p == '-');
        const char* digits = q;
        std::uint64_t mantissa = 0;
        while (scan::Is(*q, scan::kDigit)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
            ++q;
        }
        std::ptrdiff_t count = q - digits;
        std::ptrdiff_t fraction = 0;
        if (*q == '.' && scan::Is(q[1], scan::kDigit)) {
            const char* first = ++q;
            while (scan::Is(*q, scan::kDigit)) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
                ++q;
            }
            fraction = q - first;
            count += fraction;
        }
        if (count == 0 || count > 15 || *q == 'E' || *q == 'e')
            return Take(SlowReal(p, value));
        double magnitude = static_cast<double>(mantissa);
        if (fraction > 0)
            magnitude /= kPowers[fraction];
        value = *p == '-' ? -magnitude : magnitude;
        p = q;
        return true;
    }

    // Moves the cursor to `next` unless it is null.
    bool Take(const char* next) {
        if (next == nullptr)
            return false;
        p = next;
        return true;
    }

    // The number at `q` by the general rules and conversions: its end, or
    // null where no number starts.
    [[gnu::noinline]] static const char* SlowInt(const char* q, std::int32_t& value) {
        const char* end = scan::NumberEnd(q);
        if (end != nullptr)
            value = ToInt(std::string_view(q, static_cast<std::size_t>(end - q)));
        return end;
    }

    [[gnu::noinline]] static const char* SlowReal(const char* q, double& value) {
        const char* end = scan::NumberEnd(q);
        if (end != nullptr)
            value = ToReal(std::string_view(q, static_cast<std::size_t>(end - q)));
        return end;
    }

    // A sign standing alone: '+', or a '-' that starts no number.
    [[gnu::always_inline]] bool Sign(std::int32_t& sign) {
        if (!Blanks())
            return false;
        if (*p == '+') {
            sign = 1;
        } else if (*p == '-' && scan::NumberEnd(p) == nullptr) {
            sign = -1;
        } else {
            return false;
        }
        ++p;
        return true;
    }

    // Any word: a name or a keyword.
    [[gnu::always_inline]] bool AnyWord(std::string_view& text) {
        if (!Blanks() || !scan::Is(*p, scan::kIdentStart))
            return false;
        const char* q = scan::IdentEnd(p + 1, end);
        text = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q;
        return true;
    }

    // A word that is an identifier wherever it stands.
    [[gnu::always_inline]] bool Name(std::string_view& text) {
        const char* before = p;
        if (!AnyWord(text))
            return false;
        if (!scan::IsReservedWord(text))
            return true;
        p = before;
        return false;
    }

    // A string without escapes, line ends or carriage returns.
    [[gnu::always_inline]] bool String(std::string_view& text) {
        if (!Blanks() || *p != '"')
            return false;
        const char* q = scan::StringStop(p + 1, end);
        if (*q != '"')
            return false;
        text = std::string_view(p + 1, static_cast<std::size_t>(q - p - 1));
        p = q + 1;
        return true;
    }

    [[gnu::always_inline]] bool AtLineEnd() {
        if (!Blanks())
            return false;
        return *p == '\n' || (*p == '\r' && p[1] == '\n');
    }

    // No token of a line this short can overflow the scanner's token buffer.
    bool Short() const { return static_cast<std::size_t>(p - start) < Scanner::kTokenBufferSize; }
};

// Lists longer than this are left to the token-by-token reading, which
// keeps the count of a statement's tokens.
constexpr int kShortcutListLimit = 400;

class DbcParser {
public:
    DbcParser(ByteSource& source, std::int32_t total_rows, const DBCCallbackTable& callbacks,
              ScannerOutput& output, std::size_t window, Shortcuts shortcuts)
        : cb_(callbacks), output_(output), scanner_(source, output, window),
          total_rows_(total_rows), shortcuts_(shortcuts == Shortcuts::On) {}

    DbcParser(char* text, std::size_t size, std::int32_t total_rows,
              const DBCCallbackTable& callbacks, ScannerOutput& output, Shortcuts shortcuts)
        : cb_(callbacks), output_(output), scanner_(text, size, output), total_rows_(total_rows),
          shortcuts_(shortcuts == Shortcuts::On) {}

    // Allocates what the parse works in, once the scanner stands: false,
    // after writing why, when memory is short (the parse result is then 3).
    bool Setup() {
        if (scanner_.failure() == ScanFailure::NoMemory)
            return false; // the scanner has said so
        try {
            Prepare();
        } catch (const std::bad_alloc&) {
            output_.Diagnostic(scanner_.line(), kNoSpaceForStacks);
            return false;
        }
        return true;
    }

    ParseEnd Run() {
        try {
            return RunGrammar();
        } catch (const std::bad_alloc&) {
            return ParseEnd::OutOfMemory;
        }
    }

    // The result by what was counted: a stop before everything, errors
    // before warnings.
    std::int32_t Finish(ParseEnd end) const {
        if (end == ParseEnd::Stopped)
            return NetlexStopped;
        if (end == ParseEnd::ReadError)
            return NetlexCannotOpen;
        if (errors_ > 0)
            return NetlexErrors;
        if (warnings_ > 0)
            return NetlexWarnings;
        return static_cast<std::int32_t>(end);
    }

    std::int64_t errors() const { return errors_; }
    std::int64_t warnings() const { return warnings_; }

private:
    enum class Outcome { Done, Error, Unknown };

    void Prepare() {
        arena_.Reserve(4096);
        texts_.reserve(50);
        numbers_.reserve(10);
        pointers_.reserve(51);
        if (cb_.ProgressCallback != nullptr)
            scanner_.set_line_hook(&DbcParser::OnLine, this);
    }
    static constexpr std::size_t kNoText = static_cast<std::size_t>(-1);

    ParseEnd RunGrammar() {
        Advance();
        if (abort_)
            return end_;
        if (Kind() == Tok::End) {
            // The grammar needs at least one line.
            ReportSyntax(DBCWarningUnknownKeyword, kUnknownKeyword, t_.line);
            return abort_ ? end_ : ParseEnd::Failed;
        }
        for (;;) {
            if (abort_)
                return end_;
            if (Fast())
                TakeKeywordShortcut();
            if (Kind() == Tok::End)
                return ParseEnd::Accepted;
            if (Kind() == Tok::Newline) {
                ShiftNewline();
                continue;
            }
            statement_tokens_ = 0;
            arena_.clear();
            texts_.clear();
            numbers_.clear();
            spans_.clear();
            Outcome outcome = ParseStatement();
            if (abort_)
                return end_;
            if (outcome == Outcome::Done) {
                if (Fast())
                    TakeLineEndShortcut();
                Kind();
                if (abort_)
                    return end_;
                if (Kind() == Tok::Newline) {
                    ShiftNewline();
                    continue;
                }
                outcome = Outcome::Unknown; // more on the line than the statement holds, or no
                                            // final line end
            }
            // The record carries the line of the token that does not fit, a
            // mend: the line counter has already passed the line end of a
            // statement cut short there, and would name the line after it.
            if (outcome == Outcome::Error) {
                ReportSyntax(DBCErrorSyntax, kErrorTexts[statement_], t_.line);
            } else {
                ReportSyntax(DBCWarningUnknownKeyword, kUnknownKeyword, t_.line);
            }
            if (!SkipLine())
                return abort_ ? end_ : ParseEnd::Failed;
        }
    }

    Outcome ParseStatement() {
        switch (Kind()) {
        case Tok::Version:
            return ParseVersion();
        case Tok::NsHeader:
        case Tok::NsSymbol:
            return ParseNs();
        case Tok::Bs:
            return ParseBs();
        case Tok::Bu:
            return ParseBu();
        case Tok::Bo:
            return ParseBo();
        case Tok::Sg:
            return ParseSg();
        case Tok::Cm:
            return ParseCm();
        case Tok::Ba:
            return ParseBa();
        case Tok::BaDef:
            return ParseBaDef();
        case Tok::BaDefDef:
            return ParseBaDefDef();
        case Tok::CatDef:
            return ParseCatDef();
        case Tok::Cat:
            return ParseCat();
        case Tok::Ev:
            return ParseEv();
        case Tok::EnvVarData:
            return ParseEnvVarData();
        case Tok::Val:
            return ParseVal();
        case Tok::ValTable:
            return ParseValTable();
        case Tok::Filter:
            return ParseFilter();
        case Tok::SigValType:
            return ParseSigValType();
        case Tok::SigGroup:
            return ParseSigGroup();
        default:
            return Outcome::Unknown;
        }
    }

    // --- tokens ---------------------------------------------------------

    // The lookahead token, scanned when it is first needed.
    [[gnu::always_inline]] Tok Kind() {
        if (!have_)
            Advance();
        return t_.kind;
    }

    [[gnu::noinline]] void Advance() {
        have_ = true;
        if (abort_) {
            t_ = Token{Tok::Failed, {}, scanner_.line()};
            return;
        }
        Took(scanner_.Scan());
        if (t_.kind == Tok::Failed)
            OnScanFailure();
    }

    // The token the scanner has just taken.
    void Took(Tok kind) {
        t_.kind = kind;
        t_.text = scanner_.text();
        t_.line = scanner_.token_line();
    }

    // Where the parser knows which token should come next it asks the
    // scanner for just that one; anything else goes the general way.
    bool Fast() const { return shortcuts_ && !have_ && !abort_; }

    static char CharOf(Tok kind) {
        switch (kind) {
        case Tok::Colon:
            return ':';
        case Tok::At:
            return '@';
        case Tok::Bar:
            return '|';
        case Tok::LParen:
            return '(';
        case Tok::RParen:
            return ')';
        case Tok::LBracket:
            return '[';
        case Tok::RBracket:
            return ']';
        case Tok::Comma:
            return ',';
        case Tok::Semicolon:
            return ';';
        default:
            return 0;
        }
    }

    bool TakeFastSingle(Tok kind) {
        char c = CharOf(kind);
        if (c == 0 || !scanner_.TrySingle(c))
            return false;
        Took(kind);
        return true;
    }

    // The current token becomes part of the statement.
    void Accept() {
        if (accepted_since_error_ < 3)
            ++accepted_since_error_;
        if (++statement_tokens_ > kMaxStatementTokens) {
            output_.Diagnostic(t_.line, kStackOverflow);
            // Also reported as an error record, a mend: a host without a console
            // would otherwise see result 1 and not one word of why or where.
            ReportEnd(kStackOverflow, t_.line);
        }
    }

    void Shift() {
        Accept();
        have_ = false;
    }

    // Accepts the statement's last token. The next one is read only when it
    // is needed: after the statement has been delivered.
    void Last() { Shift(); }

    void ShiftNewline() {
        if (accepted_since_error_ < 3)
            ++accepted_since_error_;
        have_ = false;
    }

    bool SkipLine() {
        if (shortcuts_ && !abort_ &&
            (!have_ || (t_.kind != Tok::Newline && t_.kind != Tok::End && t_.kind != Tok::Failed)))
            SkipLineShortcut();
        for (;;) {
            if (abort_)
                return false;
            Tok kind = Kind();
            if (kind == Tok::Newline)
                break;
            if (kind == Tok::End)
                return false;
            have_ = false;
        }
        ShiftNewline();
        return !abort_;
    }

    bool Take(Tok kind) {
        if (Fast() && TakeFastSingle(kind)) {
            Accept();
            return true;
        }
        if (Kind() != kind)
            return false;
        Shift();
        return true;
    }

    bool TakeInt(std::int32_t& value) {
        if (Fast() && scanner_.TryNumber()) {
            Took(Tok::Number);
            value = ToInt(t_.text);
            Accept();
            return true;
        }
        if (Kind() != Tok::Number)
            return false;
        value = ToInt(t_.text);
        Shift();
        return true;
    }

    bool TakeReal(double& value) {
        if (Fast() && scanner_.TryNumber()) {
            Took(Tok::Number);
            value = ToReal(t_.text);
            Accept();
            return true;
        }
        if (Kind() != Tok::Number)
            return false;
        value = ToReal(t_.text);
        Shift();
        return true;
    }

    // Takes an identifier or string, kept for the record when `keep`.
    bool TakeText(Tok kind, bool keep, std::size_t& text) {
        if (kind == Tok::Identifier && Fast()) {
            Tok word = scanner_.TryWord();
            if (word != Tok::End) {
                have_ = true;
                Took(word);
                if (word == Tok::Failed)
                    OnScanFailure();
            }
        }
        if (Kind() != kind)
            return false;
        text = keep ? Keep() : kNoText;
        Shift();
        return true;
    }

    bool TakeLast(Tok kind) {
        if (Fast() && TakeFastSingle(kind)) {
            Last();
            return true;
        }
        if (Kind() != kind)
            return false;
        Last();
        return true;
    }

    // Copies the current token's text for the record. Windows line ends
    // inside strings arrive as one line feed, as the hosts' text-mode reads
    // delivered them.
    std::size_t Keep() {
        std::string_view text = t_.text;
        if (Kind() != Tok::String || std::memchr(text.data(), '\r', text.size()) == nullptr)
            return arena_.Add(text.data(), text.size());
        std::size_t offset = arena_.size();
        arena_.Reserve(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            arena_.PushReserved(text[i]);
        }
        arena_.PushReserved('\0');
        return offset;
    }

    const char* At(std::size_t offset) const {
        return offset == kNoText ? "" : arena_.data() + offset;
    }

    const char* const* TextList() {
        std::size_t count = texts_.size();
        if (pointers_.size() < count + 1)
            pointers_.resize(count + 1);
        for (std::size_t i = 0; i < count; ++i)
            pointers_[i] = At(texts_[i]);
        pointers_[count] = nullptr;
        return pointers_.data();
    }

    const std::int32_t* NumberList() {
        numbers_.push_back(0);
        return numbers_.data();
    }

    std::int32_t TextCount() const { return static_cast<std::int32_t>(texts_.size()); }

    // --- reports --------------------------------------------------------

    void Abort(ParseEnd end) {
        if (abort_)
            return;
        abort_ = true;
        end_ = end;
        t_ = Token{Tok::Failed, {}, scanner_.line()};
        have_ = true;
    }

    void Deliver(DBCCallback callback, const void* record) {
        if (abort_)
            return;
        if (callback(record) == 0)
            Abort(ParseEnd::Stopped);
    }

    // Errors count whether or not the host listens, so that a broken file
    // never passes as clean; warnings count only for a listening host.
    void Report(std::int32_t type, const char* text, std::int64_t line) {
        if (type == DBCErrorSyntax) {
            ++errors_;
        } else {
            if (cb_.ErrorCallback == nullptr)
                return;
            ++warnings_;
        }
        if (cb_.ErrorCallback == nullptr)
            return;
        DBCErrorRecord record{type, text, static_cast<std::int32_t>(line)};
        Deliver(cb_.ErrorCallback, &record);
    }

    // An error that ends the parse: the host hears of it, but its answer
    // cannot turn the failed parse into a stopped one (result 1, never 5).
    void ReportEnd(const char* text, std::int64_t line) {
        ++errors_;
        if (cb_.ErrorCallback != nullptr && !abort_) {
            DBCErrorRecord record{DBCErrorSyntax, text, static_cast<std::int32_t>(line)};
            cb_.ErrorCallback(&record);
        }
        Abort(ParseEnd::Failed);
    }

    void ReportSyntax(std::int32_t type, const char* text, std::int64_t line) {
        // Errors close behind another one are mostly its echo: only a syntax
        // error after three accepted tokens is written out.
        if (accepted_since_error_ >= 3)
            output_.Diagnostic(line, "Syntax error");
        accepted_since_error_ = 0;
        Report(type, text, line);
    }

    void OnScanFailure() {
        switch (scanner_.failure()) {
        case ScanFailure::Stopped:
            Abort(ParseEnd::Stopped);
            return;
        case ScanFailure::TokenOverflow:
            ReportEnd(kTokenOverflow, scanner_.line());
            return;
        case ScanFailure::ReadError:
            Abort(ParseEnd::ReadError);
            return;
        case ScanFailure::NoMemory:
            Abort(ParseEnd::OutOfMemory);
            return;
        case ScanFailure::None:
            return;
        }
    }

    static bool OnLine(void* context, std::int64_t line) {
        auto* self = static_cast<DbcParser*>(context);
        DBCProgressRecord record{};
        record.percent = self->Percent(line);
        record.line = static_cast<std::int32_t>(line);
        return self->cb_.ProgressCallback(&record) != 0;
    }

    // line x 100 / total lines. Lines mostly come one at a time: then the
    // quotient is carried on from the last one (with 100 or more lines it
    // grows by at most 1) instead of dividing once per line.
    std::int32_t Percent(std::int64_t line) {
        // A file can shrink between the line count and the parse, or count no
        // lines at all: never divide by zero.
        if (total_rows_ <= 0)
            return 100;
        if (line == percent_line_ + 1 && total_rows_ >= 100) {
            percent_remainder_ += 100;
            if (percent_remainder_ >= total_rows_) {
                percent_remainder_ -= total_rows_;
                ++percent_;
            }
        } else {
            percent_ = line * 100 / total_rows_;
            percent_remainder_ = line * 100 % total_rows_;
        }
        percent_line_ = line;
        return static_cast<std::int32_t>(percent_);
    }

    // --- whole-line shortcuts ---------------------------------------------

    bool StartLine(LineReader& reader) const {
        const char* p = scanner_.rest();
        if (p == nullptr || scanner_.may_have_lone_quotes())
            return false;
        reader = LineReader{p, scanner_.limit(), p};
        return true;
    }

    // What a shortcut kept before it found the line was not for it.
    bool Drop() {
        spans_.clear();
        numbers_.clear();
        return false;
    }

    // The texts of a statement read in one go: its line is copied once, and
    // each text ends in the copy where a separator or a quote stood behind
    // it (the last one at the NUL behind the copy).
    void CopyLine(const LineReader& r) {
        line_base_ = arena_.AddLine(r.start, static_cast<std::size_t>(r.p - r.start), r.end + 1);
    }
    std::size_t InLine(const LineReader& r, std::string_view text) {
        if (text.data() == nullptr)
            return kNoText;
        std::size_t offset = line_base_ + static_cast<std::size_t>(text.data() - r.start);
        arena_.TerminateAt(offset + text.size());
        return offset;
    }
    // The listed texts, ended in the copy of the line, as the record's
    // list; valid until the arena next grows.
    const char* const* ListInLine(const LineReader& r) {
        std::size_t count = spans_.size();
        if (pointers_.size() < count + 1)
            pointers_.resize(count + 1);
        for (std::size_t i = 0; i < count; ++i)
            pointers_[i] = arena_.data() + InLine(r, spans_[i]);
        pointers_[count] = nullptr;
        return pointers_.data();
    }
    std::int32_t ListCount() const { return static_cast<std::int32_t>(spans_.size()); }

    // A statement taken in one go has accepted at least three tokens, which
    // is all the error recovery counts.
    void TookStatement() { accepted_since_error_ = 3; }

    void TakeNewlineAt(const char* p) {
        have_ = true;
        Took(scanner_.TakeNewline(p));
        if (t_.kind == Tok::Failed)
            OnScanFailure();
    }

    // The keyword that starts one of the statements read in one go, when a
    // blank follows it (so it is no new-symbol word): the token Scan() would
    // give.
    void TakeKeywordShortcut() {
        LineReader r;
        std::string_view word;
        if (!StartLine(r) || !r.AnyWord(word) || *r.p != ' ')
            return;
        Tok kind;
        if (word.size() == 3 && word[2] == '_' && word[0] == 'S' && word[1] == 'G') {
            kind = Tok::Sg;
        } else if (word.size() == 3 && word[2] == '_' && word[0] == 'B' && word[1] == 'A') {
            kind = Tok::Ba;
        } else if (word.size() == 3 && word[2] == '_' && word[0] == 'B' && word[1] == 'O') {
            kind = Tok::Bo;
        } else if (word.size() == 4 && word == std::string_view("VAL_")) {
            kind = Tok::Val;
        } else {
            return;
        }
        Took(scanner_.TakeWord(kind, word));
        have_ = true;
    }

    // The rest of a line skipped after an error, in one go where skipping it
    // token by token would have no effect but the skip: only strings that
    // close on the line, no character that no rule takes (which is echoed),
    // no token that could overflow.
    void SkipLineShortcut() {
        const char* p = scanner_.rest();
        if (p == nullptr)
            return;
        const char* q = p;
        const bool strings = !scanner_.may_have_lone_quotes();
        for (;;) {
            if (scan::Is(*q, scan::kQuietInLine) || (*q == '.' && scan::Is(q[1], scan::kDigit))) {
                ++q;
                continue;
            }
            if (*q != '"' || !strings)
                break;
            // A string that closes on its line, without escapes.
            const char* close = scan::StringStop(q + 1, scanner_.limit());
            if (*close != '"')
                return;
            q = close + 1;
        }
        if (*q != '\n' && !(*q == '\r' && q[1] == '\n'))
            return;
        if (static_cast<std::size_t>(q - p) >= Scanner::kTokenBufferSize)
            return;
        TakeNewlineAt(q);
    }

    // The line end behind a statement, when only blanks come first.
    void TakeLineEndShortcut() {
        LineReader r;
        if (StartLine(r) && r.AtLineEnd())
            TakeNewlineAt(r.p);
    }

    // SG_ name [M | m<n>] : start|size@order sign (factor,offset) [min|max]
    // "unit" receiver{,receiver}, then the line end. As in the token-by-token
    // reading, the receiver list ends only at the line end, which is taken
    // (and reported to the progress callback) before the signal is delivered.
    bool ShortcutSg(bool keep) {
        LineReader r;
        if (!StartLine(r))
            return false;
        DBCSgRecord record{};
        record.mux_value = -1;
        std::string_view name, unit;
        if (!r.Name(name))
            return false;
        if (*r.p == ' ' && LineReader::MarkAt(r.p)) {
            if (r.p[1] == 'M') {
                record.mux_kind = DBCMuxSwitch;
                r.p += 3;
            } else {
                const char* q = r.p + 2;
                while (*q == '-')
                    ++q;
                const char* digits = q;
                while (scan::Is(*q, scan::kDigit))
                    ++q;
                q = scan::SkipExponent(q);
                record.mux_kind = DBCMuxMultiplexed;
                record.mux_value =
                    ToInt(std::string_view(digits, static_cast<std::size_t>(q - digits)));
                r.p = q + 1;
            }
        }
        if (!r.Char(':') || !r.Int(record.start_bit) || !r.Char('|') || !r.Int(record.length) ||
            !r.Char('@') || !r.Int(record.byte_order) || !r.Sign(record.sign) || !r.Char('(') ||
            !r.Real(record.factor) || !r.Char(',') || !r.Real(record.offset) || !r.Char(')') ||
            !r.Char('[') || !r.Real(record.minimum) || !r.Char('|') || !r.Real(record.maximum) ||
            !r.Char(']') || !r.String(unit)) {
            return false;
        }
        int receivers = 0;
        for (;;) {
            std::string_view receiver;
            if (!r.Name(receiver) || ++receivers > kShortcutListLimit)
                return Drop();
            if (keep)
                spans_.push_back(receiver);
            if (!r.Char(','))
                break;
        }
        if (!r.AtLineEnd() || !r.Short())
            return Drop();
        if (keep) {
            CopyLine(r);
            std::size_t kept_name = InLine(r, name);
            std::size_t kept_unit = InLine(r, unit);
            record.receivers = ListInLine(r);
            record.receiver_count = ListCount();
            record.name = At(kept_name);
            record.unit = At(kept_unit);
        }
        TookStatement();
        TakeNewlineAt(r.p);
        if (!keep)
            return true;
        Deliver(cb_.SgCallback, &record);
        return true;
    }

    // BO_ id name : length transmitter
    bool ShortcutBo(bool keep) {
        LineReader r;
        if (!StartLine(r))
            return false;
        DBCBoRecord record{};
        std::string_view name, transmitter;
        if (!r.Int(record.id) || !r.Name(name) || !r.Char(':') || !r.Int(record.length) ||
            !r.Name(transmitter) || !r.Short()) {
            return false;
        }
        TookStatement();
        scanner_.Resume(r.p);
        have_ = false;
        if (keep) {
            CopyLine(r);
            std::size_t kept_name = InLine(r, name);
            std::size_t kept_transmitter = InLine(r, transmitter);
            record.name = At(kept_name);
            record.transmitter = At(kept_transmitter);
            Deliver(cb_.BoCallback, &record);
        }
        TakeLineEndAfter(r);
        return true;
    }

    // The line end behind a statement delivered before it (the progress
    // callback then follows the statement's), when only blanks come first.
    void TakeLineEndAfter(LineReader& r) {
        if (!abort_ && r.AtLineEnd())
            TakeNewlineAt(r.p);
    }

    // BA_ "name" [BU_ node | BO_ id | SG_ id signal | EV_ variable] value ;
    bool ShortcutBa(bool keep) {
        LineReader r;
        if (!StartLine(r))
            return false;
        DBCBaRecord record{};
        std::string_view name, node, signal, env_var, value, word;
        if (!r.String(name))
            return false;
        if (r.AnyWord(word)) {
            // BU_, BO_, SG_ or EV_; "BU_:" is left to the scanner.
            if (word.size() != 3 || word[2] != '_')
                return false;
            if (word[0] == 'B' && word[1] == 'U' && *r.p != ':') {
                record.object_kind = DBCObjectNode;
                if (!r.Name(node))
                    return false;
            } else if (word[0] == 'B' && word[1] == 'O') {
                record.object_kind = DBCObjectMessage;
                if (!r.Int(record.message_id))
                    return false;
            } else if (word[0] == 'S' && word[1] == 'G') {
                record.object_kind = DBCObjectSignal;
                if (!r.Int(record.message_id) || !r.Name(signal))
                    return false;
            } else if (word[0] == 'E' && word[1] == 'V') {
                record.object_kind = DBCObjectEnvVar;
                if (!r.Name(env_var))
                    return false;
            } else {
                return false;
            }
        }
        if (r.String(value)) {
            record.value_kind = DBCValueString;
        } else if (r.Real(record.number_value)) {
            record.value_kind = DBCValueNumber;
        } else {
            return false;
        }
        if (!r.Char(';') || !r.Short())
            return false;
        TookStatement();
        scanner_.Resume(r.p);
        have_ = false;
        if (keep) {
            CopyLine(r);
            std::size_t kept[5] = {InLine(r, name), InLine(r, node), InLine(r, signal),
                                   InLine(r, env_var), InLine(r, value)};
            record.name = At(kept[0]);
            record.node = At(kept[1]);
            record.signal = At(kept[2]);
            record.env_var = At(kept[3]);
            record.string_value = At(kept[4]);
            Deliver(cb_.BaCallback, &record);
        }
        TakeLineEndAfter(r);
        return true;
    }

    // VAL_ (id signal | variable) value "text" {value "text"} ;  with at
    // least one pair (a statement without pairs may raise a warning).
    bool ShortcutVal(bool keep) {
        LineReader r;
        if (!StartLine(r))
            return false;
        DBCValRecord record{};
        std::string_view signal, env_var;
        if (r.Int(record.message_id)) {
            record.object_kind = DBCObjectSignal;
            if (!r.Name(signal))
                return false;
        } else if (r.Name(env_var)) {
            record.object_kind = DBCObjectEnvVar;
        } else {
            return false;
        }
        int pairs = 0;
        for (;;) {
            std::string_view number, text;
            if (!r.Number(number))
                break;
            if (!r.String(text) || ++pairs > kShortcutListLimit)
                return Drop();
            if (keep) {
                numbers_.push_back(ToInt(number));
                spans_.push_back(text);
            }
        }
        if (pairs == 0 || !r.Char(';') || !r.Short())
            return Drop();
        TookStatement();
        scanner_.Resume(r.p);
        have_ = false;
        if (keep) {
            CopyLine(r);
            std::size_t kept_signal = InLine(r, signal);
            std::size_t kept_env_var = InLine(r, env_var);
            record.texts = ListInLine(r);
            record.count = ListCount();
            record.values = NumberList();
            record.signal = At(kept_signal);
            record.env_var = At(kept_env_var);
            Deliver(cb_.ValCallback, &record);
        }
        TakeLineEndAfter(r);
        return true;
    }

    // --- statements -----------------------------------------------------

    Outcome ParseVersion() {
        statement_ = kVersion;
        const bool keep = cb_.VersionCallback != nullptr;
        Shift();
        if (Kind() != Tok::String)
            return Outcome::Error;
        std::size_t version = keep ? Keep() : kNoText;
        Last();
        if (!keep)
            return Outcome::Done;
        DBCVersionRecord record{At(version)};
        Deliver(cb_.VersionCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseNs() {
        statement_ = kNs;
        const bool keep = cb_.NsCallback != nullptr;
        std::size_t symbol = keep ? Keep() : kNoText;
        Shift();
        if (Kind() != Tok::Newline)
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        DBCNsRecord record{At(symbol)};
        Deliver(cb_.NsCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBs() {
        statement_ = kBs;
        Shift();
        if (Kind() != Tok::Newline)
            return Outcome::Error;
        if (cb_.BsCallback == nullptr)
            return Outcome::Done;
        DBCBsRecord record{kBsText};
        Deliver(cb_.BsCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBu() {
        statement_ = kBu;
        const bool keep = cb_.BuCallback != nullptr;
        Shift();
        // Without a single node the line is no node statement at all.
        if (Kind() != Tok::Identifier)
            return Outcome::Unknown;
        while (Kind() == Tok::Identifier) {
            if (keep)
                texts_.push_back(Keep());
            Shift();
        }
        if (Kind() != Tok::Newline && Kind() != Tok::End)
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        DBCBuRecord record{TextList(), TextCount()};
        Deliver(cb_.BuCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBo() {
        statement_ = kBo;
        const bool keep = cb_.BoCallback != nullptr;
        if (shortcuts_ && ShortcutBo(keep))
            return Outcome::Done;
        DBCBoRecord record{};
        std::size_t name = kNoText;
        Shift();
        if (!TakeInt(record.id) || !TakeText(Tok::Identifier, keep, name) || !Take(Tok::Colon) ||
            !TakeInt(record.length) || Kind() != Tok::Identifier) {
            return Outcome::Error;
        }
        std::size_t transmitter = keep ? Keep() : kNoText;
        Last();
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.transmitter = At(transmitter);
        Deliver(cb_.BoCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseSg() {
        statement_ = kSg;
        const bool keep = cb_.SgCallback != nullptr;
        if (shortcuts_ && ShortcutSg(keep))
            return Outcome::Done;
        DBCSgRecord record{};
        record.mux_value = -1;
        std::size_t name = kNoText;
        std::size_t unit = kNoText;
        Shift();
        if (!TakeText(Tok::Identifier, keep, name))
            return Outcome::Error;
        if (Kind() == Tok::Multiplexer) {
            record.mux_kind = DBCMuxSwitch;
            Shift();
        } else if (Kind() == Tok::Multiplexed) {
            record.mux_kind = DBCMuxMultiplexed;
            record.mux_value = ToInt(t_.text);
            Shift();
        }
        if (!Take(Tok::Colon) || !TakeInt(record.start_bit) || !Take(Tok::Bar) ||
            !TakeInt(record.length) || !Take(Tok::At) || !TakeInt(record.byte_order) ||
            Kind() != Tok::Sign) {
            return Outcome::Error;
        }
        record.sign = t_.text[0] == '-' ? -1 : 1;
        Shift();
        if (!Take(Tok::LParen) || !TakeReal(record.factor) || !Take(Tok::Comma) ||
            !TakeReal(record.offset) || !Take(Tok::RParen) || !Take(Tok::LBracket) ||
            !TakeReal(record.minimum) || !Take(Tok::Bar) || !TakeReal(record.maximum) ||
            !Take(Tok::RBracket) || !TakeText(Tok::String, keep, unit)) {
            return Outcome::Error;
        }
        for (;;) {
            if (Kind() != Tok::Identifier)
                return Outcome::Error;
            if (keep)
                texts_.push_back(Keep());
            Shift();
            if (Kind() != Tok::Comma)
                break;
            Shift();
        }
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.unit = At(unit);
        record.receivers = TextList();
        record.receiver_count = TextCount();
        Deliver(cb_.SgCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseCm() {
        statement_ = kCm;
        const bool keep = cb_.CmCallback != nullptr;
        DBCCmRecord record{};
        std::size_t node = kNoText, signal = kNoText, env_var = kNoText, text = kNoText;
        Shift();
        switch (Kind()) {
        case Tok::String:
            break;
        case Tok::Bu:
            statement_ = kCmBu;
            record.object_kind = DBCObjectNode;
            Shift();
            if (!TakeText(Tok::Identifier, keep, node))
                return Outcome::Error;
            break;
        case Tok::Bo:
            statement_ = kCmBo;
            record.object_kind = DBCObjectMessage;
            Shift();
            if (!TakeInt(record.message_id))
                return Outcome::Error;
            break;
        case Tok::Sg:
            statement_ = kCmSg;
            record.object_kind = DBCObjectSignal;
            Shift();
            if (!TakeInt(record.message_id) || !TakeText(Tok::Identifier, keep, signal))
                return Outcome::Error;
            break;
        case Tok::Ev:
            statement_ = kCmEv;
            record.object_kind = DBCObjectEnvVar;
            Shift();
            if (!TakeText(Tok::Identifier, keep, env_var))
                return Outcome::Error;
            break;
        default:
            return Outcome::Error;
        }
        if (!TakeText(Tok::String, keep, text) || !TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.node = At(node);
        record.signal = At(signal);
        record.env_var = At(env_var);
        record.text = At(text);
        Deliver(cb_.CmCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBa() {
        statement_ = kBa;
        const bool keep = cb_.BaCallback != nullptr;
        if (shortcuts_ && ShortcutBa(keep))
            return Outcome::Done;
        DBCBaRecord record{};
        std::size_t name = kNoText, node = kNoText, signal = kNoText, env_var = kNoText,
                    value = kNoText;
        Shift();
        if (!TakeText(Tok::String, keep, name))
            return Outcome::Error;
        switch (Kind()) {
        case Tok::Bu:
            record.object_kind = DBCObjectNode;
            Shift();
            if (!TakeText(Tok::Identifier, keep, node))
                return Outcome::Error;
            break;
        case Tok::Bo:
            record.object_kind = DBCObjectMessage;
            Shift();
            if (!TakeInt(record.message_id))
                return Outcome::Error;
            break;
        case Tok::Sg:
            record.object_kind = DBCObjectSignal;
            Shift();
            if (!TakeInt(record.message_id) || !TakeText(Tok::Identifier, keep, signal))
                return Outcome::Error;
            break;
        case Tok::Ev:
            record.object_kind = DBCObjectEnvVar;
            Shift();
            if (!TakeText(Tok::Identifier, keep, env_var))
                return Outcome::Error;
            break;
        default:
            break;
        }
        if (Kind() == Tok::String) {
            record.value_kind = DBCValueString;
            TakeText(Tok::String, keep, value);
        } else if (Kind() == Tok::Number) {
            record.value_kind = DBCValueNumber;
            TakeReal(record.number_value);
        } else {
            return Outcome::Error;
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.node = At(node);
        record.signal = At(signal);
        record.env_var = At(env_var);
        record.string_value = At(value);
        Deliver(cb_.BaCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBaDef() {
        statement_ = kBaDef;
        const bool keep = cb_.BaDefCallback != nullptr;
        DBCBaDefRecord record{};
        std::size_t name = kNoText, type = kNoText;
        Shift();
        switch (Kind()) {
        case Tok::Bu:
            record.object_kind = DBCObjectNode;
            Shift();
            break;
        case Tok::Bo:
            record.object_kind = DBCObjectMessage;
            Shift();
            break;
        case Tok::Sg:
            record.object_kind = DBCObjectSignal;
            Shift();
            break;
        case Tok::Ev:
            record.object_kind = DBCObjectEnvVar;
            Shift();
            break;
        default:
            break;
        }
        if (!TakeText(Tok::String, keep, name) || !TakeText(Tok::Identifier, keep, type))
            return Outcome::Error;
        if (Kind() == Tok::Number) {
            double minimum = 0, maximum = 0;
            TakeReal(minimum);
            if (!TakeReal(maximum))
                return Outcome::Error;
            // Definitions without limits pass on the last limits given in this
            // parse.
            limits_minimum_ = minimum;
            limits_maximum_ = maximum;
        } else if (Kind() == Tok::String) {
            for (;;) {
                if (Kind() != Tok::String)
                    return Outcome::Error;
                if (keep)
                    texts_.push_back(Keep());
                Shift();
                if (Kind() != Tok::Comma)
                    break;
                Shift();
            }
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.value_type = At(type);
        record.enum_values = TextList();
        record.enum_count = TextCount();
        record.minimum = limits_minimum_;
        record.maximum = limits_maximum_;
        Deliver(cb_.BaDefCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseBaDefDef() {
        statement_ = kBaDefDef;
        const bool keep = cb_.BaDefDefCallback != nullptr;
        DBCBaDefDefRecord record{};
        std::size_t name = kNoText, value = kNoText;
        Shift();
        if (!TakeText(Tok::String, keep, name))
            return Outcome::Error;
        if (Kind() == Tok::String) {
            record.value_kind = DBCValueString;
            TakeText(Tok::String, keep, value);
        } else if (Kind() == Tok::Number) {
            record.value_kind = DBCValueNumber;
            TakeReal(record.number_value);
        } else {
            return Outcome::Error;
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.string_value = At(value);
        Deliver(cb_.BaDefDefCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseCatDef() {
        statement_ = kCatDef;
        const bool keep = cb_.CatDefCallback != nullptr;
        DBCCatDefRecord record{};
        std::size_t name = kNoText;
        Shift();
        if (!TakeInt(record.category) || !TakeText(Tok::Identifier, keep, name) ||
            !TakeInt(record.value) || !TakeLast(Tok::Semicolon)) {
            return Outcome::Error;
        }
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        Deliver(cb_.CatDefCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseCat() {
        statement_ = kCat;
        const bool keep = cb_.CatCallback != nullptr;
        DBCCatRecord record{};
        std::size_t node = kNoText, env_var = kNoText;
        Shift();
        switch (Kind()) {
        case Tok::Bu:
            record.object_kind = DBCObjectNode;
            Shift();
            if (!TakeText(Tok::Identifier, keep, node))
                return Outcome::Error;
            break;
        case Tok::Bo:
            record.object_kind = DBCObjectMessage;
            Shift();
            if (!TakeInt(record.message_id))
                return Outcome::Error;
            break;
        case Tok::Ev:
            record.object_kind = DBCObjectEnvVar;
            Shift();
            if (!TakeText(Tok::Identifier, keep, env_var))
                return Outcome::Error;
            break;
        default:
            return Outcome::Error;
        }
        if (!TakeInt(record.category) || !TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.node = At(node);
        record.env_var = At(env_var);
        Deliver(cb_.CatCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseEv() {
        statement_ = kEv;
        const bool keep = cb_.EvCallback != nullptr;
        DBCEvRecord record{};
        std::size_t name = kNoText, unit = kNoText, access = kNoText;
        Shift();
        if (!TakeText(Tok::Identifier, keep, name) || !Take(Tok::Colon) || !TakeInt(record.type) ||
            !Take(Tok::LBracket) || !TakeReal(record.minimum) || !Take(Tok::Bar) ||
            !TakeReal(record.maximum) || !Take(Tok::RBracket) ||
            !TakeText(Tok::String, keep, unit) || !TakeReal(record.initial_value) ||
            !TakeInt(record.id) || !TakeText(Tok::Identifier, keep, access)) {
            return Outcome::Error;
        }
        for (;;) {
            if (Kind() != Tok::Identifier)
                return Outcome::Error;
            if (keep)
                texts_.push_back(Keep());
            Shift();
            if (Kind() != Tok::Comma)
                break;
            Shift();
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.unit = At(unit);
        record.access_type = At(access);
        record.access_nodes = TextList();
        record.access_node_count = TextCount();
        Deliver(cb_.EvCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseEnvVarData() {
        statement_ = kEnvVarData;
        const bool keep = cb_.EnvVarDataCallback != nullptr;
        DBCEnvVarDataRecord record{};
        std::size_t name = kNoText;
        Shift();
        if (!TakeText(Tok::Identifier, keep, name) || !Take(Tok::Colon) ||
            !TakeInt(record.data_size) || !TakeLast(Tok::Semicolon)) {
            return Outcome::Error;
        }
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        Deliver(cb_.EnvVarDataCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseVal() {
        statement_ = kVal;
        const bool keep = cb_.ValCallback != nullptr;
        if (shortcuts_ && ShortcutVal(keep))
            return Outcome::Done;
        DBCValRecord record{};
        std::size_t signal = kNoText, env_var = kNoText;
        Shift();
        if (Kind() == Tok::Number) {
            record.object_kind = DBCObjectSignal;
            TakeInt(record.message_id);
            if (!TakeText(Tok::Identifier, keep, signal))
                return Outcome::Error;
        } else if (Kind() == Tok::Identifier) {
            record.object_kind = DBCObjectEnvVar;
            TakeText(Tok::Identifier, keep, env_var);
        } else {
            return Outcome::Error;
        }
        while (Kind() == Tok::Number) {
            if (keep)
                numbers_.push_back(ToInt(t_.text));
            Shift();
            if (Kind() != Tok::String)
                return Outcome::Error;
            if (keep)
                texts_.push_back(Keep());
            Shift();
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        if (texts_.empty() && cb_.ErrorCallback != nullptr) {
            Report(DBCWarningIncompleteVal, kIncompleteVal, t_.line);
            if (abort_)
                return Outcome::Done;
        }
        record.signal = At(signal);
        record.env_var = At(env_var);
        record.count = TextCount();
        record.values = NumberList();
        record.texts = TextList();
        Deliver(cb_.ValCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseValTable() {
        statement_ = kValTable;
        const bool keep = cb_.ValTableCallback != nullptr;
        std::size_t name = kNoText;
        Shift();
        if (!TakeText(Tok::Identifier, keep, name) || !TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        DBCValTableRecord record{At(name)};
        Deliver(cb_.ValTableCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseFilter() {
        statement_ = kFilter;
        const bool keep = cb_.FilterCallback != nullptr;
        DBCFilterRecord record{};
        Shift();
        if (!TakeInt(record.number) || !Take(Tok::Cat) || Kind() != Tok::Number)
            return Outcome::Error;
        while (Kind() == Tok::Number) {
            if (keep)
                numbers_.push_back(ToInt(t_.text));
            Shift();
        }
        if (!Take(Tok::Bu))
            return Outcome::Error;
        while (Kind() == Tok::Identifier) {
            if (keep)
                texts_.push_back(Keep());
            Shift();
        }
        if (Kind() == Tok::String) {
            if (keep) {
                // The optional text is handed over in its double quotes.
                std::size_t offset = arena_.size();
                arena_.Reserve(t_.text.size() + 3);
                arena_.PushReserved('"');
                for (char c : t_.text)
                    arena_.PushReserved(c);
                arena_.PushReserved('"');
                arena_.PushReserved('\0');
                texts_.push_back(offset);
            }
            Shift();
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.category_count = static_cast<std::int32_t>(numbers_.size());
        record.categories = NumberList();
        record.nodes = TextList();
        record.node_count = TextCount();
        Deliver(cb_.FilterCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseSigValType() {
        statement_ = kSigValType;
        const bool keep = cb_.SigValTypeCallback != nullptr;
        DBCSigValTypeRecord record{};
        std::size_t signal = kNoText;
        Shift();
        if (!TakeInt(record.message_id) || !TakeText(Tok::Identifier, keep, signal) ||
            !Take(Tok::Colon) || !TakeInt(record.value_type) || !TakeLast(Tok::Semicolon)) {
            return Outcome::Error;
        }
        if (!keep)
            return Outcome::Done;
        record.signal = At(signal);
        Deliver(cb_.SigValTypeCallback, &record);
        return Outcome::Done;
    }

    Outcome ParseSigGroup() {
        statement_ = kSigGroup;
        const bool keep = cb_.SigGroupCallback != nullptr;
        DBCSigGroupRecord record{};
        std::size_t name = kNoText;
        Shift();
        if (!TakeInt(record.message_id) || !TakeText(Tok::Identifier, keep, name) ||
            !TakeInt(record.repetitions) || !Take(Tok::Colon) || Kind() != Tok::Identifier) {
            return Outcome::Error;
        }
        while (Kind() == Tok::Identifier) {
            if (keep)
                texts_.push_back(Keep());
            Shift();
        }
        if (!TakeLast(Tok::Semicolon))
            return Outcome::Error;
        if (!keep)
            return Outcome::Done;
        record.name = At(name);
        record.signals = TextList();
        record.signal_count = TextCount();
        Deliver(cb_.SigGroupCallback, &record);
        return Outcome::Done;
    }

    const DBCCallbackTable& cb_;
    ScannerOutput& output_;
    Scanner scanner_;
    std::int32_t total_rows_;
    Token t_;
    Statement statement_ = kVersion;
    bool have_ = false; // t_ holds the lookahead token
    bool abort_ = false;
    ParseEnd end_ = ParseEnd::Accepted;
    bool shortcuts_;
    int accepted_since_error_ = 3;
    int statement_tokens_ = 0;
    std::int64_t errors_ = 0;
    std::int64_t warnings_ = 0;
    std::int64_t percent_line_ = -1; // the line the carried quotient is for
    std::int64_t percent_ = 0;
    std::int64_t percent_remainder_ = 0;
    double limits_minimum_ = 0;
    double limits_maximum_ = 0;
    // The statement's texts (each NUL-terminated) and lists, kept as offsets
    // until delivery because the arena may move while it grows.
    TextArena arena_;
    std::vector<std::size_t> texts_;
    std::vector<std::int32_t> numbers_;
    std::vector<const char*> pointers_;
    // Where the texts of a statement read in one go stand in its line, and
    // where the copy of the line starts in the arena.
    std::vector<std::string_view> spans_;
    std::size_t line_base_ = 0;
};

} // namespace

std::int32_t ParseDbc(ByteSource& source, std::int32_t total_rows,
                      const DBCCallbackTable& callbacks, ScannerOutput& output, std::size_t window,
                      Shortcuts shortcuts) {
    try {
        DbcParser parser(source, total_rows, callbacks, output, window, shortcuts);
        if (!parser.Setup())
            return NetlexOutOfMemory;
        return parser.Finish(parser.Run());
    } catch (const std::bad_alloc&) {
        return NetlexOutOfMemory;
    }
}

std::int32_t ParseDbcText(char* text, std::size_t size, std::int32_t total_rows,
                          const DBCCallbackTable& callbacks, ScannerOutput& output,
                          Shortcuts shortcuts) {
    try {
        DbcParser parser(text, size, total_rows, callbacks, output, shortcuts);
        if (!parser.Setup())
            return NetlexOutOfMemory;
        return parser.Finish(parser.Run());
    } catch (const std::bad_alloc&) {
        return NetlexOutOfMemory;
    }
}

} // namespace netlex
