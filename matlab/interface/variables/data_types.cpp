/*
 * Translates type and property names to numbers and back by scanning fixed tables, where the first
 * match wins. A code found by name may still be a generic float type; the resolve functions then
 * replace it with a concrete one chosen by board type and pass other codes through unchanged.
 */
#include "data_types.h"

#include "../commands/sarnic_errors.h"

#include <strings.h>

// Codes have gaps, so a row's position is not its code: uint8 sits at position 2 but has code 14.
// Always go through the id field.
const KeywordRow data_type_keywords[data_type_rows] = {
    {"int8", Int8},
    {"int8ptr", Int8Ptr},
    {"uint8", UInt8},
    {"uint8ptr", UInt8Ptr},
    {"int16", Int16},
    {"int16ptr", Int16Ptr},
    {"uint16", UInt16},
    {"uint16ptr", UInt16Ptr},
    {"int32", Int32},
    {"int32ptr", Int32Ptr},
    {"uint32", UInt32},
    {"uint32ptr", UInt32Ptr},
    {"floatdsp32", FloatDSP32},
    {"floatdsp32ptr", FloatDSP32Ptr},
    {"floatieee32", FloatIeee32},
    {"floatieee32ptr", FloatIeee32Ptr},
    {"floatieee64", FloatIeee64},
    {"floatieee64ptr", FloatIeee64Ptr},
    {"float32", Float32},
    {"float32ptr", Float32Ptr},
    {"float64", Float64},
    {"float64ptr", Float64Ptr},
};

// The four generic rows must stay last, so that a search limited to data_type_board_rows cannot
// reach them.
const KeywordRow data_type_display[data_type_rows] = {
    {"Int8", Int8},
    {"Int8Ptr", Int8Ptr},
    {"UInt8", UInt8},
    {"UInt8Ptr", UInt8Ptr},
    {"Int16", Int16},
    {"Int16Ptr", Int16Ptr},
    {"UInt16", UInt16},
    {"UInt16Ptr", UInt16Ptr},
    {"Int32", Int32},
    {"Int32Ptr", Int32Ptr},
    {"UInt32", UInt32},
    {"UInt32Ptr", UInt32Ptr},
    {"FloatDSP32", FloatDSP32},
    {"FloatDSP32Ptr", FloatDSP32Ptr},
    {"FloatIeee32", FloatIeee32},
    {"FloatIeee32Ptr", FloatIeee32Ptr},
    {"FloatIeee64", FloatIeee64},
    {"FloatIeee64Ptr", FloatIeee64Ptr},
    {"Float32", Float32},
    {"Float32Ptr", Float32Ptr},
    {"Float64", Float64},
    {"Float64Ptr", Float64Ptr},
};

const PropertyRow vardesc_property_table[vardesc_property_rows] = {
    {"name", 0},   {"cpu", 1},    {"addr", 2},      {"type", 3},
    {"offset", 4}, {"length", 5}, {"alignment", 6}, {"relativeoffset", 7},
};

// A null name or table counts as not found, and id may be null. Callers must test for -1 rather
// than zero, since 0 is the valid code of FloatDSP32.
int keyword_lookup(int rows, const char* name, std::int32_t* id, const KeywordRow* table) {
    std::int32_t found = -1;
    if (name && table) {
        for (int i = 0; i < rows; ++i) {
            if (::strcasecmp(table[i].name, name) == 0) {
                found = table[i].id;
                break;
            }
        }
    }
    if (id)
        *id = found;
    return found;
}

// A code without a row, such as 12, reaches the error call, which must not return because no
// return value follows it.
const char* type_code_to_name(int rows, std::int32_t code, const KeywordRow* table) {
    for (int i = 0; i < rows; ++i)
        if (table[i].id == code)
            return table[i].name;
    error_raise_text("Sarnic > Variable with unknown data type detected.");
}

int vardesc_property_lookup(int count, const char* name) {
    if (!name)
        return -1;
    // The second bound keeps a count above 8 from reading past the table; a count of 4 finds only
    // name, cpu, addr and type.
    for (int i = 0; i < count && i < vardesc_property_rows; ++i)
        if (::strcasecmp(vardesc_property_table[i].name, name) == 0)
            return vardesc_property_table[i].index;
    return -1;
}

// The DSP boards have a single float width here, so Float64 (24) becomes FloatDSP32 (0) on board
// type 2 but FloatIeee64 (4) on type 10.
std::int32_t resolve_generic_type(std::int32_t code, unsigned board_type) {
    const bool dsp = board_type == 2 || board_type == 4;
    switch (code) {
    case Float32:
        return dsp ? FloatDSP32 : FloatIeee32;
    case Float32Ptr:
        return dsp ? FloatDSP32Ptr : FloatIeee32Ptr;
    case Float64:
        return dsp ? FloatDSP32 : FloatIeee64;
    case Float64Ptr:
        return dsp ? FloatDSP32Ptr : FloatIeee64Ptr;
    default:
        return code;
    }
}

std::int32_t resolve_generic_type_apl(std::int32_t code, unsigned processor_board_type) {
    switch (processor_board_type) {
    case 2:
    case 5:
        // Float64 and Float64Ptr take the DSP forms too: these processors
        // keep no 64-bit floats, so an application's double is their 32-bit
        // float, as a Jorvan's always was when selected on its own.
        return resolve_generic_type(code, 2);
    // 10 is passed merely as a type that is neither 2 nor 4, which selects the IEEE forms.
    case 3:
        return resolve_generic_type(code, 10);
    default:
        return resolve_generic_type(code, processor_board_type);
    }
}
