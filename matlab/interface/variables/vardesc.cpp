/*
 * Reads, writes and edits the elements of variable-descriptor struct arrays. vardesc_parse checks
 * the fields of one element and turns them into C values, vardesc_fill goes from C values to
 * fields, and vardesc_set_properties changes one field across the whole array for each
 * property/value pair. Bad input leaves through error_raise with a numbered error, after the name
 * of the field or property has been put in library_state for the message. Reading cuts fractions
 * off numbers, while setting a property refuses them.
 */
#include "vardesc.h"

#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "data_types.h"
#include "link/board_link.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Tells a missing field from an unset one: a struct without the field raises 22 here, while a
// field that was never filled comes back as null and the caller's value check raises 28.
const mxArray* field_or_raise(const mxArray* array, int index, const char* field) {
    const mxArray* value = mxGetField(array, static_cast<mwIndex>(index), field);
    if (!value && mxGetFieldNumber(array, field) < 0) {
        library_state.error_arg1 = field;
        library_state.error_arg2 = field;
        error_raise(22);
    }
    return value;
}

// Callers go on to use the value right after this call without another test, so it must not
// return.
[[noreturn]] void bad_value(const char* field) {
    library_state.error_arg1 = field;
    error_raise(28);
}

// Only the first element counts; a longer numeric array is accepted and the rest ignored.
double number_or_raise(const mxArray* value, const char* field) {
    if (!value || !mxIsNumeric(value) || mxIsEmpty(value))
        bad_value(field);
    return mxGetScalar(value);
}

char* text_or_raise(const mxArray* value, const char* field) {
    if (!value || !mxIsChar(value))
        bad_value(field);
    char* text = mxArrayToString(value);
    if (!text)
        error_raise(200);
    return text;
}

} // namespace

void vardesc_parse(const mxArray* array, int index, std::int32_t* type, std::uint32_t* address,
                   std::int32_t* offset, std::int32_t* length, char** name, char** cpu) {
    std::uint32_t board_type = 0;
    link_get_board_type(library_state.board_index, &board_type);
    if (!array || !mxIsStruct(array))
        error_raise(6);

    double v = number_or_raise(field_or_raise(array, index, "length"), "length");
    // The sign is tested after truncation, so -0.5 passes and becomes 0, as 3.9 becomes 3. The
    // upper bound keeps the cast within a signed 32-bit integer.
    if (std::trunc(v) < 0 || std::isnan(v) || v > 2147483647.0)
        bad_value("length");
    const std::int32_t len = static_cast<std::int32_t>(v);

    v = number_or_raise(field_or_raise(array, index, "addr"), "addr");
    // The negated comparison catches NaN as well as negative numbers. Finite values from 2^64 up
    // become 0, because converting them to a 64-bit integer would be undefined; 4294967297 keeps
    // its low 32 bits and becomes 1.
    if (!(v >= 0.0) || std::isinf(v))
        bad_value("addr");
    // Truncated to the 32 bits of a board address.
    const std::uint32_t addr =
        v < 18446744073709551616.0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)) : 0u;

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
    if (mxGetNumberOfElements(type_value) < sizeof type_name &&
        mxGetString(type_value, type_name, sizeof type_name) == 0)
        keyword_lookup(data_type_rows, type_name, &code, data_type_keywords);
    // code keeps its starting -1 when the text was too long or could not be read.
    if (code < 0)
        bad_value("type");

    // The texts are allocated after the other fields have passed, and the outputs are written last
    // of all, so an error leaves the caller's variables unchanged.
    char* var_name = text_or_raise(field_or_raise(array, index, "name"), "name");
    char* cpu_name = text_or_raise(field_or_raise(array, index, "cpu"), "cpu");

    *type = resolve_generic_type(code, board_type & 0xFFFF);
    *address = addr;
    *offset = ofs;
    *length = len;
    *name = var_name;
    *cpu = cpu_name;
}

namespace {

// The new mxArray belongs to the struct array once set, so it must not be destroyed separately.
void set_text(mxArray* array, int i, const char* field, const char* text) {
    mxSetField(array, static_cast<mwIndex>(i), field, mxCreateString(text ? text : ""));
}

void set_number(mxArray* array, int i, const char* field, double value) {
    mxSetField(array, static_cast<mwIndex>(i), field, mxCreateDoubleScalar(value));
}

// The first element of a numeric, non-empty value that is a whole number not
// below zero.
double whole_or_raise(const mxArray* value, const char* property) {
    if (!value || !mxIsNumeric(value) || mxIsEmpty(value))
        bad_value(property);
    const double v = mxGetScalar(value);
    // The first test catches NaN and negative numbers, the second fractions such as 2.5; the limit
    // is the largest unsigned 32-bit value.
    if (!(v >= 0.0) || std::trunc(v) != v || v > 4294967295.0)
        bad_value(property);
    return v;
}

} // namespace

