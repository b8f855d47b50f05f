/*
 * Runs texts through the scanner and checks how they are cut into tokens. Scan drains a scanner
 * into a list of words built with Name, and keeps the echoed characters, the diagnostics, the
 * failure and the final line for the tests to compare. On top of the token rules, the tests check
 * the token size limit and that the window size does not change the tokens. The last test leaves
 * Scan aside and compares the two run searches with a loop that goes byte by byte.
 */
#include "dbcscanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"

namespace {

using netlex::MemorySource;
using netlex::ScanFailure;
using netlex::Scanner;
using netlex::Tok;

// Tokens of `text` as "kind:text" words; the newline is "NL".
struct Scanned {
    std::vector<std::string> tokens;
    // Characters that no rule takes, in the order they were met.
    std::string echoed;
    std::vector<std::string> diagnostics;
    ScanFailure failure;
    // Line counter after the last token: 1 plus the newlines read, those inside strings included.
    std::int64_t line;
};

const char* Name(Tok kind) {
    switch (kind) {
    case Tok::Version:
        return "VERSION";
    case Tok::LoneQuote:
        return "QUOTE";
    case Tok::NsHeader:
        return "NSHDR";
    case Tok::NsSymbol:
        return "NSSYM";
    case Tok::Bs:
        return "BS";
    case Tok::Bu:
        return "BU";
    case Tok::Bo:
        return "BO";
    case Tok::Sg:
        return "SG";
    case Tok::Cm:
        return "CM";
    case Tok::BaDef:
        return "BADEF";
    case Tok::Ba:
        return "BA";
    case Tok::Number:
        return "NUM";
    case Tok::Identifier:
        return "ID";
    case Tok::Multiplexer:
        return "MUXER";
    case Tok::Multiplexed:
        return "MUXED";
    case Tok::String:
        return "STR";
    case Tok::Colon:
        return "COLON";
    case Tok::Sign:
        return "SIGN";
    case Tok::Newline:
        return "NL";
    case Tok::Failed:
        return "FAILED";
    // Kinds without a name of their own, punctuation such as @ and ( included, share this word;
    // the token text tells them apart.
    default:
        return "KEYWORD";
    }
}

Scanned Scan(std::string_view text, std::size_t window = Scanner::kDefaultWindow) {
    MemorySource source(text);
    netlex_test::CapturedOutput output;
    Scanner scanner(source, output, window);
    Scanned s;
    for (;;) {
        netlex::Token t = scanner.Next();
        // The end is not recorded, whereas a failed token is recorded before the loop ends, so
        // tests can look for FAILED as the last word.
        if (t.kind == Tok::End)
            break;
        std::string token = Name(t.kind);
        // A token without text is written as its bare name, which is why a newline appears as NL.
        if (!t.text.empty()) {
            token += ':';
            token.append(t.text);
        }
        s.tokens.push_back(std::move(token));
        if (t.kind == Tok::Failed)
            break;
    }
    s.echoed = output.echoed;
    s.diagnostics = output.diagnostics;
    s.failure = scanner.failure();
    s.line = scanner.line();
    return s;
}

struct TokenCase {
    const char* input;
    std::vector<std::string> tokens;
    const char* echoed;
};

TEST(DbcScanner, RecognisesTheRulesWithLongestMatch) {
    // Context decides several kinds. NS_ : is the header only at the start of a line and with the
    // blank; BA_DEF_ alone on its line is a symbol, but a keyword once a blank follows. M and m12
    // are multiplexing marks only with one blank before and one behind, otherwise identifiers. The
    // mark's text keeps the blank behind it, so m12 gives "12 ". An exponent needs its sign: 1e5
    // splits into 1 and e5, while 1E+5 stays whole. A quote that is not closed becomes a token of
    // its own, and the text behind it is scanned as usual.
    const TokenCase cases[] = {
        {"NS_ :\n", {"NSHDR:N", "NL"}, ""},
        {"NS_:\n", {"ID:NS_", "COLON::", "NL"}, ""},
        {"x\nNS_ :", {"ID:x", "NL", "NSHDR:N"}, ""},
        {" NS_ :", {"ID:NS_", "COLON::"}, ""},
        {"BA_DEF_\n", {"NSSYM:BA_DEF_", "NL"}, ""},
        {"BA_DEF_ \n", {"BADEF:BA_DEF_", "NL"}, ""},
        {"\tCM_\r\n", {"NSSYM:CM_", "NL"}, ""},
        {"BO_TX_BU_\n", {"ID:BO_TX_BU_", "NL"}, ""},
        {"SG_ S M : ", {"SG:SG_", "ID:S", "MUXER: M ", "COLON::"}, ""},
        {"SG_ S  M : ", {"SG:SG_", "ID:S", "ID:M", "COLON::"}, ""},
        {"S m12 :", {"ID:S", "MUXED:12 ", "COLON::"}, ""},
        {"S m--3 :", {"ID:S", "MUXED:3 ", "COLON::"}, ""},
        {"S m0:", {"ID:S", "ID:m0", "COLON::"}, ""},
        {"S M5 :", {"ID:S", "ID:M5", "COLON::"}, ""},
        {"S m :", {"ID:S", "ID:m", "COLON::"}, ""},
        {"S  m1 :", {"ID:S", "ID:m1", "COLON::"}, ""},
        {"1e5", {"NUM:1", "ID:e5"}, ""},
        {"1E+5 -.5 --5 2.25e-3", {"NUM:1E+5", "NUM:-.5", "NUM:--5", "NUM:2.25e-3"}, ""},
        {"1.x", {"NUM:1", "ID:x"}, "."},
        {"BU_ BU_:", {"BU:BU_", "BU:BU_:"}, ""},
        {"BS_: BS_", {"BS:BS_:", "ID:BS_"}, ""},
        {"VERSION \"1.0\"", {"VERSION:VERSION", "STR:1.0"}, ""},
        {"\"a\\\"b\" x", {"STR:a\\\"b", "ID:x"}, ""},
        {"\"abc", {"QUOTE:\"", "ID:abc"}, ""},
        {"@1+ (1,-2)",
         {"KEYWORD:@", "NUM:1", "SIGN:+", "KEYWORD:(", "NUM:1", "KEYWORD:,", "NUM:-2", "KEYWORD:)"},
         ""},
        {"- x", {"SIGN:-", "ID:x"}, ""},
        {"a=b*{c}\r", {"ID:a", "ID:b", "ID:c"}, "=*{}\r"},
        {"a\r\nb\nc", {"ID:a", "NL", "ID:b", "NL", "ID:c"}, ""},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.input);
        Scanned s = Scan(c.input);
        EXPECT_EQ(s.tokens, c.tokens);
        EXPECT_EQ(s.echoed, c.echoed);
    }
}

