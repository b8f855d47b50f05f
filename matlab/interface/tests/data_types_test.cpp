/*
 * Checks the tables that translate between data type names and codes, and the rules that turn a
 * generic float type into the one a processor really uses. Names are matched without regard to
 * case, and a failed search gives -1. The two resolving functions use different board numbers, so
 * their case tables must not be mixed.
 */
#include "commands/sarnic_errors.h"
#include "variables/data_types.h"

#include <gtest/gtest.h>

TEST(DataTypes, KeywordsMatchInAnyCase) {
    std::int32_t id = 0;
    EXPECT_EQ(keyword_lookup(data_type_rows, "FLOAT32", &id, data_type_keywords), Float32);
    EXPECT_EQ(id, Float32);
    EXPECT_EQ(keyword_lookup(data_type_rows, "uInt16Ptr", &id, data_type_keywords), UInt16Ptr);
    EXPECT_EQ(keyword_lookup(data_type_rows, "float", &id, data_type_keywords), -1);
    // A failed lookup also overwrites the output, so no earlier code can survive in it.
    EXPECT_EQ(id, -1);
}

TEST(DataTypes, BoardRowsHaveNoGenericNames) {
    EXPECT_STREQ(type_code_to_name(data_type_board_rows, FloatIeee64Ptr, data_type_display),
                 "FloatIeee64Ptr");
    EXPECT_STREQ(type_code_to_name(data_type_rows, Float64, data_type_display), "Float64");
    try {
        // The board table lists only concrete types; a generic code that was not resolved
        // beforehand raises an error.
        type_code_to_name(data_type_board_rows, Float32, data_type_display);
        FAIL();
    } catch (const SarnicError& e) {
        EXPECT_EQ(e.text, "Sarnic > Variable with unknown data type detected.");
    }
}

TEST(DataTypes, GenericTypesResolvePerBoard) {
    struct Case {
        std::int32_t code;
        unsigned board;
        std::int32_t expected;
    };
    // Boards 8 and 10 keep the width, while 2 and 4 have one float format, so Float64 becomes the
    // 32-bit FloatDSP32 there. Pointer types follow the same rule, and types that are not generic
    // pass through.
    const Case cases[] = {
        {Float32, 10, FloatIeee32},
        {Float32Ptr, 10, FloatIeee32Ptr},
        {Float64, 10, FloatIeee64},
        {Float64Ptr, 8, FloatIeee64Ptr},
        {Float32, 2, FloatDSP32},
        {Float64, 4, FloatDSP32},
        {Float32Ptr, 4, FloatDSP32Ptr},
        {Float64Ptr, 2, FloatDSP32Ptr},
        {Int16, 2, Int16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_generic_type(c.code, c.board), c.expected) << c.code << " on " << c.board;
}

TEST(DataTypes, GenericTypesResolvePerAplProcessor) {
    // Board types of APL processors: 2 Jorvan, 3 Kestrin, 5 Nostig.
    struct Case {
        std::int32_t code;
        unsigned processor_board;
        std::int32_t expected;
    };
    // Only processor type 3 gets IEEE formats. The last row shows that an explicit FloatIeee64 is
    // left alone even where a generic Float64 would become FloatDSP32.
    const Case cases[] = {
        {Float32, 5, FloatDSP32},        {Float32Ptr, 5, FloatDSP32Ptr},
        {Float64, 5, FloatDSP32},        {Float64Ptr, 5, FloatDSP32Ptr},
        {Float32, 2, FloatDSP32},        {Float32Ptr, 2, FloatDSP32Ptr},
        {Float64, 2, FloatDSP32},        {Float32, 3, FloatIeee32},
        {Float32Ptr, 3, FloatIeee32Ptr}, {Float64, 3, FloatIeee64},
        {Float64Ptr, 3, FloatIeee64Ptr}, {Int16, 5, Int16},
        {FloatIeee64, 5, FloatIeee64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_generic_type_apl(c.code, c.processor_board), c.expected)
            << c.code << " on " << c.processor_board;
}

TEST(DataTypes, DescriptorPropertiesByName) {
    EXPECT_EQ(vardesc_property_lookup(vardesc_property_rows, "RelativeOffset"), 7);
    EXPECT_EQ(vardesc_property_lookup(vardesc_property_rows, "ADDR"), 2);
    EXPECT_EQ(vardesc_property_lookup(vardesc_property_rows, "accessible"), -1);
}
