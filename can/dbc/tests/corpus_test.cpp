// Real DBC files written by many tools: every one parses without harm, and
// every message and signal the callbacks report is what an independent
// reader (python3-canmatrix) reads from the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbcparser.h"
#include "dbcsource.h"
#include "korvant_test_paths.h"
#include "netlex.h"
#include "recorder.h"

namespace {

namespace fs = std::filesystem;

// The path climbs four levels from the tests directory, so it depends on where the project sits
// beside the shared folder.
const fs::path kCorpus = fs::path(NETLEX_TESTS_DIR) / "../../../../shared/corpus/dbc/opendbc";

// Handing the iterator an error code keeps a missing folder from throwing: the loop then runs zero
// times, the list comes back empty, and the tests skip themselves. Subfolders are not searched.
std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kCorpus, error)) {
        if (entry.path().extension() == ".dbc")
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives repeated runs the same order of traces and the
    // same command line for the dump script.
    std::sort(files.begin(), files.end());
    return files;
}

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body; in
// a helper it would leave only the helper.
#define SKIP_WITHOUT_CORPUS(files)                                                                 \
    if ((files).empty())                                                                           \
    GTEST_SKIP() << "no DBC corpus at " << kCorpus.string() << " (the shared "                     \
                 << "folder is not part of the project)"

// Each file is parsed three times: runs[0] with the default window, runs[1] with the smallest one,
// runs[2] from memory. The recorded events have to be identical, so neither the buffer size nor
// the way of reading may show in what a host receives.
TEST(DbcCorpus, EveryFileParsesTheSameInEveryReadMode) {
    auto files = CorpusFiles();
    SKIP_WITHOUT_CORPUS(files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<std::vector<std::string>> runs;
        for (std::size_t window :
             {netlex::Scanner::kDefaultWindow, netlex::Scanner::kMinimumWindow}) {
            // Counting reads the source through to its end, so the parse below gets a freshly
            // opened one.
            netlex::FileSource counter(file.c_str());
            std::int32_t rows = netlex::CountRows(counter);
            netlex::FileSource source(file.c_str());
            // Callbacks receive no context pointer and therefore record into shared state. Without
            // this reset the events of the previous run would be counted into this one.
            netlex_test::recorded() = {};
            netlex_test::CapturedOutput output;
            std::int32_t result = netlex::ParseDbc(
                source, rows, netlex_test::MakeTable(netlex_test::kAll), output, window);
            // Syntax errors and warnings are acceptable in real files. Running out of memory,
            // failing to open, or a stopped parse (3, 4 and 5) is not.
            EXPECT_TRUE(result == NetlexOk || result == NetlexErrors || result == NetlexWarnings)
                << result;
            // Empty event lists would compare equal below and prove nothing.
            EXPECT_GT(netlex_test::recorded().events.size(), 0u);
            runs.push_back(netlex_test::recorded().events);
        }
        // And scanned in place, as Netlex does with a file that fits.
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as a function
        // declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        netlex_test::recorded() = {};
        netlex_test::CapturedOutput output;
        // Netlex puts a zero byte behind the text in its own buffer; std::string guarantees the
        // same at data()[size()], so the size passed leaves the terminator out in both cases.
        netlex::ParseDbcText(text.data(), text.size(), netlex::CountRows(std::string_view(text)),
                             netlex_test::MakeTable(netlex_test::kAll), output);
        runs.push_back(netlex_test::recorded().events);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole event lists; the trace
        // above names the file.
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_TRUE(runs[0] == runs[2]);
    }
}

