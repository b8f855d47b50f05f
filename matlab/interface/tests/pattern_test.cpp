/*
 * Checks the pattern syntax used to search variable names. Each case compiles a pattern into a
 * fresh NamePattern and then searches a name for it; Compile returns null on success and an error
 * text otherwise. Illegal patterns must give an error and find nothing afterwards.
 */
#include "variables/pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool found;
};

TEST(NamePattern, FollowsTheFixedSyntax) {
    // A match may start anywhere in the name unless the pattern is anchored. In the "Sub/Gain"
    // case both starred sets match zero characters, so "$" is met right after "Value".
    const MatchCase cases[] = {
        {"x", "max", true},
        {"x", "mad", false},
        {"^x", "xa", true},
        {"^x", "ax", false},
        {"x$", "ax", true},
        {"x$", "xa", false},
        {"a|b", "a|b", true}, // '|' is ordinary
        {"a|b", "a", false},
        {"a\\|b", "cb", true},   // "\|" separates alternatives
        {"*abc", "x*abc", true}, // a leading star is ordinary
        {"*abc", "abc", false},
        {"[]x]", "a]", true},
        {"[]x]", "ax", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[\\]", "a\\b", true}, // a backslash in a set is a member
        {"a(b)", "a(b)", true},
        {"a{2}", "a{2}", true},
        {"\\s", "s", true}, // no white-space class: an ordinary s
        {"\\s", " ", false},
        {"\\S", "S", true},
        {"\\.", "a.b", true},
        {"\\.", "ab", false},
        {"\\(ab\\)\\1", "xabab", true},
        {"\\<in", "Model/in1", true},
        {"\\<in", "Model/bin1", false},
        {"a.c", "a\nc", false},
        {"[^a]", "\n", true},
        {"a^b", "a^b", true},
        {"a$b", "a$b", true},
        {"Sub/Gain/Value[' ']*['\\n']*$", "Model Root/Sub/Gain/Value", true},
        {"\xE4", "x\xE4y", true},
    };
    for (const MatchCase& c : cases) {
        NamePattern p;
        ASSERT_EQ(p.Compile(c.pattern), nullptr) << c.pattern;
        EXPECT_EQ(p.Finds(c.name), c.found) << c.pattern << " in " << c.name;
    }
}

TEST(NamePattern, RefusesIllegalPatterns) {
    const char* cases[] = {"", "\\(ab", "ab\\)", "ab\\", "[ab", "\\0"};
    for (const char* c : cases) {
        NamePattern p;
        EXPECT_NE(p.Compile(c), nullptr) << c;
        EXPECT_FALSE(p.Finds("ab"));
    }
    // The 101 groups are also left open, so the exact text shows that the depth limit is reported
    // ahead of the missing "\)".
    std::string deep;
    for (int i = 0; i < 101; ++i)
        deep += "\\(";
    NamePattern p;
    EXPECT_STREQ(p.Compile(deep), "Regular expression too complex");
}

} // namespace
