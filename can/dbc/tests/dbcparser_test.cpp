/*
 * Feeds short DBC texts to the parser and checks what a host program would get to see. ParseText
 * runs one parse with the callbacks picked by a bit mask and hands back the calls as event
 * strings, together with the result code and the diagnostics, so most tests compare plain text.
 * The two tables take statements one at a time; the tests behind them cover recovery, stopping,
 * progress, line ends and size limits. The last two tests call ParseDbc directly and read the
 * outcome from shared state, which has to be reset before each parse.
 */
#include "dbcparser.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "recorder.h"

namespace {

using netlex_test::ParseText;
using Events = std::vector<std::string>;

// Progress calls come at line ends, so with that bit set the expected lists would need PROG
// entries too. The error bit stays in, which makes an unexpected warning show up as an extra
// event.
constexpr std::uint32_t kNoProgress = netlex_test::kAll & ~netlex_test::kProgress;

struct StatementCase {
    const char* line;
    Events events;
};

TEST(DbcParser, ReportsEachStatementAsItsRecord) {
    // Message ids arrive as signed 32-bit numbers: 2147483648 (2^31) is reported as -2147483648,
    // and 4294967297 (2^32 + 1) wraps to 1. A signal carries two multiplexing numbers: 0 and -1
    // when plain, 1 and -1 for M, 2 and 3 for m3. In CM, BA and CAT events the first number is the
    // kind of object, with 1 for BU_, 2 for BO_ and 4 for EV_; fields that kind does not use stay
    // empty or 0. Escaped quotes keep their backslash.
    const StatementCase cases[] = {
        {"VERSION \"1.2\"", {"VERSION 1.2"}},
        {"NS_ :", {"NS N"}},
        {"\tSIG_VALTYPE_", {"NS SIG_VALTYPE_"}},
        {"BS_:", {"BS BS-Keyword!  Set Status = 3"}},
        {"BU_: A B C", {"BU [A,B,C]"}},
        {"BU_ A", {"BU [A]"}},
        {"BO_ 100 Msg: 8 Node", {"BO 100 Msg 8 Node"}},
        {"BO_ 2147483648 Ext: 8 N", {"BO -2147483648 Ext 8 N"}},
        {"BO_ 4294967297 Wrap: 8 N", {"BO 1 Wrap 8 N"}},
        {" SG_ S : 7|16@0- (0.01,-40) [-40|615.35] \"degC\" A, B",
         {"SG S mux 0 -1 7|16@0 -1 (0.01,-40) [-40|615.35] \"degC\" [A,B]"}},
        {" SG_ Switch M : 0|2@1+ (1,0) [0|3] \"\" X",
         {"SG Switch mux 1 -1 0|2@1 1 (1,0) [0|3] \"\" [X]"}},
        {" SG_ Sub m3 : 8|8@1+ (1E-05,0) [0|1] \"\" X",
         {"SG Sub mux 2 3 8|8@1 1 (1e-05,0) [0|1] \"\" [X]"}},
        {"CM_ \"net\";", {"CM 0 node= id=0 signal= ev= text=net"}},
        {"CM_ BU_ N \"node\";", {"CM 1 node=N id=0 signal= ev= text=node"}},
        {"CM_ BO_ 5 \"msg\";", {"CM 2 node= id=5 signal= ev= text=msg"}},
        {"CM_ SG_ 5 S \"a \\\"b\\\"\";", {"CM 3 node= id=5 signal=S ev= text=a \\\"b\\\""}},
        {"CM_ EV_ E \"env\";", {"CM 4 node= id=0 signal= ev=E text=env"}},
        {"BA_ \"A\" 3;", {"BA 0 1 A node= id=0 signal= ev= string= number=3 reserved=0"}},
        {"BA_ \"A\" BU_ N \"x\";",
         {"BA 1 3 A node=N id=0 signal= ev= string=x number=0 reserved=0"}},
        {"BA_ \"A\" BO_ 7 1.5;", {"BA 2 1 A node= id=7 signal= ev= string= number=1.5 reserved=0"}},
        {"BA_ \"A\" SG_ 7 S -2;",
         {"BA 3 1 A node= id=7 signal=S ev= string= number=-2 reserved=0"}},
        {"BA_ \"A\" EV_ E 0;", {"BA 4 1 A node= id=0 signal= ev=E string= number=0 reserved=0"}},
        {"BA_DEF_ BO_ \"T\" ENUM \"a\",\"b\";", {"BA_DEF 2 T ENUM [a,b] 0 0"}},
        {"BA_DEF_ \"I\" INT 0 100;", {"BA_DEF 0 I INT [] 0 100"}},
        {"BA_DEF_DEF_ \"T\" \"a\";", {"BA_DEF_DEF 3 T string=a number=0"}},
        {"BA_DEF_DEF_ \"I\" 5;", {"BA_DEF_DEF 1 I string= number=5"}},
        {"CAT_DEF_ 1 Cat 2;", {"CAT_DEF 1 Cat 2"}},
        {"CAT_ BU_ N 3;", {"CAT 1 node=N id=0 ev= 3"}},
        {"CAT_ BO_ 9 3;", {"CAT 2 node= id=9 ev= 3"}},
        {"CAT_ EV_ E 3;", {"CAT 4 node= id=0 ev=E 3"}},
        {"EV_ E: 1 [0|10] \"V\" 2 7 DUMMY A, B;", {"EV E 1 [0|10] \"V\" 2 7 DUMMY [A,B]"}},
        {"ENVVAR_DATA_ E: 4;", {"ENVVAR_DATA E 4"}},
        {"VAL_ 100 S 1 \"on\" 0 \"off\" ;", {"VAL 3 100 signal=S ev= [1,0] [on,off] 2"}},
        {"VAL_ E -1 \"neg\";", {"VAL 4 0 signal= ev=E [-1] [neg] 1"}},
        {"VAL_TABLE_ T ;", {"VAL_TABLE T"}},
        {"FILTER 1 CAT_ 2 3 BU_ A B \"x y\";", {"FILTER 1 [2,3] [A,B,\"x y\"]"}},
        {"SIG_VALTYPE_ 5 S : 1;", {"SIG_VALTYPE 5 S 1"}},
        {"SIG_GROUP_ 5 G 1 : A B;", {"SIG_GROUP 5 G 1 [A,B]"}},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Without the added newline a complete statement would still be reported, but the
        // end-of-file warning would follow it and the result would be NetlexWarnings.
        auto parsed = ParseText(std::string(c.line) + "\n", kNoProgress);
        EXPECT_EQ(parsed.events, c.events);
        EXPECT_EQ(parsed.result, NetlexOk);
    }
}

struct ErrorCase {
    const char* line;
    const char* name; // statement named in the error text
};

TEST(DbcParser, ReportsTheErrorOfTheStatementALineStarts) {
    // The name in the message follows the keyword that starts the line. CM_ is finer: once an
    // object keyword has been read, the name includes it, so CM_ 5 gives CM but CM_ BU_ 5 gives CM
    // BU. BA_ makes no such split, and a bad BO_ id in it is reported as BA.
    const ErrorCase cases[] = {
        {"VERSION 1", "VERSION"},
        {"NS_ : x", "NS"},
        {"BS_: 500 : 1,2", "BS"},
        {"BU_: A 5", "BU"},
        {"BO_ 1 Msg 8 Node", "BO"},
        {" SG_ S : 0|8@1+ (1,0) [0|255] \"\"", "SG"},
        {" SG_ S : 0|8@1+ (1,0) [0|255] \"\" A,", "SG"},
        {"CM_ 5", "CM"},
        {"CM_ BU_ 5 \"x\";", "CM BU"},
        {"CM_ BO_ 5 \"x\"", "CM BO"},
        {"CM_ SG_ 5 \"x\";", "CM SG"},
        {"CM_ EV_ \"x\";", "CM EV"},
        {"BA_ \"A\" BO_ x 1;", "BA"},
        {"BA_DEF_ \"I\" INT 0;", "BA_DEF"},
        {"BA_DEF_DEF_ \"I\";", "BA_DEF_DEF"},
        {"CAT_DEF_ 1 2 3;", "CAT_DEF"},
        {"CAT_ SG_ 1 2;", "CAT"},
        {"EV_ E: 1 [0|10] \"V\" 2 7 DUMMY;", "EV"},
        {"ENVVAR_DATA_ E 4;", "ENVVAR_DATA"},
        {"VAL_ 1 S 1 \"a\" 2;", "VAL"},
        {"VAL_TABLE_ T 1 \"a\" 0 \"b\" ;", "VAL_TABLE"},
        {"FILTER 1 BU_ A;", "FILTER"},
        {"SIG_VALTYPE_ 5 S 1;", "SIG_VALTYPE"},
        {"SIG_GROUP_ 5 G 1 : ;", "SIG_GROUP"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The valid BU_ line behind the bad one proves that recovery ends at the line end and
        // takes nothing from the next statement.
        auto parsed = ParseText(std::string(c.line) + "\nBU_: N\n", kNoProgress);
        // The bad line is skipped; the parse goes on with the next one.
        EXPECT_EQ(parsed.events,
                  (Events{"ERR 1 1 Error in " + std::string(c.name) + " statement! (syntax error)",
                          "BU [N]"}));
        // A good statement after the bad one does not lower the result.
        EXPECT_EQ(parsed.result, NetlexErrors);
        EXPECT_EQ(parsed.diagnostics, (Events{"1: Syntax error"}));
    }
}

TEST(DbcParser, WarnsAboutLinesThatStartNoStatement) {
    // The last entry is a complete BO_ statement with a surplus word. Its record would come before
    // the warning, which is why the BO callback is masked out below. BU_: without a node counts as
    // an unknown line, not as a broken BU statement.
    const char* lines[] = {"BO_TX_BU_ 1 : A,B;", "BU_:", "SG_MUL_VAL_ 1 S M 1-1;", "5",
                           "BO_ 1 M: 8 N extra"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto parsed = ParseText(std::string(line) + "\n", kNoProgress & ~netlex_test::kBo);
        // The first number of an ERR event is its kind, the second the line. Kind 1 is an error, 2
        // this warning, 3 the warning for a VAL_ without pairs.
        EXPECT_EQ(parsed.events,
                  (Events{"ERR 2 1 Warning: Unknown-Keyword or EOF without CR&LF!"}));
        EXPECT_EQ(parsed.result, NetlexWarnings);
    }
}

TEST(DbcParser, LastLineWithoutLineEndIsReportedThenWarned) {
    auto parsed = ParseText("BU_: A\nBO_ 1 M: 8 A", kNoProgress);
    EXPECT_EQ(parsed.events, (Events{"BU [A]", "BO 1 M 8 A",
                                     "ERR 2 2 Warning: Unknown-Keyword or EOF without CR&LF!"}));
    EXPECT_EQ(parsed.result, NetlexWarnings);
}

TEST(DbcParser, BrokenStatementAtTheEndOfTheFileIsAnError) {
    // The node name behind the 8 is missing, so the statement cannot be completed. The error takes
    // the place of the end-of-file warning; the two do not come together.
    auto parsed = ParseText("BU_: A\nBO_ 1 M: 8", kNoProgress);
    EXPECT_EQ(parsed.events, (Events{"BU [A]", "ERR 1 2 Error in BO statement! (syntax error)"}));
    EXPECT_EQ(parsed.result, NetlexErrors);
}

TEST(DbcParser, ResultFollowsWhatWasCounted) {
    struct Case {
        const char* text;
        std::uint32_t mask;
        std::int32_t result;
    };
    // A skipped line gives NetlexWarnings or NetlexOk depending on whether the mask holds the
    // error callback. A broken VAL_TABLE_ gives NetlexErrors even with mask 0.
    const Case cases[] = {
        {"", netlex_test::kAll, NetlexWarnings},
        {"", netlex_test::kSg, NetlexErrors}, // the parse itself fails
        {"\n", netlex_test::kAll, NetlexOk},
        {"BO_TX_BU_ 1 : A;\n", netlex_test::kAll, NetlexWarnings},
        {"BO_TX_BU_ 1 : A;\n", netlex_test::kSg,
         NetlexOk}, // warnings count only for a listening host
        {"VAL_TABLE_ T 1 \"a\";\n", netlex_test::kAll, NetlexErrors},
        {"VAL_TABLE_ T 1 \"a\";\n", netlex_test::kSg, NetlexErrors}, // errors always count
        {"VAL_TABLE_ T 1 \"a\";\n", 0, NetlexErrors},
    };
    for (const Case& c : cases) {
        // The mask belongs in the trace because the same text appears under several masks.
        SCOPED_TRACE(std::string(c.text) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(ParseText(c.text, c.mask).result, c.result);
    }
}

TEST(DbcParser, OnlyTheRegisteredCallbacksAreCalled) {
    // The VAL_TABLE_ line is a syntax error because it holds a pair. It stands between the two
    // signals, so the arrival of the second one shows that recovery works with no error callback
    // registered.
    const char* text = "VERSION \"\"\nBU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" "
                       "A\nVAL_TABLE_ T 1 \"x\";\n"
                       " SG_ T : 8|8@1+ (1,0) [0|255] \"\" A\n";
    auto parsed = ParseText(text, netlex_test::kSg);
    EXPECT_EQ(parsed.events, (Events{"SG S mux 0 -1 0|8@1 1 (1,0) [0|255] \"\" [A]",
                                     "SG T mux 0 -1 8|8@1 1 (1,0) [0|255] \"\" [A]"}));
    EXPECT_EQ(parsed.result, NetlexErrors);
}

TEST(DbcParser, ValWithoutPairsWarnsBeforeItsReport) {
    auto parsed = ParseText("VAL_ 5 S ;\n", kNoProgress);
    EXPECT_EQ(parsed.events, (Events{"ERR 3 1 Warning: VAL statement may be incomplete!",
                                     "VAL 3 5 signal=S ev= [] [] 0"}));
    EXPECT_EQ(parsed.result, NetlexWarnings);
    // With just the VAL callback registered, the warning is neither delivered nor counted.
    auto quiet = ParseText("VAL_ 5 S ;\n", netlex_test::kVal);
    EXPECT_EQ(quiet.events, (Events{"VAL 3 5 signal=S ev= [] [] 0"}));
    EXPECT_EQ(quiet.result, NetlexOk);
}

TEST(DbcParser, DefinitionWithoutLimitsPassesOnTheLastLimits) {
    // The STRING definition behind the INT one reports 0 100 although its own text holds no
    // numbers: the limits keep the values read last. A host must look at the type before it uses
    // them.
    auto parsed = ParseText(
        "BA_DEF_ \"S0\" STRING ;\nBA_DEF_ \"I\" INT 0 100;\nBA_DEF_ \"S\" STRING ;\n", kNoProgress);
    EXPECT_EQ(parsed.events, (Events{"BA_DEF 0 S0 STRING [] 0 0", "BA_DEF 0 I INT [] 0 100",
                                     "BA_DEF 0 S STRING [] 0 100"}));
    // Nothing carries over into the next parse.
    auto next = ParseText("BA_DEF_ \"S\" STRING ;\n", kNoProgress);
    EXPECT_EQ(next.events, (Events{"BA_DEF 0 S STRING [] 0 0"}));
}

TEST(DbcParser, ZeroAnswerStopsTheParse) {
    const char* text = "BU_: A\nVAL_TABLE_ T 1 \"a\";\nBU_: B\n";
    // Second call is the error report.
    auto parsed = ParseText(text, kNoProgress, netlex::Scanner::kDefaultWindow, 2);
    // The stop outranks the error: one was reported, yet the result is NetlexStopped. The second
    // BU_ statement is not reported at all.
    EXPECT_EQ(parsed.events,
              (Events{"BU [A]", "ERR 1 2 Error in VAL_TABLE statement! (syntax error)"}));
    EXPECT_EQ(parsed.result, NetlexStopped);
    // A statement callback's zero answer stops as well, and so does the
    // progress callback's.
    EXPECT_EQ(ParseText(text, kNoProgress, netlex::Scanner::kDefaultWindow, 1).result,
              NetlexStopped);
    // Three line ends make four rows. After the first one the line counter stands at 2, and 2 *
    // 100 / 4 gives 50.
    auto progress = ParseText(text, netlex_test::kProgress, netlex::Scanner::kDefaultWindow, 1);
    EXPECT_EQ(progress.events, (Events{"PROG 50 2"}));
    EXPECT_EQ(progress.result, NetlexStopped);
}

TEST(DbcParser, ProgressCountsEveryLineEnd) {
    // A node or signal list ends only where the next token is no part of it,
    // so these two statements arrive after their line end has been read.
    auto parsed = ParseText("BO_ 1 M: 8 A\n\nBU_: B\n",
                            netlex_test::kProgress | netlex_test::kBu | netlex_test::kBo);
    EXPECT_EQ(parsed.events,
              (Events{"BO 1 M 8 A", "PROG 50 2", "PROG 75 3", "PROG 100 4", "BU [B]"}));
}

TEST(DbcParser, ProgressPercentIsLineTimesHundredOverTotal) {
    // Enough lines that the percentage is carried from line to line, and a
    // comment whose string spans lines, so the line counter jumps.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "BO_ " + std::to_string(i) + " M: 8 A\n";
        // True for 7, 57, 107, 157, 207 and 257, so six comments are added, each with four line
        // ends, three of them inside the string. With the 300 BO_ lines that makes 324 line ends
        // and 325 rows.
        if (i % 50 == 7)
            text += "CM_ \"one\ntwo\n\nthree\";\n";
    }
    const std::int32_t rows = netlex::CountRows(std::string_view(text));
    auto parsed = ParseText(text, netlex_test::kProgress);
    // A line end inside a string makes no progress call of its own, which leaves 325 - 1 - 18 =
    // 306 events.
    ASSERT_EQ(parsed.events.size(), static_cast<std::size_t>(rows - 1 - 6 * 3));
    for (const std::string& event : parsed.events) {
        int percent = 0;
        long long line = 0;
        // Both fields must convert, because the zeros they start with would pass the comparison
        // below.
        ASSERT_EQ(std::sscanf(event.c_str(), "PROG %d %lld", &percent, &line), 2) << event;
        EXPECT_EQ(percent, line * 100 / rows) << event;
    }
}

TEST(DbcParser, WindowsLineEndsReadLikeLinuxOnes) {
    const std::string unix_text =
        "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_REL_\n\nBS_:\n\nBU_: A B\n\nBO_ 1 M: 8 A\n"
        " SG_ S : 0|8@1+ (1,0) [0|255] \"\" B\n\nCM_ BO_ 1 \"two\nlines\";\n";
    std::string windows_text;
    // The line end inside the CM_ string gets its CR too, so the comparison also covers a string
    // that spans lines.
    for (char c : unix_text) {
        if (c == '\n')
            windows_text += '\r';
        windows_text += c;
    }
    auto unix_parse = ParseText(unix_text);
    auto windows_parse = ParseText(windows_text);
    EXPECT_EQ(windows_parse.events, unix_parse.events);
    EXPECT_EQ(windows_parse.result, NetlexWarnings);
    // A CR before LF is part of the line end. A CR standing alone would be echoed, as the scanner
    // tests show.
    EXPECT_EQ(windows_parse.echoed, "");
}

TEST(DbcParser, SyntaxErrorIsWrittenOnlyAfterThreeAcceptedTokens) {
    auto parsed = ParseText("BS_: x\nBS_: x\nBU_: A\nBS_: x\n", kNoProgress);
    EXPECT_EQ(parsed.diagnostics, (Events{"1: Syntax error", "4: Syntax error"}));
    // Every bad line is still reported to the host.
    EXPECT_EQ(parsed.events.size(), 4u);
}

TEST(DbcParser, OverlongTokenEndsTheParseWithAnError) {
    std::string text =
        "BU_: A\nCM_ \"" + std::string(netlex::Scanner::kTokenBufferSize, 'x') + "\";\nBU_: B\n";
    auto parsed = ParseText(text, kNoProgress);
    EXPECT_EQ(parsed.events, (Events{"BU [A]", "ERR 1 2 Token buffer overflow"}));
    EXPECT_EQ(parsed.result, NetlexErrors);
    EXPECT_EQ(ParseText(text, 0).result, NetlexErrors);
    // The host's answer to the record does not turn the failure into a stop.
    auto answered = ParseText(text, kNoProgress, netlex::Scanner::kDefaultWindow, 2);
    EXPECT_EQ(answered.events, (Events{"BU [A]", "ERR 1 2 Token buffer overflow"}));
    EXPECT_EQ(answered.result, NetlexErrors);
}

TEST(DbcParser, LongStringValueArrivesWhole) {
    std::string comment(50000, 'c');
    auto parsed = ParseText("CM_ \"" + comment + "\";\n", netlex_test::kCm);
    // Has to be an ASSERT, since the next line indexes the vector.
    ASSERT_EQ(parsed.events.size(), 1u);
    EXPECT_EQ(parsed.events[0], "CM 0 node= id=0 signal= ev= text=" + comment);
}

TEST(DbcParser, StatementBeyondTheParserStackFails) {
    // nodes(2) gives "BU_: N0 N1" and a line end, so the statement has count + 1 tokens before its
    // line end.
    auto nodes = [](int count) {
        std::string line = "BU_:";
        for (int i = 0; i < count; ++i)
            line += " N" + std::to_string(i);
        return line + "\n";
    };
    // With the keyword, these names fill kMaxStatementTokens exactly; one name more, as below, is
    // too many.
    auto fits = ParseText(nodes(netlex::kMaxStatementTokens - 1), netlex_test::kError);
    EXPECT_EQ(fits.result, NetlexOk);
    auto overflows = ParseText(nodes(netlex::kMaxStatementTokens) + "BU_: X\n",
                               netlex_test::kError | netlex_test::kBu);
    // The BU callback is registered, so the missing BU events show that the long statement is not
    // delivered in part and that the parse ends there.
    EXPECT_EQ(overflows.events, (Events{"ERR 1 1 Parser stack overflow"}));
    EXPECT_EQ(overflows.result, NetlexErrors);
    EXPECT_EQ(overflows.diagnostics, (Events{"1: Parser stack overflow"}));
    // An error callback that answers 0 to the record leaves the result at 1.
    auto answered =
        ParseText(nodes(netlex::kMaxStatementTokens) + "BU_: X\n",
                  netlex_test::kError | netlex_test::kBu, netlex::Scanner::kDefaultWindow, 1);
    EXPECT_EQ(answered.events, (Events{"ERR 1 1 Parser stack overflow"}));
    EXPECT_EQ(answered.result, NetlexErrors);
}

TEST(DbcParser, ProgressWithoutAnyCountedLineDoesNotDivideByZero) {
    netlex::MemorySource source("BU_: A\n");
    // The recorder's state is shared between tests, so events left from an earlier one must go
    // first.
    netlex_test::recorded() = {};
    netlex_test::CapturedOutput output;
    // The row count of 0 would be the divisor of the percentage; 100 is reported instead.
    EXPECT_EQ(netlex::ParseDbc(source, 0, netlex_test::MakeTable(netlex_test::kProgress), output),
              NetlexOk);
    EXPECT_EQ(netlex_test::recorded().events, (Events{"PROG 100 2"}));
}

} // namespace

namespace {

// The callback takes nothing but the record pointer, so the value has to leave it through a
// global.
double last_default = 0;

char KeepDefault(const void* p) {
    last_default = static_cast<const DBCBaDefDefRecord*>(p)->number_value;
    // Any answer but 0 lets the parse go on; 0 would end it with NetlexStopped.
    return 1;
}

TEST(DbcParser, NumbersConvertAsTheCLibraryDoes) {
    // Some entries lie at the edges of the conversion: 1E+400 overflows to infinity, 1E-400 is too
    // small for a double, and --5 is one number token to the scanner although strtod converts
    // nothing and returns 0.
    const char* numbers[] = {"0",
                             "-0",
                             "1",
                             "0.1",
                             "-40",
                             "615.35",
                             "3.4E+38",
                             "-1.7e-308",
                             ".5",
                             "-.25",
                             "1E+400",
                             "0.0001",
                             "7.5",
                             "0.003921568627451",
                             "123456789012345",
                             "1234567890123456.5",
                             "99999999999999999999",
                             "--5",
                             "1E-400"};
    DBCCallbackTable table{};
    table.BaDefDefCallback = KeepDefault;
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        std::string text = std::string("BA_DEF_DEF_ \"x\" ") + number + ";\n";
        netlex::MemorySource source(text);
        netlex_test::CapturedOutput output;
        // None of the numbers has this value, so a callback that was not called cannot pass on the
        // value of the round before.
        last_default = -12345;
        ASSERT_EQ(netlex::ParseDbc(source, 2, table, output), NetlexOk);
        // Compared exactly, not within a tolerance: a result one bit off must fail.
        EXPECT_EQ(last_default, std::strtod(number, nullptr));
    }
}

} // namespace
