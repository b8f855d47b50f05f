/*
 * Exercises the two exported functions by numeric type code: sizes first, then which conversions
 * exist, then the values that the returned routines write. A routine is fetched with the
 * destination code before the source code and run on small local arrays. The value tests call the
 * returned pointer without checking it, so a pair that stops being supported crashes them instead
 * of failing an expectation.
 */
#include "zudatcon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

TEST(Zudatcon, SizesPerCode) {
    struct Case {
        int code;
        int size;
    };
    const Case cases[] = {{0, 4},  {1, 4},  {2, 4},  {3, 4},  {4, 8},  {5, 8},  {6, 4},  {7, 4},
                          {8, 1},  {9, 1},  {10, 2}, {11, 2}, {14, 1}, {15, 1}, {16, 2}, {17, 2},
                          {18, 4}, {19, 4}, {12, 0}, {13, 0}, {20, 0}, {22, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ZUDATCON_GetSizeOf(c.code), c.size) << "code " << c.code;
}

TEST(Zudatcon, OnlyConversionsFromAndToDoubleExist) {
    EXPECT_NE(ZUDATCON_GetConversionRoutine(4, 6), nullptr);
    EXPECT_NE(ZUDATCON_GetConversionRoutine(6, 4), nullptr);
    EXPECT_NE(ZUDATCON_GetConversionRoutine(4, 7), nullptr);
    // Both codes are known here, but neither is the double, so no routine exists.
    EXPECT_EQ(ZUDATCON_GetConversionRoutine(6, 18), nullptr);
    EXPECT_EQ(ZUDATCON_GetConversionRoutine(4, 12), nullptr);
    EXPECT_EQ(ZUDATCON_GetConversionRoutine(22, 4), nullptr);
}

TEST(Zudatcon, ReadsEveryIntegerTypeAsDouble) {
    std::int8_t i8[] = {-128, 127};
    std::uint8_t u8[] = {0, 255};
    std::int16_t i16[] = {-32768, 32767};
    std::uint16_t u16[] = {0, 65535};
    std::int32_t i32[] = {std::numeric_limits<std::int32_t>::min(), 7};
    std::uint32_t u32[] = {0xFFFFFFFFu, 3};
    double out[2];
    ZUDATCON_GetConversionRoutine(4, 8)(out, i8, 2);
    EXPECT_EQ(out[0], -128.0);
    EXPECT_EQ(out[1], 127.0);
    ZUDATCON_GetConversionRoutine(4, 14)(out, u8, 2);
    EXPECT_EQ(out[1], 255.0);
    ZUDATCON_GetConversionRoutine(4, 10)(out, i16, 2);
    EXPECT_EQ(out[0], -32768.0);
    ZUDATCON_GetConversionRoutine(4, 16)(out, u16, 2);
    EXPECT_EQ(out[1], 65535.0);
    ZUDATCON_GetConversionRoutine(4, 6)(out, i32, 2);
    EXPECT_EQ(out[0], -2147483648.0);
    // A double holds 32-bit integers exactly, so exact comparison is right even for 4294967295.
    ZUDATCON_GetConversionRoutine(4, 18)(out, u32, 2);
    EXPECT_EQ(out[0], 4294967295.0);
}

TEST(Zudatcon, WritesSaturateOutOfRangeValuesAndNaN) {
    // One value above the int8 range, one below it, NaN, and a fraction that is cut toward zero.
    const double in[] = {300.0, -300.0, std::numeric_limits<double>::quiet_NaN(), 12.9};
    std::int8_t i8[4];
    ZUDATCON_GetConversionRoutine(8, 4)(i8, in, 4);
    EXPECT_EQ(i8[0], 127);
    EXPECT_EQ(i8[1], -128);
    EXPECT_EQ(i8[2], 0);
    EXPECT_EQ(i8[3], 12);
    std::uint32_t u32[4];
    ZUDATCON_GetConversionRoutine(18, 4)(u32, in, 4);
    // For an unsigned target the lower limit is 0, so -300 ends there while 300 fits.
    EXPECT_EQ(u32[1], 0u);
    EXPECT_EQ(u32[0], 300u);
}

TEST(Zudatcon, DspFloatWordsRoundTrip) {
    // Exponent byte 0 gives 1.0, and exponent byte 1 gives 2.0. 0xFF800000 is -2 times 2 to the
    // power -1, and exponent byte -128 stands for zero.
    const std::uint32_t words[] = {0x00000000u, 0xFF800000u, 0x01000000u, 0x80000000u};
    double out[4];
    ZUDATCON_GetConversionRoutine(4, 0)(out, words, 4);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(out[2], 2.0);
    EXPECT_EQ(out[3], 0.0);
    std::uint32_t back[4];
    ZUDATCON_GetConversionRoutine(0, 4)(back, out, 4);
    EXPECT_EQ(back[0], 0x00000000u);
    EXPECT_EQ(back[1], 0xFF800000u);
    EXPECT_EQ(back[2], 0x01000000u);
    EXPECT_EQ(back[3], 0x80000000u);
}