void vardesc_fill(mxArray* array, int i, std::uint32_t addr, std::int32_t code,
                  std::uint32_t offset, std::uint32_t length, int alignment, const mxArray* name,
                  const char* cpu) {
    const char* type = type_code_to_name(data_type_board_rows, code, data_type_display);
    // The element gets its own copy, so the caller still owns name and has to destroy it.
    mxSetField(array, static_cast<mwIndex>(i), "name",
               name ? mxDuplicateArray(name) : mxCreateString(""));
    set_text(array, i, "cpu", cpu);
    set_text(array, i, "type", type);
    set_number(array, i, "addr", addr);
    set_number(array, i, "offset", offset);
    set_number(array, i, "length", length);
    set_text(array, i, "alignment",
             alignment == 0   ? "row-wise"
             : alignment == 1 ? "column-wise"
                              : "");
}

// The array must have been created with an accessible field besides the seven that vardesc_fill
// writes.
void vardesc_fill_mp(mxArray* array, int i, std::uint32_t addr, std::int32_t code,
                     std::uint32_t offset, std::uint32_t length, int alignment, const mxArray* name,
                     const char* cpu, int accessible) {
    vardesc_fill(array, i, addr, code, offset, length, alignment, name, cpu);
    set_number(array, i, "accessible", accessible);
}

int vardesc_set_properties(mxArray* array, int nargs, const mxArray* args[]) {
    if (!array || !mxIsStruct(array))
        error_raise(6);
    const int count = static_cast<int>(mxGetNumberOfElements(array));
    // Indexed by the result of vardesc_property_lookup, so the order must follow that table.
    // "offset" stands twice: entry 4 sets the field and entry 7 adds to it.
    static const char* const fields[] = {"name",   "cpu",    "addr",      "type",
                                         "offset", "length", "alignment", "offset"};
    // Pairs take effect in the order given, and a later one sees the result of an earlier one.
    // When a pair raises an error, those before it have already been applied to the array.
    for (int pair = 0; pair + 1 < nargs; pair += 2) {
        const mxArray* property = args[pair];
        const mxArray* value = args[pair + 1];
        if (!mxIsChar(property))
            error_raise(13);
        char name[64] = {};
        mxGetString(property, name, sizeof name);
        // A name of 64 or more characters would not fit the buffer, so it is treated as unknown
        // rather than looked up cut short.
        const int index = mxGetNumberOfElements(property) < sizeof name
                              ? vardesc_property_lookup(vardesc_property_rows, name)
                              : -1;
        if (index < 0) {
            // Static storage keeps the text valid after the raise has left this function.
            static std::string unknown;
            char* text = mxArrayToString(property);
            unknown = text ? text : "";
            mxFree(text);
            library_state.error_arg1 = unknown.c_str();
            error_raise(27);
        }
        const char* field = fields[index];
        const char* property_name = vardesc_property_table[index].name;
        if (mxGetFieldNumber(array, field) < 0) {
            library_state.error_arg1 = field;
            library_state.error_arg2 = field;
            error_raise(22);
        }
        switch (index) {
        case 0:
        case 1: {
            if (!mxIsChar(value))
                bad_value(property_name);
            // An mxArray can belong to one field only, so each element is given its own duplicate.
            for (int i = 0; i < count; ++i)
                mxSetField(array, static_cast<mwIndex>(i), field, mxDuplicateArray(value));
            break;
        }
        case 2:
        case 4:
        case 5: {
            // The value is checked once before the loop, so a bad one changes no element.
            const double v = whole_or_raise(value, property_name);
            for (int i = 0; i < count; ++i)
                set_number(array, i, field, v);
            break;
        }
        // The text goes to a code and back, so the field holds the table's display name instead of
        // the user's spelling.
        case 3: {
            char type[40] = {};
            std::int32_t code = -1;
            if (mxIsChar(value) && mxGetNumberOfElements(value) < sizeof type &&
                mxGetString(value, type, sizeof type) == 0)
                keyword_lookup(data_type_rows, type, &code, data_type_keywords);
            if (code < 0)
                bad_value("type");
            for (int i = 0; i < count; ++i)
                set_text(array, i, field,
                         type_code_to_name(data_type_rows, code, data_type_display));
            break;
        }
        case 6: {
            char text[16] = {};
            if (!mxIsChar(value) || mxGetNumberOfElements(value) >= sizeof text ||
                mxGetString(value, text, sizeof text) != 0)
                bad_value("alignment");
            // Lowering the case first makes "Row-Wise" acceptable and stores it as "row-wise".
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (std::strcmp(text, "row-wise") != 0 && std::strcmp(text, "column-wise") != 0)
                bad_value("alignment");
            for (int i = 0; i < count; ++i)
                set_text(array, i, field, text);
            break;
        }
        case 7: {
            const double v = whole_or_raise(value, property_name);
            for (int i = 0; i < count; ++i) {
                // Adds to what each element already holds: 10 with a value of 5 becomes 15. An
                // empty or non-numeric offset counts as 0.
                const mxArray* old = mxGetField(array, static_cast<mwIndex>(i), "offset");
                const double base =
                    old && mxIsNumeric(old) && !mxIsEmpty(old) ? mxGetScalar(old) : 0.0;
                set_number(array, i, "offset", base + v);
            }
            break;
        }
        default:
            break;
        }
    }
    return count;
}
