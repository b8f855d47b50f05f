// The three exports, on real files.
#include "netlex.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbcscanner.h"
#include "korvant_test_paths.h"
#include "recorder.h"

namespace {

using Events = std::vector<std::string>;
using netlex_test::TempDir;

// In the inputs with bare LF or CRLF ends the count is the number of line feeds plus one, so text
// after the last LF, even empty text, is a row of its own. "a\nb\nc\n" has three LFs and gives 4,
// "a\nb\nc" has two and gives 3, and an empty file gives 1.
TEST(Netlex, DBCNumRowsCountsLinesAsTheHostsDid) {
    struct Case {
        const char* content;
        int rows;
    };
    const Case cases[] = {
        {"", 1},
        {"\n", 2},
        {"a\nb\nc\n", 4},
        {"a\nb\nc", 3},
        {"a\r\n\r\nb\r\n", 4}, // Windows line ends count once, blank lines too
        {"a\n\rb", 1},         // a stray CR right after a LF takes one away
        {"\n\r\r\r", 0},       // never less than zero
        {"a\rb\r", 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.content)));
        // Write replaces f.dbc for each case. The path it returns is a temporary that lives until
        // the end of the full expression, so c_str() stays valid during the call.
        EXPECT_EQ(DBCNumRows(dir.Write("f.dbc", c.content).c_str()), c.rows);
    }
}

TEST(Netlex, RowCountOfAWholeBlockMatchesByteByByte) {
    // Line feeds and carriage returns at every place in and across the
    // blocks the counter takes at once.
    const std::string patterns[] = {"\n", "\r\n", "\n\r", "\r", "\n\r\n"};
    for (const std::string& pattern : patterns) {
        for (std::size_t size : {std::size_t{15}, std::size_t{64}, std::size_t{130}}) {
            // The last start puts the pattern flush with the end of the text: with size 15 and a
            // pattern of three bytes, at runs from 0 to 12.
            for (std::size_t at = 0; at + pattern.size() <= size; ++at) {
                std::string text(size, 'x');
                text.replace(at, pattern.size(), pattern);
                // A second line feed moves through the text in steps of seven, so its distance to
                // the pattern keeps changing. It may land on the pattern itself: size 15 and at 2
                // give 17 % 15 = 2. That does no harm, since both counts read the same final text.
                text[(at * 7 + 3) % size] = '\n';
                netlex::RowCounter byte_by_byte;
                // One byte per Feed means that a CR and LF next to each other always arrive in
                // separate calls, so the counter has to carry what it saw from one call to the
                // next.
                for (char c : text)
                    byte_by_byte.Feed(std::string_view(&c, 1));
                EXPECT_EQ(netlex::CountRows(std::string_view(text)), byte_by_byte.Result())
                    << testing::PrintToString(text);
            }
        }
    }
}

TEST(Netlex, MissingFileGivesCannotOpenWithoutCallbacks) {
    TempDir dir;
    netlex_test::Register(netlex_test::kAll);
    netlex_test::recorded() = {};
    // The second path is the folder itself: it exists, but must be answered like a missing file.
    const std::string paths[] = {dir.path() + "/missing.dbc", dir.path()};
    for (const std::string& path : paths) {
        EXPECT_EQ(DBCNumRows(path.c_str()), -1);
        EXPECT_EQ(Netlex(path.c_str()), NetlexCannotOpen);
    }
    EXPECT_EQ(DBCNumRows(nullptr), -1);
    EXPECT_EQ(Netlex(nullptr), NetlexCannotOpen);
    // All callbacks were registered, the error callback too, so an empty list shows that failing
    // to open is told by the return value alone.
    EXPECT_TRUE(netlex_test::recorded().events.empty());
}

TEST(Netlex, ParsesAFileThroughTheRegisteredCallbacks) {
    TempDir dir;
    std::string path = dir.Write("three.dbc", "VERSION \"7\"\r\nBO_ 1 M: 8 A\r\nBU_: A\r\n");
    EXPECT_EQ(DBCNumRows(path.c_str()), 4);
    netlex_test::Register(netlex_test::kAll);
    netlex_test::recorded() = {};
    EXPECT_EQ(Netlex(path.c_str()), NetlexOk);
    EXPECT_EQ(netlex_test::recorded().events, (Events{"VERSION 7", "PROG 50 2", "BO 1 M 8 A",
                                                      "PROG 75 3", "PROG 100 4", "BU [A]"}));

    // The table stays registered until the next SetCallbacks.
    netlex_test::Register(netlex_test::kBu);
    netlex_test::recorded() = {};
    EXPECT_EQ(Netlex(path.c_str()), NetlexOk);
    // The new table replaces the old one as a whole, so the version, progress and message events
    // of the first parse are gone.
    EXPECT_EQ(netlex_test::recorded().events, (Events{"BU [A]"}));
}

