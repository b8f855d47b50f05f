// getaddr's rows: type keywords per board family and index
// ranges, with the rows that must be refused.
#include "variables/data_types.h"
#include "variables/varrow_parse.h"

#include <gtest/gtest.h>

namespace {

// The second column says whether the board is a DSP, and the same keyword can give another type
// there: "short" is Int32 on a DSP board, while "int16" is Int16 elsewhere. A star after the
// keyword selects the pointer type, and two stars still give a single pointer.
TEST(VarRow, KeywordsGiveTheBoardFamilysTypes) {
    struct Case {
        const char* row;
        bool dsp;
        std::int32_t type;
    };
    const Case cases[] = {
        {"int x", false, Int32},
        {"  float *p", false, FloatIeee32Ptr},
        {"double y", true, FloatDSP32},
        {"dbl y", false, FloatIeee64},
        {"short s", true, Int32},
        {"int16 s", false, Int16},
        {"char c", true, Int32},
        {"uchar *c", false, UInt8Ptr},
        {"ushort u", false, UInt16},
        {"uint u", true, UInt32},
        {"flt** q", false, FloatIeee32Ptr},
    };
    for (const Case& c : cases) {
        VarRow row;
        ASSERT_EQ(varrow_type_keyword(c.row, c.dsp, row), 0) << c.row;
        EXPECT_FALSE(row.trc) << c.row;
        EXPECT_EQ(row.type, c.type) << c.row;
    }
    VarRow row;
    EXPECT_EQ(varrow_type_keyword("Int x", false, row), 10) << "keywords are case-sensitive";
    EXPECT_EQ(varrow_type_keyword("long x", false, row), 10);
    // A row that opens with this word names a variable by its path instead of giving a type; the
    // blanks after the name must be gone from the result.
    ASSERT_EQ(varrow_type_keyword("quorv Model/Gain   ", false, row), 0);
    EXPECT_TRUE(row.trc);
    EXPECT_EQ(row.name, "Model/Gain");
}

TEST(VarRow, IndexRangesGiveOffsetAndLength) {
    // Two dots give first and last, so "x[2..5]" has length 5 - 2 + 1 = 4; a comma gives first and
    // count, so "x[1,3]" has length 3.
    struct Case {
        const char* name;
        int code;
        std::uint32_t offset;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"x[2..5]", 0, 2, 4},
        {"x[7]", 0, 7, 1},
        {"x", 0, 0, 1},
        {"x [ 3 . 4 ]", 0, 3, 2},
        {"x[0..0]", 0, 0, 1},
        {"x[1,3]", 0, 1, 3},
        {"x[5..2]", 10, 0, 0},          // last below first
        {"x[0..4294967296]", 10, 0, 0}, // beyond 32 bits
        {"x[0..4294967295]", 10, 0, 0}, // 4 G elements
        {"x[a]", 10, 0, 0},
        {"x[2..5", 10, 0, 0},
        {"x[]", 10, 0, 0},
        {"x[00..1]", 10, 0, 0}, // zero written other than "0"
        {"x[000]", 10, 0, 0},
        {"x[0..00]", 10, 0, 0},
        {"x[007]", 0, 7, 1},
    };
    for (const Case& c : cases) {
        std::string symbol;
        // Starting from 99 shows that the call wrote both results, since 0 and 1 are values the
        // table expects.
        std::uint32_t offset = 99, length = 99;
        EXPECT_EQ(varrow_parse_name(c.name, symbol, offset, length), c.code) << c.name;
        if (c.code != 0)
            continue;
        EXPECT_EQ(symbol, "x") << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

} // namespace
