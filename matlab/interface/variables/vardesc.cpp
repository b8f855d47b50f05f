#include "vardesc.h"

#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "data_types.h"
#include "link/board_link.h"

#include <cmath>

namespace {

const mxArray* field_or_raise(const mxArray* array, int index, const char* field)
{
    const mxArray* value = mxGetField(array, static_cast<mwIndex>(index), field);
    if (!value && mxGetFieldNumber(array, field) < 0) {
        library_state.error_arg1 = field;
        library_state.error_arg2 = field;
        error_raise(22);
    }
    return value;
}

[[noreturn]] void bad_value(const char* field)
{
    library_state.error_arg1 = field;
    error_raise(28);
}

double number_or_raise(const mxArray* value, const char* field)
{
    if (!value || !mxIsNumeric(value) || mxIsEmpty(value))
        bad_value(field);
    return mxGetScalar(value);
}

char* text_or_raise(const mxArray* value, const char* field)
{
    if (!value || !mxIsChar(value))
        bad_value(field);
    char* text = mxArrayToString(value);
    if (!text)
        error_raise(200);
    return text;
}

} // namespace

void vardesc_parse(const mxArray* array, int index, std::int32_t* type, std::uint32_t* address,
                   std::int32_t* offset, std::int32_t* length, char** name, char** cpu)
{
    std::uint32_t board_type = 0;
    link_get_board_type(library_state.board_index, &board_type);
    if (!array || !mxIsStruct(array))
        error_raise(6);

    double v = number_or_raise(field_or_raise(array, index, "length"), "length");
    if (std::trunc(v) < 0 || std::isnan(v) || v > 2147483647.0)
        bad_value("length");
    const std::int32_t len = static_cast<std::int32_t>(v);

    v = number_or_raise(field_or_raise(array, index, "addr"), "addr");
    if (!(v >= 0.0) || v > 4294967295.0)
        bad_value("addr");
    const std::uint32_t addr = static_cast<std::uint32_t>(v);

    v = number_or_raise(field_or_raise(array, index, "offset"), "offset");
    if (std::trunc(v) < 0 || std::isnan(v) || v > 2147483647.0)
        bad_value("offset");
    const std::int32_t ofs = static_cast<std::int32_t>(v);

    const mxArray* type_value = field_or_raise(array, index, "type");
    if (!type_value || !mxIsChar(type_value))
        bad_value("type");
    char type_name[32] = {};
    std::int32_t code = -1;
    // A name longer than 31 characters matches no row.
    if (mxGetNumberOfElements(type_value) < sizeof type_name && mxGetString(type_value, type_name, sizeof type_name) == 0)
        keyword_lookup(data_type_rows, type_name, &code, data_type_keywords);
    if (code < 0)
        bad_value("type");

    char* var_name = text_or_raise(field_or_raise(array, index, "name"), "name");
    char* cpu_name = text_or_raise(field_or_raise(array, index, "cpu"), "cpu");

    *type = resolve_generic_type(code, board_type & 0xFFFF);
    *address = addr;
    *offset = ofs;
    *length = len;
    *name = var_name;
    *cpu = cpu_name;
}
