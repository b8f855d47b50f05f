/*
 * Runs the tokenizer over short files and checks the tokens of each statement, the line numbers,
 * the parsed values and the exact place of the caret in error messages. A stream has its first
 * line ready when it is opened; tokens are then taken to the end of the statement, and
 * tokstream_nextline or tokstream_getany moves on.
 */
#include "modelfiles_fixture.h"

#include <cstring>

namespace {

using Tokenizer = ModelFilesTest;

// Takes tokens until the statement ends, crossing continued lines. They are copied into strings
// because the stream reuses its buffer for the next line it reads.
std::vector<std::string> Statement(TokenStream* ts) {
    std::vector<std::string> tokens;
    while (char* t = tokstream_get(ts))
        tokens.emplace_back(t);
    return tokens;
}

TEST_F(Tokenizer, CommentsCutTheTokenAndDropTheRestOfTheLine) {
    TokenStream* ts = tokstream_open(
        Write("a.txt", "one two//three four\n// only a comment\n  \nfive//\n//x six\n").c_str(),
        nullptr, "//");
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(Statement(ts), (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(tokstream_nextline(ts), 1);
    EXPECT_EQ(ts->lineNumber, 4);
    EXPECT_EQ(Statement(ts), (std::vector<std::string>{"five"}));
    EXPECT_EQ(tokstream_nextline(ts), 0);
    tokstream_close(ts);
}

TEST_F(Tokenizer, ABackslashContinuesTheStatement) {
    // The backslash comes in three positions: as a token of its own, glued to "c", and alone on a
    // line. None of them may appear as a token, and the empty line must not end the statement.
    TokenStream* ts =
        tokstream_open(Write("a.txt", "a b \\\nc\\\n\\\nd\ne\r\n").c_str(), nullptr, "//");
    EXPECT_EQ(Statement(ts), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(tokstream_get(ts), nullptr); // and again, until a new line
    EXPECT_STREQ(tokstream_getany(ts), "e");
    EXPECT_EQ(tokstream_getany(ts), nullptr);
    tokstream_close(ts);
}

TEST_F(Tokenizer, UngetAndIndexCountTheTokensOfTheLine) {
    TokenStream* ts = tokstream_open(Write("a.txt", "x y\n").c_str(), nullptr, "//");
    EXPECT_EQ(tokstream_unget(ts), 0);
    tokstream_get(ts);
    EXPECT_EQ(tokstream_index(ts), 1);
    EXPECT_EQ(tokstream_unget(ts), 1);
    EXPECT_STREQ(tokstream_get(ts), "x");
    tokstream_close(ts);
}

// In the short form each digit is doubled: 0xf80 gives 0xff, 0x88 and 0x00, that is 255, 136 and
// 0. "0x" without digits is an error, not black.
TEST_F(Tokenizer, ColoursInLongAndShortForm) {
    struct Case {
        const char* token;
        bool ok;
        int r, g, b;
    } cases[] = {
        {"0xf80", true, 255, 136, 0},
        {"0xff8800", true, 255, 136, 0},
        {"ff8800", true, 255, 136, 0},
        {"0x000001", true, 0, 0, 1},
        {"0xffffff", true, 255, 255, 255},
        {"0x12g", false, 0, 0, 0},
        {"0x", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TokenStream* ts =
            tokstream_open(Write("c.txt", std::string(c.token) + "\n").c_str(), nullptr, "//");
        unsigned char r = 0, g = 0, b = 0;
        EXPECT_EQ(tokstream_color(ts, &r, &g, &b, "colour"), c.ok) << c.token;
        if (c.ok)
            EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.token;
        else
            EXPECT_NE(Messages().find("colour invalid.\n"), std::string::npos) << c.token;
        tokstream_close(ts);
    }
}

TEST_F(Tokenizer, FloatErrorsPointAtTheOffendingCharacter) {
    TokenStream* ts = tokstream_open(Write("f.txt", "pos 1.5, 2\n").c_str(), nullptr, "//");
    tokstream_get(ts);
    float v = 0;
    EXPECT_FALSE(tokstream_float(ts, &v, "light position"));
    // The token "1.5," starts at column 4 and its number ends after three characters, so the caret
    // stands at column 7, under the comma.
    EXPECT_EQ(Messages(), "WTK Warning: Line 1 in '" + Path("f.txt") +
                              "'.\npos 1.5, 2\n       ^\nlight position invalid.  Remember not "
                              "to use punctuation.\n");
    // The refused token was consumed, so the next call reads the 2.
    EXPECT_TRUE(tokstream_float(ts, &v, "light position"));
    EXPECT_FLOAT_EQ(v, 2.0f);
    EXPECT_FALSE(tokstream_float(ts, &v, "light position"));
    // With no token left the caret goes just behind the last one: "2" is at column 9, the caret at
    // 10.
    EXPECT_NE(Messages().find("pos 1.5, 2\n          ^\nlight position missing.\n"),
              std::string::npos);
    tokstream_close(ts);
}

TEST_F(Tokenizer, TheCaretCountsATabToTheNextMultipleOfEight) {
    TokenStream* ts = tokstream_open(Write("t.txt", "ab\tx\n").c_str(), nullptr, "//");
    tokstream_get(ts);
    float v = 0;
    EXPECT_FALSE(tokstream_float(ts, &v, "value"));
    // "ab" fills columns 0 and 1, and the tab moves the x to column 8.
    EXPECT_NE(Messages().find("ab\tx\n        ^\n"), std::string::npos);
    tokstream_close(ts);
}

TEST_F(Tokenizer, LongLinesNeitherOverrunTheListNorLoseCharacters) {
    // 600 one-character tokens on one line: the first 1023 characters are
    // one read line (512 tokens), the rest the next.
    std::string line;
    for (int i = 0; i < 600; ++i)
        line += "x ";
    TokenStream* ts = tokstream_open(Write("l.txt", line + "\nend\n").c_str(), nullptr, "//");
    // 511 pairs of "x " are 1022 characters and one more x fills the read line, which makes 512
    // tokens; 88 of the 600 remain.
    EXPECT_EQ(Statement(ts).size(), 512u);
    ASSERT_EQ(tokstream_nextline(ts), 1);
    EXPECT_EQ(Statement(ts).size(), 88u);
    EXPECT_STREQ(tokstream_getany(ts), "end");
    tokstream_close(ts);
}

TEST_F(Tokenizer, AMissingFileIsReported) {
    EXPECT_EQ(tokstream_open(Path("none.txt").c_str(), nullptr, "//"), nullptr);
    EXPECT_EQ(Messages(), "WTK Warning: Can't open '" + Path("none.txt") + "' for input\n");
}

} // namespace
