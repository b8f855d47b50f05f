/*
 * Loads an nm-style symbol map into a table and answers name and index lookups from it.
 * VAR_init_addr_table reads the file line by line, splits each line into fields, parses the
 * address and stores the symbol twice: in a hash map for lookup by name and in a vector for the
 * walk in file order. The caller owns the table and gives it back through VAR_dispose_addr_table;
 * names handed out by the walk point into the table and end with it. A failed load returns a code
 * and leaves its text in a string kept per thread.
 */
#include "Zucoml32.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct VAR_AddrTable {
    // Keeps every listed symbol, repeats included, so the count can exceed the number of distinct
    // names.
    std::vector<std::pair<std::string, std::uint32_t>> symbols;
    // A repeated name keeps its first address here, because emplace does not replace an existing
    // entry.
    std::unordered_map<std::string, std::uint32_t> by_name;
};

namespace {

// Only the load writes this text; a failed lookup leaves it as it was.
thread_local std::string last_error;

bool parse_address(const std::string& text, std::uint32_t& out) {
    // Sixteen hex digits just fill 64 bits, so the sum below cannot wrap before the width check.
    // "00000000c0001000" passes as 0xC0001000, while "100000000" is refused.
    if (text.empty() || text.size() > 16)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    // Board addresses are 32-bit; a wider value is not an address of ours.
    if (value > 0xFFFFFFFFull)
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Runs of spaces and tabs count as one separator and blanks at either end are dropped, so no field
// is ever empty.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// nm lines are short; a longer one is not a map file, and reading it whole
// would let the file choose the allocation.
constexpr std::size_t max_line = 65536;

// One line without its newline; false at the end of the file. A line over
// max_line characters sets too_long and stops there.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buffer = in.rdbuf();
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof())
        return false;
    // c is an int so that a byte of 0xFF stays distinct from the end marker. A last line without a
    // newline is still returned; the end is reported by the next call.
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc()) {
        // The test comes before the append, so a line of exactly max_line characters still passes.
        if (line.size() == max_line) {
            too_long = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return true;
}

int fail(int code, const std::string& text) {
    last_error = text;
    return code;
}

} // namespace

extern "C" int VAR_init_addr_table(const char* path, VAR_AddrTable** table) {
    // Cleared first, so every failure below leaves the caller with null and not an old pointer.
    if (table)
        *table = nullptr;
    if (!path || !table)
        return fail(VAR_ERR_ARGUMENT, "no map file or no table given");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(VAR_ERR_OPEN, std::string(path) + ": cannot open: " + std::strerror(errno));

    // Held by a unique_ptr so that an error return in the middle of the file frees the partly
    // filled table.
    auto result = std::make_unique<VAR_AddrTable>();
    std::string line;
    unsigned line_no = 0;
    bool too_long = false;
    while (read_line(in, line, too_long)) {
        ++line_no;
        if (too_long)
            return fail(VAR_ERR_SYNTAX, std::string(path) + ":" + std::to_string(line_no) +
                                            ": line longer than " + std::to_string(max_line) +
                                            " characters");
        // split_fields does not treat a carriage return as a blank, so it would otherwise become
        // part of the symbol name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto fields = split_fields(line);
        if (fields.empty())
            continue;
        // nm lists undefined symbols as "U name" without an address.
        if (fields.size() == 2 && fields[0].size() == 1)
            continue;
        std::uint32_t address = 0;
        // The field count is tested first; the indexing after it relies on that.
        if (fields.size() != 3 || fields[1].size() != 1 || !parse_address(fields[0], address))
            return fail(VAR_ERR_SYNTAX, std::string(path) + ":" + std::to_string(line_no) +
                                            ": expected \"address type name\"");
        result->by_name.emplace(fields[2], address);
        result->symbols.emplace_back(fields[2], address);
    }
    last_error.clear();
    *table = result.release();
    return VAR_OK;
}

extern "C" int VAR_get_addr(const char* name, std::uint32_t* address, VAR_AddrTable* table) {
    if (!name || !address || !table)
        return 1;
    auto it = table->by_name.find(name);
    if (it == table->by_name.end())
        it = table->by_name.find(std::string("_") + name);
    if (it == table->by_name.end())
        return 1;
    *address = it->second;
    return 0;
}

extern "C" void VAR_dispose_addr_table(VAR_AddrTable* table) {
    delete table;
}

extern "C" int VAR_get_hostmem_size(VAR_AddrTable* table, std::uint32_t* size) {
    if (!table || !size)
        return 1;
    auto it = table->by_name.find("__hostmem_size");
    *size = it == table->by_name.end() ? 0 : it->second;
    return 0;
}

extern "C" std::uint32_t VAR_get_symbol_count(const VAR_AddrTable* table) {
    return table ? static_cast<std::uint32_t>(table->symbols.size()) : 0;
}

extern "C" const char* VAR_get_symbol_name(const VAR_AddrTable* table, std::uint32_t i) {
    if (!table || i >= table->symbols.size())
        return nullptr;
    return table->symbols[i].first.c_str();
}

// The pointer refers to this thread's string, so copy the text before the next load on the same
// thread.
extern "C" const char* VAR_get_last_error() {
    return last_error.c_str();
}
