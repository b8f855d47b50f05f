/*
 * Feeds small TRC texts to the parser and checks the result code, the tree of groups and
 * variables, the service list and the error file. The fixture's Parse writes a text to a directory
 * of the test's own, runs the parser on it and gathers what comes back in a Parsed, which frees
 * the tree and services at the end of its scope. The error file echoes the input with messages set
 * in between, so many tests compare it as a whole, columns included. The later tests cover broken,
 * very large and deeply nested input.
 */
#include "trc/trc_tree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owns the tree and the service list and frees both in its destructor. A copy would free them a
// second time, so it is passed by reference, and each Parse call needs a fresh one: a second call
// would overwrite the pointers without freeing what they held.
struct Parsed {
    std::int32_t result = -1;
    std::string errors;
    std::string map;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    ~Parsed() {
        trc_free_services(services);
        trc_free_tree(tree, 1);
    }
};

class TrcParser : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run in parallel apart.
        dir_ = fs::temp_directory_path() /
               ("sarnic_trc_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each call overwrites the input and demo.err, so one test can parse several texts in turn.
    // The error file is read back on success too, because it holds the echo of the input even
    // then.
    void Parse(const std::string& text, Parsed& out, const std::string& name = "demo.trc") {
        const std::string trc = (dir_ / name).string();
        const std::string err = (dir_ / "demo.err").string();
        // Binary mode keeps line ends as given. The temporary stream is closed at the end of this
        // statement, so the text is on disk before the parser opens the file.
        std::ofstream(trc, std::ios::binary) << text;
        char* map = nullptr;
        out.result = trc_parse_file(trc.c_str(), err.c_str(), &map, &out.tree, &out.services);
        // The name comes from the C heap and belongs to the caller; it stays null when the parser
        // gives none.
        if (map) {
            out.map = map;
            std::free(map);
        }
        std::ifstream in(err, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out.errors = s.str();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(TrcParser, CommentsAndEmptyLinesGiveAnEmptyTreeAndTheDerivedMapName) {
    Parsed p;
    Parse("-- a comment\n\n   \n", p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors;
    EXPECT_EQ(p.tree->variable_count, 0);
    EXPECT_EQ(p.tree->child_count, 0);
    EXPECT_EQ(p.services->entry_count, 0);
    // Without an _application line the map name comes from the TRC file: demo.trc gives demo.map
    // in the same directory.
    EXPECT_EQ(p.map, Path("demo.map"));
    EXPECT_EQ(p.errors, "-- a comment\n\n   \n");
}

TEST_F(TrcParser, EmptyFileAndMissingLastNewlineReportEndgroupMissing) {
    // The last line needs its newline, so "x int" without one fails as the empty file does. The
    // echo then adds a newline, so that the message starts on a line of its own at column 0.
    for (const char* text : {"", "x int"}) {
        Parsed p;
        Parse(text, p);
        EXPECT_EQ(p.result, TRC_ERR_SYNTAX) << text;
        EXPECT_EQ(p.tree, nullptr);
        EXPECT_EQ(p.errors,
                  std::string(text) + (*text ? "\n" : "") + "^ syntax error: endgroup missing\n");
    }
}

TEST_F(TrcParser, MissingFileIsResultTwo) {
    char* map = nullptr;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    EXPECT_EQ(trc_parse_file(Path("absent.trc").c_str(), Path("absent.err").c_str(), &map, &tree,
                             &services),
              TRC_ERR_MISSING);
    // A directory exists but cannot be read as a file, which is told apart from a missing one.
    EXPECT_EQ(trc_parse_file(dir_.c_str(), Path("dir.err").c_str(), &map, &tree, &services),
              TRC_ERR_OPEN);
    // Here x.trc does not exist yet, and the missing input is reported ahead of the error file
    // that cannot be made. Once x.trc is written below, the same call reports the error file.
    EXPECT_EQ(
        trc_parse_file(Path("x.trc").c_str(), "/nonexistent/dir/x.err", &map, &tree, &services),
        TRC_ERR_MISSING);
    std::ofstream(Path("x.trc")) << "\n";
    EXPECT_EQ(
        trc_parse_file(Path("x.trc").c_str(), "/nonexistent/dir/x.err", &map, &tree, &services),
        TRC_ERR_ERRFILE);
    EXPECT_EQ(map, nullptr);
}

TEST_F(TrcParser, ErrorFileEchoesTheInputWithMessagesAtTheirColumns) {
    struct Case {
        const char* text;
        const char* errors;
    };
    // Columns count from zero: in "x 31" the number stands at column 2. As the first line of a
    // file this statement gives "extra characters"; after another line it gives "type expected",
    // as the next test shows. The second _model is reported at its string, column 7, not at the
    // keyword.
    const Case cases[] = {
        {"x 31\n", "x 31\n  ^ syntax error: extra characters\n"},
        {"x int\n{\n default: [3]\n}\n",
         "x int\n{\n default: [3]\n          ^ syntax error: identifier expected\n"
         "}\n"}, // still quiet after the recovery
        {"x int\n{\n bitmask: 3:0\n}\n",
         "x int\n{\n bitmask: 3:0\n           ^ syntax error: invalid bitmask, please use 'x:y' "
         "where 'x' must not be greater than 'y'\n}\n"},
        {"_model \"a\"\n_model \"b\"\n",
         "_model \"a\"\n_model \"b\"\n       ^ syntax error: keyword '_model' must not occur "
         "multiple\n"},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.text, p);
        EXPECT_EQ(p.result, TRC_ERR_SYNTAX) << c.text;
        EXPECT_EQ(p.errors, c.errors) << c.text;
    }
}

// Every class of syntax error, one minimal statement each: the offending
// token and the significant token read before it choose the message and its
// column. The first line is there so that the statement does not stand at the
// start of the file, where no newline has been read yet.
TEST_F(TrcParser, SyntaxErrorsAreClassifiedByTheTokensBeforeThem) {
    // The number is only a key into the table of texts below. The head and tail must be valid by
    // themselves, since the test expects exactly one message.
    struct Case {
        const char* head; // statements before the failing line
        const char* line; // the failing line, without its newline
        const char* tail; // what follows it
        int number;       // of the message
        int column;
    };
    const std::map<int, std::string> texts = {
        {1, "^ syntax error: identifier expected"},
        {2, "^ syntax error: type, '[', '{' or 'renames' expected"},
        {3, "^ syntax error: type expected"},
        {4, "^ syntax error: number expected"},
        {5, "^ syntax error: illegal numeric format"},
        {6, "^ syntax error: float number expected"},
        {7, "^ syntax error: extra characters"},
        {8, "^ syntax error: 'renames' expected"},
        {10, "^ syntax error: string exceeds end of line (terminating \" expected)"},
        {12, "^ syntax error: illegal 'endgroup'"},
        {13, "^ syntax error: groupname must not be empty"},
        {14, "^ syntax error: filename is empty"},
        {17, "^ syntax error: illegal index or array declaration"},
        {18, "^ syntax error: illegal use of a keyword"},
        {19, "^ syntax error: string constant expected"},
        {20, "^ syntax error: unexpected symbol"},
    };
    const char* const a = "a int\n";
    // Opens a property block for lines that are only read inside one; the matching tail closes it.
    const char* const block = "x int\n{\n";
    // The column is that of the offending token: in "x int 0x10 y" the y stands at 11. Where the
    // newline itself offends, it is the length of the line, so "_application" with its 12
    // characters gives 12.
    const Case cases[] = {
        // keyword "group" (like sampling_period, _application, _integer_type,
        // _floating_point_type)
        {a, "x group", "", 2, 2},
        {a, "x renames _application", "", 18, 10},
        {a, "x int sampling_period", "", 7, 6},
        {a, "endgroup", "", 12, 0},
        // keyword "renames"
        {a, "x[1] renames y", "", 3, 5},
        {a, "x renames renames", "", 18, 10},
        {a, "renames x", "", 1, 0},
        {a, "x int renames", "", 7, 6},
        // keywords "int" and "flt"
        {a, "x renames int", "", 18, 10},
        {a, "flt", "", 1, 0},
        {a, "x int int", "", 7, 6},
        // newline
        {a, "_application", "", 14, 12},
        {a, "\"s\"", "", 8, 3},
        {a, "group", "", 13, 5},
        {block, " default: [\"s\" b", "}\n", 7, 16},
        {a, "typedef T", "", 2, 9},
        {block, " scale: [1] /", "}\n", 3, 13},
        {a, "_integer_type", "", 20, 13},
        // identifier
        {a, "sampling_period x", "", 6, 16},
        {a, "x int 0x10 y", "", 7, 11},
        {a, "_application x", "", 19, 13},
        {a, "\"s\" x", "", 8, 4},
        {a, "x int y", "", 4, 6},
        {a, "x y", "", 2, 2},
        {a, "group g h", "", 7, 8},
        {block, " y", "}\n", 20, 1},
        // real
        {a, "x int 1.5", "", 5, 6},
        {a, "x flt(32,IEEE) 1.5", "", 7, 15},
        {a, "x int(32) 1.5", "", 7, 10},
        {block, " bitmask: 1:2.5", "}\n", 5, 12},
        {a, "x 1.5", "", 20, 2},
        // integer
        {a, "sampling_period 1", "", 6, 16},
        {a, "x 31", "", 3, 2},
        {a, "group g 5", "", 7, 8},
        {a, "_floating_point_type(32 5", "", 3, 24},
        {a, "x int 5 6", "", 7, 8},
        {a, "x[1] 5", "", 20, 5},
        // index
        {a, "x int [1]", "", 4, 6},
        {a, "[1]", "", 1, 0},
        // single characters
        {a, "group \"g", "", 10, 7},
        {a, "group (", "", 20, 6}, // a group header that fails, fails the file
        {a, "x (", "", 2, 2},
        {a, "x [", "", 17, 3},
        {a, "x[1] *", "", 3, 5},
        {a, "\"s", "", 10, 0},
        {a, "(", "", 1, 0},
        {a, "x int 5 (", "", 20, 8},
        {a, "x 0x1F", "", 20, 2},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.head) + c.line + "\n" + c.tail;
        std::string expected = std::string(c.head) + c.line + "\n";
        if (c.number == 4) // the one message written after a line break of its own
            expected += "\n";
        // Builds the marker line from spaces up to the column and the text, which itself begins
        // with the caret.
        expected +=
            std::string(static_cast<std::size_t>(c.column), ' ') + texts.at(c.number) + "\n";
        // The tail is echoed after the message without another one, so the parser has to recover
        // and read on to the end.
        expected += c.tail;
        Parsed p;
        Parse(text, p);
        EXPECT_EQ(p.result, TRC_ERR_SYNTAX) << text;
        EXPECT_EQ(p.errors, expected) << text;
    }
    // The end of the input inside a group.
    Parsed p;
    Parse("group g\n x int\n", p);
    EXPECT_EQ(p.errors, "group g\n x int\n^ syntax error: endgroup missing\n");
}

TEST_F(TrcParser, NumbersAndAddresses) {
    Parsed p;
    // Hexadecimal is written with 0x in front or h behind, and both forms here give 31; a bare 16
    // is decimal. The star after a type sets the pointer flag, and such a variable needs no
    // address.
    Parse("a int 0x1F\nb int 1Fh\nc flt(64,IEEE) 16\nd uint(16)*\n", p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors;
    ASSERT_EQ(p.tree->variable_count, 4);
    EXPECT_EQ(p.tree->variables[0]->address, 31u);
    EXPECT_EQ(p.tree->variables[1]->address, 31u);
    EXPECT_EQ(p.tree->variables[2]->address, 16u);
    EXPECT_EQ(p.tree->variables[2]->type, 4);
    EXPECT_EQ(p.tree->variables[3]->type, 17);
    EXPECT_EQ(p.tree->variables[3]->flags, TRC_FLAG_POINTER);
    EXPECT_EQ(p.tree->variables[0]->type, 6);
}

TEST_F(TrcParser, ArrayDeclarationsNumberElementsColumnMajor) {
    Parsed p;
    // The first index runs fastest and its dimension counts from zero up to the high bound, so
    // [2..3] has a stride of 4. The elements are 2 and 3 for the second index 0, then 2 + 4 = 6
    // and 3 + 4 = 7 for index 1. A single number is an index and not a size: y[5] declares one
    // variable, element 5.
    Parse("x[2..3][0..1] int\ny[5] flt\n", p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors;
    ASSERT_EQ(p.tree->variable_count, 5);
    const char* names[] = {"x[2]", "x[3]", "x[6]", "x[7]", "y[5]"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(p.tree->variables[i]->display_name, names[i]);
    EXPECT_EQ(p.tree->variables[4]->element, 5u);
    EXPECT_STREQ(p.tree->variables[4]->name, "y");
}

TEST_F(TrcParser, TypedefsCarryDimensionsAndFlags) {
    Parsed ok;
    // In a typedef the brackets give sizes, so [3] ends at the high bound 2. The variable m takes
    // type, column flag and both dimensions from T. V has one dimension, yet v is indexed with
    // two; the leading 0 adds nothing to the element number, which gives v[3].
    Parse("typedef T col flt(64,IEEE) [2][3]\ntypedef V flt(32,IEEE) [4]\n"
          "m T\nv[0][3] V\n",
          ok);
    ASSERT_EQ(ok.result, TRC_OK) << ok.errors;
    ASSERT_EQ(ok.tree->variable_count, 2);
    const TrcVariableNode* m = ok.tree->variables[0];
    EXPECT_EQ(m->type, 4);
    EXPECT_EQ(m->flags, TRC_FLAG_COL);
    ASSERT_EQ(m->dim_count, 2);
    EXPECT_EQ(m->dims[1]->high, 2);
    const TrcVariableNode* v = ok.tree->variables[1];
    EXPECT_STREQ(v->display_name, "v[3]");
    EXPECT_EQ(v->flags, TRC_FLAG_SINGLE_DIM);

    Parsed bad;
    // The index 3 lies within the four elements, but one index alone does not fit a typedef with a
    // single dimension. The message says semantic error while the result code is the one for
    // syntax errors.
    Parse("typedef V flt(32,IEEE) [4]\nv[3] V\n", bad);
    EXPECT_EQ(bad.result, TRC_ERR_SYNTAX);
    EXPECT_NE(bad.errors.find("***** semantic error: invalid index range"), std::string::npos);
}

TEST_F(TrcParser, PropertyBlocksFillTheNodes) {
    Parsed p;
    // The block applies to both elements of x; the checks below look at the second one.
    Parse("x[0..1]\n{\n type: flt(64,IEEE)\n alias: \"speed\"\n default: [1 2; 3 4]\n"
          " value: [1 2; 3]\n range: < -inf ; 10 >\n bitmask: 0:3\n unit: \"m/s\"\n"
          " desc: \"a b\"\n flags: PARAM|READONLY\n scale: [2]/[3 4]\n}\n",
          p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors;
    ASSERT_EQ(p.tree->variable_count, 2);
    const TrcVariableNode* v = p.tree->variables[1];
    // The alias takes the place of the name, and the element number is added to it.
    EXPECT_STREQ(v->display_name, "speed[1]");
    EXPECT_EQ(v->type, 4);
    EXPECT_EQ(v->default_value.kind, TrcValueMatrix);
    EXPECT_EQ(v->default_value.matrix.rows, 2);
    EXPECT_EQ(v->default_value.matrix.columns, 2);
    // Elements are stored row after row, so the last of [1 2; 3 4] is at index 3.
    EXPECT_EQ(v->default_value.matrix.elements[3].integer, 4);
    // In [1 2; 3] the second row is shorter than the first and is left out, so one row remains.
    EXPECT_EQ(v->value.matrix.rows, 1);
    // Minus infinity is held as the lowest finite double.
    EXPECT_EQ(v->range_min.real, -DBL_MAX);
    EXPECT_EQ(v->range_max.kind, TrcValueInteger);
    EXPECT_EQ(v->range_max.integer, 10);
    // 0:3 names the bits 0 to 3, both included: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(v->bitmask, 15u);
    EXPECT_STREQ(v->unit, "m/s");
    EXPECT_STREQ(v->desc, "a b");
    EXPECT_EQ(v->flags, 0x5u);
    EXPECT_EQ(v->scale.matrix.columns, 2);
    // Each element has its own copy of the text, not a pointer shared between nodes.
    EXPECT_NE(p.tree->variables[0]->desc, v->desc);
}

TEST_F(TrcParser, GroupsNamesAndRenames) {
    Parsed p;
    // In names a doubled slash stands for one slash and a single slash is dropped. The groups are
    // thus called "a/b", "ab" and "ab", and it is the third that clashes with the second. Keywords
    // may be written in capitals, as GROUP shows.
    Parse("GROUP \"a//b\"\n{\n desc: \"d\"\n}\n x int\n y renames x\nendgroup\n"
          "group \"a/b\"\nendgroup\ngroup \"ab\"\nendgroup\n",
          p);
    EXPECT_EQ(p.result, TRC_ERR_SYNTAX);
    EXPECT_NE(p.errors.find("\n***** semantic error: group is already defined"), std::string::npos)
        << p.errors;
    Parsed q;
    Parse("group \"a//b\"\n x int\n \"y/z\" renames x\nendgroup\n", q);
    ASSERT_EQ(q.result, TRC_OK) << q.errors;
    ASSERT_EQ(q.tree->child_count, 1);
    EXPECT_STREQ(q.tree->children[0]->name, "a/b");
    EXPECT_STREQ(q.tree->children[0]->variables[0]->display_name, "yz");
}

TEST_F(TrcParser, SamplingPeriodsAndHeader) {
    Parsed p;
    Parse("_application \"prog.map\"\n_genname \"Quorv\"\n_genversion \"3.6\"\n"
          "sampling_period[0..2]\n{\n value: 0.001\n alias: \"fast\"\n}\n",
          p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors;
    // The map name is used as written, without the quotes and without the directory of the TRC
    // file, whereas the service list keeps the quotes in application.
    EXPECT_EQ(p.map, "prog.map");
    EXPECT_STREQ(p.services->application, "\"prog.map\"");
    EXPECT_STREQ(p.services->genname, "Quorv");
    // The range 0..2 includes both ends and makes three entries. The value and the alias of the
    // block go to each of them, the alias as a separate copy.
    ASSERT_EQ(p.services->entry_count, 3);
    EXPECT_DOUBLE_EQ(p.services->entries[2]->period, 0.001);
    EXPECT_STREQ(p.services->entries[0]->alias, "fast");
    EXPECT_NE(p.services->entries[0]->alias, p.services->entries[1]->alias);

    Parsed q;
    // A sampling period without an index makes a single entry.
    Parse("sampling_period = 0.001\n", q);
    ASSERT_EQ(q.result, TRC_OK) << q.errors;
    EXPECT_EQ(q.services->entry_count, 1);
}

TEST_F(TrcParser, MalformedFilesFailWithoutCrashing) {
    struct Case {
        std::string text;
        std::int32_t result;
    };
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "group g\n";
    // The result tells the kinds of failure apart: an overlong token is a parser error, a bound
    // too large for an index is a syntax error, and two dimensions of 100001 each, about ten
    // thousand million elements, are a memory error.
    const Case cases[] = {
        {std::string("x int\n") + std::string(2000, 'a') + "\n", TRC_ERR_PARSER},
        {deep, TRC_ERR_SYNTAX},
        {"x[0..4000000000] int\n", TRC_ERR_SYNTAX},
        {"x[0..100000][0..100000] int\n", TRC_ERR_MEMORY},
        // The element budget holds for the whole file, not per declaration.
        {"a[0..199999] int\nb[0..199999] int\nc[0..199999] int\n", TRC_ERR_MEMORY},
        {"\"unclosed\n{\n}\n]]][[[\n", TRC_ERR_SYNTAX},
        {"x int\n{\n default: [1^0 0^1 a^2]\n}\n", TRC_ERR_SYNTAX},
        {"x\n", TRC_ERR_SYNTAX},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.text, p);
        EXPECT_EQ(p.result, c.result) << c.text.substr(0, 40);
        EXPECT_EQ(p.tree, nullptr);
    }
    // The fixed seed gives the same texts in every run, so a failing round can be repeated. The
    // alphabet holds brackets, digits and keyword letters, to get past the scanner more often than
    // random bytes would.
    std::mt19937 random(7);
    const std::string alphabet = "xg[]{}\"0123456789.:;-+*^/|<> \t\nintfltgroupendgroup_";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // At most 299 characters, far below the overlong name above, which is why TRC_ERR_PARSER
        // is not among the accepted results.
        const int n = static_cast<int>(random() % 300);
        for (int i = 0; i < n; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        Parsed p;
        Parse(text, p);
        // The outcome of a random text is not known beforehand, so only the set of codes is
        // checked; the main point is that the parser returns at all.
        EXPECT_TRUE(p.result == TRC_OK || p.result == TRC_ERR_SYNTAX || p.result == TRC_ERR_MEMORY)
            << text;
    }
}

// Found by the fuzzer: a declaration of many elements used to grow the
// variable list one element at a time, copying it each time.
TEST_F(TrcParser, ManyElementsReadInLinearTime) {
    Parsed p;
    // Both ends of the range count, so 0..100000 makes 100001 variables. No time is measured: the
    // test checks the count and the last name.
    Parse("a[0..100000] int\n", p);
    ASSERT_EQ(p.result, TRC_OK) << p.errors.substr(0, 200);
    EXPECT_EQ(p.tree->variable_count, 100001);
    EXPECT_STREQ(p.tree->variables[100000]->display_name, "a[100000]");
}

// Found by the fuzzer: sampling periods numbered into the millions made as
// many service entries; such numbers are now out of range (a syntax error).
TEST_F(TrcParser, SamplingPeriodNumbersStayBelowTheServiceBound) {
    Parsed p;
    Parse("sampling_period[0..16777213]\nsampling_period[0..1]\n", p);
    EXPECT_EQ(p.result, TRC_ERR_SYNTAX) << p.errors.substr(0, 200);
    // A failed parse hands back no tree, even if other lines of the file could be read.
    EXPECT_EQ(p.tree, nullptr);
}

// Value matrices nest through values, rows and elements; groups and matrices
// share one nesting bound, so a deep file stops with a syntax error at the
// column that passed it, however deep it goes.
TEST_F(TrcParser, DeepValueMatricesStopAtTheNestingBound) {
    // The column follows from the bound. " value: " takes 8 characters, so the bracket with index
    // 299, the 300th, stands at 299 + 8 = 307. Ten open groups use up ten levels, and the parser
    // stops ten brackets earlier, at 289 + 8 = 297. The depths 1900 and 100000 must give the same
    // column.
    struct Case {
        const char* prefix;
        int depth;
        int column; // of the bracket one past the bound
    };
    std::string groups;
    // These groups are left open on purpose; the parser stops at the brackets before it could miss
    // an endgroup.
    for (int i = 0; i < 10; ++i)
        groups += "group g\n";
    const std::string head = "a int(32)\n{\n value: ";
    const Case cases[] = {
        {"", 1900, 299 + 8},
        {"", 100000, 299 + 8},
        {groups.c_str(), 1900, 289 + 8},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.prefix) + head + std::string(c.depth, '[') + "1 2" +
                                 std::string(c.depth, ']') + "\n}\n";
        Parsed p;
        Parse(text, p);
        EXPECT_EQ(p.result, TRC_ERR_SYNTAX) << c.depth;
        EXPECT_EQ(p.tree, nullptr);
        // The leading newline pins the column: without it, a marker line with more spaces would
        // match as well.
        const std::string message = "\n" + std::string(static_cast<std::size_t>(c.column), ' ') +
                                    "^ syntax error: Parser stack overflow\n";
        EXPECT_NE(p.errors.find(message), std::string::npos)
            << p.errors.substr(p.errors.size() > 300 ? p.errors.size() - 300 : 0);
    }
    // Well inside the bound the same matrix reads.
    Parsed fine;
    // 200 levels, against the 300th bracket at which the cases above stop.
    Parse("a int(32)\n{\n value: " + std::string(200, '[') + "1 2" + std::string(200, ']') +
              "\n}\n",
          fine);
    EXPECT_EQ(fine.result, TRC_OK) << fine.errors.substr(0, 400);
}

} // namespace
