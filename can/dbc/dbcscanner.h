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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dbcsource.h"

namespace netlex {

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

    std::int64_t line() const { return line_; }
    ScanFailure failure() const { return failure_; }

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