TEST(DbcScanner, CountsNewlinesInsideStrings) {
    Scanned s = Scan("\"one\ntwo\r\nthree\" x\n");
    EXPECT_EQ(s.tokens, (std::vector<std::string>{"STR:one\ntwo\r\nthree", "ID:x", "NL"}));
    // Starting at 1, two newlines inside the string and one behind x lead to 4.
    EXPECT_EQ(s.line, 4);
}

TEST(DbcScanner, QuotesBehindALoneQuoteAreLoneToo) {
    // Each escaped quote behind the unmatched one starts no string either.
    Scanned s = Scan("\" a \\\" b \\\"");
    // Both later quotes are escaped, so none can close a string begun by the first. Their
    // backslashes match no rule and are echoed.
    EXPECT_EQ(s.tokens,
              (std::vector<std::string>{"QUOTE:\"", "ID:a", "QUOTE:\"", "ID:b", "QUOTE:\""}));
    EXPECT_EQ(s.echoed, "\\\\");
}

// `head`, `count` times `c`, `tail`.
std::string Filled(std::string_view head, std::size_t count, char c, std::string_view tail) {
    std::string text(head);
    text.append(count, c);
    text.append(tail);
    return text;
}

TEST(DbcScanner, TokenOfTheBufferSizeStopsWithADiagnostic) {
    const std::size_t limit = Scanner::kTokenBufferSize;
    // One x and limit - 2 times y make limit - 1 characters, the longest token that still fits.
    Scanned fits = Scan(Filled("x", limit - 2, 'y', "\n"));
    EXPECT_EQ(fits.failure, ScanFailure::None);
    ASSERT_EQ(fits.tokens.size(), 2u);

    // An identifier, a closed string, an unclosed string and a number: each kind of run must
    // notice the limit.
    const std::string inputs[] = {
        Filled("a\n", limit, 'y', "\n"),
        Filled("\"", limit, 'y', "\"\n"),
        Filled("\"", limit + 5, 'y', ""),
        std::string(limit, '7'),
    };
    for (const std::string& input : inputs) {
        Scanned s = Scan(input);
        EXPECT_EQ(s.failure, ScanFailure::TokenOverflow);
        // Only the last token is checked because the first input yields a and a newline before it
        // fails.
        EXPECT_EQ(s.tokens.back(), "FAILED");
        EXPECT_EQ(s.diagnostics.back(), std::to_string(s.line) + ": Token buffer overflow");
    }
}

