// Environment variables.
//
// Stands in for GetEnvironmentVariable, SetEnvironmentVariable and
// ExpandEnvironmentStrings over the process environment. Calls through here
// are serialised, so threads that use only these calls never race on the
// environment. Names are case-sensitive, as they are on Linux.
#pragma once

#include "win32/winerror.h"
#include "win32/wintypes.h"

extern "C" {

// The length without terminator when the value fits, otherwise the size
// needed including the terminator; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable.
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
// Replaces %NAME% by the variable's value (unknown names stay as written);
// returns the size needed including the terminator.
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);

} // extern "C"

#ifdef UNICODE
#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW
#else
#define GetEnvironmentVariable GetEnvironmentVariableA
#define SetEnvironmentVariable SetEnvironmentVariableA
#define ExpandEnvironmentStrings ExpandEnvironmentStringsA
#endif
