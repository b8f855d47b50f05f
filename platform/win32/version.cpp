/*
 * Turns the version record that a library exports into one flat block of bytes and answers queries
 * on that block. GetFileVersionInfoSizeA and GetFileVersionInfoA each load the library and build
 * the block afresh through ReadBlock, the first to report its size, the second to copy it out.
 * VerQueryValueA then works on the caller's copy alone, without the library. A caller therefore
 * asks for the size, provides a buffer, has it filled, and queries it for as long as the buffer
 * lives.
 */
#include "win32/version.h"

#include "win32/modules.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The block: a mark, the fixed part, the translation and the texts as
// name, zero, value, zero, ..., ended by an empty name.
constexpr char kMark[4] = {'K', 'V', 'E', 'R'};
// The low word is the language and the high word the code page, so the halves stand in the
// opposite order to the 040904B0 in kStringBlock.
constexpr DWORD kTranslation = 0x04B00409; // US English, Unicode code page
constexpr const char* kStringBlock = "\\StringFileInfo\\040904B0\\";

// Four mark bytes, 13 DWORDs of fixed part and the translation make 60 bytes without padding. The
// texts follow directly, which is why VerQueryValueA looks for them at header + 1.
struct BlockHeader {
    char mark[4];
    VS_FIXEDFILEINFO fixed;
    DWORD translation;
};

std::string Text(const char* text) {
    return text ? text : "";
}

std::string BuildBlock(const KorvantVersionRecord& record) {
    BlockHeader header{};
    std::memcpy(header.mark, kMark, sizeof kMark);
    const WORD* f = record.fileVersion;
    const WORD* p = record.productVersion;
    header.fixed = {VS_FFI_SIGNATURE,
                    VS_FFI_STRUCVERSION,
                    static_cast<DWORD>(f[0]) << 16 | f[1],
                    static_cast<DWORD>(f[2]) << 16 | f[3],
                    static_cast<DWORD>(p[0]) << 16 | p[1],
                    static_cast<DWORD>(p[2]) << 16 | p[3],
                    0x3F,
                    0,
                    VOS__WINDOWS32,
                    VFT_DLL,
                    0,
                    0,
                    0};
    header.translation = kTranslation;
    char fileVersion[32];
    std::snprintf(fileVersion, sizeof fileVersion, "%u.%u.%u.%u", f[0], f[1], f[2], f[3]);
    std::string block(reinterpret_cast<const char*>(&header), sizeof header);
    const std::pair<const char*, std::string> texts[] = {
        {"FileDescription", Text(record.description)},
        {"FileVersion", fileVersion},
        {"InternalName", Text(record.internalName)},
        {"ProductVersion", Text(record.productVersionText)}};
    for (const auto& [name, value] : texts) {
        block.append(name).push_back('\0');
        block.append(value).push_back('\0');
    }
    // This is the empty name that stops the search in VerQueryValueA. It must be appended because
    // block.size() does not count the string's own terminator.
    block.push_back('\0');
    return block;
}

// The library's block; false with the last error set when there is none.
bool ReadBlock(LPCSTR path, std::string& block) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    using Getter = const KorvantVersionRecord* (*)();
    auto get = reinterpret_cast<Getter>(GetProcAddress(module, KORVANT_VERSION_INFO_SYMBOL));
    const KorvantVersionRecord* record = get ? get() : nullptr;
    if (record)
        block = BuildBlock(*record);
    // The record lives in the library, so the block is built before this call. The last error is
    // set after it, so that unloading cannot replace the code.
    FreeLibrary(module);
    if (!record) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle)
        *lpdwHandle = 0;
    std::string block;
    if (!ReadBlock(lptstrFilename, block))
        return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    std::string block;
    if (!ReadBlock(lptstrFilename, block))
        return FALSE;
    if (!lpData || dwLen < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen)
        return FALSE;
    auto* header = static_cast<const BlockHeader*>(pBlock);
    if (std::memcmp(header->mark, kMark, sizeof kMark) != 0)
        return FALSE;
    if (std::strcmp(lpSubBlock, "\\") == 0) {
        *lplpBuffer = const_cast<VS_FIXEDFILEINFO*>(&header->fixed);
        *puLen = sizeof header->fixed;
        return TRUE;
    }
    if (strcasecmp(lpSubBlock, "\\VarFileInfo\\Translation") == 0) {
        *lplpBuffer = const_cast<DWORD*>(&header->translation);
        *puLen = sizeof header->translation;
        return TRUE;
    }
    const size_t prefix = std::strlen(kStringBlock);
    if (strncasecmp(lpSubBlock, kStringBlock, prefix) != 0)
        return FALSE;
    const char* wanted = lpSubBlock + prefix;
    const char* at = reinterpret_cast<const char*>(header + 1);
    // Only names are tested for the end, so an empty value in the middle does not stop the walk.
    while (*at) {
        const char* value = at + std::strlen(at) + 1;
        if (strcasecmp(at, wanted) == 0) {
            *lplpBuffer = const_cast<char*>(value);
            *puLen = static_cast<UINT>(std::strlen(value) + 1);
            return TRUE;
        }
        at = value + std::strlen(value) + 1;
    }
    return FALSE;
}

} // extern "C"
