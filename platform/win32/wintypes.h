// Basic Win32 types for the host libraries rebuilt on Linux.
//
// Stands in for the fixed-size integer types, handles and the text type of the
// Windows headers. Sizes follow 32-bit Windows for integers (LONG and DWORD are
// 32 bits even on 64-bit Linux); pointer-sized types follow the pointer.
// TCHAR is char in the ANSI build and wchar_t in the Unicode build (UNICODE
// defined); Linux's wchar_t is 32 bits where Windows' is 16, which nothing in
// the system depends on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using WCHAR = wchar_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PVOID = void*;
using PBYTE = BYTE*;
using PDWORD = DWORD*;
using LPWORD = WORD*;
using LPBOOL = BOOL*;
using LPINT = int*;
using PULONG = ULONG*;
using LPCCH = const char*;
using LPCWCH = const wchar_t*;
using ACCESS_MASK = DWORD;
using REGSAM = ACCESS_MASK;
using LCID = DWORD;
using LANGID = WORD;
using ATOM = WORD;

#ifdef UNICODE
using TCHAR = wchar_t;
#define KORVANT_T(x) L##x
#else
using TCHAR = char;
#define KORVANT_T(x) x
#endif
#ifndef _T
#define _T(x) KORVANT_T(x)
#endif
#ifndef TEXT
#define TEXT(x) KORVANT_T(x)
#endif
using LPTSTR = TCHAR*;
using LPCTSTR = const TCHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Opaque handles: distinct pointer types so that they do not mix by accident.
struct KorvantHandle;
using HANDLE = void*;
using HMODULE = struct KorvantModule*;
using HINSTANCE = HMODULE;
using HKEY = struct KorvantRegKey*;
using HWND = struct KorvantWindow*;
using FARPROC = void (*)();
using PHKEY = HKEY*;
using HLOCAL = void*;
using HGLOBAL = void*;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define MAKELONG(a, b)                                                                             \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) |                                \
                       (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
