// Stand-in for the maker's closed map-file address library (Zucoml32).
//
// Reads a real-time application's map file into an address table. The map file
// is text as `nm` prints it: one symbol per line, "address type name", the
// address in hexadecimal (at most 32 bits significant), the type a single
// letter. Lines of undefined symbols (no address) are skipped, blank lines are
// ignored, and carriage returns before the line end are accepted. A symbol is
// found by its exact name, or else by the name with one leading underscore
// added (the older boards' compilers prefix one).
//
// Beyond the four functions of the original, the table offers a walk over all
// symbol names (the original exposed its 32-bit table layout for that, which a
// 64-bit build cannot give) and the text of the last failure.
#pragma once

#include <cstdint>

extern "C" {

struct VAR_AddrTable;

// Result codes of VAR_init_addr_table.
enum : int {
    VAR_OK = 0,
    VAR_ERR_OPEN = 1,     // the file cannot be opened
    VAR_ERR_SYNTAX = 2,   // a line is not "address type name"
    VAR_ERR_ARGUMENT = 3, // null path or out pointer
};

// Loads the map file; on success stores a new table and returns 0, else stores
// null and returns a code above.
int VAR_init_addr_table(const char* path, VAR_AddrTable** table);

// 0 and the symbol's board address when present, nonzero when absent.
int VAR_get_addr(const char* name, std::uint32_t* address, VAR_AddrTable* table);

void VAR_dispose_addr_table(VAR_AddrTable* table);

// The size of the application's host-visible memory: the value of the absolute
// symbol "__hostmem_size" when the map lists it, else 0. Returns 0, or nonzero
// without a table.
int VAR_get_hostmem_size(VAR_AddrTable* table, std::uint32_t* size);

// Number of symbols, and the name of symbol i (0 <= i < count) in file order;
// null when i is out of range.
std::uint32_t VAR_get_symbol_count(const VAR_AddrTable* table);
const char* VAR_get_symbol_name(const VAR_AddrTable* table, std::uint32_t i);

// What went wrong in the last failed VAR_init_addr_table of this thread, with
// the file and line; empty after a success.
const char* VAR_get_last_error();
}