char CountMessage(const void*) {
    netlex_test::recorded().calls++;
    return 1;
}

// Borrows stop_at_call as a slot for the latest percentage. This works because neither callback of
// this test goes through Log, which would read the field as the call to stop at.
char KeepProgress(const void* p) {
    netlex_test::recorded().stop_at_call = static_cast<const DBCProgressRecord*>(p)->percent;
    return 1;
}

TEST(Netlex, FileLargerThanOneReadWindowParsesWhole) {
    std::string text;
    int messages = 0;
    // The text must span several read windows, so that statements fall across their borders. The
    // loop stops at the first whole message that reaches three windows.
    while (text.size() < 3 * netlex::Scanner::kDefaultWindow) {
        text += "BO_ " + std::to_string(messages++) +
                " Message: 8 Node\r\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" Node\r\n";
    }
    TempDir dir;
    std::string path = dir.Write("large.dbc", text);
    // Each message adds two CRLF lines, and the empty rest after the last one adds a row: 10
    // messages would give 21.
    EXPECT_EQ(DBCNumRows(path.c_str()), 2 * messages + 1);
    // The arguments are positional: progress is the second and BO_ the seventh, in the order
    // Register uses.
    SetCallbacks(nullptr, KeepProgress, nullptr, nullptr, nullptr, nullptr, CountMessage, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    netlex_test::recorded() = {};
    EXPECT_EQ(Netlex(path.c_str()), NetlexOk);
    EXPECT_EQ(netlex_test::recorded().calls, messages);
    EXPECT_EQ(netlex_test::recorded().stop_at_call, 100); // the last progress report
}

// A statement too long for the parser stack fails the parse: the error
// record tells the host why and where, and its answer does not make the
// failure a stop.
TEST(Netlex, ParserStackOverflowGivesOneWhateverTheErrorCallbackAnswers) {
    std::string nodes = "VERSION \"1\"\nBU_:";
    for (int i = 0; i < 1200; ++i)
        nodes += " Node" + std::to_string(i);
    TempDir dir;
    const std::string path = dir.Write("nodes.dbc", nodes + "\nBU_: Last\n");
    struct Case {
        int stop_at_call; // 0: the callback always answers 1
        const char* what;
    } cases[] = {{0, "continue"}, {1, "stop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        netlex_test::Register(netlex_test::kError | netlex_test::kBu);
        netlex_test::recorded() = {};
        // Must follow the reset above, which sets stop_at_call back to 0.
        netlex_test::recorded().stop_at_call = c.stop_at_call;
        EXPECT_EQ(Netlex(path.c_str()), NetlexErrors);
        EXPECT_EQ(netlex_test::recorded().events, (Events{"ERR 1 2 Parser stack overflow"}));
    }
    // And without an error callback.
    netlex_test::Register(netlex_test::kBu);
    netlex_test::recorded() = {};
    EXPECT_EQ(Netlex(path.c_str()), NetlexErrors);
    EXPECT_TRUE(netlex_test::recorded().events.empty());
}

TEST(Netlex, LibraryExportsTheThreeEntryPoints) {
    // RTLD_NOW resolves every function symbol while loading, so an unresolved one fails here and
    // not at a later call. RTLD_LOCAL keeps the library's symbols out of global lookup.
    void* library = dlopen(NETLEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"SetCallbacks", "Netlex", "DBCNumRows"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The ordinal table names the original numbers.
    struct Ordinal {
        std::uint16_t ordinal;
        const char* name;
        void (*address)();
    };
    using TableFunction = const Ordinal* (*)();
    const auto tableOf = reinterpret_cast<TableFunction>(dlsym(library, "korvant_ordinal_table"));
    ASSERT_NE(tableOf, nullptr);
    const Ordinal* table = tableOf();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> ordinals;
    // An entry with ordinal 0 ends the table. Each address must be the very one dlsym finds under
    // the same name.
    for (; table->ordinal != 0; ++table) {
        ordinals.push_back(std::to_string(table->ordinal) + " " + table->name);
        EXPECT_EQ(reinterpret_cast<void*>(table->address), dlsym(library, table->name));
    }
    EXPECT_EQ(ordinals, (Events{"1 DBCNumRows", "2 Netlex", "3 SetCallbacks"}));
    // Nothing of the inside leaks out.
    EXPECT_EQ(
        dlsym(library,
              "_ZN6netlex8ParseDbcERNS_10ByteSourceEiRK16DBCCallbackTableRNS_13ScannerOutputEm"),
        nullptr);
    // Must come last, as table and its names point into the library.
    dlclose(library);
}

} // namespace
