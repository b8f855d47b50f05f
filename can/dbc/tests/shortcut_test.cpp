// The whole-line shortcuts of the parser read every input exactly as the
// token-by-token reading does: the same records, reports, diagnostics,
// echoed characters and result, in every read mode, also when a callback
// stops the parse part-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbcparser.h"
#include "netlex.h"
#include "recorder.h"

namespace {

using netlex::Shortcuts;
using netlex_test::ParseInPlace;
using netlex_test::ParseResult;
using netlex_test::ParseText;

// Writes out all four parts that operator== compares, so a failure message shows whichever of them
// differs.
std::string Describe(const ParseResult& r) {
    std::string text = "result " + std::to_string(r.result) + "\n";
    for (const std::string& e : r.events)
        text += "  " + e + "\n";
    for (const std::string& d : r.diagnostics)
        text += "  diag " + d + "\n";
    return text + "  echoed [" + r.echoed + "]\n";
}

// Parses `text` with and without shortcuts, in place and through the read
// window, with the given callbacks, and expects one and the same outcome.
void ExpectSameEverywhere(const std::string& text, std::uint32_t mask, int stop_at_call = 0) {
    // The windowed reading without shortcuts is the yardstick for the other three. Each parse
    // resets the shared recorder and returns copies, so the four results can stand side by side.
    ParseResult reference =
        ParseText(text, mask, netlex::Scanner::kDefaultWindow, stop_at_call, Shortcuts::Off);
    ParseResult windowed =
        ParseText(text, mask, netlex::Scanner::kDefaultWindow, stop_at_call, Shortcuts::On);
    ParseResult in_place = ParseInPlace(text, mask, stop_at_call, Shortcuts::On);
    ParseResult reference_in_place = ParseInPlace(text, mask, stop_at_call, Shortcuts::Off);
    // Compared with == inside EXPECT_TRUE, so that the message can show both readings through
    // Describe, one event per line.
    EXPECT_TRUE(windowed == reference) << "reference:\n"
                                       << Describe(reference) << "with shortcuts:\n"
                                       << Describe(windowed);
    EXPECT_TRUE(in_place == reference) << "reference:\n"
                                       << Describe(reference) << "in place with shortcuts:\n"
                                       << Describe(in_place);
    // Shortcuts are off on both sides here, so a failure of this check alone points to the
    // difference between window and in-place reading and not to a shortcut.
    EXPECT_TRUE(reference_in_place == reference);
}

// Numbers the items from 0 and puts the separator only between them: "N", 3 and "," give
// "N0,N1,N2". With an empty item and a quoted text as separator the result is a list of value and
// text pairs whose last value still lacks its text, so the caller appends that text and the
// semicolon.
std::string Repeat(const std::string& item, int count, const std::string& separator) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? separator : "") + item + std::to_string(i);
    return text;
}

