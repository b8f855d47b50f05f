// The rows of getaddr: a type keyword ("int", "float *",
// "quorv" for a TRC name, ...) followed by a name with an optional index
// range ("x[2..5]").
#pragma once

#include <cstdint>
#include <string>

struct VarRow {
    bool trc = false;      // the rest of the row is a TRC name
    std::int32_t type = 0; // data-type code of map rows
    std::string name;      // the rest of the row, trailing blanks cut
};

// 0, or 10 for an unknown keyword. dsp selects the signal-processor column
// (board types 2 and 4).
int varrow_type_keyword(const std::string& row, bool dsp, VarRow& out);

// Symbol, offset and length of a map row's name; 0 or 10. A range whose last
// index lies below its first, or an index beyond 32 bits, is refused (10).
int varrow_parse_name(const std::string& name, std::string& symbol, std::uint32_t& offset,
                      std::uint32_t& length);
