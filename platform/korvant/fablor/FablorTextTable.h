// How an error-text library hands its numbered texts to the error module.
//
// On Windows the texts are a string table resource that the error module
// reads from the loaded library. The class-library and Win32 stand-ins carry
// no resources, so an error-text library declares its table once, at
// namespace scope, and exports it under a fixed symbol name:
//   KORVANT_STRING_TABLE({1, "ErrStringDll31"},
//                        {350, "FILE: Failed to open '%1' file.\nFile does not exist."})
// Texts are UTF-8; the table ends with an entry whose text is null.
#pragma once

#include "win32/wintypes.h"

struct KorvantStringTableEntry {
    UINT id;
    const char* text;
};

#define KORVANT_STRING_TABLE_SYMBOL "korvant_string_table"

#define KORVANT_STRING_TABLE(...)                                                                  \
    extern "C" __attribute__((visibility("default")))                                              \
    const KorvantStringTableEntry korvant_string_table[] = {__VA_ARGS__,                           \
                                                            KorvantStringTableEntry{0, nullptr}}