// Lines in and just beside the forms the shortcuts take: every departure
// must be read as the token-by-token reading reads it.
const std::vector<std::string>& EdgeLines() {
    // The lambda runs once, on the first call. Later calls get a reference to the same vector,
    // which matters little for speed but keeps the very long lines from being built again.
    static const std::vector<std::string> lines = [] {
        // Some entries hold a line feed inside a quoted text and so cover two lines of input.
        // Entries with a NUL byte are built from a pointer and a length, because a plain literal
        // would be cut at the first NUL. Their lengths 37, 36 and 19 also count the literal's own
        // closing NUL, so each of these entries ends in a NUL byte as well. Other entries put
        // statement words such as CM_ or VAL_, or the multiplexer marks M and m2, where a name is
        // expected.
        std::vector<std::string> l = {
            // signals
            " SG_ S : 7|3@0+ (1,0) [0|7] \"\" X",
            " SG_ S : 7|3@0+ (1,0) [0|7] \"\" X\r",
            " SG_ S : 7|3@0- (0.5,-40) [-40|87.5] \"degC\" X,Y , Z",
            " SG_ S M : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S m12 : 8|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S m-3 : 8|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S m1E+2 : 8|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S m1x : 8|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S  M : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S\t M : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ M : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X, M",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" mABS,m2",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X m2 ",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X M ",
            " SG_ CM_ : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ BS_: 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" BU_",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X,VAL_",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X,SGTYPE_",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X,FILTER",
            " SG_ S : 0|8@1-1 (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1 - (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1e5,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1E+5,-.5) [--3|1E-300] \"\" X",
            " SG_ S : 0|8@1+ (1.,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (0x10,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|1e999] \"\" X",
            " SG_ S : 99999999999|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"a\\\"b\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"a\nb\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"a\rb\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"a\r\nb\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\"",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X,",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X junk",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X.",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X;",
            std::string(" SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\0Y", 37),
            std::string(" SG_ S\0 : 0|8@1+ (1,0) [0|255] \"\" X", 36),
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\tY",
            " SG_ S:0|8@1+(1,0)[0|255]\"\"X",
            "SG_ S : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" " + Repeat("N", 400, ","),
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" " + Repeat("N", 401, ","),
            " SG_ S : 0|8@1+ (1,0) [0|255] \"\" " + Repeat("N", 500, ","),
            " SG_ " + std::string(100000, 'S') + " : 0|8@1+ (1,0) [0|255] \"\" X",
            " SG_ S : 0|8@1+ (1,0) [0|255] \"" + std::string(99990, 'u') + "\" X",
            // messages
            "BO_ 100 Msg: 8 Node",
            "BO_ 100 Msg : 8 Node ",
            "BO_ 4294967295 Msg: 8 Vector__XXX",
            "BO_ -1 Msg: 8 Node",
            "BO_ 100 Msg: 8",
            "BO_ 100 Msg: 8 SG_",
            "BO_ 100 Msg: 8 Node extra",
            "BO_ 100 BU_: 8 Node",
            "BO_ 100 Msg: 8 Node M ",
            // attribute values
            "BA_ \"GenMsgCycleTime\" BO_ 100 20;",
            "BA_ \"GenSigStartValue\" SG_ 100 S -1.5e+3;",
            "BA_ \"NodeLayer\" BU_ Node \"text\";",
            "BA_ \"NodeLayer\" BU_: Node \"text\";",
            "BA_ \"EvAttr\" EV_ Var 3;",
            "BA_ \"BusType\" \"CAN\";",
            "BA_ \"BusType\" 1 ;",
            "BA_ \"BusType\" BS_ 1;",
            "BA_ \"BusType\" CM_ 1;",
            "BA_ \"BusType\" BO_ 1 \"x\"",
            "BA_ \"BusType\" BO_ 1 \"x\"; junk",
            "BA_ \"BusType\" BO_ 1 \"x\\\";\";",
            "BA_ \"Bus\nType\" BO_ 1 2;",
            "BA_ \"BusType\" SG_ 1 M 2;",
            "BA_ \"BusType\" SG_ 1 S m2 ;",
            "BA_ BO_ 1 2;",
            // value descriptions
            "VAL_ 100 S 1 \"on\" 0 \"off\" ;",
            "VAL_ 100 S 1 \"on\" 0 \"off\";",
            "VAL_ 100 S -1 \"minus\" 2147483648 \"big\" ;",
            "VAL_ Var 1 \"on\" ;",
            "VAL_ 100 S ;",
            "VAL_ 100 S 1 ;",
            "VAL_ 100 S 1 \"on\" 0 ;",
            "VAL_ 100 S 1 \"on\" \"off\" ;",
            "VAL_ 100 S 1.5 \"on\" ;",
            "VAL_ 100 S 1 \"o\\\"n\" ;",
            "VAL_ 100 CM_ 1 \"on\" ;",
            "VAL_ 100 S 1 \"on\" m2 \"x\" ;",
            "VAL_ 100 S 1 \"on\" M 2 \"x\" ;",
            "VAL_ 100 S 1 \"on\" ",
            "VAL_ 100 S " + Repeat("", 400, " \"t\" ") + " \"t\" ;",
            "VAL_ 100 S " + Repeat("", 480, " \"t\" ") + " \"t\" ;",
            "VAL_ 100 S " + Repeat("", 500, " \"t\" ") + " \"t\" ;",
            // the rest of a line skipped after an error or warning
            "VAL_TABLE_ T 1 \"a\" 0 \"b\" ;",
            "VAL_TABLE_ T 1 \"a.b\" 0.5 \"c\" 1. x ;",
            "VAL_TABLE_ T .5 -.5 1.e5 -. ;",
            "VAL_TABLE_ T 1 \"a\\\"b\" ;",
            "VAL_TABLE_ T 1 \"a\nb\" ;",
            "VAL_TABLE_ T 1 \"a\r\nb\" ;",
            "VAL_TABLE_ T * = { } ;",
            "VAL_TABLE_ T 1 \"open",
            "VAL_TABLE_ T 1 \"a\" \r x;",
            "VAL_TABLE_ T 1 m2 M \t\"a\" ;",
            std::string("VAL_TABLE_ T 1 \0 ;", 19),
            "BO_TX_BU_ 100 : A,B;",
            "SG_MUL_VAL_ 100 S M 0-0;",
            "VAL_TABLE_ T " + std::string(100000, '1') + " ;",
        };
        return l;
    }();
    return lines;
}