// The parse with shortcuts off is the reference. With shortcuts on, both the in-place and the
// smallest-window parse have to give an equal result, so a shortcut may change only how a text is
// read, never what is reported.
TEST(DbcCorpus, EveryFileReadsTheSameWithAndWithoutShortcuts) {
    auto files = CorpusFiles();
    SKIP_WITHOUT_CORPUS(files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        netlex_test::ParseResult reference =
            netlex_test::ParseInPlace(text, netlex_test::kAll, 0, netlex::Shortcuts::Off);
        netlex_test::ParseResult in_place =
            netlex_test::ParseInPlace(text, netlex_test::kAll, 0, netlex::Shortcuts::On);
        netlex_test::ParseResult windowed = netlex_test::ParseText(
            text, netlex_test::kAll, netlex::Scanner::kMinimumWindow, 0, netlex::Shortcuts::On);
        EXPECT_TRUE(in_place == reference);
        EXPECT_TRUE(windowed == reference);
        // Only the records a host asked for are built; the reading stays.
        netlex_test::ParseResult signals_only =
            netlex_test::ParseInPlace(text, netlex_test::kSg, 0, netlex::Shortcuts::On);
        // The signal-only run needs a reference with the same callback selection; the one above
        // also holds the other kinds of records and could not be equal.
        netlex_test::ParseResult signals_reference =
            netlex_test::ParseInPlace(text, netlex_test::kSg, 0, netlex::Shortcuts::Off);
        EXPECT_TRUE(signals_only == signals_reference);
    }
}

// Both variants are built from the same file, whatever line ends it has, so the comparison does
// not depend on how the corpus was checked out.
TEST(DbcCorpus, EveryFileReadsTheSameWithWindowsLineEnds) {
    auto files = CorpusFiles();
    SKIP_WITHOUT_CORPUS(files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string unix_text, windows_text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Dropping the '\r' of an existing pair first avoids doubling it: "a\r\nb\n" becomes
            // "a\nb\n" and "a\r\nb\r\n". A '\r' without a following '\n', also one at the very
            // end, is kept in both texts.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            if (text[i] == '\n')
                windows_text += '\r';
            unix_text += text[i];
            windows_text += text[i];
        }
        EXPECT_EQ(netlex::CountRows(std::string_view(windows_text)),
                  netlex::CountRows(std::string_view(unix_text)));
        netlex_test::ParseResult unix_parse = netlex_test::ParseInPlace(unix_text);
        netlex_test::ParseResult windows_parse = netlex_test::ParseInPlace(windows_text);
        EXPECT_TRUE(windows_parse == unix_parse);
    }
}

// --- what the callbacks report ----------------------------------------

struct Message {
    // Unsigned, so that bit 31, the extended flag, can be masked and compared without a sign
    // getting in the way.
    std::uint32_t id;
    std::string name;
    int length;
    std::string transmitter;
};

// Holds copies, because the texts and the receiver list of a record are gone once the callback
// returns.
struct Signal {
    std::string name;
    int start_bit, length, byte_order, sign;
    double factor, offset, minimum, maximum;
    std::string unit;
    std::vector<std::string> receivers;
};

// What one parse delivered, keyed by line number so it can be matched with the dump. A second
// entry of the same kind on one line replaces the first.
struct Reported {
    int line = 1; // line the parse is on, from the progress callback
    std::map<int, Message> messages;
    std::map<int, Signal> signals;
    std::map<int, std::string> errors;
    std::map<int, std::string> warnings;
};

Reported reported;

// Message and signal records carry no line number; OnBo and OnSg take it from here. Returning zero
// would stop the parse with NetlexStopped.
char OnProgress(const void* p) {
    reported.line = static_cast<const DBCProgressRecord*>(p)->line;
    return 1;
}

// Error records bring their own line, so this does not rely on the progress callback. Type 1 goes
// to the errors; the two warning types, 2 and 3, share the other map.
char OnError(const void* p) {
    auto* r = static_cast<const DBCErrorRecord*>(p);
    (r->type == DBCErrorSyntax ? reported.errors : reported.warnings)[r->line] = r->text;
    return 1;
}

char OnBo(const void* p) {
    // A message is delivered before its line end is read.
    auto* r = static_cast<const DBCBoRecord*>(p);
    reported.messages[reported.line] =
        Message{static_cast<std::uint32_t>(r->id), r->name, r->length, r->transmitter};
    return 1;
}

char OnSg(const void* p) {
    // A signal is delivered after its line end has been read.
    auto* r = static_cast<const DBCSgRecord*>(p);
    // The order here follows the members of Signal, not the record: swapping two neighbouring ints
    // would still compile. The multiplex fields are left out and so are not compared.
    Signal s{r->name,   r->start_bit, r->length,  r->byte_order, r->sign, r->factor,
             r->offset, r->minimum,   r->maximum, r->unit,       {}};
    for (int i = 0; i < r->receiver_count; ++i)
        s.receivers.emplace_back(r->receivers[i]);
    reported.signals[reported.line - 1] = s;
    return 1;
}

