/*
 * Checks NumberFormatter through two tables, one for turning a value into text and one for turning
 * typed text back into a value. Format sets value and mode together, and Parse reads text in the
 * current mode. A rejected text must leave value and text as they were, so the parse table starts
 * from a known value of 9 in each case.
 */
#include "NumberFormatter.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(NumberFormatter, FormatsInEachMode) {
    struct Case {
        int value;
        int mode;
        bool prefix;
        const char* text;
    };
    const Case cases[] = {
        {2031, NumberFormatter::Hexadecimal, true, "0x7EF"},
        {2031, NumberFormatter::Hexadecimal, false, "7EF"},
        {-1, NumberFormatter::Hexadecimal, true, "0xFFFFFFFF"},
        {5, NumberFormatter::Binary, true, "101"},
        {0, NumberFormatter::Binary, true, "0"},
        {-7, NumberFormatter::Decimal, true, "-7"},
    };
    for (const Case& c : cases) {
        NumberFormatter f;
        EXPECT_STREQ(f.Format(c.value, c.mode, c.prefix), c.text);
        EXPECT_STREQ(f.Text(), c.text);
    }
    // An unknown mode yields an empty result but leaves a fresh formatter showing 0.
    NumberFormatter f;
    EXPECT_STREQ(f.Format(3, 7, true), "");
    EXPECT_STREQ(f.Text(), "0");
}

TEST(NumberFormatter, ParsesOrRejectsInTheCurrentMode) {
    struct Case {
        int mode;
        const char* text;
        bool ok;
        int value;
        const char* stored;
    };
    // Accepted hex text is stored in upper case with its prefix added, so 7EF becomes 0x7EF. A
    // decimal value beyond the int range is held at INT_MAX.
    const Case cases[] = {
        {NumberFormatter::Hexadecimal, "0x7ef", true, 2031, "0x7EF"},
        {NumberFormatter::Hexadecimal, "7EF", true, 2031, "0x7EF"},
        {NumberFormatter::Hexadecimal, "0x", true, 0, "0x"},
        {NumberFormatter::Hexadecimal, "100000001", true, 2, "0x100000001"},
        {NumberFormatter::Hexadecimal, "0xG1", false, 9, "9"},
        {NumberFormatter::Decimal, "-5", false, 9, "9"},
        {NumberFormatter::Decimal, "", true, 0, ""},
        {NumberFormatter::Decimal, "4294967296", true, INT_MAX, "4294967296"},
        {NumberFormatter::Decimal, "2147483647", true, INT_MAX, "2147483647"},
        {NumberFormatter::Binary, "101", true, 5, "101"},
        {NumberFormatter::Binary, "102", false, 9, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberFormatter f;
        f.Format(9, NumberFormatter::Decimal, true);
        // Enter the mode without changing the value's text.
        if (c.mode == NumberFormatter::Hexadecimal)
            f.HexadecimalText();
        else if (c.mode == NumberFormatter::Binary)
            f.BinaryText();
        // Copied before Parse, because the stored column is compared for accepted texts alone; a
        // rejected one is checked against this copy.
        const CString before = f.Text();
        EXPECT_EQ(f.Parse(c.text), c.ok);
        EXPECT_EQ(f.Value(), c.value);
        if (c.ok)
            EXPECT_STREQ(f.Text(), c.stored);
        else
            EXPECT_STREQ(f.Text(), before);
    }
}

} // namespace