TEST(DbcScanner, SmallWindowGivesTheSameTokensAsOneBlock) {
    // Tokens straddle every refill of the smallest window.
    std::string text;
    // The growing numbers change the line lengths, so the window's edge falls at different places
    // within the tokens. LF and CRLF line ends and strings holding a newline are mixed in.
    for (int i = 0; text.size() < 3 * Scanner::kMinimumWindow; ++i) {
        text += "BO_ " + std::to_string(i) + " Msg" + std::to_string(i) + ": 8 Node\r\n";
        text += " SG_ S" + std::to_string(i) + " m" + std::to_string(i % 7) +
                " : 0|8@1- (0.5,-1E+2) [0|1] \"u\\\"\" A,B\n";
        if (i % 100 == 0)
            text += "CM_ \"" + std::string(static_cast<std::size_t>(i % 5000), 'c') + "\n\";\n";
    }
    Scanned whole = Scan(text, 64u << 20);
    Scanned windowed = Scan(text, Scanner::kMinimumWindow);
    EXPECT_EQ(windowed.tokens, whole.tokens);
    EXPECT_EQ(windowed.line, whole.line);
    // Two scans that failed at the same place would also agree, so success is checked on its own.
    EXPECT_EQ(windowed.failure, ScanFailure::None);
}

} // namespace

// The runs found sixteen bytes at a time end exactly where the byte rules
// end them: for every byte value, at every place in and across a block, and
// never past the buffer's closing NUL.
TEST(DbcScanner, WideRunsEndWhereTheByteRulesDo) {
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < 40; ++at) {
            // With at + 1 the odd byte is the last before the NUL, with at + 5 four more bytes
            // follow it, and 48 is three full blocks of sixteen.
            for (std::size_t size : {at + 1, at + 5, std::size_t{48}}) {
                if (size <= at)
                    continue;
                // A heap block of just the right size, so that a read past its
                // NUL shows up under the address sanitizer.
                std::unique_ptr<char[]> ident(new char[size + 1]);
                std::unique_ptr<char[]> string(new char[size + 1]);
                std::memset(ident.get(), 'a', size);
                std::memset(string.get(), 'a', size);
                // From 128 on the value turns negative where char is signed, so the byte tests are
                // also run with such characters.
                ident[at] = static_cast<char>(value);
                string[at] = static_cast<char>(value);
                // The NUL also ends the two reference loops below, which have no bound of their
                // own.
                ident[size] = '\0';
                string[size] = '\0';
                const char* end = ident.get() + size;
                const char* ident_end = netlex::scan::IdentEnd(ident.get(), end);
                const char* expected_ident = ident.get();
                while (netlex::scan::Is(*expected_ident, netlex::scan::kIdentChar))
                    ++expected_ident;
                EXPECT_EQ(ident_end - ident.get(), expected_ident - ident.get())
                    << "byte " << value << " at " << at;
                const char* string_end =
                    netlex::scan::StringStop(string.get(), string.get() + size);
                const char* expected_string = string.get();
                while (!netlex::scan::Is(*expected_string, netlex::scan::kStringStop))
                    ++expected_string;
                EXPECT_EQ(string_end - string.get(), expected_string - string.get())
                    << "byte " << value << " at " << at;
            }
        }
    }
}
