// Loading the board-access library and binding its entry points by ordinal,
// through the Win32 stand-in's LoadLibrary and GetProcAddress.
//
// A library named "Name.dll" is loaded by the full path of libName.so beside
// the library holding this code (sarnic), or else from a directory of
// KORVANT_MODULE_PATH (colon-separated, absolute directories only); it is
// never searched in the current directory.
#pragma once

#include <string>

// Full path of the installed library for a "Name.dll" name; empty when none
// exists.
std::string module_find(const std::string& dll_name);

void* module_load(const std::string& dll_name);
void module_free(void* module);

// The entry point of the ordinal, or null when the library has none or the
// address found is not code.
void* module_ordinal(void* module, int ordinal);
