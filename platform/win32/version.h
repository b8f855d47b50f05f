// Version records of libraries, and reading them.
//
// Stands in for the version resource of a Windows library and for
// GetFileVersionInfoSize, GetFileVersionInfo and VerQueryValue. A library
// declares its record once, at namespace scope:
//   KORVANT_VERSION_INFO({{1, 0, 2, 8}, {1, 1, 0, 0}, "1.1", "Omberin DLL", "Omberin"});
// which it exports under a fixed name; the reader loads the library by path
// and copies the record into the caller's block. VerQueryValue answers "\"
// (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (US English, Unicode code
// page) and "\StringFileInfo\040904B0\<name>" for FileDescription,
// FileVersion, InternalName and ProductVersion. Left out: the ...W forms, other
// languages and string names, version records of files that are no library.
#pragma once

#include "win32/winerror.h"
#include "win32/wintypes.h"

#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VOS__WINDOWS32 0x00000004u
#define VFT_DLL 0x00000002u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS; // major, minor
    DWORD dwFileVersionLS; // build, revision
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// What a library declares: file and product version numbers (major, minor,
// build, revision) and its texts.
struct KorvantVersionRecord {
    WORD fileVersion[4];
    WORD productVersion[4];
    const char* productVersionText;
    const char* description;
    const char* internalName;
};

// Reached through an exported function, as the ordinal table is: a data
// symbol of one name in several libraries binds to the first one loaded.
#define KORVANT_VERSION_INFO_SYMBOL "korvant_version_info"
#define KORVANT_VERSION_INFO(...)                                                                  \
    extern "C" __attribute__((visibility("default"))) const KorvantVersionRecord*                  \
    korvant_version_info() {                                                                       \
        static const KorvantVersionRecord record = __VA_ARGS__;                                    \
        return &record;                                                                            \
    }                                                                                              \
    static_assert(true, "")

extern "C" {
// Bytes of the block for the library at the path; 0 with ERROR_MOD_NOT_FOUND
// (or the loader's error) when it cannot be loaded, ERROR_RESOURCE_TYPE_NOT_FOUND
// when it has no record. *lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the block; FALSE with ERROR_INSUFFICIENT_BUFFER when dwLen is short.
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Points into the block; the length counts a text's terminating zero. FALSE
// for an unknown sub-block or a block that is no version block.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);
}

#ifndef UNICODE
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA
#endif
