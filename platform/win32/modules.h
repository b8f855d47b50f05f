// Loading shared libraries by their Windows names.
//
// Stands in for LoadLibrary, GetProcAddress, FreeLibrary, GetModuleFileName
// and GetModuleHandle over the dynamic loader. A name "Name.dll" (any case of
// ".dll", or no extension at all) means the file libName.so; a name that
// already ends in ".so" is taken as it is; an absolute path is loaded as it is.
// Other names are searched first beside the library (or program) that calls
// LoadLibrary, then in the colon-separated directories of the environment
// variable KORVANT_MODULE_PATH; the current directory is never searched
// implicitly, so a library dropped into it cannot take over a load.
//
// An HMODULE is the loader's handle of the library. GetProcAddress finds only
// what the library itself exports, never a symbol of a library it depends on,
// as on Windows. Exports by ordinal come from a table the library declares
// with KORVANT_ORDINAL_TABLE. Left out: resources, LoadLibraryEx's data-file
// and search-path flags (accepted, ignored), DllMain notifications.
#pragma once

#include "win32/winerror.h"
#include "win32/wintypes.h"

#include <string>

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#ifdef UNICODE
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// One export by ordinal. The table ends with an entry of ordinal 0.
struct KorvantOrdinalEntry {
    WORD ordinal;
    const char* name;
    FARPROC address;
};

// Declares the ordinal exports of a library, once, at namespace scope:
//   KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, DllRegisterServer),
//                         KORVANT_ORDINAL(2, DllUnregisterServer))
#define KORVANT_ORDINAL(number, function)                                                          \
    KorvantOrdinalEntry {                                                                          \
        static_cast<WORD>(number), #function, reinterpret_cast<FARPROC>(&function)                 \
    }
// The table is reached through an exported function rather than an exported
// array: every library has one, and a data symbol of the same name in several
// libraries would bind to whichever library the loader took first.
#define KORVANT_ORDINAL_TABLE(...)                                                                 \
    extern "C" __attribute__((visibility("default"))) const KorvantOrdinalEntry*                   \
    korvant_ordinal_table() {                                                                      \
        static const KorvantOrdinalEntry table[] = {__VA_ARGS__,                                   \
                                                    KorvantOrdinalEntry{0, nullptr, nullptr}};     \
        return table;                                                                              \
    }                                                                                              \
    static_assert(true, "")

extern "C" {

// Null with ERROR_MOD_NOT_FOUND when no file is found (or a library it needs
// is missing), ERROR_BAD_EXE_FORMAT when the file is not a loadable library.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);

// By name, or by ordinal when lpProcName is MAKEINTRESOURCE(n); null with
// ERROR_PROC_NOT_FOUND when the library has no such export.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// A null module is the program itself.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// TRUE when the address is not inside the code of a loaded library or program.
BOOL IsBadCodePtr(FARPROC lpfn);

} // extern "C"

#ifdef UNICODE
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleFileName GetModuleFileNameW
#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
#else
#define LoadLibrary LoadLibraryA
#define LoadLibraryEx LoadLibraryExA
#define GetModuleFileName GetModuleFileNameA
#define GetModuleHandle GetModuleHandleA
#define GetModuleHandleEx GetModuleHandleExA
#endif

namespace korvant {

// The module that contains an address (a function or a static of a library),
// without taking a reference; null when the address belongs to none.
HMODULE ModuleFromAddress(const void* address);

// The file name "Name.dll" stands for ("libName.so").
std::string SharedLibraryFileName(const std::string& windowsName);

} // namespace korvant

// The module of the library (or program) this is compiled into: what Windows
// hands a library as its instance handle. Static, so each library has its own.
static inline HMODULE KorvantThisModule() {
    static const char marker = 0;
    return korvant::ModuleFromAddress(&marker);
}
