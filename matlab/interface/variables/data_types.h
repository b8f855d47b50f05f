// Data-type codes, their names, keyword tables and the per-board resolution of
// the generic floating-point types.
#pragma once

#include <cstdint>

// Row of a keyword table: a 40-character name field and an id.
struct KeywordRow {
    char name[40];
    std::int32_t id;
};

enum DataTypeCode : std::int32_t {
    FloatDSP32 = 0,
    FloatDSP32Ptr = 1,
    FloatIeee32 = 2,
    FloatIeee32Ptr = 3,
    FloatIeee64 = 4,
    FloatIeee64Ptr = 5,
    Int32 = 6,
    Int32Ptr = 7,
    Int8 = 8,
    Int8Ptr = 9,
    Int16 = 10,
    Int16Ptr = 11,
    UInt8 = 14,
    UInt8Ptr = 15,
    UInt16 = 16,
    UInt16Ptr = 17,
    UInt32 = 18,
    UInt32Ptr = 19,
    Float32 = 22,
    Float32Ptr = 23,
    Float64 = 24,
    Float64Ptr = 25,
};

constexpr int data_type_rows = 22;
constexpr int data_type_board_rows = 18;
// User-given type names are matched against these lower-case rows.
extern const KeywordRow data_type_keywords[data_type_rows];
// Mixed-case names; the first 18 rows (no generic types) are the board rows.
extern const KeywordRow data_type_display[data_type_rows];

struct PropertyRow {
    char name[16];
    std::int32_t index;
};
constexpr int vardesc_property_rows = 8;
extern const PropertyRow vardesc_property_table[vardesc_property_rows];

// Id of the first row whose name equals name without regard to case, else -1.
int keyword_lookup(int rows, const char* name, std::int32_t* id, const KeywordRow* table);

// Name of the first row with the code; raises the fixed text
// "Sarnic > Variable with unknown data type detected." when none has it.
const char* type_code_to_name(int rows, std::int32_t code, const KeywordRow* table);

// Index of a variable-descriptor property (case-insensitive), -1 when absent.
int vardesc_property_lookup(int count, const char* name);

// The generic codes made specific to a board type: FloatDSP32 forms on the
// signal-processor boards (types 2 and 4), IEEE forms on all others.
std::int32_t resolve_generic_type(std::int32_t code, unsigned board_type);

// The generic codes made specific to a processor of an APL system by the
// board type its board configuration gives it (2 Jorvan, 3 Kestrin, 5 Nostig):
// the signal processors' FloatDSP32 forms on types 2 and 5, the IEEE forms on
// type 3; a processor of no known board resolves as resolve_generic_type does.
std::int32_t resolve_generic_type_apl(std::int32_t code, unsigned processor_board_type);
