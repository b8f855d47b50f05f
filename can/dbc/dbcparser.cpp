#include "dbcparser.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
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

class DbcParser {
public:
    DbcParser(ByteSource& source, std::int32_t total_rows, const DBCCallbackTable& callbacks,
              ScannerOutput& output, std::size_t window)
        : cb_(callbacks), output_(output), scanner_(source, output, window),
          total_rows_(total_rows) {
        Prepare();
    }

    DbcParser(std::string& text, std::int32_t total_rows, const DBCCallbackTable& callbacks,
              ScannerOutput& output)
        : cb_(callbacks), output_(output), scanner_(text.data(), text.size(), output),
          total_rows_(total_rows) {
        Prepare();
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
        arena_.reserve(4096);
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
            Outcome outcome = ParseStatement();
            if (abort_)
                return end_;
            if (outcome == Outcome::Done) {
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
    Tok Kind() {
        if (!have_)
            Advance();
        return t_.kind;
    }

    void Advance() {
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
    bool Fast() const { return !have_ && !abort_; }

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
            Report(DBCErrorSyntax, kStackOverflow, t_.line);
            Abort(ParseEnd::Failed);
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
        std::size_t offset = arena_.size();
        if (Kind() == Tok::String && std::memchr(text.data(), '\r', text.size()) != nullptr) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    continue;
                arena_.push_back(text[i]);
            }
        } else {
            arena_.insert(arena_.end(), text.begin(), text.end());
        }
        arena_.push_back('\0');
        return offset;
    }

    const char* At(std::size_t offset) const {
        return offset == kNoText ? "" : arena_.data() + offset;
    }

    const char* const* TextList() {
        pointers_.clear();
        for (std::size_t offset : texts_)
            pointers_.push_back(At(offset));
        pointers_.push_back(nullptr);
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
            Report(DBCErrorSyntax, kTokenOverflow, scanner_.line());
            Abort(ParseEnd::Failed);
            return;
        case ScanFailure::ReadError:
            Abort(ParseEnd::ReadError);
            return;
        case ScanFailure::None:
            return;
        }
    }

    static bool OnLine(void* context, std::int64_t line) {
        auto* self = static_cast<DbcParser*>(context);
        DBCProgressRecord record{};
        // A file can shrink between the line count and the parse, or count no
        // lines at all: never divide by zero.
        record.percent =
            self->total_rows_ > 0 ? static_cast<std::int32_t>(line * 100 / self->total_rows_) : 100;
        record.line = static_cast<std::int32_t>(line);
        return self->cb_.ProgressCallback(&record) != 0;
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
                arena_.push_back('"');
                arena_.insert(arena_.end(), t_.text.begin(), t_.text.end());
                arena_.push_back('"');
                arena_.push_back('\0');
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
    int accepted_since_error_ = 3;
    int statement_tokens_ = 0;
    std::int64_t errors_ = 0;
    std::int64_t warnings_ = 0;
    double limits_minimum_ = 0;
    double limits_maximum_ = 0;
    // The statement's texts (each NUL-terminated) and lists, kept as offsets
    // until delivery because the arena may move while it grows.
    std::vector<char> arena_;
    std::vector<std::size_t> texts_;
    std::vector<std::int32_t> numbers_;
    std::vector<const char*> pointers_;
};

} // namespace

std::int32_t ParseDbc(ByteSource& source, std::int32_t total_rows,
                      const DBCCallbackTable& callbacks, ScannerOutput& output,
                      std::size_t window) {
    try {
        DbcParser parser(source, total_rows, callbacks, output, window);
        return parser.Finish(parser.Run());
    } catch (const std::bad_alloc&) {
        return NetlexOutOfMemory;
    }
}

std::int32_t ParseDbcText(std::string& text, std::int32_t total_rows,
                          const DBCCallbackTable& callbacks, ScannerOutput& output) {
    try {
        DbcParser parser(text, total_rows, callbacks, output);
        return parser.Finish(parser.Run());
    } catch (const std::bad_alloc&) {
        return NetlexOutOfMemory;
    }
}

} // namespace netlex