// Passing means only that the readings agree. A line may well be malformed and end in errors, as
// long as each reading reports the same ones, so a new line can be added without working out its
// expected events.
TEST(DbcShortcuts, EveryEdgeLineReadsAsTokenByToken) {
    for (const std::string& line : EdgeLines()) {
        // Cut to 80 characters because some entries are over 100000 characters long and would
        // flood the failure output.
        SCOPED_TRACE(line.substr(0, 80));
        // Alone, with a line end, between other statements, and as the last
        // line without its line end.
        ExpectSameEverywhere(line + "\n", netlex_test::kAll);
        // The line stands twice in a row, so the second copy is read in whatever state the first
        // one left behind. The BU_ statement at the end shows whether both readings pick up again
        // at the same place after an error.
        ExpectSameEverywhere("VERSION \"1\"\n" + line + "\n" + line + "\nBU_: A\n",
                             netlex_test::kAll);
        // Without a line end the text stops right behind the statement, so a reading that looks
        // ahead for the end of the line meets the end of the input instead.
        ExpectSameEverywhere(line, netlex_test::kAll);
        // A quote that never closes makes every later quote a lone one.
        ExpectSameEverywhere("CM_ \"open\n" + line + "\n", netlex_test::kAll);
    }
}

TEST(DbcShortcuts, RegisteredCallbacksDoNotChangeTheReading) {
    // Mixes complete statements with two that lack a part: the signal T has no receiver, and the
    // last VAL_ has no value and text pair. Both kinds have to come out alike under each mask.
    const std::string text = "BO_ 100 Msg: 8 Node\n"
                             " SG_ S m2 : 7|3@0+ (1,0) [0|7] \"\" X,Y\n"
                             " SG_ T : 7|3@0+ (1,0) [0|7] \"\" \n"
                             "BA_ \"A\" BO_ 100 20;\n"
                             "VAL_ 100 S 1 \"on\" ;\n"
                             "VAL_ 100 S ;\n";
    // Covers every callback, a single statement callback, all but the error callback, only the
    // error and progress callbacks, and none at all.
    const std::uint32_t masks[] = {netlex_test::kAll, netlex_test::kSg,
                                   netlex_test::kAll & ~netlex_test::kError,
                                   netlex_test::kError | netlex_test::kProgress, 0};
    for (std::uint32_t mask : masks) {
        SCOPED_TRACE(mask);
        // The mask decides which events are recorded, so outcomes are compared only within one
        // mask. With mask 0 no event exists, and the check rests on the result, the diagnostics
        // and the echoed characters.
        ExpectSameEverywhere(text, mask);
    }
}

TEST(DbcShortcuts, CallbackStoppingAtEachCallStopsAlike) {
    // Progress before and after each statement's delivery: a stop at any
    // call ends both readings at the same place.
    const std::string text = "BO_ 100 Msg: 8 Node\r\n"
                             " SG_ S : 7|3@0+ (1,0) [0|7] \"\" X\r\n"
                             " SG_ T M : 7|3@0+ (1,0) [0|7] \"\" X\r\n"
                             "BA_ \"A\" BO_ 100 20;\r\n"
                             "VAL_ 100 S 1 \"on\" ;\r\n"
                             "VAL_TABLE_ T 1 \"x\" ;\r\n";
    // A run that never stops gives the number of callback calls, because Log adds exactly one
    // event per call.
    ParseResult all =
        ParseText(text, netlex_test::kAll, netlex::Scanner::kDefaultWindow, 0, Shortcuts::Off);
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GT(all.events.size(), 10u);
    // Calls are numbered from 1, as stop_at_call 0 would mean no stop. The last round refuses the
    // final call of the parse, where nothing may be left to cut off and the result alone could
    // tell the readings apart.
    for (int stop = 1; stop <= static_cast<int>(all.events.size()); ++stop) {
        SCOPED_TRACE(stop);
        ExpectSameEverywhere(text, netlex_test::kAll, stop);
    }
}

TEST(DbcShortcuts, SignalLineFieldsAsReported) {
    // Only the signal callback is registered, so no progress event mixes in and exactly one event
    // is expected.
    ParseResult r = ParseInPlace(" SG_ Speed m7 : 12|16@1- (0.01,-327.68) [-327.68|327.67] "
                                 "\"km/h\" ECU1, ECU2\r\n",
                                 netlex_test::kSg);
    ASSERT_EQ(r.events.size(), 1u);
    // Fixes actual values, which the comparisons between readings cannot do, as they would also
    // pass if all readings were wrong in the same way. Here m7 becomes mux kind 2 with value 7,
    // the minus after @1 becomes sign -1, and the blank after the comma between the receivers is
    // not part of a name.
    EXPECT_EQ(r.events[0], "SG Speed mux 2 7 12|16@1 -1 (0.01,-327.68) [-327.68|327.67] "
                           "\"km/h\" [ECU1,ECU2]");
    EXPECT_EQ(r.result, NetlexOk);
}

} // namespace
