// Loading the board-access library and binding its entry points by ordinal.
//
// A library named "Name.dll" is the shared object libName.so beside the
// library holding this code, or else in a directory of KORVANT_MODULE_PATH
// (colon-separated); it is never searched in the current directory. Ordinals
// come from the table the library exports as korvant_ordinal_table
// ({ordinal, name} pairs ended by {0, null}).
#pragma once

#include <string>

// Full path of the installed library for a "Name.dll" name; empty when none
// exists.
std::string module_find(const std::string& dll_name);

void* module_load(const std::string& dll_name);
void module_free(void* module);

// The entry point of the ordinal, or null when the library has none or the
// address found lies outside the library's code.
void* module_ordinal(void* module, int ordinal);
