/*
 * Turns one text row into a type code and a name, and a name such as "x[2..5]" into a symbol, a
 * first index and an element count. Both parsers move a single position forward through the string
 * and answer 0, or 10 when they refuse it. The name that the first leaves in its result is text of
 * the kind the second takes apart. Nothing is kept between calls.
 */
#include "varrow_parse.h"

#include "data_types.h"

#include <cctype>
#include <cstdlib>

namespace {

struct KeywordType {
    const char* keywords[2];
    std::int32_t dsp;
    std::int32_t other;
};

// The dsp column widens the short and char rows to Int32 or UInt32 and gives both float rows the
// same code, FloatDSP32.
const KeywordType keyword_types[] = {
    {{"float", "flt"}, FloatDSP32, FloatIeee32},
    {{"double", "dbl"}, FloatDSP32, FloatIeee64},
    {{"integer", "int"}, Int32, Int32},
    {{"uinteger", "uint"}, UInt32, UInt32},
    {{"short", "int16"}, Int32, Int16},
    {{"ushort", "uint16"}, UInt32, UInt16},
    {{"char", "int8"}, Int32, Int8},
    {{"uchar", "uint8"}, UInt32, UInt8},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// One index: digits only, at most 32 bits.
bool read_index(const std::string& s, std::size_t& pos, std::uint32_t& value) {
    const std::size_t start = pos;
    std::uint64_t v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        v = v * 10 + static_cast<unsigned>(s[pos] - '0');
        // Testing after each digit keeps v within 32 bits before the next multiplication, so a
        // digit run of any length cannot overflow the 64-bit v.
        if (v > 0xFFFFFFFFull)
            return false;
        ++pos;
    }
    if (pos == start)
        return false;
    // Zero only as "0": "00" and the like are refused.
    if (v == 0 && pos - start != 1)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

int varrow_type_keyword(const std::string& row, bool dsp, VarRow& out) {
    std::size_t pos = 0;
    while (pos < row.size() && is_blank(row[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < row.size() && !is_blank(row[pos]) && row[pos] != '*')
        ++pos;
    const std::string keyword = row.substr(start, pos - start);
    bool pointer = false;
    // Blanks and stars may mix in any order; several stars set the same flag as one.
    while (pos < row.size() && (is_blank(row[pos]) || row[pos] == '*')) {
        pointer = pointer || row[pos] == '*';
        ++pos;
    }
    std::string rest = row.substr(pos);
    while (!rest.empty() && (is_blank(rest.back()) || rest.back() == '\0'))
        rest.pop_back();
    out = VarRow{};
    out.name = rest;
    if (keyword == "quorv" || keyword == "rtw") {
        out.trc = true;
        return 0;
    }
    for (const KeywordType& k : keyword_types) {
        if (keyword != k.keywords[0] && keyword != k.keywords[1])
            continue;
        // A pointer code is the value code plus one, which relies on the value codes in the table
        // being even.
        out.type = (dsp ? k.dsp : k.other) + (pointer ? 1 : 0);
        return 0;
    }
    return 10;
}

int varrow_parse_name(const std::string& name, std::string& symbol, std::uint32_t& offset,
                      std::uint32_t& length) {
    std::size_t pos = 0;
    while (pos < name.size() && !is_blank(name[pos]) && name[pos] != '*' && name[pos] != '[')
        ++pos;
    symbol = name.substr(0, pos);
    offset = 0;
    length = 1;
    while (pos < name.size() && is_blank(name[pos]))
        ++pos;
    if (pos >= name.size() || name[pos] != '[')
        return symbol.empty() ? 10 : 0;
    ++pos;
    while (pos < name.size() && is_blank(name[pos]))
        ++pos;
    std::uint32_t first = 0;
    if (!read_index(name, pos, first))
        return 10;
    // The separator is one optional ';' or ',' and then any run of blanks and dots, so "2..5",
    // "2,5" and "2 5" read alike. A ']' at this point means a single index: "[3]" gives offset 3
    // and length 1.
    if (pos < name.size() && (name[pos] == ';' || name[pos] == ','))
        ++pos;
    while (pos < name.size() && (is_blank(name[pos]) || name[pos] == '.'))
        ++pos;
    if (pos < name.size() && name[pos] == ']') {
        offset = first;
        return 0;
    }
    std::uint32_t last = 0;
    if (!read_index(name, pos, last))
        return 10;
    while (pos < name.size() && is_blank(name[pos]))
        ++pos;
    if (pos >= name.size() || name[pos] != ']')
        return 10;
    // A last index below the first would make a length of about 4 G elements.
    if (last < first || last - first == 0xFFFFFFFFu)
        return 10;
    offset = first;
    // "[2..5]" gives offset 2 and length 4. The full range from 0 to 4294967295 was refused above
    // because its count would wrap to 0.
    length = last - first + 1;
    return 0;
}