// --- what canmatrix reads --------------------------------------------

struct Expected {
    // Lines canmatrix could not read. A record the parser reports there has no counterpart and is
    // counted instead of failing.
    std::set<int> rejected;
    // The split dump line is kept whole, tag in fields[0] and line number in fields[1], so the
    // values start at fields[2].
    std::map<int, std::vector<std::string>> messages; // line -> fields
    std::map<int, std::vector<std::string>> signals;
    std::vector<std::string> problems;
};

// Two hex digits make one byte: "4142" gives "AB". Names and units travel this way so that a tab
// or comma inside them cannot break the splitting of the dump.
std::string Unhex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields nothing after a final separator, so the empty last part is added by hand:
    // "a,b," gives "a", "b" and "". Otherwise an empty last field would vanish from a dump line.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// An F line opens a file's section, and the lines after it belong to that file until the next F.
// Lines with fewer than two fields, or ahead of the first F, are ignored.
std::map<std::string, Expected> ReadDump(const std::string& path) {
    std::map<std::string, Expected> dump;
    std::ifstream in(path);
    std::string line;
    // Points into the map; std::map never moves its elements, so it stays valid while further
    // files are inserted.
    Expected* current = nullptr;
    while (std::getline(in, line)) {
        auto fields = Split(line, '\t');
        if (fields.size() < 2)
            continue;
        if (fields[0] == "F")
            current = &dump[fields[1]];
        if (current == nullptr)
            continue;
        if (fields[0] == "R")
            current->rejected.insert(std::stoi(fields[1]));
        if (fields[0] == "M")
            current->messages[std::stoi(fields[1])] = fields;
        if (fields[0] == "S")
            current->signals[std::stoi(fields[1])] = fields;
        if (fields[0] == "E")
            current->problems.push_back(fields[1]);
    }
    return dump;
}

std::vector<std::string> UnhexList(const std::string& field) {
    std::vector<std::string> items;
    if (field.empty())
        return items;
    for (const std::string& item : Split(field, ','))
        items.push_back(Unhex(item));
    return items;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Unlike std::isdigit this takes a negative char, as bytes above 127 can be, without undefined
// behaviour.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lines the grammar rejects on purpose, though canmatrix reads them.
bool IsKnownGrammarRejection(const std::string& text) {
    auto w = Words(text);
    if (w.empty())
        return false;
    std::string last = w.back();
    while (!last.empty() && (last.back() == '\r'))
        last.pop_back();
    // A value table with pairs.
    if (w[0] == "VAL_TABLE_" && w.size() > 3 && w[3] != ";")
        return true;
    // In "SG_ Speed m0: ..." the third word is "m0:" and matches; in "SG_ Speed m0 : ..." it is
    // "m0" and does not. A plain signal has ":" there.
    if (w[0] == "SG_" && w.size() > 2) {
        // A multiplex mark glued to the colon, or without its value.
        if ((w[2][0] == 'm' || w[2][0] == 'M') && w[2].back() == ':')
            return true;
        if (w[2] == "m")
            return true;
        // A name that starts with a digit.
        if (IsDigit(w[1][0]))
            return true;
    }
    if (w[0] == "BO_" && w.size() > 2 && IsDigit(w[2][0]))
        return true;
    if (w[0] == "CM_" && w.size() > 3 && w[1] == "SG_" && IsDigit(w[3][0]))
        return true;
    // A statement without its closing ';'.
    if ((w[0] == "VAL_" || w[0] == "CM_") && last.back() != ';')
        return true;
    return false;
}

// Used to judge warnings: one about a line that starts with a word listed here fails the test,
// since the grammar is expected to know that word.
bool IsStatementKeyword(const std::string& word) {
    static const std::set<std::string> kKeywords = {
        "VERSION",     "NS_",        "BS_",    "BU_",          "BO_",       "SG_", "CM_",
        "BA_DEF_DEF_", "BA_DEF_",    "BA_",    "CAT_DEF_",     "CAT_",      "EV_", "ENVVAR_DATA_",
        "VAL_",        "VAL_TABLE_", "FILTER", "SIG_VALTYPE_", "SIG_GROUP_"};
    return kKeywords.count(word) > 0;
}

// A final line end adds no entry: "a\nb\n" and "a\nb" both end at index 2. The caller therefore
// has to find out separately whether the file ends with a newline.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines{""}; // lines[n] is line n
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// strtod also reads hexadecimal floats, "0x1.8p+1" being 3.0. That notation carries a double
// without rounding, which is why the values below can be compared exactly.
double Hexfloat(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// Compares in both directions: what canmatrix read must have been reported, and what was reported
// must be known to canmatrix. Lines that one side rejects are counted rather than compared, and
// errors and warnings are checked against the raw text of their line.
TEST(DbcCorpus, MessagesAndSignalsMatchCanmatrix) {
    auto files = CorpusFiles();
    SKIP_WITHOUT_CORPUS(files);
    if (std::system("/usr/bin/python3 -c 'import canmatrix.formats' >/dev/null 2>&1") != 0) {
        GTEST_SKIP()
            << "/usr/bin/python3 cannot import canmatrix (Debian package python3-canmatrix)";
    }
    netlex_test::TempDir dir;
    std::string dump_path = dir.path() + "/canmatrix.txt";
    std::string command = "/usr/bin/python3 '" + std::string(NETLEX_TESTS_DIR) +
                          "/canmatrix_dump.py' '" + dump_path + "'";
    // The whole corpus goes through a single run of the script; ReadDump separates the files
    // again.
    for (const std::string& file : files)
        command += " '" + file + "'";
    command += " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto dump = ReadDump(dump_path);

    // The arguments are positional: errors first, progress second, messages seventh, signals
    // eighth. Progress has to be registered, or reported.line would stay at 1 and the records
    // would pile up there.
    SetCallbacks(OnError, OnProgress, nullptr, nullptr, nullptr, nullptr, OnBo, OnSg, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr);
    int compared_messages = 0, compared_signals = 0, grammar_rejections = 0,
        canmatrix_rejections = 0;
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        SCOPED_TRACE(name);
        // Checked before the lookup below, because operator[] would quietly insert an empty entry
        // for a missing file.
        ASSERT_TRUE(dump.count(name)) << "canmatrix dumped nothing";
        const Expected& expected = dump[name];
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(expected.problems.empty()) << expected.problems.front();
        reported = Reported{};
        int result = Netlex(file.c_str());
        auto lines = ReadLines(file);
        bool ends_with_newline = false;
        {
            // Opened at the end, tellg gives the file size; an empty file is left out because it
            // has no last byte to look at.
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            if (in.tellg() > 0) {
                in.seekg(-1, std::ios::end);
                ends_with_newline = in.get() == '\n';
            }
        }

        // Result codes: errors only where the grammar rejects the line on
        // purpose, warnings only for keywords the grammar does not know.
        EXPECT_EQ(result, !reported.errors.empty()     ? NetlexErrors
                          : !reported.warnings.empty() ? NetlexWarnings
                                                       : NetlexOk);
        for (const auto& [line, text] : reported.errors) {
            // Guards the index into lines; an ASSERT leaves the test at once, where an EXPECT
            // would go on to read past the end.
            ASSERT_LT(static_cast<std::size_t>(line), lines.size());
            EXPECT_TRUE(IsKnownGrammarRejection(lines[line]))
                << "line " << line << ": " << text << ": " << lines[line];
        }
        for (const auto& [line, text] : reported.warnings) {
            ASSERT_LT(static_cast<std::size_t>(line), lines.size());
            // The last line of a file without a final line end is reported, then
            // warned about.
            if (static_cast<std::size_t>(line) == lines.size() - 1 && !ends_with_newline)
                continue;
            auto w = Words(lines[line]);
            bool identifier =
                !w.empty() && (std::isalpha(static_cast<unsigned char>(w[0][0])) || w[0][0] == '_');
            EXPECT_TRUE(identifier && !IsStatementKeyword(w[0]))
                << "line " << line << ": " << lines[line];
        }

        for (const auto& [line, fields] : expected.messages) {
            if (reported.errors.count(line)) {
                ++grammar_rejections;
                continue;
            }
            SCOPED_TRACE("message line " + std::to_string(line));
            auto found = reported.messages.find(line);
            ASSERT_NE(found, reported.messages.end());
            const Message& m = found->second;
            // The dump gives the number without the flag. A reported id of 0x98FEF100 has bit 31
            // set and must match 0x18FEF100 here with "1" in the next field.
            std::uint32_t id = std::stoul(fields[2]);
            bool extended = fields[3] == "1";
            // canmatrix keeps the extended flag (bit 31) apart and keeps 29 bits.
            EXPECT_EQ(m.id & 0x1FFFFFFFu, id);
            EXPECT_EQ((m.id & 0x80000000u) != 0, extended);
            EXPECT_EQ(m.name, Unhex(fields[4]));
            EXPECT_EQ(m.length, std::stoi(fields[5]));
            auto transmitters = UnhexList(fields.size() > 6 ? fields[6] : "");
            // canmatrix drops the placeholder node and adds BO_TX_BU_ senders.
            if (m.transmitter == "Vector__XXX") {
                EXPECT_EQ(std::count(transmitters.begin(), transmitters.end(), m.transmitter), 0);
            } else {
                ASSERT_FALSE(transmitters.empty());
                // Only the first sender is the one from the message line; further entries may
                // follow it.
                EXPECT_EQ(m.transmitter, transmitters.front());
            }
            ++compared_messages;
        }
        for (const auto& [line, message] : reported.messages) {
            if (expected.rejected.count(line)) {
                ++canmatrix_rejections;
                continue;
            }
            EXPECT_TRUE(expected.messages.count(line))
                << "message " << message.name << " at line " << line;
        }

        for (const auto& [line, fields] : expected.signals) {
            if (reported.errors.count(line)) {
                ++grammar_rejections;
                continue;
            }
            SCOPED_TRACE("signal line " + std::to_string(line));
            auto found = reported.signals.find(line);
            ASSERT_NE(found, reported.signals.end());
            const Signal& s = found->second;
            EXPECT_EQ(s.name, Unhex(fields[2]));
            EXPECT_EQ(s.start_bit, std::stoi(fields[3]));
            EXPECT_EQ(s.length, std::stoi(fields[4]));
            EXPECT_EQ(s.byte_order == 1, fields[5] == "1");
            EXPECT_EQ(s.sign == -1, fields[6] == "1");
            EXPECT_EQ(s.factor, Hexfloat(fields[7]));
            EXPECT_EQ(s.offset, Hexfloat(fields[8]));
            EXPECT_EQ(s.minimum, Hexfloat(fields[9]));
            EXPECT_EQ(s.maximum, Hexfloat(fields[10]));
            EXPECT_EQ(s.unit, Unhex(fields[11]));
            // With the placeholder removed, a signal received only by Vector__XXX has to match an
            // empty list. The order of the other receivers counts.
            std::vector<std::string> receivers;
            for (const std::string& r : s.receivers) {
                if (r != "Vector__XXX")
                    receivers.push_back(r);
            }
            EXPECT_EQ(receivers, UnhexList(fields.size() > 12 ? fields[12] : ""));
            ++compared_signals;
        }
        for (const auto& [line, signal] : reported.signals) {
            if (expected.rejected.count(line)) {
                ++canmatrix_rejections;
                continue;
            }
            EXPECT_TRUE(expected.signals.count(line))
                << "signal " << signal.name << " at line " << line;
        }
    }
    std::printf(
        "compared %d messages and %d signals; left out %d lines the grammar rejects and %d lines "
        "canmatrix rejects\n",
        compared_messages, compared_signals, grammar_rejections, canmatrix_rejections);
    // Excused lines do not fail the test, so this floor catches a run in which hardly anything was
    // really compared. It also fails with only a small part of the corpus present.
    EXPECT_GT(compared_signals, 20000);
}

} // namespace
